#include "editor/lossfiledialog.h"

#include "editor/attachment.h"
#include "editor/attachmentmanagerdialog.h"
#include "editor/graphicslossfileitem.h"
#include "editor/layerdialog_p.h"
#include "editor/propertiestablemodel.h"
#include "editor/propertiestableview.h"
#include "framework/widgets/hnintvalidator.h"
#include "ui_lossfiledialog.h"

#include <QMessageBox>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

const QString ModuleKey = QStringLiteral("module");
const QString IterationsKey = QStringLiteral("iterations");
constexpr int DefaultIterations = 10000;
constexpr int MinIterations = 1;
constexpr int MaxIterations = 1000000000;

// The stored count brought into the field's range. A count past 32 bits is
// clamped like any other (cutting it to an int would turn 5e9 into
// 705032704); one that is no number reads as 0.
int storedIterations(const QVariant &value)
{
    double count = 0;
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
        count = value.toDouble();
        if (!std::isfinite(count))
            count = 0;
    } else {
        bool ok = false;
        const qlonglong whole = value.toLongLong(&ok);
        count = ok ? double(whole) : 0;
    }
    return int(std::clamp(count, double(MinIterations), double(MaxIterations)));
}

// A typed count past 32 bits would read as 0 in the validator, and so as
// the minimum; it is brought to the nearer end of the range first.
void clampTypedCount(QLineEdit *edit)
{
    bool ok = false;
    const qlonglong typed = edit->text().trimmed().toLongLong(&ok);
    if (ok && (typed < MinIterations || typed > MaxIterations))
        edit->setText(QString::number(std::clamp<qlonglong>(typed, MinIterations, MaxIterations)));
}

} // namespace

class LossFileDialog::I : public Ui::LossFileDialog
{
public:
    GraphicsLossFileItem *item = nullptr;
    std::optional<ModuleChoice> modules;
    PropertiesTableModel *propertiesModel = nullptr;
    PropertiesTableView *propertiesView = nullptr;
    HNIntValidator *iterationsValidator = nullptr;
};

LossFileDialog::LossFileDialog(GraphicsLossFileItem *item, QWidget *parent)
    : QDialog(parent)
    , d(std::make_unique<I>())
{
    d->item = item;
    d->setupUi(this);
    setWindowFlags(windowFlags() | Qt::MSWindowsFixedSizeDialogHint);

    d->editId->setText(item->id());
    std::map<QString, QVariant> properties = item->properties();
    int iterations = DefaultIterations;
    if (const auto it = properties.find(IterationsKey); it != properties.end()) {
        iterations = storedIterations(it->second);
        properties.erase(it);
    }
    d->editIterations->setText(QString::number(iterations));
    // Connected before the validator, so that it runs first.
    connect(d->editIterations, &QLineEdit::editingFinished, this, [this] { clampTypedCount(d->editIterations); });
    d->iterationsValidator = new HNIntValidator(d->editIterations, MinIterations, MaxIterations);

    QVariant module;
    if (const auto it = properties.find(ModuleKey); it != properties.end()) {
        module = it->second;
        properties.erase(it);
    }
    d->modules.emplace(d->comboModules, int(AttachmentType::LossFileGenModule), module,
                       ModuleChoice::Texts{QStringLiteral("LossFile Module"),
                                           QStringLiteral("Unknown error parsing LossFile module.")});
    loadModules();

    d->propertiesModel = new PropertiesTableModel(properties, this);
    d->propertiesView = new PropertiesTableView(d->propertiesModel, {{0, 50}, {1, 50}}, this);
    d->layoutProperties->insertWidget(0, d->propertiesView);

    d->editId->selectAll();
    d->editId->setFocus();

    connect(d->btnAddProp, &QToolButton::pressed, d->propertiesView, &PropertiesTableView::onAdd);
    connect(d->btnDelProp, &QToolButton::pressed, d->propertiesView, &PropertiesTableView::onRemove);
    connect(d->btnAttachMgr, &QToolButton::pressed, this, &LossFileDialog::onManageAttachments);
    connect(d->comboModules, &QComboBox::currentIndexChanged, this, &LossFileDialog::onModuleChanged);
}

LossFileDialog::~LossFileDialog() = default;

void LossFileDialog::accept()
{
    d->propertiesView->commitEditor();
    const QString id = d->editId->text();
    if (ModuleChoice::idTakenByOther(d->item, id)) {
        QMessageBox::warning(this, QStringLiteral("Loss File Properties"),
                             QStringLiteral("Duplicate Id. Each vertex must have a unique id."), QMessageBox::Ok);
        return;
    }
    // OK may come without the field losing the focus (Return, a shortcut):
    // the range is applied here, not left to the end of editing.
    clampTypedCount(d->editIterations);
    d->iterationsValidator->onEdit();
    QDialog::accept();
    d->item->setId(id);
    std::map<QString, QVariant> properties = d->propertiesModel->properties();
    properties[IterationsKey] = d->editIterations->text().toInt();
    if (const std::optional<QVariant> module = d->modules->moduleValue())
        properties[ModuleKey] = *module;
    d->item->setProperties(properties);
}

void LossFileDialog::onManageAttachments()
{
    AttachmentManagerDialog dialog(this);
    dialog.exec();
    loadModules();
}

void LossFileDialog::onModuleChanged(int)
{
    d->modules->onModuleChanged(this, d->propertiesModel, d->item->properties());
}

void LossFileDialog::loadModules()
{
    d->modules->load();
}
