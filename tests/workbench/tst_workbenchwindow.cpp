#include "editor/modelview.h"
#include "tests/editor/canvastest.h"
#include "workbench/maintabview.h"
#include "workbench/mainwindow.h"

#include <QAction>
#include <QFileInfo>
#include <QTest>
#include <QToolButton>

// The window with the real model page: its save question decides whether a
// tab or the window may close, and its Save As moves the tab to the new file.
class tst_WorkbenchWindow : public QObject
{
    Q_OBJECT

private:
    static MainTabView *tabs(MainWindow &window) { return window.findChild<MainTabView *>(); }

    static ModelView *changedModel(MainWindow &window)
    {
        window.onNewModel();
        auto *model = qobject_cast<ModelView *>(tabs(window)->currentWidget());
        if (model)
            model->findChild<QToolButton *>(QStringLiteral("btnLayer"))->click();
        return model;
    }

private slots:
    void initTestCase() { ZR::registerElementClasses(); }

    void changedModelMayRefuseToClose()
    {
        CanvasTest::Settings settings;
        MainWindow window;
        ModelView *model = changedModel(window);
        QVERIFY(model);
        QCOMPARE(tabs(window)->tabText(0), QStringLiteral("NewModel  "));
        QVERIFY(window.findChild<QAction *>(QStringLiteral("actionSave"))->isEnabled());

        CanvasTest::BoxAnswer cancel;
        CanvasTest::answerBox(QMessageBox::Cancel, &cancel);
        QVERIFY(!tabs(window)->closeAll());
        QVERIFY(cancel.seen);
        QCOMPARE(cancel.title, QStringLiteral("Model Changed"));
        QCOMPARE(tabs(window)->count(), 1);

        CanvasTest::BoxAnswer discard;
        CanvasTest::answerBox(QMessageBox::No, &discard);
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

        CanvasTest::answerFileDialog(QString());
        tabs(window)->onSaveAs();
        QCOMPARE(tabs(window)->tabText(0), QStringLiteral("NewModel  "));

        CanvasTest::answerFileDialog(file);
        tabs(window)->onSaveAs();
        QVERIFY(QFileInfo::exists(file));
        QCOMPARE(tabs(window)->tabText(0), QStringLiteral("first.zrm "));
        // The saved file is the tab's now: opening it finds that tab.
        window.openFile(file);
        QCOMPARE(tabs(window)->count(), 1);
        QVERIFY(tabs(window)->closeAll());
    }
};

QTEST_MAIN(tst_WorkbenchWindow)
#include "tst_workbenchwindow.moc"
