#include "editor/lossfiledialog.h"

#include "editor/attachment.h"
#include "editor/graphicslossfileitem.h"
#include "editor/layerdialog_p.h"
#include "framework/widgets/hnintvalidator.h"
#include "ui_lossfiledialog.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

const QString IterationsKey = QStringLiteral("iterations");
constexpr int DefaultIterations = 10000;
constexpr int MinIterations = 1;
constexpr int MaxIterations = 1000000000;

// The stored count brought into the field's range. A count past 32 bits is
// clamped like any other (cutting it to an int would turn 5e9 into
// 705032704); a fractional one goes to the nearest whole number; one that
// is no number reads as 0.
int storedIterations(const QVariant &value)
{
    double count = 0;
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
        count = std::round(value.toDouble());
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
    std::optional<VertexDialogParts> parts;
    HNIntValidator *iterationsValidator = nullptr;
};

LossFileDialog::LossFileDialog(GraphicsLossFileItem *item, QWidget *parent)
    : QDialog(parent)
    , d(std::make_unique<I>())
{
    d->setupUi(this);
    setWindowFlags(windowFlags() | Qt::MSWindowsFixedSizeDialogHint);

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

    d->parts.emplace(this, item, properties, VertexDialogParts::widgetsOf(*d),
                     int(AttachmentType::LossFileGenModule),
                     ModuleChoice::Texts{QStringLiteral("LossFile Module"),
                                         QStringLiteral("Unknown error parsing LossFile module.")});

    connect(d->btnAttachMgr, &QToolButton::pressed, this, &LossFileDialog::onManageAttachments);
    connect(d->comboModules, &QComboBox::currentIndexChanged, this, &LossFileDialog::onModuleChanged);
}

LossFileDialog::~LossFileDialog() = default;

void LossFileDialog::accept()
{
    if (!d->parts->idAccepted(QStringLiteral("Loss File Properties")))
        return;
    // OK may come without the field losing the focus (Return, a shortcut):
    // the range is applied here, not left to the end of editing.
    clampTypedCount(d->editIterations);
    d->iterationsValidator->onEdit();
    QDialog::accept();
    d->parts->write({{IterationsKey, d->editIterations->text().toInt()}});
}

void LossFileDialog::onManageAttachments()
{
    d->parts->manageAttachments();
}

void LossFileDialog::onModuleChanged(int)
{
    d->parts->moduleChanged();
}
