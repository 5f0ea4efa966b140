/*
 * Asks for an iteration, showing the current one in an edit whose validator keeps entries between
 * 1 and MaxIteration. iteration() parses the text back in base 10.
 */
#include "workbench/iterationdialog.h"

#include "framework/widgets/hnintvalidator.h"

#include "ui_iterationdialog.h"

IterationDialog::IterationDialog(int iteration, QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::IterationDialog>())
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() | Qt::MSWindowsFixedSizeDialogHint);
    // The window is fixed at the size the form gives after setupUi.
    setFixedSize(size());
    ui->editIteration->setText(QString::number(iteration));
    new HNIntValidator(ui->editIteration, 1, MaxIteration);
    ui->editIteration->setFocus();
    ui->editIteration->setSelection(0, -1);
}

IterationDialog::~IterationDialog() = default;

int IterationDialog::iteration() const
{
    return ui->editIteration->text().toInt(nullptr, 10);
}
