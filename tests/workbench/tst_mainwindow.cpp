/*
 * Tests the main window against a settings store kept in a temporary folder. It covers opening
 * files by suffix, which actions each kind of tab enables, the File menu order, theme switching,
 * hand-over of files from a second start, and closing with an unsaved model. initTestCase installs
 * the store, registers element classes and writes every input file once. init resets the theme to
 * 2 and the model folder to "/nowhere" before each test, so a test can see whether an open changed
 * the folder. Style and palette belong to the whole application, so each test that changes the
 * theme sets 2 again and applies it.
 */
#include "workbench/mainwindow.h"

#include "editor/graphicsview.h"
#include "editor/modelview.h"
#include "engine/elementregistry.h"
#include "framework/core/hnsettings.h"
#include "framework/core/hnsettingsstore.h"
#include "framework/core/hnsystemtools.h"
#include "tests/workbench/pagefiles.h"
#include "workbench/lossview.h"
#include "workbench/maintabview.h"
#include "workbench/singleinstance.h"

#include "tests/common/guitest.h"

#include <QAction>
#include <QMenu>
#include <QFile>
#include <QProcess>
#include <QRadioButton>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// The window with its real pages and dialogs, and a settings store of its own
// in a temporary folder.
class tst_MainWindow : public QObject
{
    Q_OBJECT

private:
    // Holds the store's ini file and every input file; TMPDIR is pointed here as well.
    QTemporaryDir m_dir;
    std::unique_ptr<HNSettingsStore> m_store;
    // Captured in initTestCase before any theme is applied, so darkThenNativeRestores can compare
    // against them.
    QString m_nativeStyle;
    QPalette m_nativePalette;
    // Counter behind freshKey; it only grows during the run.
    int m_keys = 0;

    static MainTabView *tabs(MainWindow &window) { return window.findChild<MainTabView *>(); }
    static QAction *action(MainWindow &window, const char *name) { return window.findChild<QAction *>(QLatin1String(name)); }

    // Only writes the setting; nothing changes on screen until window.applyTheme() or the settings
    // dialog reads it.
    void setTheme(int theme) { m_store->setValue(HN::Settings::ApplicationDisplayTheme.key, theme); }

    // The style under the style sheet: a sheet wraps the style in one of its own.
    static QString styleName()
    {
        const QString sheet = qApp->styleSheet();
        // The sheet is cleared for a moment so QApplication::style() returns the underlying style,
        // then put back unchanged.
        qApp->setStyleSheet(QString());
        const QString name = QApplication::style()->name();
        qApp->setStyleSheet(sheet);
        return name;
    }

    // Runs File > Settings, choosing the theme button as the user does, then OK.
    static bool settingsChoosing(MainWindow &window, const QString &themeButton)
    {
        // Set by answerModal if a modal shows up within 5000 ms; a false result means the settings
        // dialog never appeared.
        bool answered = false;
        // The answer must be registered before onSettings, because the dialog is modal and
        // onSettings does not return until it closes. Without a button of that name the dialog is
        // closed without accept, so no theme is stored.
        GuiTest::answerModal(
            [themeButton](QWidget *modal) {
                if (auto *button = modal->findChild<QRadioButton *>(themeButton)) {
                    button->click();
                    static_cast<QDialog *>(modal)->accept();
                } else {
                    modal->close();
                }
            },
            5000, &answered);
        window.onSettings();
        return answered;
    }

