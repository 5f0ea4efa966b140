#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class SettingsDialog;
}

class QCheckBox;

// File > Settings: the canvas grid, the display theme, the repository folder
// and the columns of the loss viewer's net loss. Reads the settings store
// when it opens and writes it on OK only.
class SettingsDialog : public QDialog
{
    Q_OBJECT

public:
    static constexpr int MinGridSize = 1;
    static constexpr int MaxGridSize = 100;

    explicit SettingsDialog(QWidget *parent);
    ~SettingsDialog() override;

    // The net-loss box of a loss column: layer or subject page, add or subtract.
    QCheckBox *netLossBox(int column, bool layer, bool add) const;

public slots:
    void accept() override;
    void onRepoDir();

private:
    void load();

    std::unique_ptr<Ui::SettingsDialog> ui;
};
