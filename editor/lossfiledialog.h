#pragma once

#include <QDialog>

#include <memory>

class GraphicsLossFileItem;

// Edits a loss-file vertex: its id, its iteration count, its loss-generator
// module and its free properties. OK writes everything into the item; a
// duplicate id keeps the dialog open.
class LossFileDialog : public QDialog
{
    Q_OBJECT

public:
    // The item is not owned and must outlive the dialog.
    LossFileDialog(GraphicsLossFileItem *item, QWidget *parent = nullptr);
    ~LossFileDialog() override;

    void accept() override;

public slots:
    void onManageAttachments();
    void onModuleChanged(int index);

private:
    class I;
    std::unique_ptr<I> d;
};
