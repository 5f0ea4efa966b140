/*
 * Presents the attachment store as a table of name, type and description. The model keeps its own
 * copy of the records, which refresh takes from the global attachmentManager(). Edits of a name or
 * description go to the store through setItem first, and the copied row changes only when that
 * succeeds. add asks for a file, imports it through the store's load and appends the record under
 * a new id before refreshing. Sorting reorders only the copy; the store's order is untouched.
 */
#include "editor/attachmentstablemodel.h"

#include "editor/attachmentmanager.h"
#include "editor/globals.h"
#include "framework/core/hnexception.h"
#include "framework/core/hnsettings.h"
#include "framework/core/hnsettingsstore.h"

#include <QFileDialog>
#include <QMessageBox>

#include <algorithm>
#include <functional>

class AttachmentsTableModel::I
{
public:
    std::vector<Attachment> items;

    // Each row index is checked against the copy, so an index that is out of range does nothing.
    bool inside(int row) const { return row >= 0 && size_t(row) < items.size(); }
    void setText(AttachmentsTableModel *model, int row, QString Attachment::*field, int columnId,
                 const QString &text);
};

namespace {

// Writes the changed copy through the store; the row changes only when that worked.
bool update(const Attachment &changed)
{
    // A missing store and a thrown exception end in the same warning and a false result.
    AttachmentManager *store = attachmentManager();
    try {
        if (store) {
            store->setItem(changed);
            return true;
        }
    } catch (...) {
        // Reported below.
    }
    QMessageBox::warning(mainWindow(), QStringLiteral("Bad Update"), QStringLiteral("Problem updating attachment."));
    return false;
}

} // namespace

AttachmentsTableModel::AttachmentsTableModel(QObject *parent)
    : HNTableViewModel(parent)
    , d(std::make_unique<I>())
{
    // Column ids are fixed here; data, setData, flags and doSort look columns up by id, not by
    // position.
    getColumns() << Column{NameColumn, QStringLiteral("Name"), 0, true}
                 << Column{TypeColumn, QStringLiteral("Type"), 1, true}
                 << Column{DescriptionColumn, QStringLiteral("Description"), 2, true};
    refresh();
}

AttachmentsTableModel::~AttachmentsTableModel() = default;

int AttachmentsTableModel::rowCount(const QModelIndex &) const
{
    return int(d->items.size());
}

QVariant AttachmentsTableModel::data(const QModelIndex &index, int role) const
{
    if (!d->inside(index.row()))
        return QVariant();
    const Attachment &a = d->items[size_t(index.row())];
    const int id = getColumnId(index.column());
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        switch (id) {
        case NameColumn:
            return a.name;
        case TypeColumn:
            // The type number is shown by name, and values this build does not know show as
            // Unknown.
            return typeText(a.type);
        case DescriptionColumn:
            return a.description;
        default:
            return QVariant();
        }
    }
    if (role == Qt::TextAlignmentRole && id != -1)
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    return QVariant();
}

bool AttachmentsTableModel::setData(const QModelIndex &index, const QVariant &value, int)
{
    if (!d->inside(index.row()))
        return false;
    switch (getColumnId(index.column())) {
    case NameColumn:
        setName(index.row(), value.toString());
        break;
    case DescriptionColumn:
        setDescription(index.row(), value.toString());
        break;
    default:
        break;
    }
    return true;
}

Qt::ItemFlags AttachmentsTableModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags result = HNTableViewModel::flags(index);
    const int id = getColumnId(index.column());
    // Only name and description are editable, and only on existing rows; the type comes from the
    // import.
    if (d->inside(index.row()) && (id == NameColumn || id == DescriptionColumn))
        result |= Qt::ItemIsEditable;
    return result;
}

QVariant AttachmentsTableModel::getId(int row) const
{
    if (!d->inside(row))
        return QVariant();
    return d->items[size_t(row)].id;
}

int AttachmentsTableModel::getRow(const QVariant &id) const
{
    // An invalid id, as getId returns for a row out of range, maps to row -1.
    if (!id.isValid())
        return -1;
    const int wanted = id.toInt();
    for (size_t row = 0; row < d->items.size(); ++row) {
        if (d->items[row].id == wanted)
            return int(row);
    }
    return -1;
}

