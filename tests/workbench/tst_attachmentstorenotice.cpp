/*
 * Checks the notice shown at start about the attachment store. Each test writes the store's file
 * into a repository, builds an AttachmentManager over it and collects the message boxes that
 * showAttachmentStoreNotice raises on a bare window. An absent or readable store gives no box. An
 * unreadable store that was moved aside gives one box naming its new path. A store on a read-only
 * disk, which can be neither read nor moved, gives one box naming the kept path.
 */
#include "workbench/attachmentstorenotice.h"

#include "editor/attachmentmanager.h"
#include "framework/core/hnhash.h"
#include "framework/repo/hnrepomanager.h"

#include "tests/common/fulldisk.h"
#include "tests/common/guitest.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

// Bytes the AttachmentManager cannot read: the set-aside and the kept tests both depend on these
// bytes leaving the store unreadable.
const QByteArray Damaged = QByteArray::fromHex("0f813938" "00000001" "00000000");

bool writeStore(const HN::RepoManager &repo, const QByteArray &bytes)
{
    QFile file(repo.path(HN::Hash::fromString(QStringLiteral("Attachment Manager")), true));
    // A short write counts as failure, so the caller's QVERIFY stops the test instead of the
    // manager reading a truncated store.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class TestAttachmentStoreNotice : public QObject
{
    Q_OBJECT

private:
    // The boxes one start shows, as "title|text".
    static QStringList boxesAtStart(const AttachmentManager &store)
    {
        QWidget window;
        // Created before the call and stopped right after it, so only the boxes raised by this one
        // notice are returned.
        GuiTest::EveryBox every;
        showAttachmentStoreNotice(&window, store);
        every.stop();
        return every.boxes();
    }

private slots:
    void readStoreSaysNothing_data()
    {
        QTest::addColumn<bool>("present");
        QTest::newRow("no store yet") << false;
        QTest::newRow("store read") << true;
    }
    void readStoreSaysNothing()
    {
        QFETCH(bool, present);
        QTemporaryDir dir;
        HN::RepoManager repo(dir.path());
        if (present)
            QVERIFY(writeStore(repo, QByteArray::fromHex("0f813937" "00000001" "00000000")));
        AttachmentManager store(repo);
        QCOMPARE(boxesAtStart(store), QStringList());
    }

    void setAsideStoreIsToldOnce()
    {
        QTemporaryDir dir;
        HN::RepoManager repo(dir.path());
        QVERIFY(writeStore(repo, Damaged));
        AttachmentManager store(repo);
        // The manager must have moved the file, or the box text below would have no path to name.
        QVERIFY(!store.setAsidePath().isEmpty());
        const QStringList boxes = boxesAtStart(store);
        QCOMPARE(boxes.size(), 1);
        // Only a prefix is compared, since the text goes on after the path.
        QVERIFY2(boxes.first().startsWith(QStringLiteral("Attachment Store|The attachment store could not be read. "
                                                         "It was set aside as '%0'")
                                              .arg(store.setAsidePath())),
                 qPrintable(boxes.first()));
    }

    // Even root cannot move a file on a read-only file system: the store
    // stays unread, and every change of the run would be lost unannounced.
    void keptStoreIsToldOnce()
    {
        FullDisk disk;
        // Where no read-only disk can be made, the test is skipped with its reason rather than
        // failed.
        if (!disk.ready())
            QSKIP(disk.why());
        HN::RepoManager repo(disk.path(QStringLiteral("repo")));
        QVERIFY(writeStore(repo, Damaged));
        // The disk is made read-only only after the store is written, so the file exists but
        // cannot be moved aside.
        QVERIFY(disk.setReadOnly(true));
        AttachmentManager store(repo);
        QVERIFY(!store.keptStorePath().isEmpty());
        const QStringList boxes = boxesAtStart(store);
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.first(),
                 QStringLiteral("Attachment Store|The attachment store '%0' could not be read, and it could not be "
                                "set aside. The attachments start empty, and no change to them is saved in this "
                                "run.\n\nNo unused repository file is removed in this run.")
                     .arg(store.keptStorePath()));
    }
};

QTEST_MAIN(TestAttachmentStoreNotice)
#include "tst_attachmentstorenotice.moc"
