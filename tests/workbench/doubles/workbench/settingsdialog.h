#pragma once

// Stands in for the settings dialog in the window's tests: running it calls
// what the test set, in place of the user's choices.

#include <QDialog>

#include <functional>

class SettingsDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SettingsDialog(QWidget *parent = nullptr)
        : QDialog(parent)
    {
    }
    int exec() override
    {
        if (choose)
            choose();
        return QDialog::Accepted;
    }
    static inline std::function<void()> choose;
};
