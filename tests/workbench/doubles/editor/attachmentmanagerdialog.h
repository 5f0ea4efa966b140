#pragma once

// Stands in for the attachment dialog in the window's tests.

#include <QDialog>

class AttachmentManagerDialog : public QDialog
{
    Q_OBJECT

public:
    explicit AttachmentManagerDialog(QWidget *parent = nullptr)
        : QDialog(parent)
    {
    }
};