    // With pid 4321, the third call gives "tst_mw-4321-3". The pid keeps keys apart from other
    // runs, and the counter keeps them apart between tests.
    QString freshKey() { return QStringLiteral("tst_mw-%0-%1").arg(QCoreApplication::applicationPid()).arg(++m_keys); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Temporary files from code that honours TMPDIR land in the test folder instead of the
        // system one.
        qputenv("TMPDIR", QFile::encodeName(m_dir.path()));
        m_nativeStyle = QApplication::style()->name();
        m_nativePalette = QApplication::palette();
        m_store = std::make_unique<HNSettingsStore>(m_dir.filePath(QStringLiteral("vornick.ini")));
        // Made the global instance, so the static HNSettingsStore::read calls below read this
        // file.
        HNSettingsStore::setInstance(m_store.get());
        ZR::registerElementClasses();
        // Files are written once for all tests; those under in/ serve openBySuffix, and the others
        // serve the action and hand-over tests.
        QVERIFY(PageFiles::writeModel(m_dir.filePath(QStringLiteral("in/model.zrm")), QStringLiteral("model")));
        for (const char *name : {"in/losses.hplf", "in/losses.csv", "losses.hplf", "handed.hplf", "next.csv"})
            PageFiles::writeLosses(m_dir.filePath(QLatin1String(name)), 5);
    }

    void cleanupTestCase()
    {
        // The instance is cleared before the store is destroyed, so no pointer to a deleted store
        // is left installed.
        HNSettingsStore::setInstance(nullptr);
        m_store.reset();
    }

    void init()
    {
        // Theme 2 is the one darkThenNativeRestores expects to bring back the native style and
        // palette.
        setTheme(2);
        // A marker value: a refused open must leave it, and an accepted open replaces it with the
        // file's folder.
        m_store->setValue(HN::Settings::ApplicationModelDir.key, QStringLiteral("/nowhere"));
    }

