/*
 * Builds the dialog's table: an AttachmentsTableModel shown in an AttachmentsTableView, placed
 * first in the attachments layout, with the add and remove buttons wired to the view's slots.
 * accept only closes the dialog, because each change is written to the store when it is made.
 */
#include "editor/attachmentmanagerdialog.h"

#include "editor/attachmentstablemodel.h"
#include "editor/attachmentstableview.h"
#include "ui_attachmentmanagerdialog.h"

#include <QToolButton>

AttachmentManagerDialog::AttachmentManagerDialog(QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::AttachmentManagerDialog>())
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() | Qt::MSWindowsFixedSizeDialogHint);

    auto *model = new AttachmentsTableModel(this);
    const QMap<int, double> widths{{0, 25.0}, {1, 25.0}, {2, 40.0}};
    auto *view = new AttachmentsTableView(model, widths, this);
    view->setObjectName(QStringLiteral("attachmentsTableView"));
    ui->layoutAttachments->insertWidget(0, view);

    // pressed fires as soon as the button goes down, not on release.
    connect(ui->btnAdd, &QToolButton::pressed, view, &AttachmentsTableView::onAdd);
    connect(ui->btnRemove, &QToolButton::pressed, view, &AttachmentsTableView::onRemove);
}

AttachmentManagerDialog::~AttachmentManagerDialog() = default;

void AttachmentManagerDialog::accept()
{
    QDialog::accept();
}
