#include "editor/modelpropertiesdialog.h"

#include "ui_modelpropertiesdialog.h"

#include <QMessageBox>
#include <QTimer>

namespace {

// The model's name goes into its file and descriptor; a model whose name is
// empty or holds one of these characters cannot be loaded again.
bool isValidName(const QString &name)
{
    static const QString forbidden = QStringLiteral("/\\'\"*#?$|@:`");
    if (name.isEmpty())
        return false;
    for (const QChar c : name) {
        if (forbidden.contains(c))
            return false;
    }
    return true;
}

} // namespace

class ModelPropertiesDialog::I : public Ui::ModelPropertiesDialog
{
};

ModelPropertiesDialog::ModelPropertiesDialog(const QString &name, QWidget *parent)
    : QDialog(parent)
    , d(std::make_unique<I>())
{
    d->setupUi(this);
    setWindowFlags(windowFlags() | Qt::MSWindowsFixedSizeDialogHint);
    d->editName->setText(name);
    d->editName->setCursorPosition(0);
    d->editName->setFocus();
}

ModelPropertiesDialog::~ModelPropertiesDialog() = default;

QString ModelPropertiesDialog::name() const
{
    return d->editName->text();
}

void ModelPropertiesDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Showing a dialog hands its focus widget a tab focus, on which a line
    // edit selects all of its text; the name opens unselected, cursor first.
    QTimer::singleShot(0, this, [this] {
        d->editName->deselect();
        d->editName->setCursorPosition(0);
    });
}

void ModelPropertiesDialog::accept()
{
    if (!isValidName(name())) {
        QMessageBox::warning(this, QStringLiteral("Model Properties"),
                             QStringLiteral("Invalid Name. A model name must not be empty or contain any of "
                                            "the characters / \\ ' \" * # ? $ | @ : `"),
                             QMessageBox::Ok);
        return;
    }
    QDialog::accept();
}
