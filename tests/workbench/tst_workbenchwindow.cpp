/*
 * Each test builds a MainWindow under CanvasTest::Settings. It opens binary loss files written by
 * layered, or a new model changed through its layer button, and waits with QTRY for loss files to
 * finish loading. Message boxes, file dialogs and the settings dialog are answered through GuiTest
 * helpers registered before the action that opens them. Each test ends with closeAll, so no open
 * tab outlives it.
 */
#include "editor/modelview.h"
#include "framework/core/hnsettings.h"
#include "framework/core/hnsettingsstore.h"
#include "loss/lossfile.h"
#include "tests/editor/canvastest.h"
#include "workbench/lossview.h"
#include "workbench/maintabview.h"
#include "workbench/mainwindow.h"
#include "workbench/settingsdialog.h"
#include "tests/common/guitest.h"

#include <QAction>
#include <QCheckBox>
#include <QColor>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <cmath>

// The window with the real model and loss pages: the model's save question
// decides whether a tab or the window may close, and its Save As moves the
// tab to the new file; the settings reach the open loss pages, and the
// themes' selected rows can be read.
class tst_WorkbenchWindow : public QObject
{
    Q_OBJECT

private:
    // The window's first MainTabView child.
    static MainTabView *tabs(MainWindow &window) { return window.findChild<MainTabView *>(); }

    static ModelView *changedModel(MainWindow &window)
    {
        // onNewModel opens a new model tab, and clicking its btnLayer button changes it. The tab
        // then counts as unsaved, with Save enabled. The function returns null if the current tab
        // is not a ModelView.
        window.onNewModel();
        auto *model = qobject_cast<ModelView *>(tabs(window)->currentWidget());
        if (model)
            model->findChild<QToolButton *>(QStringLiteral("btnLayer"))->click();
        return model;
    }

    // Layer losses of -5.00 per iteration number and a premium of 1.00 on
    // every iteration: with the default Layer Net each net is -5 i - 1.
    static QString layered(const QString &path, qint32 n)
    {
        // One row object is reused for every iteration, with all fields that change set again each
        // time. For i = 100 the layer loss is -500.00 and the premium 1.00, giving a net of -501.
        ZR::LossFile file(n);
        ZR::LossFile::Row row;
        for (qint32 i = 1; i <= n; ++i) {
            row.header = {i, 1, 1, 1};
            row.loss[ZR::LossFile::Layer] = HNDecimal::fromCount(-qint64(i) * 500);
            row.loss[ZR::LossFile::Premium] = HNDecimal::fromCount(100);
            file.append(row);
        }
        file.save(ZR::LossFile::Format::Binary, path);
        return path;
    }

    static QString label(LossView *view, const char *name)
    {
        // Assumes a label of that object name exists on the page.
        return view->findChild<QLabel *>(QLatin1String(name))->text();
    }

    static QString lastNet(LossView *view)
    {
        QAbstractItemModel *summary = view->findChild<QTableView *>(QStringLiteral("summaryTableView"))->model();
        // Column 1 of the summary's last row. Rows run from highest net to lowest, so this is the
        // lowest net; for 100 iterations it is i = 100, net -501.
        return summary->data(summary->index(summary->rowCount() - 1, 1)).toString();
    }

    // The contrast ratio of two colours as the accessibility guidelines
    // define it: 1 for the same colour, 21 for black on white.
    static double contrast(QColor a, QColor b)
    {
        const auto luminance = [](QColor c) {
            // Converts a 0–1 sRGB channel to linear light.
            const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
            return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
        };
        const double x = luminance(a), y = luminance(b);
        // Adding 0.05 to both keeps the ratio finite. For example, white is 1 and black 0, giving
        // 1.05 / 0.05 = 21.
        return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
    }

private slots:
    // Element classes must be registered before any model is created or loaded.
    void initTestCase() { ZR::registerElementClasses(); }

    void selectedRowsCanBeRead_data()
    {
        QTest::addColumn<int>("theme");
        QTest::addColumn<QString>("highlight");
        // Theme 0 is dark and 1 light, each with the highlight colour its selected row must show.
        QTest::newRow("dark") << 0 << QStringLiteral("#333333");
        QTest::newRow("light") << 1 << QStringLiteral("#bbbbbb");
    }

