/*
 * Implements the module choice and the parts both vertex dialogs share. VertexDialogParts takes
 * the "module" value out of the item's properties and hands it to a ModuleChoice, which lists the
 * store's attachments of one kind in the combo; the remaining properties go into a table. When the
 * user picks an entry, ModuleChoice records its hash and merges its declared keys into the table.
 * On OK, the id is checked against every other vertex of the scene, and write puts id, table, the
 * dialog's own keys and the module back into the item.
 */
#include "editor/layerdialog_p.h"

#include "editor/attachmentmanager.h"
#include "editor/attachmentmanagerdialog.h"
#include "editor/globals.h"
#include "editor/graphicsvertexitem.h"
#include "editor/propertiestablemodel.h"
#include "editor/propertiestableview.h"
#include "framework/core/hnexception.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QDialog>
#include <QGraphicsScene>
#include <QLineEdit>
#include <QMessageBox>
#include <QToolButton>

#include <vector>

namespace {

const QString SourceFileKey = QStringLiteral("source file");
const QString ModuleKey = QStringLiteral("module");

} // namespace

ModuleChoice::ModuleChoice(QComboBox *combo, int attachmentType, const QVariant &storedModule, Texts texts)
    : combo(combo)
    , attachmentType(attachmentType)
    , texts(std::move(texts))
    , storedModule(storedModule)
{
    // An invalid value leaves storedHash as the zero hash, which load treats as no module.
    if (storedModule.isValid())
        storedHash = HN::Hash::fromHex(storedModule.toString());
    // moduleHash starts as the stored hash, so the first load selects the vertex's current
    // attachment.
    moduleHash = storedHash;
}

void ModuleChoice::load()
{
    // Clearing and refilling the combo emits index changes; with the flag set, onModuleChanged
    // ignores them, so a rebuild neither replaces moduleHash nor adds keys to the table.
    modulesUpdating = true;
    combo->clear();
    const std::vector<Attachment> attachments =
        attachmentManager() ? attachmentManager()->items() : std::vector<Attachment>();

    combo->addItem(QStringLiteral("No Module"), NoModule);
    // The zero hash is no module: it must not pick an attachment for a vertex without one.
    const HN::Hash none;
    int current = -1;
    bool storedListed = false;
    for (const Attachment &a : attachments) {
        if (a.type != attachmentType)
            continue;
        combo->addItem(a.name, a.id);
        // The last match in store order wins; entries are told apart by id,
        // since two attachments may share a name.
        if (moduleHash != none && a.hash == moduleHash)
            current = combo->count() - 1;
        if (storedHash != none && a.hash == storedHash)
            storedListed = true;
    }
    const bool unknownListed = storedModule.isValid() && !storedListed;
    if (unknownListed) {
        const QString text = storedModule.toString();
        // A value longer than 16 characters is cut to its first 12 plus an ellipsis; a
        // 20-character value shows 12 of them. The full text goes into the tooltip.
        const QString shown = text.size() > 16 ? text.left(12) + QChar(0x2026) : text;
        // Inserted at index 1 after the attachments are listed, so each attachment entry moves
        // down one place and current moves with it.
        combo->insertItem(1, QStringLiteral("Unknown Module (%0)").arg(shown), UnknownModule);
        combo->setItemData(1, text, Qt::ToolTipRole);
        if (current != -1)
            ++current;
    }
    if (current == -1)
        current = unknownListed && moduleHash == storedHash ? 1 : 0;
    modulesUpdating = false;
    // Called after the flag is cleared: if the index differs from 0, which the first addItem made
    // current, onModuleChanged runs once for it.
    combo->setCurrentIndex(current);
}

void ModuleChoice::onModuleChanged(QWidget *dialog, PropertiesTableModel *table,
                                   const std::map<QString, QVariant> &stored)
{
    if (modulesUpdating)
        return;
    const int id = currentData();
    // No Module leaves moduleHash as it was; moduleValue writes nothing for that entry.
    if (id == NoModule)
        return;
    if (id == UnknownModule) {
        // Going back to the unknown entry restores the stored hash, so a later load selects it
        // again.
        moduleHash = storedHash;
        return;
    }
    try {
        AttachmentManager *store = attachmentManager();
        if (!store)
            return;
        const Attachment attachment = store->item(id);
        moduleHash = attachment.hash;

        std::map<QString, QVariant> merged = table->properties();
        bool added = false;
        for (auto it = attachment.properties.cbegin(); it != attachment.properties.cend(); ++it) {
            // The source file key is never copied, and a key already in the table keeps its typed
            // value. A new key takes the vertex's stored value when it has one, else 0.
            if (it.key() == SourceFileKey || merged.count(it.key()))
                continue;
            const auto own = stored.find(it.key());
            merged[it.key()] = own != stored.end() ? own->second : QVariant(0);
            added = true;
        }
        // The table is replaced only when at least one key was added.
        if (added)
            table->setProperties(merged);
    } catch (...) {
        // Any exception thrown above ends in a warning titled texts.errorTitle; the dialog stays
        // open.
        QMessageBox::warning(dialog, texts.errorTitle, HN::Exception::currentMessage(texts.unknownError), QMessageBox::Ok);
    }
}