    void openBySuffix_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("page"); // empty: refused with a warning
        QTest::newRow("zrm") << QStringLiteral("model.zrm") << QStringLiteral("ModelView");
        QTest::newRow("hplf") << QStringLiteral("losses.hplf") << QStringLiteral("LossView");
        QTest::newRow("csv") << QStringLiteral("losses.csv") << QStringLiteral("LossView");
        QTest::newRow("upper-case ZRM") << QStringLiteral("model.ZRM") << QString();
        QTest::newRow("upper-case CSV") << QStringLiteral("losses.CSV") << QString();
        QTest::newRow("txt") << QStringLiteral("notes.txt") << QString();
        QTest::newRow("no suffix") << QStringLiteral("losses") << QString();
        // Only the folder has a known suffix, so the check must use the file name rather than the
        // whole path.
        QTest::newRow("suffix of the folder only") << QStringLiteral("a.zrm/losses") << QString();
    }

    void openBySuffix()
    {
        QFETCH(QString, name);
        QFETCH(QString, page);
        MainWindow window;
        const QString path = m_dir.filePath(QStringLiteral("in/") + name);
        bool answered = false;
        QString text;
        if (page.isEmpty()) {
            // The watch is registered only for refused rows. Title and text are joined with '|',
            // so one comparison checks both.
            GuiTest::answerModal(
                [&text](QWidget *modal) {
                    if (auto *box = qobject_cast<QMessageBox *>(modal))
                        text = box->windowTitle() + QLatin1Char('|') + box->text();
                    modal->close();
                },
                5000, &answered);
        }
        window.openFile(path);
        if (page.isEmpty()) {
            QVERIFY(answered);
            // For the txt row the expected text is "Open File|There was a problem opening file,
            // '<dir>/in/notes.txt'".
            QCOMPARE(text, QStringLiteral("Open File|There was a problem opening file, '%0'").arg(path));
            QCOMPARE(tabs(window)->count(), 0);
            QCOMPARE(HNSettingsStore::read(HN::Settings::ApplicationModelDir), QStringLiteral("/nowhere"));
        } else {
            QCOMPARE(tabs(window)->count(), 1);
            // The page type is checked by its class name, so the class names must stay ModelView
            // and LossView.
            QCOMPARE(QString::fromLatin1(tabs(window)->widget(0)->metaObject()->className()), page);
            // The open dialog starts where the last file was.
            QCOMPARE(HNSettingsStore::read(HN::Settings::ApplicationModelDir), m_dir.filePath(QStringLiteral("in")));
        }
    }

    void actionsOnlyForModelTab()
    {
        MainWindow window;
        const auto enabled = [&window] {
            return QList<bool>{action(window, "actionSave")->isEnabled(), action(window, "actionSaveAs")->isEnabled(),
                               action(window, "actionZoomReset")->isEnabled()};
        };
        const QList<bool> none{false, false, false};
        const QList<bool> all{true, true, true};
        QCOMPARE(enabled(), none);
        action(window, "actionNewModel")->trigger();
        QCOMPARE(enabled(), all);
        // The losses tab becomes the current tab, so the model-only actions turn off again.
        window.openFile(m_dir.filePath(QStringLiteral("losses.hplf")));
        QCOMPARE(enabled(), none);
        // Back on the model tab at index 0, the actions return.
        tabs(window)->setCurrentIndex(0);
        QCOMPARE(enabled(), all);
        // No message box is answered here, so closeAll has to go through without asking.
        QVERIFY(tabs(window)->closeAll());
        QCOMPARE(enabled(), none);
    }

    void menusInOrder()
    {
        MainWindow window;
        QStringList file;
        // Separators become "-", so their positions are part of the comparison.
        for (QAction *entry : window.findChild<QMenu *>(QStringLiteral("menuFile"))->actions())
            file << (entry->isSeparator() ? QStringLiteral("-") : entry->objectName());
        QCOMPARE(file, QStringList({"actionNewModel", "actionOpen", "actionSave", "actionSaveAs", "-", "actionSettings",
                                    "-", "actionExit"}));
        QCOMPARE(action(window, "actionSave")->shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));
    }

    void darkThenNativeRestores()
    {
        MainWindow window;
        // Theme 0 is checked below as Fusion, a 0x33 grey window, white text and the sheet from
        // the :/vornick.css resource.
        setTheme(0);
        window.applyTheme();
        QCOMPARE(styleName(), QStringLiteral("fusion"));
        QCOMPARE(QApplication::palette().color(QPalette::Disabled, QPalette::Window), QColor(0x33, 0x33, 0x33));
        QCOMPARE(QApplication::palette().color(QPalette::Active, QPalette::Text), QColor(Qt::white));
        QVERIFY(qApp->styleSheet().contains(QLatin1String("QScrollBar:vertical")));
        QCOMPARE(qApp->styleSheet(), HN::SystemTools::readTextFile(QStringLiteral(":/vornick.css")));
        // Going back to 2 must undo everything: the style name and the whole palette equal the
        // values captured at start.
        setTheme(2);
        window.applyTheme();
        QCOMPARE(styleName(), m_nativeStyle);
        QVERIFY(QApplication::palette() == m_nativePalette);
    }

    void unknownThemeKeepsPalette()
    {
        MainWindow window;
        setTheme(1);
        window.applyTheme();
        const QPalette light = QApplication::palette();
        // Theme 1 is recognised here by its white Base colour.
        QCOMPARE(light.color(QPalette::Base), QColor(Qt::white));
        // 5 names no theme: the style stays Fusion and the palette stays exactly the light one.
        setTheme(5);
        window.applyTheme();
        QCOMPARE(styleName(), QStringLiteral("fusion"));
        QVERIFY(QApplication::palette() == light);
        // Restored so later tests start from the native look.
        setTheme(2);
        window.applyTheme();
    }

    void settingsAppliesChangedTheme()
    {
        MainWindow window;
        // Choosing the dark button in the dialog applies the theme at once, without a separate
        // applyTheme call.
        QVERIFY(settingsChoosing(window, QStringLiteral("btnDarkTheme")));
        QCOMPARE(QApplication::palette().color(QPalette::Window), QColor(0x33, 0x33, 0x33));
        // The same theme again: nothing is applied, so a palette set meanwhile stays.
        QPalette marked = QApplication::palette();
        marked.setColor(QPalette::Window, Qt::green);
        QApplication::setPalette(marked);
        QVERIFY(settingsChoosing(window, QStringLiteral("btnDarkTheme")));
        QCOMPARE(QApplication::palette().color(QPalette::Window), QColor(Qt::green));
        // Resets the application palette that this test painted green.
        setTheme(2);
        window.applyTheme();
    }

    void idleOpensHandedOverFile()
    {
        const QString key = freshKey();
        SingleInstance first(key);
        // The first start claims the key with no file, standing in for the running application.
        QCOMPARE(first.start(QString()), SingleInstance::Start::First);
        MainWindow window;
        window.setInstanceKey(key);
        // Nothing has been handed over yet, so idle must open nothing.
        window.onIdle();
        QCOMPARE(tabs(window)->count(), 0);

        // A second start of its own: a real process that ends at once.
        const QString file = m_dir.filePath(QStringLiteral("handed.hplf"));
        QProcess second;
        second.start(QCoreApplication::applicationDirPath() + QStringLiteral("/singleinstance_helper"),
                     {QStringLiteral("start"), key, file});
        // Waits up to 20 s; exit code 0 means the helper's hand-over succeeded.
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitCode(), 0);

        // Held back while a message box is up, picked up after.
        int tabsWhileModal = -1;
        // The information box blocks until this lambda closes it, so tabsWhileModal is already set
        // when the comparison runs.
        GuiTest::answerModal([&](QWidget *modal) {
            window.onIdle();
            tabsWhileModal = tabs(window)->count();
            modal->close();
        });
        QMessageBox::information(&window, QStringLiteral("Busy"), QStringLiteral("Busy"));
        QCOMPARE(tabsWhileModal, 0);
        // With no box up, idle opens the handed file as a LossView.
        window.onIdle();
        QCOMPARE(tabs(window)->count(), 1);
        QCOMPARE(qobject_cast<LossView *>(tabs(window)->widget(0))->fileName(), file);
        // A second idle opens no duplicate: the hand-over is used once.
        window.onIdle();
        QCOMPARE(tabs(window)->count(), 1);
    }

    // A hand-over that shows a warning must not keep the block locked: the
    // next start gets through while the box is up.
    void blockFreeWhileWarningShows()
    {
        const QString key = freshKey();
        SingleInstance first(key);
        QCOMPARE(first.start(QString()), SingleInstance::Start::First);
        MainWindow window;
        window.setInstanceKey(key);
        // notes.txt has a refused suffix, so picking it up shows a warning box.
        QVERIFY(SingleInstance::handOver(key, m_dir.filePath(QStringLiteral("notes.txt"))));
        bool handedOver = false;
        // Runs while that warning is up; a hand-over that waited for the lock would make
        // handedOver false.
        GuiTest::answerModal([&](QWidget *modal) {
            handedOver = SingleInstance::handOver(key, m_dir.filePath(QStringLiteral("next.csv")));
            modal->close();
        });
        window.onIdle();
        QVERIFY(handedOver);
        // The second file, next.csv, opens normally and is the only tab, since notes.txt was
        // refused.
        window.onIdle();
        QCOMPARE(tabs(window)->count(), 1);
    }

    void closeRefusedByModel()
    {
        // A real shown and exposed window, because close() goes through the window's close event.
        GuiTest::Shown<MainWindow> window(QSize(600, 400));
        QVERIFY(window.exposed());
        window->onNewModel();
        // Adding a layer gives the model unsaved changes, so closing has to ask.
        qobject_cast<ModelView *>(tabs(*window)->widget(0))->canvas()->onAddLayer();
        bool asked = false;
        // Cancel refuses the close, and the window stays visible.
        GuiTest::answerMessageBox(QMessageBox::Cancel, 5000, &asked);
        QVERIFY(!window->close());
        QVERIFY(asked);
        QVERIFY(window->isVisible());
        GuiTest::answerMessageBox(QMessageBox::Cancel, 5000, &asked);
        // onExit asks the same question; Cancel keeps the model tab.
        window->onExit();
        QVERIFY(asked);
        QCOMPARE(tabs(*window)->count(), 1);
        // No discards the changes: the close succeeds and the tab is gone.
        GuiTest::answerMessageBox(QMessageBox::No, 5000, &asked);
        QVERIFY(window->close());
        QVERIFY(asked);
        QCOMPARE(tabs(*window)->count(), 0);
    }
};

QTEST_MAIN(tst_MainWindow)
#include "tst_mainwindow.moc"
