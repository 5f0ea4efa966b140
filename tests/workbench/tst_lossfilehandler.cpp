/*
 * Tests LossFileHandler::load and save, which run on an HN::ThreadPool behind a ProgressDialog and
 * report failures in a message box. A temporary directory holds the fixture files, and a shown
 * parent widget lasts across every test. catchBox answers the next box and records its title, text
 * and width. Blocker holds a one-thread pool so that the dialog can be watched while the load
 * waits. The tests also cover an empty name, a call with no pool, a refused save that leaves the
 * old file unchanged, and a ProgressDialog that closes only at 100.
 */
#include "workbench/lossfilehandler.h"

#include "framework/threads/hnthreadpool.h"
#include "tests/workbench/lossfixtures.h"
#include "workbench/progressdialog.h"

#include "tests/common/guitest.h"

#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <thread>

using ZR::LossFile;

namespace {

// Holds the pool's only thread until released, so that the next task waits
// in the queue and the progress dialog stays up.
class Blocker : public HN::ThreadPool::Task
{
public:
    // Sleeps in 10 ms steps until released, for at most 1000 steps or about 10 seconds, so a test
    // that never releases it still frees the thread.
    void run() override
    {
        for (int i = 0; i < 1000 && !released.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Atomic because the test's GUI thread sets it while the pool's thread reads it.
    std::atomic<bool> released{false};
};

struct Box
{
    QString title;
    QString text;
    // The box's width, checked against titleBarWidth so that the title is not cut.
    int width = 0;
};

// The title bar of the desktop where "Load Loss File Error" was cut to
// "Load Lo…le Error" took about 140 pixels for its icon and buttons.
int titleBarWidth(const QString &title)
{
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    // The bold title's advance plus the 140 pixels named above; a box narrower than this would cut
    // its title.
    return QFontMetrics(font).horizontalAdvance(title) + 140;
}

// Answers the next message box with OK and keeps its title and text.
void catchBox(Box &box, bool *seen)
{
    GuiTest::answer<QMessageBox>(
        [&box](QMessageBox *m) {
            box.title = m->windowTitle();
            box.text = m->text();
            box.width = m->width();
            // Clicking OK closes the box, so the load or save that raised it can return.
            m->button(QMessageBox::Ok)->click();
        },
        seen);
}

ProgressDialog *progressDialog()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        // Only a visible ProgressDialog counts, so one that has closed is not found.
        if (auto *p = qobject_cast<ProgressDialog *>(w); p && p->isVisible())
            return p;
    }
    return nullptr;
}

} // namespace

