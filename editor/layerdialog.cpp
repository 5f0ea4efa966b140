#include "editor/layerdialog.h"

#include "editor/attachment.h"
#include "editor/attachmentmanagerdialog.h"
#include "editor/graphicslayeritem.h"
#include "editor/layerdialog_p.h"
#include "editor/propertiestablemodel.h"
#include "editor/propertiestableview.h"
#include "ui_layerdialog.h"

#include <QMessageBox>

#include <optional>

namespace {

const QString ModuleKey = QStringLiteral("module");

} // namespace

class LayerDialog::I : public Ui::LayerDialog
{
public:
    GraphicsLayerItem *item = nullptr;
    std::optional<ModuleChoice> modules;
    PropertiesTableModel *propertiesModel = nullptr;
    PropertiesTableView *propertiesView = nullptr;
};

LayerDialog::LayerDialog(GraphicsLayerItem *item, QWidget *parent)
    : QDialog(parent)
    , d(std::make_unique<I>())
{
    d->item = item;
    d->setupUi(this);
    setWindowFlags(windowFlags() | Qt::MSWindowsFixedSizeDialogHint);

    d->editId->setText(item->id());
    std::map<QString, QVariant> properties = item->properties();
    QVariant module;
    if (const auto it = properties.find(ModuleKey); it != properties.end()) {
        module = it->second;
        properties.erase(it);
    }
    d->modules.emplace(d->comboModules, int(AttachmentType::LayerModule), module,
                       ModuleChoice::Texts{QStringLiteral("Layer Module"),
                                           QStringLiteral("Unknown error parsing Layer module.")});
    loadModules();

    d->propertiesModel = new PropertiesTableModel(properties, this);
    d->propertiesView = new PropertiesTableView(d->propertiesModel, {{0, 50}, {1, 50}}, this);
    d->layoutProperties->insertWidget(0, d->propertiesView);

    d->editId->selectAll();
    d->editId->setFocus();

    connect(d->btnAddProp, &QToolButton::pressed, d->propertiesView, &PropertiesTableView::onAdd);
    connect(d->btnDelProp, &QToolButton::pressed, d->propertiesView, &PropertiesTableView::onRemove);
    connect(d->btnAttachMgr, &QToolButton::pressed, this, &LayerDialog::onManageAttachments);
    connect(d->comboModules, &QComboBox::currentIndexChanged, this, &LayerDialog::onModuleChanged);
}

LayerDialog::~LayerDialog() = default;

void LayerDialog::accept()
{
    d->propertiesView->commitEditor();
    const QString id = d->editId->text();
    if (ModuleChoice::idTakenByOther(d->item, id)) {
        QMessageBox::warning(this, QStringLiteral("Layer Properties"),
                             QStringLiteral("Duplicate Id. Each vertex must have a unique id."), QMessageBox::Ok);
        return;
    }
    QDialog::accept();
    d->item->setId(id);
    std::map<QString, QVariant> properties = d->propertiesModel->properties();
    if (const std::optional<QVariant> module = d->modules->moduleValue())
        properties[ModuleKey] = *module;
    d->item->setProperties(properties);
}

void LayerDialog::onManageAttachments()
{
    AttachmentManagerDialog dialog(this);
    dialog.exec();
    loadModules();
}

void LayerDialog::onModuleChanged(int)
{
    d->modules->onModuleChanged(this, d->propertiesModel, d->item->properties());
}

void LayerDialog::loadModules()
{
    d->modules->load();
}
