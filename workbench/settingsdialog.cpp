/*
 * Fills the form from the settings store in load, which the constructor calls once, and writes
 * every value back in accept before closing with OK. The net-loss check boxes are found by object
 * names built from the NetLossKeys rows, so each row's keyPart has to match four boxes in the
 * form. Cancel leaves the store untouched.
 */
#include "workbench/settingsdialog.h"

#include "framework/core/hnsettings.h"
#include "framework/core/hnsettingsstore.h"
#include "framework/widgets/hnintvalidator.h"
#include "workbench/netlosskeys.h"
#include "workbench/version.h"

#include "ui_settingsdialog.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>

#include <algorithm>

namespace S = HN::Settings;

namespace {

void store(const QString &key, const QVariant &value)
{
    // Does nothing when there is no store instance.
    if (HNSettingsStore *s = HNSettingsStore::instance())
        s->setValue(key, value);
}

} // namespace

SettingsDialog::SettingsDialog(QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::SettingsDialog>())
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() | Qt::MSWindowsFixedSizeDialogHint);
    load();
    connect(ui->btnRepoDir, &QToolButton::clicked, this, &SettingsDialog::onRepoDir);
}

SettingsDialog::~SettingsDialog() = default;

QCheckBox *SettingsDialog::netLossBox(int column, bool layer, bool add) const
{
    const NetLossKeys::Entry &e = NetLossKeys::entries().at(size_t(column));
    // For example, RIP on the layer page with subtract gives 'cbLayerRIPSubtract'. at() throws for
    // a column outside the table.
    const QString name = QStringLiteral("cb%0%1%2")
                             .arg(layer ? QStringLiteral("Layer") : QStringLiteral("Subject"),
                                  QString::fromLatin1(e.keyPart),
                                  add ? QStringLiteral("Add") : QStringLiteral("Subtract"));
    return findChild<QCheckBox *>(name);
}

void SettingsDialog::load()
{
    ui->editRepoDir->setText(QDir::toNativeSeparators(HNSettingsStore::read(S::AppDriverRepoDir)));
    ui->editGridSize->setText(QString::number(HNSettingsStore::read(S::ApplicationGridSize)));
    // A grid of 0 would leave the canvas nothing to snap to.
    new HNIntValidator(ui->editGridSize, MinGridSize, MaxGridSize);
    ui->lblVersion->setText(QStringLiteral("Version ") + versionString());

    for (const NetLossKeys::Entry &e : NetLossKeys::entries()) {
        for (bool layer : {false, true}) {
            for (bool add : {true, false})
                netLossBox(e.column, layer, add)->setChecked(HNSettingsStore::read(e.setting(layer, add)));
        }
    }

    // A stored value outside 0 to 2 leaves every theme button unchecked, and accept then stores 2.
    switch (HNSettingsStore::read(S::ApplicationDisplayTheme)) {
    case 0:
        ui->btnDarkTheme->setChecked(true);
        break;
    case 1:
        ui->btnLightTheme->setChecked(true);
        break;
    case 2:
        ui->btnNativeTheme->setChecked(true);
        break;
    default:
        break;
    }
}

void SettingsDialog::accept()
{
    const QString repoDir = ui->editRepoDir->text();
    // Compared in native-separator form, as load shows it, so an untouched folder is neither
    // rewritten nor raises the warning.
    if (repoDir != QDir::toNativeSeparators(HNSettingsStore::read(S::AppDriverRepoDir))) {
        store(S::AppDriverRepoDir.key, repoDir);
        QMessageBox::warning(this, QStringLiteral("Restart"),
                             QStringLiteral("The new Repo directory will be active next time the application starts."),
                             QMessageBox::Ok);
    }

    // The validator has already clamped a finished edit; an edit still open
    // (OK pressed with Return) is clamped here the same way.
    const int grid = ui->editGridSize->text().toInt(nullptr, 10);
    store(S::ApplicationGridSize.key, std::clamp(grid, MinGridSize, MaxGridSize));

    for (bool layer : {false, true}) {
        for (const NetLossKeys::Entry &e : NetLossKeys::entries()) {
            for (bool add : {true, false})
                store(e.setting(layer, add).key, netLossBox(e.column, layer, add)->isChecked());
        }
    }

    int theme = 2;
    if (ui->btnDarkTheme->isChecked())
        theme = 0;
    else if (ui->btnLightTheme->isChecked())
        theme = 1;
    store(S::ApplicationDisplayTheme.key, theme);

    // Called last, so by the time exec returns Accepted the store already holds every new value
    // that MainWindow::onSettings reads.
    QDialog::accept();
}

void SettingsDialog::onRepoDir()
{
    const QString dir = QFileDialog::getExistingDirectory(this, QStringLiteral("Repo Directory"),
                                                          ui->editRepoDir->text(), QFileDialog::ShowDirsOnly);
    // A cancelled folder dialog returns an empty string and leaves the edit as it was.
    if (!dir.isEmpty())
        ui->editRepoDir->setText(QDir::toNativeSeparators(dir));
}