std::optional<QVariant> ModuleChoice::moduleValue() const
{
    switch (currentData()) {
    case NoModule:
        return std::nullopt;
    case UnknownModule:
        // The unknown module is written back as the exact stored value, not rebuilt from its hash.
        return storedModule;
    default:
        // moduleHash, not the entry's data: load and onModuleChanged keep it equal to the hash of
        // the current attachment entry.
        return QVariant(moduleHash.toHex());
    }
}

bool ModuleChoice::idTakenByOther(const GraphicsVertexItem *item, const QString &id)
{
    // Every vertex counts, not only the first with the id: that may be the
    // edited item itself, hiding a duplicate below it.
    const QGraphicsScene *scene = item->scene();
    // An item outside a scene has no other vertex to clash with.
    if (!scene)
        return false;
    for (QGraphicsItem *other : scene->items()) {
        const auto *vertex = dynamic_cast<const GraphicsVertexItem *>(other);
        if (vertex && vertex != item && vertex->id() == id)
            return true;
    }
    return false;
}

int ModuleChoice::currentData() const
{
    const QVariant data = combo->currentData();
    // An empty combo has no current data and counts as No Module.
    return data.isValid() ? data.toInt() : NoModule;
}

VertexDialogParts::VertexDialogParts(QDialog *dialog, GraphicsVertexItem *item, std::map<QString, QVariant> properties,
                                     Widgets widgets, int attachmentType, ModuleChoice::Texts texts)
    : dialog(dialog)
    , item(item)
    , editId(widgets.editId)
{
    editId->setText(item->id());
    QVariant module;
    // The module key is kept out of the table; ModuleChoice holds it, and write puts it back.
    if (const auto it = properties.find(ModuleKey); it != properties.end()) {
        module = it->second;
        properties.erase(it);
    }
    modules.emplace(widgets.comboModules, attachmentType, module, std::move(texts));
    modules->load();

    // Parented to the dialog, so Qt deletes the model and the view along with it.
    propertiesModel = new PropertiesTableModel(properties, dialog);
    propertiesView = new PropertiesTableView(propertiesModel, {{0, 50}, {1, 50}}, dialog);
    widgets.layoutProperties->insertWidget(0, propertiesView);

    editId->selectAll();
    editId->setFocus();

    QObject::connect(widgets.btnAddProp, &QToolButton::pressed, propertiesView, &PropertiesTableView::onAdd);
    QObject::connect(widgets.btnDelProp, &QToolButton::pressed, propertiesView, &PropertiesTableView::onRemove);
}

bool VertexDialogParts::idAccepted(const QString &title)
{
    // An open cell editor is committed first, so that the later write reads the typed value.
    propertiesView->commitEditor();
    if (!ModuleChoice::idTakenByOther(item, editId->text()))
        return true;
    QMessageBox::warning(dialog, title, QStringLiteral("Duplicate Id. Each vertex must have a unique id."),
                         QMessageBox::Ok);
    return false;
}

void VertexDialogParts::write(const std::map<QString, QVariant> &own)
{
    // No id check happens here; callers run idAccepted first.
    item->setId(editId->text());
    std::map<QString, QVariant> properties = propertiesModel->properties();
    // The dialog's own keys override any key of the same name in the table, such as the loss-file
    // dialog's iteration count.
    for (const auto &[key, value] : own)
        properties[key] = value;
    // With No Module the key is left out, so a vertex that had a module loses it, unless the table
    // itself holds a "module" row.
    if (const std::optional<QVariant> module = modules->moduleValue())
        properties[ModuleKey] = *module;
    item->setProperties(properties);
}

void VertexDialogParts::manageAttachments()
{
    AttachmentManagerDialog manager(dialog);
    manager.exec();
    // The store may have changed. moduleHash is kept, so the same attachment stays selected while
    // it is still listed.
    modules->load();
}

void VertexDialogParts::moduleChanged()
{
    // The item's saved properties supply the values for keys the table lacks.
    modules->onModuleChanged(dialog, propertiesModel, item->properties());
}