    // The selected row keeps the theme's highlight, and its text, as drawn,
    // stands out from it.
    void selectedRowsCanBeRead()
    {
        QFETCH(int, theme);
        QFETCH(QString, highlight);
        CanvasTest::Settings settings;
        // Set before the window is built, so the window starts in that theme.
        settings.store.setValue(HN::Settings::ApplicationDisplayTheme.key, theme);
        MainWindow window;
        window.resize(1000, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.openFile(layered(settings.path(QStringLiteral("rows.hplf")), 30));
        auto *view = qobject_cast<LossView *>(tabs(window)->currentWidget());
        QVERIFY(view);
        // Loading runs in the background, so the test waits until all 30 rows are there.
        QTRY_VERIFY_WITH_TIMEOUT(view->lossFile().rowCount() == 30, 20000);
        view->findChild<QTabWidget *>(QStringLiteral("tabWidget"))->setCurrentIndex(2);
        auto *table = view->findChild<QTableView *>(QStringLiteral("lossTableView"));
        table->selectRow(1);
        // Lets the selection be painted before the viewport is grabbed.
        QApplication::processEvents();

        const QImage image = table->viewport()->grab().toImage();
        const QString dir = qEnvironmentVariable("VORNICK_RENDER_DIR");
        // Saves the image only when VORNICK_RENDER_DIR is set.
        if (!dir.isEmpty())
            image.save(QStringLiteral("%0/selected-%1.png").arg(dir, QTest::currentDataTag()));
        // The union of the row's first and last cells, clipped to the grabbed image.
        const QRect row = table->visualRect(table->model()->index(1, 0))
                              .united(table->visualRect(table->model()->index(1, table->model()->columnCount() - 1)))
                              .intersected(image.rect());
        QVERIFY(!row.isEmpty());
        // Turns logical coordinates into image pixels on high-density screens.
        const qreal scale = image.devicePixelRatio();
        const QColor background = image.pixelColor(QPoint(row.left() + 2, row.top() + 2) * scale);
        QCOMPARE(background.name(), highlight);
        // The pixel that differs most from the highlight is the text's own colour.
        double best = 1;
        for (int y = row.top() * scale; y < row.bottom() * scale; ++y) {
            for (int x = row.left() * scale; x < row.right() * scale; ++x)
                best = std::max(best, contrast(image.pixelColor(x, y), background));
        }
        // The text must reach a contrast of at least 4.5 against the highlight.
        QVERIFY2(best >= 4.5, qPrintable(QString::number(best)));

        settings.store.setValue(HN::Settings::ApplicationDisplayTheme.key, 2);
        window.applyTheme();
        QVERIFY(tabs(window)->closeAll());
    }

    // Unticking Premium under Layer Net - and pressing OK redraws the chart
    // labels and the summary of every open loss page with the new net.
    void settingsRedrawTheLossPages()
    {
        CanvasTest::Settings settings;
        MainWindow window;
        window.openFile(layered(settings.path(QStringLiteral("a.hplf")), 100));
        window.openFile(layered(settings.path(QStringLiteral("b.hplf")), 200));
        QCOMPARE(tabs(window)->count(), 2);
        const QList<LossView *> views{qobject_cast<LossView *>(tabs(window)->widget(0)),
                                      qobject_cast<LossView *>(tabs(window)->widget(1))};
        QVERIFY(views[0] && views[1]);
        QTRY_VERIFY_WITH_TIMEOUT(views[0]->lossFile().rowCount() == 100 && views[1]->lossFile().rowCount() == 200,
                                 20000);
        // The labels show the mean and the return-period nets as amounts
        // lost: 5 i + 1 before, 5 i after.
        QCOMPARE(label(views[0], "lblAAL"), QStringLiteral("253.50"));
        // With 200 iterations the mean of 5 i + 1 is 5 × 100.5 + 1 = 503.5; with 100 iterations it
        // is 253.5.
        QCOMPARE(label(views[1], "lblAAL"), QStringLiteral("503.50"));
        QCOMPARE(lastNet(views[0]), QStringLiteral("-501"));
        const char *const periods[] = {"lbl5", "lbl10", "lbl25", "lbl50", "lbl100", "lbl250", "lbl500"};
        const auto shown = [&periods](LossView *view) {
            QStringList texts;
            for (const char *name : periods)
                texts << label(view, name);
            return texts;
        };
        // The 5-year label takes the 200 / 5 = 40th net counting from the highest: i = 40, net
        // -201, shown as 201.00. At 250 and 500 years both labels show the first net, 6.00.
        QCOMPARE(shown(views[1]), QStringList({"201.00", "101.00", "41.00", "21.00", "11.00", "6.00", "6.00"}));

        bool seen = false;
        // Registered before the action, because the dialog opens modally and would otherwise wait.
        // seen records that it was answered within 20 seconds.
        GuiTest::answer<SettingsDialog>(
            [](SettingsDialog *dialog) {
                dialog->findChild<QCheckBox *>(QStringLiteral("cbLayerPremiumSubtract"))->setChecked(false);
                dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
            },
            &seen, 20000);
        window.findChild<QAction *>(QStringLiteral("actionSettings"))->trigger();
        QVERIFY(seen);
        // Without the premium, each amount drops by 1.00: for 100 iterations, 5 × 50.5 = 252.5.
        QCOMPARE(label(views[0], "lblAAL"), QStringLiteral("252.50"));
        QCOMPARE(label(views[1], "lblAAL"), QStringLiteral("502.50"));
        QCOMPARE(lastNet(views[0]), QStringLiteral("-500"));
        QCOMPARE(lastNet(views[1]), QStringLiteral("-1,000"));
        QCOMPARE(shown(views[1]), QStringList({"200.00", "100.00", "40.00", "20.00", "10.00", "5.00", "5.00"}));
        QVERIFY(tabs(window)->closeAll());
    }

    void changedModelMayRefuseToClose()
    {
        CanvasTest::Settings settings;
        MainWindow window;
        ModelView *model = changedModel(window);
        QVERIFY(model);
        QCOMPARE(tabs(window)->tabText(0), QStringLiteral("NewModel  "));
        QVERIFY(window.findChild<QAction *>(QStringLiteral("actionSave"))->isEnabled());

        GuiTest::BoxAnswer cancel;
        GuiTest::answerBox(QMessageBox::Cancel, &cancel);
        // Cancel in the save question keeps the tab, and closeAll reports false.
        QVERIFY(!tabs(window)->closeAll());
        QVERIFY(cancel.seen);
        QCOMPARE(cancel.title, QStringLiteral("Model Changed"));
        QCOMPARE(tabs(window)->count(), 1);

        GuiTest::BoxAnswer discard;
        GuiTest::answerBox(QMessageBox::No, &discard);
        // No discards the changes, so Ctrl+W closes the tab without saving.
        QTest::keyClick(tabs(window), Qt::Key_W, Qt::ControlModifier);
        QVERIFY(discard.seen);
        QCOMPARE(tabs(window)->count(), 0);
    }

    void saveAsMovesTheTab()
    {
        CanvasTest::Settings settings;
        MainWindow window;
        QVERIFY(changedModel(window));
        const QString file = settings.path(QStringLiteral("first.zrm"));

        // An empty answer acts as a cancelled dialog: nothing is saved and the tab keeps its
        // title.
        GuiTest::answerFileDialog(QString());
        tabs(window)->onSaveAs();
        QCOMPARE(tabs(window)->tabText(0), QStringLiteral("NewModel  "));

        GuiTest::answerFileDialog(file);
        tabs(window)->onSaveAs();
        QVERIFY(QFileInfo::exists(file));
        QCOMPARE(tabs(window)->tabText(0), QStringLiteral("first.zrm "));
        // The saved file is the tab's now: opening it finds that tab.
        window.openFile(file);
        // Opening the saved file switches to its existing tab rather than adding a second one.
        QCOMPARE(tabs(window)->count(), 1);
        QVERIFY(tabs(window)->closeAll());
    }
};

// Unlike the tests above, this needs a QApplication, since it builds real widgets.
QTEST_MAIN(tst_WorkbenchWindow)
#include "tst_workbenchwindow.moc"
