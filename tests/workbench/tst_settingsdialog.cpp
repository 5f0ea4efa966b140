/*
 * Tests SettingsDialog against a new settings store for each test. It checks every net-loss check
 * box for its place, text, key and default, the other controls' starting values, grid-size limits,
 * the theme buttons, the repo-folder restart warning and cancel, and it can save screenshots. init
 * gives each test its own ini file, s1.ini, s2.ini and so on, so nothing stored in one test
 * reaches the next. pressOk accepts the dialog while answering any message box, and returns
 * whether one appeared.
 */
#include "workbench/settingsdialog.h"

#include "framework/core/hnsettings.h"
#include "framework/core/hnsettingsstore.h"
#include "workbench/netlosskeys.h"

#include "tests/common/guitest.h"

#include <QCheckBox>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>

namespace S = HN::Settings;

class TestSettingsDialog : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::unique_ptr<HNSettingsStore> m_store;

    // OK through the button box, answering any warning box on the way.
    static bool pressOk(SettingsDialog &dialog, QString *warned = nullptr)
    {
        bool seen = false;
        // Each box gets OK clicked; when warned is given, its title and text are recorded, joined
        // by '|'.
        auto watch = GuiTest::answer<QMessageBox>(
            [warned](QMessageBox *b) {
                if (warned)
                    *warned = b->windowTitle() + QLatin1Char('|') + b->text();
                b->button(QMessageBox::Ok)->click();
            },
            &seen);
        // A warning runs inside accept(): afterwards there is nothing to watch for.
        dialog.accept();
        *watch = false;
        QApplication::processEvents(); // lets the watch end
        return seen;
    }

