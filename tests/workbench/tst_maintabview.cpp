/*
 * Exercises MainTabView with real loss and model pages, checking results through the pages' own
 * state, files on disk and the boxes and dialogs they raise. Opening a path either selects the tab
 * already showing that file or adds a new tab; spellings that differ by relative parts, doubled
 * slashes or a link select the same tab. An open loss page rereads its file, while an open model
 * page keeps unsaved edits. Tabs whose first load fails close once their box is answered, a failed
 * reload keeps the tab, and commands reach the current page only.
 */
#include "workbench/maintabview.h"

#include "editor/graphicsscene.h"
#include "editor/graphicsview.h"
#include "editor/modelview.h"
#include "engine/elementregistry.h"
#include "tests/workbench/pagefiles.h"
#include "workbench/lossview.h"

#include "tests/common/guitest.h"
#include "tests/editor/canvastest.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

// The tab view with the real pages: what a page was asked to do shows in its
// own state, in its files on disk and in the dialogs it opens.
class tst_MainTabView : public QObject
{
    Q_OBJECT

private:
    // Used as the polling timeout for loads that finish after the opening call returns.
    static constexpr int LoadMs = 20000;
    QTemporaryDir m_dir;

    QString path(const QString &name) const { return m_dir.filePath(name); }

    template <typename Page>
    static Page *pageAt(MainTabView &view, int index)
    {
        // qobject_cast gives null when the page at that index is of another type, so a QVERIFY on
        // the result also checks which kind of page sits there.
        return qobject_cast<Page *>(view.widget(index));
    }

    static bool changed(ModelView *model) { return model->canvas()->isModified(); }
    static QString zoomText(ModelView *model) { return model->findChild<QLabel *>(QStringLiteral("labelZoom"))->text(); }

    // Renames the model through its properties dialog, as the user does.
    static bool rename(ModelView *model, const QString &name)
    {
        bool answered = false;
        // The handler is armed before onEditProperties because the dialog blocks that call. Any
        // modal without editName is closed so the call cannot hang, and success also requires the
        // new name to have taken.
        GuiTest::answerModal(
            [name](QWidget *modal) {
                if (auto *edit = modal->findChild<QLineEdit *>(QStringLiteral("editName"))) {
                    edit->setText(name);
                    static_cast<QDialog *>(modal)->accept();
                } else {
                    modal->close();
                }
            },
            5000, &answered);
        model->canvas()->onEditProperties();
        return answered && model->modelName() == name;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Element classes are registered once, before any model file is written or read.
        ZR::registerElementClasses();
        // Two files whose paths differ only in letter case hold 5 and 3 iterations, and link.hplf
        // is a symbolic link to the first, so each spelling in oneTabPerFile names a known file.
        PageFiles::writeLosses(path(QStringLiteral("sub/losses.hplf")), 5);
        PageFiles::writeLosses(path(QStringLiteral("SUB/Losses.hplf")), 3);
        QVERIFY(PageFiles::writeModel(path(QStringLiteral("sub/model.zrm")), QStringLiteral("model")));
        QVERIFY(QFile::link(path(QStringLiteral("sub/losses.hplf")), path(QStringLiteral("link.hplf"))));
    }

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
        const QString losses = path(QStringLiteral("sub/losses.hplf"));
        // Rewritten at 5 so every row starts alike, since an earlier row left it at 7.
        PageFiles::writeLosses(losses, 5);
        MainTabView view;
        view.onOpenLossView(losses);
        auto *first = pageAt<LossView>(view, 0);
        QTRY_COMPARE_WITH_TIMEOUT(first->lossFile().iterations(), 5, LoadMs);
        // An empty path adds a new model tab at index 1, so a reused loss tab shows as a jump back
        // to index 0.
        view.onOpenModelView(QString());

