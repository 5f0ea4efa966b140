#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class AttachmentManagerDialog;
}

// Lists the attachment store and imports and removes attachments. Every
// change reaches the store at once; OK and Cancel only close the dialog.
class AttachmentManagerDialog : public QDialog
{
    Q_OBJECT

public:
    explicit AttachmentManagerDialog(QWidget *parent = nullptr);
    ~AttachmentManagerDialog() override;

public slots:
    void accept() override;

private:
    std::unique_ptr<Ui::AttachmentManagerDialog> ui;
};
