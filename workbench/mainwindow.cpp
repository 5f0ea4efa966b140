/*
 * Builds the main window around a MainTabView and sends each menu action either to its own slots
 * or straight to the tab view. Files open by suffix into a model or loss page, and the display
 * theme is applied to the whole application; the look from before the first theme is kept in
 * g_nativeLook. A one-second timer polls for files handed over by later starts, but only after
 * setInstanceKey has given it a key. Save, Save As and Zoom Reset are enabled only while the
 * current tab is a model page.
 */
#include "workbench/mainwindow.h"

#include "ui_mainwindow.h"

#include "editor/attachmentmanagerdialog.h"
#include "editor/modelview.h"
#include "framework/core/hnsettings.h"
#include "framework/core/hnsettingsstore.h"
#include "framework/core/hnsystemtools.h"
#include "framework/widgets/hntableview.h"
#include "workbench/aboutdialog.h"
#include "workbench/lossview.h"
#include "workbench/maintabview.h"
#include "workbench/settingsdialog.h"
#include "workbench/singleinstance.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>

#include <optional>

namespace {

// A file handed over by another start waits at most about this long before the poll picks it up.
constexpr int IdleIntervalMs = 1000;

// These are the stored values of ApplicationDisplayTheme, and the settings dialog maps its three
// theme buttons to the same 0, 1 and 2.
enum Theme { Dark = 0, Light = 1, Native = 2 };

// The style and palette the application had before any theme: what Native
// brings back. Process-wide, since a theme changes the whole application.
struct NativeLook
{
    QString style;
    QPalette palette;
};
// Filled by the first applyTheme call, before any theme has touched the application, and never
// overwritten. So Native after Dark brings back the start-up style rather than Fusion.
std::optional<NativeLook> g_nativeLook;

struct RoleColours
{
    QPalette::ColorRole role;
    const char *dark;
    const char *light;
};

// Roles not listed here keep their colour from the Fusion standard palette that themePalette
// starts from.
const RoleColours ThemeColours[] = {
    {QPalette::AlternateBase, "#555555", "#DDDDDD"},
    {QPalette::Base, "#777777", "#FFFFFF"},
    {QPalette::BrightText, "#FFFFFF", "#333333"},
    {QPalette::Button, "#777777", "#DDDDDD"},
    {QPalette::ButtonText, "#FFFFFF", "#111111"},
    {QPalette::Dark, "#111111", "#111111"},
    {QPalette::Highlight, "#333333", "#BBBBBB"},
    // Selected text in the theme's plain text colour: the theme's other
    // greys are too close to its highlight to be read on it.
    {QPalette::HighlightedText, "#FFFFFF", "#000000"},
    {QPalette::Light, "#DDDDDD", "#DDDDDD"},
    {QPalette::Link, "#DDDDDD", "#000000"},
    {QPalette::LinkVisited, "#DDDDDD", "#000000"},
    {QPalette::Mid, "#777777", "#DDDDDD"},
    {QPalette::Midlight, "#777777", "#DDDDDD"},
    {QPalette::NoRole, "#FF00FF", "#FF00FF"},
    {QPalette::PlaceholderText, "#FF00FF", "#FF00FF"},
    {QPalette::Shadow, "#FF00FF", "#FF00FF"},
    {QPalette::Text, "#FFFFFF", "#000000"},
    {QPalette::ToolTipBase, "#333333", "#FFFFFF"},
    {QPalette::ToolTipText, "#DDDDDD", "#DDDDDD"},
    {QPalette::Window, "#333333", "#FFFFFF"},
    {QPalette::WindowText, "#FFFFFF", "#000000"},
};

// Works on a copy and returns the themed palette. Any theme other than Dark takes the light
// column.
QPalette themePalette(QPalette palette, Theme theme)
{
    for (const RoleColours &colours : ThemeColours) {
        // Every colour group alike, so disabled widgets keep the theme's colours.
        palette.setColor(colours.role, QColor(QLatin1String(theme == Dark ? colours.dark : colours.light)));
    }
    return palette;
}

// Reaches every HNTableView below root, including the tables inside open tabs. applyTheme turns
// this on before it changes style and palette and turns it off afterwards.
void setIgnoreSectionResizing(QWidget *root, bool ignore)
{
    for (HNTableView *table : root->findChildren<HNTableView *>())
        table->setIgnoreSectionResizing(ignore);
}

} // namespace

class MainWindow::I
{
public:
    Ui::MainWindow ui;
    MainTabView *tabView = nullptr;
    // None until start-up names the block it made: a window without one
    // never reads another instance's hand-overs.
    QString instanceKey;
};

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , d(std::make_unique<I>())
{
    d->ui.setupUi(this);
    // This runs before the tab view exists, so the native look is captured before anything has
    // been themed.
    applyTheme();

    d->tabView = new MainTabView(this);
    d->ui.layoutTabs->addWidget(d->tabView);

    auto *idle = new QTimer(this);
    connect(idle, &QTimer::timeout, this, &MainWindow::onIdle);

    connect(d->ui.actionOpen, &QAction::triggered, this, &MainWindow::onOpen);
    connect(d->ui.actionNewModel, &QAction::triggered, this, &MainWindow::onNewModel);
    connect(d->ui.actionSettings, &QAction::triggered, this, &MainWindow::onSettings);
    connect(d->ui.actionExit, &QAction::triggered, this, &MainWindow::onExit);
    connect(d->ui.actionAbout, &QAction::triggered, this, &MainWindow::onHelpAbout);
    connect(d->ui.actionSave, &QAction::triggered, d->tabView, &MainTabView::onSave);
    connect(d->ui.actionSaveAs, &QAction::triggered, d->tabView, &MainTabView::onSaveAs);
    connect(d->ui.actionZoomReset, &QAction::triggered, d->tabView, &MainTabView::onZoomReset);
    connect(d->tabView, &QTabWidget::currentChanged, this, &MainWindow::onTabChanged);
    // Called once by hand while no tab is open, so the three model actions start disabled.
    onTabChanged(-1);

    idle->start(IdleIntervalMs);
}

