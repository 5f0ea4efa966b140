#include "workbench/maintabview.h"

#include "editor/modelview.h"
#include "workbench/lossview.h"

#include "../common/guitest.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

// The pages are the doubles beside this test, so the tab view's own rules
// are seen alone: identities, texts, closing and the refusal of a model.
class tst_MainTabView : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString make(const QString &name)
    {
        const QString path = m_dir.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        return path;
    }

    template <typename Page>
    static Page *pageAt(MainTabView &view, int index)
    {
        return qobject_cast<Page *>(view.widget(index));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        make(QStringLiteral("sub/losses.hplf"));
        make(QStringLiteral("sub/model.zrm"));
        QVERIFY(QFile::link(m_dir.filePath(QStringLiteral("sub/losses.hplf")), m_dir.filePath(QStringLiteral("link.hplf"))));
    }

    void init() { ModelView::saveAsChoice.clear(); }

    void oneTabPerFile_data()
    {
        QTest::addColumn<QString>("second");
        QTest::addColumn<int>("tabs");
        QTest::newRow("same text") << QStringLiteral("sub/losses.hplf") << 1;
        QTest::newRow("relative part") << QStringLiteral("sub/../sub/./losses.hplf") << 1;
        QTest::newRow("doubled slash") << QStringLiteral("sub//losses.hplf") << 1;
        QTest::newRow("link") << QStringLiteral("link.hplf") << 1;
        // Linux file names are case-sensitive: another spelling is another file.
        QTest::newRow("letter case") << QStringLiteral("SUB/Losses.hplf") << 2;
    }

    void oneTabPerFile()
    {
        QFETCH(QString, second);
        QFETCH(int, tabs);
        MainTabView view;
        view.onOpenLossView(m_dir.filePath(QStringLiteral("sub/losses.hplf")));
        view.onOpenModelView(QString());
        view.onOpenLossView(m_dir.filePath(second));
        QCOMPARE(view.count(), tabs + 1);
        auto *first = pageAt<LossView>(view, 0);
        QCOMPARE(first->reloads, tabs == 1 ? 1 : 0);
        QCOMPARE(view.currentIndex(), tabs == 1 ? 0 : 2);
        QCOMPARE(view.tabText(0), QStringLiteral("losses.hplf"));
    }

    void modelOpenedTwiceKeepsItsChanges()
    {
        MainTabView view;
        const QString path = m_dir.filePath(QStringLiteral("sub/model.zrm"));
        view.onOpenModelView(path);
        view.onOpenModelView(QString());
        view.onOpenModelView(m_dir.filePath(QStringLiteral("sub/../sub/model.zrm")));
        QCOMPARE(view.count(), 2);
        QCOMPARE(view.currentIndex(), 0);
        QCOMPARE(pageAt<ModelView>(view, 0)->loads, 1);
        QCOMPARE(view.tabText(0), QStringLiteral("model     "));
        // New models never match a file or each other.
        QCOMPARE(view.tabText(1), QStringLiteral("NewModel  "));
        view.onOpenModelView(QString());
        QCOMPARE(view.count(), 3);
    }

    void saveAsFollowsTheNewFile()
    {
        MainTabView view;
        const QString old = m_dir.filePath(QStringLiteral("sub/model.zrm"));
        const QString renamed = make(QStringLiteral("renamed-model.zrm"));
        view.onOpenModelView(old);
        ModelView::saveAsChoice = renamed;
        view.onSaveAs();
        QCOMPARE(view.tabText(0), QStringLiteral("renamed-model.zrm"));
        view.onOpenModelView(renamed);
        QCOMPARE(view.count(), 1);
        // The old file is no longer shown by any tab.
        view.onOpenModelView(old);
        QCOMPARE(view.count(), 2);
    }

    void cancelledSaveAsKeepsText()
    {
        MainTabView view;
        view.onOpenModelView(QString());
        view.onSaveAs();
        QCOMPARE(view.tabText(0), QStringLiteral("NewModel  "));
    }

    void renameShowsNameUnpadded()
    {
        MainTabView view;
        view.onOpenModelView(QString());
        pageAt<ModelView>(view, 0)->rename(QStringLiteral("Cat"));
        QCOMPARE(view.tabText(0), QStringLiteral("Cat"));
    }

    void commandsReachOnlyModelPages()
    {
        MainTabView view;
        view.onOpenModelView(QString());
        auto *model = pageAt<ModelView>(view, 0);
        view.onOpenLossView(m_dir.filePath(QStringLiteral("sub/losses.hplf")));
        view.onSave();
        view.onZoomReset();
        QCOMPARE(model->saves, 0);
        view.setCurrentIndex(0);
        view.onSave();
        view.onZoomReset();
        QCOMPARE(model->saves, 1);
        QCOMPARE(model->zoomResets, 1);
    }

    void closeKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("closes");
        QTest::newRow("Escape") << int(Qt::Key_Escape) << int(Qt::NoModifier) << true;
        QTest::newRow("Shift+Escape") << int(Qt::Key_Escape) << int(Qt::ShiftModifier) << true;
        QTest::newRow("Ctrl+W") << int(Qt::Key_W) << int(Qt::ControlModifier) << true;
        QTest::newRow("Ctrl+F4") << int(Qt::Key_F4) << int(Qt::ControlModifier) << true;
        QTest::newRow("Ctrl+Shift+W") << int(Qt::Key_W) << int(Qt::ControlModifier | Qt::ShiftModifier) << false;
        QTest::newRow("W") << int(Qt::Key_W) << int(Qt::NoModifier) << false;
    }

    void closeKeys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, closes);
        MainTabView view;
        view.onOpenLossView(m_dir.filePath(QStringLiteral("sub/losses.hplf")));
        view.onOpenModelView(QString());
        QTest::keyClick(&view, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(view.count(), closes ? 1 : 2);
        if (closes)
            QVERIFY(pageAt<LossView>(view, 0));
    }

    void escapeWithoutTabs()
    {
        MainTabView view;
        QTest::keyClick(&view, Qt::Key_Escape);
        QCOMPARE(view.count(), 0);
    }

    void refusingModelStaysOpen()
    {
        MainTabView view;
        view.onOpenModelView(QString());
        pageAt<ModelView>(view, 0)->answer = false;
        view.onCloseTab(0);
        QCOMPARE(view.count(), 1);
        pageAt<ModelView>(view, 0)->answer = true;
        view.onCloseTab(0);
        QCOMPARE(view.count(), 0);
    }

    void focusAfterClose()
    {
        GuiTest::Shown<MainTabView> view(QSize(400, 300));
        QVERIFY(view.exposed());
        view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(view.get()));
        for (int i = 0; i < 3; ++i)
            view->onOpenModelView(QString());
        view->onCloseTab(2);
        QVERIFY(view->widget(1)->hasFocus());
        view->setCurrentIndex(0);
        QTest::keyClick(view.get(), Qt::Key_Escape);
        QCOMPARE(view->count(), 1);
        QVERIFY(view->widget(0)->hasFocus());
    }

    void closeAllDeletesEveryTab()
    {
        MainTabView view;
        QList<QPointer<QWidget>> pages;
        for (int i = 0; i < 3; ++i)
            view.onOpenModelView(QString());
        view.onOpenLossView(m_dir.filePath(QStringLiteral("sub/losses.hplf")));
        view.onOpenModelView(m_dir.filePath(QStringLiteral("sub/model.zrm")));
        for (int i = 0; i < view.count(); ++i)
            pages << view.widget(i);
        QVERIFY(view.closeAll());
        QCOMPARE(view.count(), 0);
        for (const QPointer<QWidget> &page : pages)
            QVERIFY(page.isNull());
        // Nothing of the old tabs is remembered.
        view.onOpenModelView(m_dir.filePath(QStringLiteral("sub/model.zrm")));
        QCOMPARE(view.count(), 1);
        QCOMPARE(pageAt<ModelView>(view, 0)->loads, 1);
    }

    void closeAllStopsAtRefusal()
    {
        MainTabView view;
        view.onOpenModelView(m_dir.filePath(QStringLiteral("sub/model.zrm")));
        pageAt<ModelView>(view, 0)->rename(QStringLiteral("Renamed"));
        view.onOpenModelView(QString());
        view.onOpenModelView(QString());
        pageAt<ModelView>(view, 1)->answer = false;
        QVERIFY(!view.closeAll());
        QCOMPARE(view.count(), 3);
        QCOMPARE(view.tabText(0), QStringLiteral("model.zrm "));
        QCOMPARE(pageAt<ModelView>(view, 2)->asked, 0);
    }
};

QTEST_MAIN(tst_MainTabView)
#include "tst_maintabview.moc"
