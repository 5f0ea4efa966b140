#pragma once

// Shared by the layer and the loss-file dialog: the choice of the vertex's
// module among the attachments of one kind, the merge of a chosen module's
// declared properties into the table, the free-properties table itself and
// the vertex id check.

#include "framework/core/hnhash.h"

#include <QString>
#include <QVariant>

#include <map>
#include <optional>

class GraphicsVertexItem;
class PropertiesTableModel;
class PropertiesTableView;
class QBoxLayout;
class QComboBox;
class QDialog;
class QLineEdit;
class QToolButton;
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

// What both dialogs do around their own fields: fills the id field and the
// table from the item, offers the modules of one kind, and on OK checks the
// id and writes everything back.
class VertexDialogParts
{
public:
    // The widgets of the same name in both forms.
    struct Widgets
    {
        QLineEdit *editId;
        QComboBox *comboModules;
        QBoxLayout *layoutProperties;
        QToolButton *btnAddProp;
        QToolButton *btnDelProp;
    };
    template <class Form>
    static Widgets widgetsOf(const Form &form)
    {
        return {form.editId, form.comboModules, form.layoutProperties, form.btnAddProp, form.btnDelProp};
    }

    // properties: the item's, less the keys the dialog shows in its own fields.
    VertexDialogParts(QDialog *dialog, GraphicsVertexItem *item, std::map<QString, QVariant> properties,
                      Widgets widgets, int attachmentType, ModuleChoice::Texts texts);

    // Commits an open table cell; false, after a warning titled title, when
    // another vertex has the typed id.
    bool idAccepted(const QString &title);
    // Writes the id, the table, the dialog's own keys and the module into the item.
    void write(const std::map<QString, QVariant> &own);

    void manageAttachments();
    void moduleChanged();

private:
    QDialog *dialog;
    GraphicsVertexItem *item;
    QLineEdit *editId;
    std::optional<ModuleChoice> modules;
    PropertiesTableModel *propertiesModel = nullptr;
    PropertiesTableView *propertiesView = nullptr;
};
