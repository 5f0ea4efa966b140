/*
 * Connects the attachments table to the store. Importing goes through the model. Removal takes the
 * selected row's record, asks the user, removes it from the attachment manager by id, then makes
 * the model reread the store. The view keeps only a non-owning pointer to the model, so the model
 * must outlive it.
 */
#include "editor/attachmentstableview.h"

#include "editor/attachmentmanager.h"
#include "editor/attachmentstablemodel.h"
#include "editor/globals.h"

#include <QMessageBox>

class AttachmentsTableView::I
{
public:
    AttachmentsTableModel *model = nullptr;
};

AttachmentsTableView::AttachmentsTableView(AttachmentsTableModel *model, const QMap<int, double> &columnWidths,
                                           QWidget *parent)
    : HNTableView(model, QStringLiteral("AttachmentsTableView"), columnWidths, AttachmentsTableModel::NameColumn,
                  Qt::AscendingOrder, parent)
    , d(std::make_unique<I>())
{
    d->model = model;
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::AnyKeyPressed);
}

AttachmentsTableView::~AttachmentsTableView() = default;

void AttachmentsTableView::onAdd()
{
    d->model->add();
}

void AttachmentsTableView::onRemove()
{
    // A selected row gives one index per selected cell, and only the first index's row is used.
    const QModelIndexList selected = selectionModel() ? selectionModel()->selectedIndexes() : QModelIndexList();
    if (selected.isEmpty())
        return;
    const int row = selected.first().row();
    // The selection can outlive a refresh, so a row past the model's records removes nothing.
    if (row < 0 || size_t(row) >= d->model->items().size())
        return;
    // Copied rather than referenced, because the modal question below runs an event loop in which
    // the model's vector may be reread; the id and name must stay valid through it.
    const Attachment attachment = d->model->items()[size_t(row)];

    // Only the engine's models keep content from the collector; a model open
    // in the editor alone may still need this one.
    const QMessageBox::StandardButton answer = QMessageBox::question(
        mainWindow(), QStringLiteral("Remove Attachment"),
        QStringLiteral("Remove the attachment \"%0\"? Models that use it can no longer run it.").arg(attachment.name),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;

    AttachmentManager *store = attachmentManager();
    try {
        if (store)
            store->remove(attachment.id);
    } catch (...) {
        QMessageBox::warning(mainWindow(), QStringLiteral("Bad Update"), QStringLiteral("Problem updating attachment."));
    }
    // Rereads the store whether or not the removal threw, so the table shows what the store really
    // holds.
    d->model->refresh();
}
