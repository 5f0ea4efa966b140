/*
 * Checks the editor's global accessors for the attachment manager, main window and thread pool.
 * They are null before initGlobals and set after it, and releaseGlobals clears the manager and
 * pool but leaves the main window. A second test runs this same executable again as a child
 * process with a flag. The child sets up the globals, stores one attachment and returns from main
 * without releasing anything. The parent then reads the repository back through storedNames to
 * check what either run left behind.
 */
#include "editor/attachmentmanager.h"
#include "editor/globals.h"
#include "engine/elementregistry.h"
#include "framework/core/hnsettingsstore.h"
#include "framework/repo/hnrepomanager.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

namespace {

// Together with a directory as the only other argument, this flag makes main run runWithoutRelease
// instead of the test slots.
const char *const NoReleaseFlag = "--run-without-release";

const QByteArray ModuleText = "Properties:\nLimit\nOccurrence:\nOccLayer = min(OccSubject, Limit)\n"
                              "Allocation:\nLayer = OccLayer\n";

// Settings of a test run: the repository in dir, no compute nodes.
void configure(HNSettingsStore &settings, const QString &dir)
{
    settings.setValue(QStringLiteral("AppDriver.RepoDir"), dir + QStringLiteral("/repo"));
    settings.setValue(QStringLiteral("AppDriver.NodeCount"), 0);
    settings.setValue(QStringLiteral("AppDriver.ThreadCount"), 1);
}

// Returns an empty path when the file cannot be opened or fewer bytes are written than ModuleText
// holds.
QString writeModule(const QString &dir)
{
    const QString path = dir + QStringLiteral("/layer.kvd");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(ModuleText) != ModuleText.size())
        return QString();
    return path;
}

// Builds its own repository and manager on dir/repo, apart from the globals, and lists each stored
// attachment as "id:name".
QStringList storedNames(const QString &dir)
{
    HN::RepoManager repo(dir + QStringLiteral("/repo"));
    AttachmentManager store(repo);
    QStringList names;
    for (const Attachment &a : store.items())
        names << QStringLiteral("%0:%1").arg(a.id).arg(a.name);
    return names;
}

// The child run: imports one attachment and leaves main without releasing.
int runWithoutRelease(const QString &dir)
{
    HNSettingsStore settings(dir + QStringLiteral("/settings.ini"));
    configure(settings, dir);
    HNSettingsStore::setInstance(&settings);
    ZR::registerElementClasses();
    initGlobals(nullptr);
    // The loaded attachment keeps its id and is only renamed, so the parent expects "1:Left
    // behind".
    Attachment a = attachmentManager()->load(writeModule(dir));
    a.name = QStringLiteral("Left behind");
    attachmentManager()->setItem(a);
    // Only the settings instance is cleared, because the store dies with this frame; the globals
    // stay set as main returns.
    HNSettingsStore::setInstance(nullptr);
    return 0;
}

} // namespace

class TestGlobals : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void accessorsBeforeDuringAndAfter();
    void exitWithoutRelease();
};

void TestGlobals::initTestCase()
{
    ZR::registerElementClasses();
}

void TestGlobals::accessorsBeforeDuringAndAfter()
{
    QTemporaryDir dir;
    HNSettingsStore settings(dir.filePath(QStringLiteral("settings.ini")));
    configure(settings, dir.path());
    HNSettingsStore::setInstance(&settings);
    QWidget window;

    QCOMPARE(attachmentManager(), nullptr);
    QCOMPARE(mainWindow(), nullptr);
    QCOMPARE(threadPool(), nullptr);

    initGlobals(&window);
    QVERIFY(attachmentManager() != nullptr);
    QCOMPARE(mainWindow(), &window);
    QVERIFY(threadPool() != nullptr);
    QVERIFY(attachmentManager()->items().empty());

    Attachment a = attachmentManager()->load(writeModule(dir.path()));
    // Even with the id set to -1 before setItem, the repository lists the item with id 1, as
    // checked below.
    a.id = -1;
    attachmentManager()->setItem(a);

    releaseGlobals();
    QCOMPARE(attachmentManager(), nullptr);
    QCOMPARE(threadPool(), nullptr);
    QCOMPARE(mainWindow(), &window);
    // A second release finds nothing to do.
    releaseGlobals();

    // A fresh manager reads the repository after release, so the check sees only what was written
    // to disk.
    QCOMPARE(storedNames(dir.path()), QStringList{QStringLiteral("1:Layer Module")});
    HNSettingsStore::setInstance(nullptr);
}

void TestGlobals::exitWithoutRelease()
{
    QTemporaryDir dir;
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(NoReleaseFlag), dir.path()});
    // Waits at most 60 seconds for the child to finish.
    QVERIFY(child.waitForFinished(60000));
    // Under the sanitizers a use after free or a leak at exit fails the child.
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(storedNames(dir.path()), QStringList{QStringLiteral("1:Left behind")});
}

int main(int argc, char *argv[])
{
    // Exactly three arguments, namely program, flag and directory, select the child role.
    if (argc == 3 && qstrcmp(argv[1], NoReleaseFlag) == 0) {
        // A QCoreApplication is enough here because the child passes no main window to
        // initGlobals.
        QCoreApplication app(argc, argv);
        return runWithoutRelease(QString::fromLocal8Bit(argv[2]));
    }
    QApplication app(argc, argv);
    TestGlobals test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_globals.moc"
