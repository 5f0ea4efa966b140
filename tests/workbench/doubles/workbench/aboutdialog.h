#pragma once

// Stands in for the about dialog in the window's tests.

#include <QDialog>

class AboutDialog : public QDialog
{
    Q_OBJECT

public:
    explicit AboutDialog(QWidget *parent = nullptr)
        : QDialog(parent)
    {
    }
};