        // Opening the tab again reads the file again: the page shows what is on disk now.
        PageFiles::writeLosses(losses, 7);
        // Same file: no new tab, the current index returns to 0 and the page now holds 7
        // iterations. Different file: a third tab at index 2, and the first page keeps 5.
        view.onOpenLossView(path(second));
        QCOMPARE(view.count(), tabs + 1);
        QCOMPARE(first->lossFile().iterations(), tabs == 1 ? 7 : 5);
        QCOMPARE(view.currentIndex(), tabs == 1 ? 0 : 2);
        QCOMPARE(view.tabText(0), QStringLiteral("losses.hplf"));
    }

    // A tab whose file never loaded goes once its warning is answered; one
    // that held its file keeps it through a failed reload.
    void failedFirstLoadClosesTheTab_data()
    {
        QTest::addColumn<QByteArray>("content");
        // Bytes of a valid 500-iteration file, halved for the truncated row.
        const QByteArray whole = [this] {
            const QString losses = path(QStringLiteral("whole.hplf"));
            PageFiles::writeLosses(losses, 500);
            QFile file(losses);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        QVERIFY(!whole.isEmpty());
        QTest::newRow("missing") << QByteArray();
        QTest::newRow("empty") << QByteArray("");
        QTest::newRow("garbage") << QByteArray("\x7f\x13 not a loss file \x01\x02");
        QTest::newRow("truncated") << whole.left(whole.size() / 2);
    }

    void failedFirstLoadClosesTheTab()
    {
        QFETCH(QByteArray, content);
        // The data tag names the file, so each row writes its own bad file.
        const QString bad = path(QStringLiteral("bad-%0.hplf").arg(QTest::currentDataTag()));
        if (!content.isNull()) {
            QFile file(bad);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(file.write(content), content.size());
        }
        const QString losses = path(QStringLiteral("good.hplf"));
        PageFiles::writeLosses(losses, 5);
        MainTabView view;
        view.onOpenLossView(losses);
        auto *good = pageAt<LossView>(view, 0);
        QTRY_COMPARE_WITH_TIMEOUT(good->lossFile().iterations(), 5, LoadMs);

        GuiTest::EveryBox answer;
        view.onOpenLossView(bad);
        // The bad tab is added at once and goes only after its load fails and the box is answered,
        // leaving the good page at index 0.
        QCOMPARE(view.count(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(view.count(), 1, LoadMs);
        QCOMPARE(pageAt<LossView>(view, 0), good);
        QCOMPARE(answer.boxes().size(), 1);

        // The good file fails its reload: the tab stays with what it showed.
        // A reload is done when the call returns, its warning answered.
        QFile::rename(losses, losses + QStringLiteral(".away"));
        // Opening the good file again rereads it; the file is moved away just for this call and
        // then put back.
        view.onOpenLossView(losses);
        QFile::rename(losses + QStringLiteral(".away"), losses);
        answer.stop();
        QCOMPARE(answer.boxes().size(), 2);
        // Whatever the failure queued for the tab view has run.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(view.count(), 1);
        QCOMPARE(good->lossFile().iterations(), 5);
    }

    // A model that never loaded: its box names the file and says what is
    // wrong, its tab goes once the box is answered, and the file can be
    // tried again.
    void failedModelLoadClosesTheTab_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("problem");
        // A valid model document, cut in half for the cut-off row.
        const QByteArray whole = R"({"name":"Whole","vertices":[{"class":"LossFileImportVertex","id":"a",)"
                                 R"("properties":{"filename":"f"}}]})";
        const QString notJson = QStringLiteral("Error: descriptor is not a valid Json document.");
        QTest::newRow("missing") << QByteArray() << QStringLiteral("The file does not exist.");
        QTest::newRow("empty") << QByteArray("") << notJson;
        QTest::newRow("cut off") << whole.left(whole.size() / 2) << notJson;
        // The name holds a byte that is not valid UTF-8, which is reported apart from the JSON
        // error.
        QTest::newRow("not UTF-8") << QByteArray("{\"name\":\"Mod\xe8le\",\"vertices\":[]}")
                                   << QStringLiteral("Error: descriptor is not valid UTF-8 text.");
    }

    void failedModelLoadClosesTheTab()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, problem);
        const QString bad = path(QStringLiteral("bad %0.zrm").arg(QTest::currentDataTag()));
        if (!content.isNull()) {
            QFile file(bad);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(file.write(content), content.size());
        }
        MainTabView view;
        view.onOpenModelView(path(QStringLiteral("sub/model.zrm")));
        auto *good = pageAt<ModelView>(view, 0);
        QVERIFY(good);
        // The box names the file with native separators, then a blank line and the row's problem.
        const QString box = QStringLiteral("Problem Loading Model|The model file '%0' could not be loaded.\n\n%1")
                                .arg(QDir::toNativeSeparators(bad), problem);

        GuiTest::EveryBox answer;
        view.onOpenModelView(bad);
        // The box is raised during the call; the tab goes afterward.
        QCOMPARE(answer.boxes(), QStringList{box});
        QTRY_COMPARE_WITH_TIMEOUT(view.count(), 1, LoadMs);
        QCOMPARE(pageAt<ModelView>(view, 0), good);

        // The closed tab took its file along: a second try reads it again.
        view.onOpenModelView(bad);
        // The second try raises the same box again, so the failed path was not kept as an open
        // file, and the good tab ends current.
        QCOMPARE(answer.boxes(), (QStringList{box, box}));
        QTRY_COMPARE_WITH_TIMEOUT(view.count(), 1, LoadMs);
        answer.stop();
        QCOMPARE(pageAt<ModelView>(view, 0), good);
        QCOMPARE(view.currentIndex(), 0);
    }

    void modelOpenedTwiceKeepsItsChanges()
    {
        MainTabView view;
        const QString file = path(QStringLiteral("sub/model.zrm"));
        view.onOpenModelView(file);
        auto *model = pageAt<ModelView>(view, 0);
        // The model gets an unsaved layer, and then another tab is opened so the reopen has to
        // switch back.
        model->canvas()->onAddLayer();
        view.onOpenModelView(QString());
        view.onOpenModelView(path(QStringLiteral("sub/../sub/model.zrm")));
        QCOMPARE(view.count(), 2);
        QCOMPARE(view.currentIndex(), 0);
        // Not read again: the unsaved layer is still there.
        QVERIFY(changed(model));
        QCOMPARE(model->canvas()->canvasScene()->vertexItems().size(), 1);
        // A freshly opened model's tab text is padded with spaces to ten characters: "model" plus
        // five, and "NewModel" plus two.
        QCOMPARE(view.tabText(0), QStringLiteral("model     "));
        // New models never match a file or each other.
        QCOMPARE(view.tabText(1), QStringLiteral("NewModel  "));
        // A further new model adds a third tab rather than matching the second.
        view.onOpenModelView(QString());
        QCOMPARE(view.count(), 3);
    }

    void saveAsFollowsTheNewFile()
    {
        MainTabView view;
        const QString old = path(QStringLiteral("sub/model.zrm"));
        const QString renamed = path(QStringLiteral("renamed-model.zrm"));
        view.onOpenModelView(old);
        // The file dialog is armed with the new name before onSaveAs asks for it.
        GuiTest::answerFileDialog(renamed);
        view.onSaveAs();
        QVERIFY(QFileInfo::exists(renamed));
        // The tab shows the new file name and is now matched by the new path, while the old path
        // opens a second tab.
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
        // An empty answer cancels the dialog.
        GuiTest::answerFileDialog(QString());
        view.onSaveAs();
        QCOMPARE(view.tabText(0), QStringLiteral("NewModel  "));
    }

    void renameShowsNameUnpadded()
    {
        MainTabView view;
        view.onOpenModelView(QString());
        QVERIFY(rename(pageAt<ModelView>(view, 0), QStringLiteral("Cat")));
        QCOMPARE(view.tabText(0), QStringLiteral("Cat"));
    }

    void commandsReachOnlyModelPages()
    {
        const QString file = path(QStringLiteral("commands.zrm"));
        QVERIFY(PageFiles::writeModel(file, QStringLiteral("Commands")));
        MainTabView view;
        view.onOpenModelView(file);
        auto *model = pageAt<ModelView>(view, 0);
        model->canvas()->onAddLayer();
        model->canvas()->zoom(150, QPoint());
        QCOMPARE(zoomText(model), QStringLiteral("150%"));
        // The model is changed and zoomed to 150% before the file's bytes are taken.
        QFile saved(file);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QByteArray before = saved.readAll();
        saved.close();

        // Opening the loss file makes its tab current, so save and zoom reset reach no model: it
        // stays changed and at 150%, and its file is unchanged.
        view.onOpenLossView(path(QStringLiteral("sub/losses.hplf")));
        view.onSave();
        view.onZoomReset();
        QVERIFY(changed(model));
        QCOMPARE(zoomText(model), QStringLiteral("150%"));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), before);
        saved.close();

        // Back on the model tab both commands act: it is saved, no longer changed, and zoom
        // returns to 100%.
        view.setCurrentIndex(0);
        view.onSave();
        view.onZoomReset();
        QVERIFY(!changed(model));
        QCOMPARE(zoomText(model), QStringLiteral("100%"));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QVERIFY(saved.readAll() != before);
    }

    void closeKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("closes");
        // Escape with or without Shift, Ctrl+W and Ctrl+F4 close the current tab, the unchanged
        // new model, and leave the loss page; Ctrl+Shift+W and a bare W do not.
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
        view.onOpenLossView(path(QStringLiteral("sub/losses.hplf")));
        view.onOpenModelView(QString());
        QTest::keyClick(&view, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(view.count(), closes ? 1 : 2);
        if (closes)
            QVERIFY(pageAt<LossView>(view, 0));
    }

    void escapeWithoutTabs()
    {
        MainTabView view;
        // Escape on an empty tab view closes nothing.
        QTest::keyClick(&view, Qt::Key_Escape);
        QCOMPARE(view.count(), 0);
    }

    void refusingModelStaysOpen()
    {
        MainTabView view;
        view.onOpenModelView(QString());
        pageAt<ModelView>(view, 0)->canvas()->onAddLayer();
        GuiTest::BoxAnswer cancel;
        // A changed model asks in a "Model Changed" box: Cancel keeps the tab, and No discards the
        // change and closes it.
        GuiTest::answerBox(QMessageBox::Cancel, &cancel);
        view.onCloseTab(0);
        QVERIFY(cancel.seen);
        QCOMPARE(cancel.title, QStringLiteral("Model Changed"));
        QCOMPARE(view.count(), 1);
        GuiTest::BoxAnswer discard;
        GuiTest::answerBox(QMessageBox::No, &discard);
        view.onCloseTab(0);
        QVERIFY(discard.seen);
        QCOMPARE(view.count(), 0);
    }

    void focusAfterClose()
    {
        // Focus can only be checked on a shown, active window.
        GuiTest::Shown<MainTabView> view(QSize(400, 300));
        QVERIFY(view.exposed());
        view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(view.get()));
        for (int i = 0; i < 3; ++i)
            view->onOpenModelView(QString());
        // Closing the last tab moves focus to the new last one; Escape on tab 0 closes it, and
        // focus goes to the page that moves to index 0.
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
        // QPointer clears when its widget is deleted, so null pointers after closeAll show every
        // page was deleted by the time it returned, not just removed.
        QList<QPointer<QWidget>> pages;
        const QString model = path(QStringLiteral("sub/model.zrm"));
        for (int i = 0; i < 3; ++i)
            view.onOpenModelView(QString());
        view.onOpenLossView(path(QStringLiteral("sub/losses.hplf")));
        view.onOpenModelView(model);
        for (int i = 0; i < view.count(); ++i)
            pages << view.widget(i);
        QVERIFY(view.closeAll());
        QCOMPARE(view.count(), 0);
        for (const QPointer<QWidget> &page : pages)
            QVERIFY(page.isNull());
        // Nothing of the old tabs is remembered: the file opens in a new page.
        view.onOpenModelView(model);
        QCOMPARE(view.count(), 1);
        QCOMPARE(pageAt<ModelView>(view, 0)->fileName(), model);
        QCOMPARE(view.tabText(0), QStringLiteral("model     "));
    }

    void closeAllStopsAtRefusal()
    {
        MainTabView view;
        view.onOpenModelView(path(QStringLiteral("sub/model.zrm")));
        // A rename counts as a change, so closing this tab asks too.
        QVERIFY(rename(pageAt<ModelView>(view, 0), QStringLiteral("Renamed")));
        QCOMPARE(view.tabText(0), QStringLiteral("Renamed"));
        view.onOpenModelView(QString());
        view.onOpenModelView(QString());
        pageAt<ModelView>(view, 1)->canvas()->onAddLayer();

        // The renamed model is let go, the second refuses, the third is never asked.
        GuiTest::BoxAnswer discard;
        GuiTest::BoxAnswer cancel;
        // The callback given with the No answer arms the Cancel answer for the box that follows,
        // so the renamed model is discarded and the second model refuses.
        GuiTest::answerBox(QMessageBox::No, &discard,
                              [&cancel] { GuiTest::answerBox(QMessageBox::Cancel, &cancel); });
        QVERIFY(!view.closeAll());
        QVERIFY(discard.seen);
        QVERIFY(cancel.seen);
        // The refusal leaves all three tabs; the first now shows its file name padded, "model.zrm"
        // plus one space.
        QCOMPARE(view.count(), 3);
        QCOMPARE(view.tabText(0), QStringLiteral("model.zrm "));
        QCOMPARE(view.tabText(2), QStringLiteral("NewModel  "));
    }
};

QTEST_MAIN(tst_MainTabView)
#include "tst_maintabview.moc"
