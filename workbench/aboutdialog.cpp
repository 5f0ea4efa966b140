/*
 * Builds the About dialog from its form and swaps the VERSION_INFO placeholder in the info label
 * for the version string. The Close button accepts the dialog.
 */
#include "workbench/aboutdialog.h"

#include "workbench/version.h"

#include "ui_aboutdialog.h"

AboutDialog::AboutDialog(QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::AboutDialog>())
{
    ui->setupUi(this);
    setWindowFlags((windowFlags() & ~Qt::WindowContextHelpButtonHint) | Qt::MSWindowsFixedSizeDialogHint);
    QString info = ui->labelInfo->text();
    info.replace(QStringLiteral("VERSION_INFO"), tr("Version: %0").arg(versionString()), Qt::CaseSensitive);
    ui->labelInfo->setText(info);
    // Resizes after the label text changes, so that the longer text fits.
    adjustSize();
    connect(ui->buttonClose, &QPushButton::clicked, this, &QDialog::accept);
}

AboutDialog::~AboutDialog() = default;