MainWindow::~MainWindow() = default;

void MainWindow::openFile(const QString &fileName)
{
    // An empty name, as from a cancelled file dialog, is ignored without a message.
    if (fileName.isEmpty())
        return;
    const QString suffix = QFileInfo(fileName).suffix();
    // The suffix is whatever follows the last dot, compared case-sensitively: 'a.ZRM' is refused,
    // while 'b.tar.csv' opens as a loss file. Both accepted kinds remember their folder under
    // ApplicationModelDir, the folder onOpen starts in.
    if (suffix == QLatin1String("zrm")) {
        HNSettingsStore::rememberFolder(HN::Settings::ApplicationModelDir, fileName);
        d->tabView->onOpenModelView(fileName);
    } else if (suffix == QLatin1String("hplf") || suffix == QLatin1String("csv")) {
        HNSettingsStore::rememberFolder(HN::Settings::ApplicationModelDir, fileName);
        d->tabView->onOpenLossView(fileName);
    } else {
        QMessageBox::warning(this, QStringLiteral("Open File"),
                             QStringLiteral("There was a problem opening file, '%0'").arg(QDir::toNativeSeparators(fileName)),
                             QMessageBox::Ok);
    }
}

void MainWindow::applyTheme()
{
    setIgnoreSectionResizing(this, true);
    if (!g_nativeLook)
        g_nativeLook = NativeLook{QApplication::style()->name(), QApplication::palette()};

    const int theme = HNSettingsStore::read(HN::Settings::ApplicationDisplayTheme);
    // Native restores the saved style if the factory can still make it, and restores the saved
    // palette in every case. Other themes need Fusion; if Fusion cannot be made, style and palette
    // stay as they are. A stored value outside 0 to 2 gets Fusion with its palette left unchanged.
    if (theme == Native) {
        if (QStyle *style = QStyleFactory::create(g_nativeLook->style))
            QApplication::setStyle(style);
        QApplication::setPalette(g_nativeLook->palette);
    } else if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
        QApplication::setStyle(fusion);
        if (theme == Dark || theme == Light)
            QApplication::setPalette(themePalette(fusion->standardPalette(), Theme(theme)));
    }
    // The style sheet is set again on every call, after the style and palette.
    qApp->setStyleSheet(HN::SystemTools::readTextFile(QStringLiteral(":/vornick.css")));

    setIgnoreSectionResizing(this, false);
}

void MainWindow::setInstanceKey(const QString &key)
{
    d->instanceKey = key;
}

void MainWindow::onNewModel()
{
    d->tabView->onOpenModelView(QString());
}

void MainWindow::onOpen()
{
    const QString fileName = QFileDialog::getOpenFileName(
        this, QStringLiteral("Open File"), HNSettingsStore::read(HN::Settings::ApplicationModelDir),
        QStringLiteral("All ZR Files (*.zrm *.hplf *.csv);;Models (*.zrm);;Loss Files (*.hplf *.csv);;All Files (*)"));
    openFile(fileName);
}

void MainWindow::onManageAttachments()
{
    AttachmentManagerDialog dialog(this);
    dialog.exec();
}

void MainWindow::onSettings()
{
    // The theme is read before and after the dialog, because the dialog itself writes it to the
    // store, and only on OK.
    const int before = HNSettingsStore::read(HN::Settings::ApplicationDisplayTheme);
    bool accepted = false;
    {
        SettingsDialog dialog(this);
        accepted = dialog.exec() == QDialog::Accepted;
    }
    if (HNSettingsStore::read(HN::Settings::ApplicationDisplayTheme) != before)
        applyTheme();
    if (!accepted)
        return;
    // The net definition may have changed: figures of the old one must not
    // stay on show.
    for (LossView *view : d->tabView->findChildren<LossView *>()) {
        view->onRefreshGraphView();
        view->onRefreshSummaryView();
    }
}

void MainWindow::onExit()
{
    // Exits only when closeAll succeeds; if a model page refuses, the program keeps running with
    // its tabs.
    if (d->tabView->closeAll())
        QCoreApplication::exit(0);
}

void MainWindow::onIdle()
{
    // A hand-over waits while a dialog or message box is up.
    if (d->instanceKey.isEmpty() || QApplication::activeModalWidget())
        return;
    // The block is free again before the file opens, so a start arriving
    // meanwhile never waits on a message box shown here.
    const SingleInstance::Pending pending = SingleInstance::takePending(d->instanceKey);
    // takePending has already cleared the flag, so each hand-over is acted on only once.
    if (!pending.activate)
        return;
    raise();
    activateWindow();
    if (pending.path.isEmpty())
        return;
    openFile(pending.path);
    // The window is brought forward again after the open, which may have shown a warning box over
    // it.
    raise();
    activateWindow();
}

void MainWindow::onTabChanged(int index)
{
    // The current widget decides, so a loss page or an empty tab view disables all three actions.
    const bool model = qobject_cast<ModelView *>(d->tabView->currentWidget()) != nullptr;
    d->ui.actionSave->setEnabled(model);
    d->ui.actionSaveAs->setEnabled(model);
    d->ui.actionZoomReset->setEnabled(model);
}

void MainWindow::onHelpAbout()
{
    AboutDialog dialog(this);
    dialog.exec();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Ignoring the event keeps the window open, with every remaining tab, when a model page
    // refuses to close.
    if (d->tabView->closeAll())
        event->accept();
    else
        event->ignore();
}