private slots:
    void init()
    {
        // Static, so the count carries on across tests and every test gets an unused file name.
        static int n = 0;
        m_store = std::make_unique<HNSettingsStore>(m_dir.filePath(QStringLiteral("s%0.ini").arg(++n)));
        HNSettingsStore::setInstance(m_store.get());
    }

    void cleanup()
    {
        // The instance is cleared before the store is destroyed, so no pointer to a deleted store
        // stays installed.
        HNSettingsStore::setInstance(nullptr);
        m_store.reset();
    }

    void netLossBoxes_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("grid");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<bool>("byDefault");
        // One check box: its text, the name part used in object names and keys, its grid cell, and
        // its default in three of the four family/sign grids; Subject Subtract defaults to off for
        // every box.
        struct Box
        {
            const char *text;
            const char *part;
            int row;
            int column;
            bool subjectAdd;
            bool layerAdd;
            bool layerSubtract;
        };
        const Box boxes[] = {
            {"Subject", "Subject", 0, 0, true, false, false},      {"Layer", "Layer", 0, 1, false, true, false},
            {"Tax", "Tax", 0, 2, false, true, false},              {"Brokerage", "Brokerage", 0, 3, false, true, false},
            {"Bonus", "Bonus", 1, 0, false, true, false},          {"Premium", "Premium", 1, 1, false, false, true},
            {"RIP", "RIP", 1, 2, false, false, true},              {"User Loss 1", "User1", 1, 3, false, false, false},
            {"User Loss 2", "User2", 2, 0, false, false, false},   {"User Loss 3", "User3", 2, 1, false, false, false},
            {"User Loss 4", "User4", 2, 2, false, false, false},   {"User Loss 5", "User5", 2, 3, false, false, false},
        };
        for (const Box &b : boxes) {
            const QString part = QString::fromLatin1(b.part);
            // One data row per family and sign. For the Layer box, Layer family and Subtract sign,
            // the box is "cbLayerLayerSubtract", the key is "LossView.Layer.LayerSubtract", and it
            // sits in gridLayout_5 at row 0, column 1, unchecked by default.
            auto row = [&](const char *family, const char *sign, const char *grid, bool byDefault) {
                const QString f = QString::fromLatin1(family);
                const QString s = QString::fromLatin1(sign);
                QTest::addRow("%s %s %s", family, b.part, sign)
                    << QStringLiteral("cb%0%1%2").arg(f, part, s) << QStringLiteral("LossView.%0.%1%2").arg(f, part, s)
                    << QString::fromLatin1(b.text) << QString::fromLatin1(grid) << b.row << b.column << byDefault;
            };
            // Each of the 12 boxes appears in four grids, giving 48 rows.
            row("Subject", "Add", "gridLayoutLayer", b.subjectAdd);
            row("Subject", "Subtract", "gridLayout_4", false);
            row("Layer", "Add", "gridLayout_3", b.layerAdd);
            row("Layer", "Subtract", "gridLayout_5", b.layerSubtract);
        }
    }

    // Every box: its place, its text, its key and default, and OK stores it.
    void netLossBoxes()
    {
        QFETCH(QString, box);
        QFETCH(QString, key);
        QFETCH(QString, text);
        QFETCH(QString, grid);
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(bool, byDefault);

        SettingsDialog dialog(nullptr);
        auto *cb = dialog.findChild<QCheckBox *>(box);
        QVERIFY(cb);
        QCOMPARE(cb->text(), text);
        auto *layout = dialog.findChild<QGridLayout *>(grid);
        QVERIFY(layout);
        // The box must sit in exactly the listed cell of its grid, not merely somewhere in the
        // dialog.
        QCOMPARE(layout->itemAtPosition(row, column)->widget(), cb);
        QCOMPARE(cb->isChecked(), byDefault);

        // The shared key table names the same setting.
        bool found = false;
        // Every entry is searched under both layer and add flags; the box must match at least one,
        // and each match must agree on key and default.
        for (const NetLossKeys::Entry &e : NetLossKeys::entries()) {
            for (bool layer : {false, true}) {
                for (bool add : {true, false}) {
                    if (dialog.netLossBox(e.column, layer, add) == cb) {
                        QCOMPARE(e.setting(layer, add).key, key);
                        QCOMPARE(e.setting(layer, add).defaultValue, byDefault);
                        found = true;
                    }
                }
            }
        }
        QVERIFY(found);

        // Flipped away from the default, so the stored value can only come from OK.
        cb->setChecked(!byDefault);
        // No message box is expected for a check box change.
        QVERIFY(!pressOk(dialog));
        QCOMPARE(m_store->value(key).toBool(), !byDefault);

        // And the next dialog shows the stored state.
        SettingsDialog again(nullptr);
        QCOMPARE(again.findChild<QCheckBox *>(box)->isChecked(), !byDefault);
    }

    void otherControls()
    {
        SettingsDialog dialog(nullptr);
        // A fresh store gives grid size 10, the native theme and the default repo folder in native
        // separators.
        QCOMPARE(dialog.findChild<QLineEdit *>(QStringLiteral("editGridSize"))->text(), QStringLiteral("10"));
        QVERIFY(dialog.findChild<QRadioButton *>(QStringLiteral("btnNativeTheme"))->isChecked());
        QCOMPARE(dialog.findChild<QLineEdit *>(QStringLiteral("editRepoDir"))->text(),
                 QDir::toNativeSeparators(S::AppDriverRepoDir.defaultValue));
        QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("lblVersion"))->text(), QStringLiteral("Version 2.1.100.0"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Vornick Settings"));

        // Untouched, OK stores every value as it is and asks for no restart.
        QVERIFY(!pressOk(dialog));
        QCOMPARE(m_store->value(S::ApplicationGridSize.key).toInt(), 10);
        QCOMPARE(m_store->value(S::ApplicationDisplayTheme.key).toInt(), 2);
        QCOMPARE(m_store->value(S::LossViewLayerPremiumSubtract.key).toBool(), true);
        // The repo folder, unlike the other values, is not written when unchanged.
        QVERIFY(!m_store->value(S::AppDriverRepoDir.key).isValid());
    }

    void gridSize_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("stored");
        // Typed values are clamped: 250 becomes 100, and -5, 0 and text become 1.
        QTest::newRow("too large") << "250" << 100;
        QTest::newRow("negative") << "-5" << 1;
        QTest::newRow("zero") << "0" << 1;
        QTest::newRow("not a number") << "abc" << 1;
        QTest::newRow("in range") << "25" << 25;
    }

    void gridSize()
    {
        QFETCH(QString, typed);
        QFETCH(int, stored);
        GuiTest::Shown<SettingsDialog> dialog(QSize(467, 433), nullptr);
        // The dialog must be the active window, or the key clicks and focus changes are not
        // delivered to the field.
        QApplication::setActiveWindow(dialog.get());
        auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("editGridSize"));
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, typed);
        // Tab leaves the field; the corrected number is already shown before OK is pressed.
        QTest::keyClick(edit, Qt::Key_Tab);
        QCOMPARE(edit->text(), QString::number(stored));
        QVERIFY(!pressOk(*dialog));
        QCOMPARE(m_store->value(S::ApplicationGridSize.key).toInt(), stored);
    }

    void unknownThemeSelectsNone()
    {
        // 7 names no theme: no button is checked, and OK stores 2.
        m_store->setValue(S::ApplicationDisplayTheme.key, 7);
        SettingsDialog dialog(nullptr);
        for (const char *name : {"btnDarkTheme", "btnLightTheme", "btnNativeTheme"})
            QVERIFY(!dialog.findChild<QRadioButton *>(QLatin1String(name))->isChecked());
        QVERIFY(!pressOk(dialog));
        QCOMPARE(m_store->value(S::ApplicationDisplayTheme.key).toInt(), 2);

        m_store->setValue(S::ApplicationDisplayTheme.key, 0);
        SettingsDialog dark(nullptr);
        QVERIFY(dark.findChild<QRadioButton *>(QStringLiteral("btnDarkTheme"))->isChecked());
        // Choosing the light button stores 1.
        dark.findChild<QRadioButton *>(QStringLiteral("btnLightTheme"))->setChecked(true);
        QVERIFY(!pressOk(dark));
        QCOMPARE(m_store->value(S::ApplicationDisplayTheme.key).toInt(), 1);
    }

    void newRepoDirAsksForARestart()
    {
        SettingsDialog dialog(nullptr);
        const QString dir = m_dir.filePath(QStringLiteral("repo"));
        // A changed folder brings the restart warning and is stored.
        dialog.findChild<QLineEdit *>(QStringLiteral("editRepoDir"))->setText(dir);
        QString warned;
        QVERIFY(pressOk(dialog, &warned));
        QCOMPARE(warned,
                 QStringLiteral("Restart|The new Repo directory will be active next time the application starts."));
        QCOMPARE(m_store->value(S::AppDriverRepoDir.key).toString(), dir);

        // The same directory again: no question.
        SettingsDialog same(nullptr);
        // The new dialog reads the stored folder, so nothing has changed and no warning appears.
        QVERIFY(!pressOk(same));
    }

    void cancelStoresNothing()
    {
        SettingsDialog dialog(nullptr);
        dialog.findChild<QCheckBox *>(QStringLiteral("cbLayerPremiumSubtract"))->setChecked(false);
        dialog.findChild<QLineEdit *>(QStringLiteral("editGridSize"))->setText(QStringLiteral("50"));
        // After reject, neither edited value is present in the store.
        dialog.reject();
        QVERIFY(!m_store->value(S::LossViewLayerPremiumSubtract.key).isValid());
        QVERIFY(!m_store->value(S::ApplicationGridSize.key).isValid());
    }

    void render()
    {
        const QString dir = qEnvironmentVariable("VORNICK_RENDER_DIR");
        // Runs only when the variable names an output folder; otherwise the test is skipped.
        if (dir.isEmpty())
            QSKIP("VORNICK_RENDER_DIR not set");
        GuiTest::Shown<SettingsDialog> dialog(QSize(467, 433), nullptr);
        auto *tabs = dialog->findChild<QTabWidget *>(QStringLiteral("tabWidget"));
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            // Gives the new tab time to paint before it is grabbed into settings-<index>.png.
            QTest::qWait(50);
            QVERIFY(dialog->grab().save(dir + QStringLiteral("/settings-%0.png").arg(i)));
        }
    }
};

QTEST_MAIN(TestSettingsDialog)
#include "tst_settingsdialog.moc"
