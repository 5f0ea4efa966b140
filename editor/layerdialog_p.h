#pragma once

// Shared by the layer and the loss-file dialog: the choice of the vertex's
// module among the attachments of one kind, the merge of a chosen module's
// declared properties into the table, and the vertex id check.

#include "framework/core/hnhash.h"

#include <QString>
#include <QVariant>

#include <map>
#include <optional>

class GraphicsVertexItem;
class PropertiesTableModel;
class QComboBox;
class QWidget;

class ModuleChoice
{
public:
    // Entry data of the two entries that are no attachment.
    static constexpr int NoModule = -1;
    static constexpr int UnknownModule = -2;

    struct Texts
    {
        QString errorTitle;   // title of the boxes onModuleChanged shows
        QString unknownError; // text of the box for an unexpected failure
    };

    // storedModule: the vertex's "module" value, invalid when it has none.
    ModuleChoice(QComboBox *combo, int attachmentType, const QVariant &storedModule, Texts texts);

    // Rebuilds the combo from the store and makes the entry of moduleHash current.
    void load();
    // For a change of the current entry: takes over the chosen attachment's
    // hash and adds the keys it declares that the table lacks.
    void onModuleChanged(QWidget *dialog, PropertiesTableModel *table, const std::map<QString, QVariant> &stored);
    // The "module" value to write; none for "No Module".
    std::optional<QVariant> moduleValue() const;

    static bool idTakenByOther(const GraphicsVertexItem *item, const QString &id);

private:
    int currentData() const;

    QComboBox *combo;
    int attachmentType;
    Texts texts;
    bool modulesUpdating = false;
    HN::Hash moduleHash;
    // A "module" the vertex came with that no listed attachment has: shown
    // as unknown and written back unchanged, because dropping it would turn
    // the vertex into another kind.
    QVariant storedModule;
    HN::Hash storedHash;
};
