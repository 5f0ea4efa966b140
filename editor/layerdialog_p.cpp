#include "editor/layerdialog_p.h"

#include "editor/attachmentmanager.h"
#include "editor/globals.h"
#include "editor/graphicsvertexitem.h"
#include "editor/propertiestablemodel.h"
#include "framework/core/hnexception.h"

#include <QComboBox>
#include <QGraphicsScene>
#include <QMessageBox>

#include <vector>

namespace {

const QString SourceFileKey = QStringLiteral("source file");

} // namespace

ModuleChoice::ModuleChoice(QComboBox *combo, int attachmentType, const QVariant &storedModule, Texts texts)
    : combo(combo)
    , attachmentType(attachmentType)
    , texts(std::move(texts))
    , storedModule(storedModule)
{
    if (storedModule.isValid())
        storedHash = HN::Hash::fromHex(storedModule.toString());
    moduleHash = storedHash;
}

void ModuleChoice::load()
{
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
        const QString shown = text.size() > 16 ? text.left(12) + QChar(0x2026) : text;
        combo->insertItem(1, QStringLiteral("Unknown Module (%0)").arg(shown), UnknownModule);
        combo->setItemData(1, text, Qt::ToolTipRole);
        if (current != -1)
            ++current;
    }
    if (current == -1)
        current = unknownListed && moduleHash == storedHash ? 1 : 0;
    modulesUpdating = false;
    combo->setCurrentIndex(current);
}

void ModuleChoice::onModuleChanged(QWidget *dialog, PropertiesTableModel *table,
                                   const std::map<QString, QVariant> &stored)
{
    if (modulesUpdating)
        return;
    const int id = currentData();
    if (id == NoModule)
        return;
    if (id == UnknownModule) {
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
            if (it.key() == SourceFileKey || merged.count(it.key()))
                continue;
            const auto own = stored.find(it.key());
            merged[it.key()] = own != stored.end() ? own->second : QVariant(0);
            added = true;
        }
        if (added)
            table->setProperties(merged);
    } catch (const HN::Exception &e) {
        QMessageBox::warning(dialog, texts.errorTitle, e.message(), QMessageBox::Ok);
    } catch (...) {
        QMessageBox::warning(dialog, texts.errorTitle, texts.unknownError, QMessageBox::Ok);
    }
}

std::optional<QVariant> ModuleChoice::moduleValue() const
{
    switch (currentData()) {
    case NoModule:
        return std::nullopt;
    case UnknownModule:
        return storedModule;
    default:
        return QVariant(moduleHash.toHex());
    }
}

bool ModuleChoice::idTakenByOther(const GraphicsVertexItem *item, const QString &id)
{
    // Every vertex counts, not only the first with the id: that may be the
    // edited item itself, hiding a duplicate below it.
    const QGraphicsScene *scene = item->scene();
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
    return data.isValid() ? data.toInt() : NoModule;
}
