/*
 * Runs a fixed-size wait dialog that appears on its first progress report and can be closed
 * through accept or reject only once the bar reads 100.
 */
#include "workbench/progressdialog.h"

#include "ui_progressdialog.h"

ProgressDialog::ProgressDialog(const QString &title, const QString &message, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::CustomizeWindowHint)
    , ui(std::make_unique<Ui::ProgressDialog>())
{
    ui->setupUi(this);
    // The fixed-size hint means nothing outside Windows.
    setFixedSize(size());
    setWindowTitle(title);
    ui->lblMessage->setText(message);
    ui->barProgress->setValue(0);
}

ProgressDialog::~ProgressDialog() = default;

int ProgressDialog::progress() const
{
    return ui->barProgress->value();
}

void ProgressDialog::onProgress(int value)
{
    if (!isVisible())
        show();
    ui->barProgress->setValue(value);
    // Reaching 100 closes the dialog by itself, since the bar was set just above and the check in
    // accept now passes.
    if (value == 100)
        accept();
}

void ProgressDialog::accept()
{
    if (ui->barProgress->value() == 100)
        QDialog::accept();
}

void ProgressDialog::reject()
{
    if (ui->barProgress->value() == 100)
        QDialog::reject();
}