class TestLossFileHandler : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // Shown at 400 by 300 in initTestCase and passed as parent to every load and save; reset in
    // cleanupTestCase.
    std::unique_ptr<QWidget> m_parent;

    QString write(const QString &name, const LossFile &file)
    {
        const QString path = m_dir.filePath(name);
        // Fixture files are written in the binary form, and the save's result is not checked here.
        file.save(LossFile::Format::Binary, path);
        return path;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_parent = std::make_unique<QWidget>();
        QVERIFY(GuiTest::showSized(m_parent.get(), QSize(400, 300)));
    }

    void cleanupTestCase() { m_parent.reset(); }

    void emptyNameDoesNothing()
    {
        HN::ThreadPool pool(1);
        // What the calls would show, a box or the waiting dialog, is up only
        // while they run: there is nothing to watch for once they return.
        bool seen = true;
        // Any widget that appears is closed at once, so a stray box or dialog cannot block the
        // test.
        auto watch = GuiTest::answer<QWidget>([](QWidget *w) { w->close(); }, &seen);
        bool loaded = true;
        // An empty name gives an empty file, with 0 iterations and 0 rows, and sets loaded to
        // false.
        const LossFile file = LossFileHandler::load(QString(), m_parent.get(), &pool, &loaded);
        QCOMPARE(file.iterations(), 0);
        QCOMPARE(file.rowCount(), size_t(0));
        QVERIFY(!loaded);
        const LossFile source = Fixtures::ramp(3);
        QVERIFY(!LossFileHandler::save(&source, QString(), LossFile::Format::Binary, m_parent.get(), &pool));
        *watch = false;
        QVERIFY(!seen);
    }

    void loadReturnsTheFile()
    {
        const QString path = write(QStringLiteral("ramp.hplf"), Fixtures::ramp(50));
        HN::ThreadPool pool(2);
        bool loaded = false;
        const LossFile file = LossFileHandler::load(path, m_parent.get(), &pool, &loaded);
        QVERIFY(loaded);
        QCOMPARE(file.iterations(), 50);
        QCOMPARE(file.rowCount(), size_t(50));
        // Index 49 is the 50th row, whose iteration is 50.
        QCOMPARE(file.header(49).iteration, 50);
        // The progress dialog is gone once load returns.
        QVERIFY(!progressDialog());
    }

    // While the task waits its turn the dialog stays up, its bar creeps and
    // Escape does not close it; the load then completes as usual.
    void dialogWaitsForTheTask()
    {
        const QString path = write(QStringLiteral("wait.hplf"), Fixtures::ramp(5));
        HN::ThreadPool pool(1);
        auto blocker = std::make_shared<Blocker>();
        // Queued first, the blocker occupies the pool's one thread, so the load task cannot start
        // until it is released.
        pool.queueTask(blocker);

        QString title;
        QString message;
        QList<int> values;
        bool stillOpen = false;
        QTimer probe;
        probe.setInterval(100);
        // The probe only finds the dialog, well before the bar's first step;
        // every step is then seen as it is set, however late the probe runs.
        connect(&probe, &QTimer::timeout, [&] {
            ProgressDialog *dialog = progressDialog();
            // Once the first value is taken the probe does nothing more, so the valueChanged slot
            // is connected only once.
            if (!dialog || !values.isEmpty())
                return;
            title = dialog->windowTitle();
            message = dialog->findChild<QLabel *>(QStringLiteral("lblMessage"))->text();
            values << dialog->progress();
            // With dialog as the context object, the connection goes away together with the
            // dialog.
            connect(dialog->findChild<QProgressBar *>(), &QProgressBar::valueChanged, dialog, [&, dialog](int value) {
                values << value;
                // At the third value, Escape and close() are tried, the dialog's visibility is
                // noted, and the blocker is released so the load can finish.
                if (values.size() == 3) {
                    QTest::keyClick(dialog, Qt::Key_Escape);
                    dialog->close();
                    stillOpen = dialog->isVisible();
                    blocker->released = true;
                }
            });
        });
        probe.start();
        const LossFile file = LossFileHandler::load(path, m_parent.get(), &pool);
        probe.stop();
        // Released again in case the slot never ran, so the pool's thread is not held until the
        // blocker's own limit.
        blocker->released = true;

        QCOMPARE(title, QStringLiteral("Load Loss File"));
        QCOMPARE(message, QStringLiteral("Loading Loss File '%0'...").arg(QDir::toNativeSeparators(path)));
        // Only the first three values are compared, since later ones depend on when the load runs.
        QCOMPARE(values.mid(0, 3), (QList<int>{0, 50, 75}));
        // Neither Escape nor close() hid the dialog before the load finished.
        QVERIFY(stillOpen);
        QCOMPARE(file.rowCount(), size_t(5));
        QVERIFY(!progressDialog());
    }

    // Every load error names the file, also where the loader's own words do
    // not (a file of neither form).
    void failedLoadShowsTheError_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message");
        // A null array writes no file, and the path lies in a folder that does not exist.
        QTest::newRow("missing") << QStringLiteral("none/missing.hplf") << QByteArray()
                                 << QStringLiteral("Error: Loss File does not exist: %0");
        // An empty but non-null array writes an empty file, which is of neither form.
        QTest::newRow("empty") << QStringLiteral("empty.hplf") << QByteArray("")
                               << QStringLiteral("Error: unknown file type: %0");
    }

    void failedLoadShowsTheError()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        const QString path = m_dir.filePath(name);
        // isNull, not isEmpty, tells the two rows apart.
        if (!content.isNull()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        HN::ThreadPool pool(1);
        Box box;
        bool seen = false;
        catchBox(box, &seen);
        bool loaded = true;
        const LossFile file = LossFileHandler::load(path, m_parent.get(), &pool, &loaded);
        QVERIFY(seen);
        QVERIFY(!loaded);
        QCOMPARE(box.title, QStringLiteral("Load Loss File Error"));
        // The message names the path with native separators.
        QCOMPARE(box.text, message.arg(QDir::toNativeSeparators(path)));
        QCOMPARE(file.iterations(), 0);
        QCOMPARE(file.rowCount(), size_t(0));
    }

    // A short text alone would make the box too narrow for its title.
    void errorBoxShowsItsTitle_data()
    {
        QTest::addColumn<bool>("save");
        QTest::newRow("load") << false;
        QTest::newRow("save") << true;
    }

    void errorBoxShowsItsTitle()
    {
        QFETCH(bool, save);
        // Short relative names give the shortest texts.
        const QString cwd = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_dir.path()));
        // An empty e.hplf, which load rejects as of unknown type.
        QFile(QStringLiteral("e.hplf")).open(QIODevice::WriteOnly);
        HN::ThreadPool pool(1);
        Box box;
        bool seen = false;
        catchBox(box, &seen);
        if (save) {
            // Rows out of key order, which the binary save refuses, saved under the one-letter
            // name u.
            const LossFile unsorted = Fixtures::table({{2, 1, 100}, {1, 1, 200}});
            QVERIFY(!LossFileHandler::save(&unsorted, QStringLiteral("u"), LossFile::Format::Binary, m_parent.get(),
                                           &pool));
        } else {
            LossFileHandler::load(QStringLiteral("e.hplf"), m_parent.get(), &pool);
        }
        QDir::setCurrent(cwd);
        QVERIFY(seen);
        QVERIFY2(box.text.endsWith(save ? QStringLiteral(": u") : QStringLiteral(": e.hplf")), qPrintable(box.text));
        // The box must be at least as wide as its title bar needs.
        QVERIFY2(box.width >= titleBarWidth(box.title), qPrintable(QString::number(box.width)));
    }

    void saveWritesTheFile_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("binary") << int(LossFile::Format::Binary);
        QTest::newRow("csv") << int(LossFile::Format::CSV);
    }

    void saveWritesTheFile()
    {
        QFETCH(int, format);
        HN::ThreadPool pool(1);
        const LossFile source = Fixtures::ramp(7);
        // Each format gets its own file name, so the two rows never share a file.
        const QString path = m_dir.filePath(QStringLiteral("saved-%0").arg(format));
        QVERIFY(LossFileHandler::save(&source, path, LossFile::Format(format), m_parent.get(), &pool));
        // Reading the file back through LossFile's constructor checks both forms.
        const LossFile back(path);
        QCOMPARE(back.rowCount(), size_t(7));
        QCOMPARE(back.header(6).iteration, 7);
    }

    void failedSaveKeepsTheOldFile()
    {
        const QString path = write(QStringLiteral("old.hplf"), Fixtures::ramp(4));
        QFile before(path);
        QVERIFY(before.open(QIODevice::ReadOnly));
        const QByteArray bytes = before.readAll();
        before.close();

        // Out of key order: the binary form refuses it.
        const LossFile unsorted = Fixtures::table({{2, 1, 100}, {1, 1, 200}});
        // The fixture must really be out of order, or the save could succeed.
        QVERIFY(!unsorted.isSorted());
        HN::ThreadPool pool(1);
        Box box;
        bool seen = false;
        catchBox(box, &seen);
        QVERIFY(!LossFileHandler::save(&unsorted, path, LossFile::Format::Binary, m_parent.get(), &pool));
        QVERIFY(seen);
        QCOMPARE(box.title, QStringLiteral("Save Loss File Error"));
        QVERIFY2(box.text.contains(QStringLiteral("unsorted")), qPrintable(box.text));

        QFile after(path);
        QVERIFY(after.open(QIODevice::ReadOnly));
        // The old file's bytes are unchanged after the refused save.
        QCOMPARE(after.readAll(), bytes);
    }

    void withoutAPoolTheCallMakesItsOwn()
    {
        const QString path = write(QStringLiteral("own.hplf"), Fixtures::ramp(3));
        // With no pool passed, load still returns all three rows.
        const LossFile file = LossFileHandler::load(path, m_parent.get(), nullptr);
        QCOMPARE(file.rowCount(), size_t(3));
    }

    void progressDialogClosesOnlyAtFull()
    {
        ProgressDialog dialog(QStringLiteral("T"), QStringLiteral("M"), m_parent.get());
        QCOMPARE(dialog.windowTitle(), QStringLiteral("T"));
        // Below 100 the dialog stays open.
        dialog.onProgress(99);
        QVERIFY(dialog.isVisible());
        // Escape, reject() and accept() are each ignored while the bar is short of full.
        QTest::keyClick(&dialog, Qt::Key_Escape);
        dialog.reject();
        dialog.accept();
        QVERIFY(dialog.isVisible());
        dialog.onProgress(100);
        // Reaching 100 closes the dialog, with Accepted as its result.
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }
};

QTEST_MAIN(TestLossFileHandler)
#include "tst_lossfilehandler.moc"
