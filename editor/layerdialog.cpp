/*
 * Wires the layer form to the shared vertex-dialog parts. The constructor builds the form, then
 * hands its common widgets, the item's properties and the layer-module attachment kind to
 * VertexDialogParts, which fills the id field, module combo and properties table. accept checks
 * the id before the dialog closes and writes into the item only after QDialog::accept has run. The
 * two slots only forward to the parts.
 */
#include "editor/layerdialog.h"

#include "editor/attachment.h"
#include "editor/graphicslayeritem.h"
#include "editor/layerdialog_p.h"
#include "ui_layerdialog.h"

#include <optional>

class LayerDialog::I : public Ui::LayerDialog
{
public:
    // Emplaced only after setupUi, because the parts need the form's widgets to exist.
    std::optional<VertexDialogParts> parts;
};

LayerDialog::LayerDialog(GraphicsLayerItem *item, QWidget *parent)
    : QDialog(parent)
    , d(std::make_unique<I>())
{
    d->setupUi(this);
    setWindowFlags(windowFlags() | Qt::MSWindowsFixedSizeDialogHint);

    d->parts.emplace(this, item, item->properties(), VertexDialogParts::widgetsOf(*d),
                     int(AttachmentType::LayerModule),
                     ModuleChoice::Texts{QStringLiteral("Layer Module"),
                                         QStringLiteral("Unknown error parsing Layer module.")});

    connect(d->btnAttachMgr, &QToolButton::pressed, this, &LayerDialog::onManageAttachments);
    // Connected after the parts are built, so the combo load inside their constructor reaches no
    // slot here.
    connect(d->comboModules, &QComboBox::currentIndexChanged, this, &LayerDialog::onModuleChanged);
}

LayerDialog::~LayerDialog() = default;

void LayerDialog::accept()
{
    if (!d->parts->idAccepted(QStringLiteral("Layer Properties")))
        return;
    QDialog::accept();
    d->parts->write({});
}

void LayerDialog::onManageAttachments()
{
    d->parts->manageAttachments();
}

void LayerDialog::onModuleChanged(int)
{
    d->parts->moduleChanged();
}