void AttachmentsTableModel::add()
{
    // The file dialog opens in the stored attachment folder; the chosen file is then passed to
    // rememberFolder for the next time.
    const QString dir = HNSettingsStore::read(HN::Settings::ApplicationAttachmentDir);
    // Loss files are imported here too, so every file stays one filter away.
    const QString fileName = QFileDialog::getOpenFileName(mainWindow(), QStringLiteral("Open File"), dir,
                                                          QStringLiteral("KVD Modules (*.kvd);;All Files (*)"));
    if (fileName.isEmpty())
        return;
    HNSettingsStore::rememberFolder(HN::Settings::ApplicationAttachmentDir, fileName);

    const QString title = QStringLiteral("Bad Attachment");
    try {
        AttachmentManager *store = attachmentManager();
        if (!store)
            throw HN::Exception(QStringLiteral("AttachmentsTableModel::add()"),
                                QStringLiteral("Error: No attachment store"));
        Attachment record = store->load(fileName);
        // An Unknown result has stored nothing, so it is only reported.
        if (record.type == int(AttachmentType::Unknown)) {
            QMessageBox::warning(mainWindow(), title, QStringLiteral("Could not detect the type of attachment."));
            return;
        }
        // -1 is never a kept id, since renumber and setItem hand out only positive ids, so setItem
        // appends the import under a new id.
        record.id = -1;
        store->setItem(record);
        // The whole copy is reloaded, so the new row appears with the id the store gave it.
        refresh();
    } catch (...) {
        QMessageBox::warning(mainWindow(), title,
                             HN::Exception::currentMessage(QStringLiteral("Problem creating attachment.")));
    }
}

void AttachmentsTableModel::refresh()
{
    beginUpdate();
    AttachmentManager *store = attachmentManager();
    // Without a store, the table is empty.
    d->items = store ? store->items() : std::vector<Attachment>();
    endUpdate();
}

void AttachmentsTableModel::setName(int row, const QString &name)
{
    d->setText(this, row, &Attachment::name, NameColumn, name);
}

void AttachmentsTableModel::setDescription(int row, const QString &description)
{
    d->setText(this, row, &Attachment::description, DescriptionColumn, description);
}

// Names and descriptions change alike: in the store first, then in the row and its cell.
void AttachmentsTableModel::I::setText(AttachmentsTableModel *model, int row, QString Attachment::*field,
                                       int columnId, const QString &text)
{
    if (!inside(row))
        return;
    // A changed copy is sent to the store first, so a refused write leaves the row as it was.
    Attachment changed = items[size_t(row)];
    changed.*field = text;
    if (!update(changed))
        return;
    items[size_t(row)].*field = text;
    // Only the one cell is signalled, found through its column id's current position.
    const QModelIndex cell = model->index(row, model->getColumnIndex(columnId));
    emit model->dataChanged(cell, cell);
}

const std::vector<Attachment> &AttachmentsTableModel::items() const
{
    return d->items;
}

QString AttachmentsTableModel::typeText(int type)
{
    // The enum's underlying type is int, so any stored value converts; a value matching no case
    // falls through to Unknown.
    switch (AttachmentType(type)) {
    case AttachmentType::LayerModule:
        return QStringLiteral("LayerModule");
    case AttachmentType::LossFile:
        return QStringLiteral("LossFile");
    case AttachmentType::LossFileGenModule:
        return QStringLiteral("LossFileGenModule");
    case AttachmentType::Unknown:
        break;
    }
    return QStringLiteral("Unknown");
}

void AttachmentsTableModel::doSort(int columnId, Qt::SortOrder order)
{
    // A comparer is chosen per column, and the type column sorts by number, not by the shown text.
    // Example: Unknown (0) comes first, then LayerModule (1), LossFile (2) and LossFileGenModule
    // (3).
    std::function<bool(const Attachment &, const Attachment &)> less;
    switch (columnId) {
    case NameColumn:
        less = [](const Attachment &a, const Attachment &b) { return a.name < b.name; };
        break;
    case TypeColumn:
        less = [](const Attachment &a, const Attachment &b) { return a.type < b.type; };
        break;
    case DescriptionColumn:
        less = [](const Attachment &a, const Attachment &b) { return a.description < b.description; };
        break;
    default:
        return;
    }
    // stable_sort keeps equal rows in their previous order. Descending swaps the comparer's
    // arguments instead of reversing the result, so ties keep their order there too.
    if (order == Qt::AscendingOrder)
        std::stable_sort(d->items.begin(), d->items.end(), less);
    else
        std::stable_sort(d->items.begin(), d->items.end(), [&](const Attachment &a, const Attachment &b) { return less(b, a); });
}
