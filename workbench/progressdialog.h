#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class ProgressDialog;
}

// The modal wait of a background loss-file task. Neither Escape nor the
// window manager closes it before the bar stands at 100, which the waiting
// operations never set: they hide it themselves when the task has ended.
class ProgressDialog : public QDialog
{
    Q_OBJECT

public:
    ProgressDialog(const QString &title, const QString &message, QWidget *parent);
    ~ProgressDialog() override;

    int progress() const;

public slots:
    void onProgress(int value = 0);
    void accept() override;
    void reject() override;

private:
    std::unique_ptr<Ui::ProgressDialog> ui;
};
