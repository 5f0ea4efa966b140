/*
 * Drives the attachment manager dialog through its buttons, table model and view, against a real
 * attachment manager whose store lives in a temporary folder. initTestCase points the settings at
 * that folder and builds the globals once. init empties the manager and opens a fresh dialog
 * before every test, and cleanup closes it. File dialogs and message boxes are answered ahead of
 * time by handlers queued through GuiTest::answerModal, which also record what a message box
 * showed. Each test checks the model's rows and the manager's stored items, and one reads the
 * store back from disk.
 */
#include "editor/attachmentmanager.h"
#include "editor/attachmentmanagerdialog.h"
#include "editor/attachmentstablemodel.h"
#include "editor/attachmentstableview.h"
#include "editor/globals.h"
#include "engine/elementregistry.h"
#include "framework/core/hnsettingsstore.h"
#include "framework/repo/hnrepomanager.h"
#include "tests/common/guitest.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QToolButton>

#include <memory>

namespace {

// Settings key for the folder the add dialog starts in; init resets it to the temporary folder,
// and a successful import moves it to the imported file's folder.
const QString DirKey = QStringLiteral("Application.AttachmentDir");
// Hash under which the repository keeps the attachment store file; failedEditIsReported uses it to
// find that file and block it.
const HN::Hash StoreHash = HN::Hash::fromString(QStringLiteral("Attachment Manager"));

// Module text with a Limit property and Occurrence and Allocation sections; looks imports it as
// one of its two attachments.
const QByteArray LayerText = "Properties:\nLimit\nOccurrence:\nOccLayer = min(OccSubject, Limit)\n"
                             "Allocation:\nLayer = OccLayer\n";
// Module text with Properties and Iteration sections; importThroughFileDialog expects it to be
// named Loss Module with type LossFileGenModule.
const QByteArray LossModuleText = "Properties:\nseed\nIteration:\nSubject = seed\ninsert\n";
// A small CSV with an Iteration and a Subject column, imported by looks.
const QByteArray LossFileText = "Iteration,Subject\n1,10\n2,20\n";

// What a message box showed.
struct Shown
{
    // Stays false when no message box appeared, so a test can tell a missing box from one with an
    // empty text.
    bool seen = false;
    QString title;
    QString text;
};

// Answers the file dialog with path (or cancels it for an empty path), then,
// when box is given, notes and closes the message box that follows.
void answerFileDialog(const QString &path, Shown *box = nullptr, QMessageBox::StandardButton button = QMessageBox::Ok)
{
    // Any modal other than a file dialog is closed unanswered, so no unexpected window is left
    // blocking the test.
    GuiTest::answerModal([path, box, button](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        if (!dialog) {
            modal->close();
            return;
        }
        if (box) {
            // The message box handler is queued before the file dialog is accepted, so it is
            // already waiting when accepting leads to the box.
            GuiTest::answerModal([box, button](QWidget *next) {
                if (auto *message = qobject_cast<QMessageBox *>(next)) {
                    box->seen = true;
                    box->title = message->windowTitle();
                    box->text = message->text();
                    message->button(button)->click();
                } else {
                    next->close();
                }
            });
        }
        // An empty path, including the one write returns on failure, cancels the dialog instead of
        // selecting a file.
        if (path.isEmpty()) {
            dialog->reject();
            return;
        }
        dialog->selectFile(path);
        // QFileDialog keeps accept() protected; the call goes through QDialog's public one, and
        // virtual dispatch still runs the file dialog's own accept.
        static_cast<QDialog *>(dialog)->accept();
    });
}

// Queues an answer for the next modal: a message box is recorded into box and closed with button,
// and anything else is just closed.
void answerBox(Shown *box, QMessageBox::StandardButton button)
{
    GuiTest::answerModal([box, button](QWidget *modal) {
        if (auto *message = qobject_cast<QMessageBox *>(modal)) {
            box->seen = true;
            box->title = message->windowTitle();
            box->text = message->text();
            message->button(button)->click();
        } else {
            modal->close();
        }
    });
}

} // namespace

// Every slot runs between init and cleanup, so each test sees an empty attachment manager and a
// newly shown dialog.
class TestAttachmentManagerDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void importThroughFileDialog();
    void cancelledFileDialogChangesNothing();
    void badAttachment_data();
    void badAttachment();
    void editsReachTheStore();
    void failedEditIsReported();
    void typeSortsByNumber();
    void removeAsksFirst();
    void looks();

private:
    // Builds an attachment record with no file behind it; the hash comes from the name, so
    // different names give different hashes.
    Attachment record(int type, const QString &name, const QString &description = QString()) const;
    // Writes bytes to in/name under the temporary folder and returns the path, or an empty string
    // if opening or writing fails.
    QString write(const QString &name, const QByteArray &bytes) const;

    // Holds the settings file, the repository and the input files for the whole run, and is
    // removed with the test object.
    QTemporaryDir m_dir;
    std::unique_ptr<HNSettingsStore> m_settings;
    std::unique_ptr<GuiTest::Shown<AttachmentManagerDialog>> m_dialog;
    // m_view and m_model belong to the dialog; after cleanup they point into a destroyed dialog
    // until init looks them up again.
    AttachmentsTableView *m_view = nullptr;
    AttachmentsTableModel *m_model = nullptr;
};

void TestAttachmentManagerDialog::initTestCase()
{
    // Qt's own file dialog is a QFileDialog widget that qobject_cast can find and drive; a native
    // one would not be.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    m_settings = std::make_unique<HNSettingsStore>(m_dir.filePath(QStringLiteral("settings.ini")));
    // The repository goes inside the temporary folder, so the attachment store written by the
    // tests stays there.
    m_settings->setValue(QStringLiteral("AppDriver.RepoDir"), m_dir.filePath(QStringLiteral("repo")));
    m_settings->setValue(QStringLiteral("AppDriver.NodeCount"), 0);
    m_settings->setValue(QStringLiteral("AppDriver.ThreadCount"), 1);
    HNSettingsStore::setInstance(m_settings.get());
    ZR::registerElementClasses();
    initGlobals(nullptr);
    QVERIFY(attachmentManager());
}

void TestAttachmentManagerDialog::init()
{
    // Items left by one test would shift the row numbers and counts the next test checks.
    for (const Attachment &a : attachmentManager()->items())
        attachmentManager()->remove(a.id);
    // Resets the start folder, which cancelledFileDialogChangesNothing compares against.
    m_settings->setValue(DirKey, m_dir.path());
    m_dialog = std::make_unique<GuiTest::Shown<AttachmentManagerDialog>>(QSize(575, 600));
    QVERIFY(m_dialog->exposed());
    // The view and model are found among the dialog's children; the model must be an
    // AttachmentsTableModel.
    m_view = (*m_dialog)->findChild<AttachmentsTableView *>();
    QVERIFY(m_view);
    m_model = qobject_cast<AttachmentsTableModel *>(m_view->model());
    QVERIFY(m_model);
}

void TestAttachmentManagerDialog::cleanup()
{
    // Destroying the dialog here gives every test its own; the manager's items are left for the
    // next init to remove.
    m_dialog.reset();
}

void TestAttachmentManagerDialog::cleanupTestCase()
{
    // Undoes initTestCase in reverse order: globals first, then the settings instance, whose
    // object is destroyed with the test.
    releaseGlobals();
    HNSettingsStore::setInstance(nullptr);
}

Attachment TestAttachmentManagerDialog::record(int type, const QString &name, const QString &description) const
{
    Attachment a;
    a.type = type;
    a.name = name;
    a.description = description;
    a.hash = HN::Hash::fromString(name);
    return a;
}

QString TestAttachmentManagerDialog::write(const QString &name, const QByteArray &bytes) const
{
    QDir().mkpath(m_dir.filePath(QStringLiteral("in")));
    const QString path = m_dir.filePath(QStringLiteral("in/") + name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    return path;
}

void TestAttachmentManagerDialog::importThroughFileDialog()
{
    // Two rows sorted by name first, so the checks below show the import is appended at the end
    // rather than placed by the sort.
    attachmentManager()->setItem(record(1, QStringLiteral("zz last by name")));
    attachmentManager()->setItem(record(1, QStringLiteral("aa first by name")));
    m_model->refresh();
    m_model->sort(0, Qt::AscendingOrder);
    QCOMPARE(m_model->data(m_model->index(0, 0)).toString(), QStringLiteral("aa first by name"));

    const QString path = write(QStringLiteral("cat.kvd"), LossModuleText);
    answerFileDialog(path);
    // The answer is queued before the click because the file dialog opens modally inside it.
    QTest::mouseClick((*m_dialog)->findChild<QToolButton *>(QStringLiteral("btnAdd")), Qt::LeftButton);

    // The new row comes last, whatever the sort.
    QCOMPARE(m_model->rowCount(), 3);
    QCOMPARE(m_model->data(m_model->index(2, 0)).toString(), QStringLiteral("Loss Module"));
    QCOMPARE(m_model->data(m_model->index(2, 1)).toString(), QStringLiteral("LossFileGenModule"));
    // The newest item is last in the manager's list; getId and getRow must map row 2 and that id
    // both ways.
    const int id = attachmentManager()->items().back().id;
    QCOMPARE(m_model->getId(2).toInt(), id);
    QCOMPARE(m_model->getRow(id), 2);
    // The imported item keeps the path of its file, and the start folder moves to that file's
    // folder.
    QCOMPARE(attachmentManager()->item(id).properties.value(QStringLiteral("source file")).toString(), path);
    QCOMPARE(m_settings->value(DirKey).toString(), QFileInfo(path).absolutePath());
}

void TestAttachmentManagerDialog::cancelledFileDialogChangesNothing()
{
    answerFileDialog(QString());
    // onAdd is called directly; with the dialog cancelled, neither the manager nor the start
    // folder set in init may change.
    m_view->onAdd();
    QCOMPARE(m_model->rowCount(), 0);
    QVERIFY(attachmentManager()->items().empty());
    QCOMPARE(m_settings->value(DirKey).toString(), m_dir.path());
}

void TestAttachmentManagerDialog::badAttachment_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("text");
    // Text that is detected as neither a module nor a loss file.
    QTest::newRow("neither") << QByteArray("Just some words\nand more\n")
                             << QStringLiteral("Could not detect the type of attachment.");
    // One byte over 1 MiB, 1048577 bytes; its message carries the file path in place of %0.
    QTest::newRow("too large") << QByteArray(1024 * 1024 + 1, 'a') << QStringLiteral("Error: Attachment '%0' too large");
}

void TestAttachmentManagerDialog::badAttachment()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, text);
    const QString path = write(QStringLiteral("bad.kvd"), content);
    Shown box;
    answerFileDialog(path, &box);
    m_view->onAdd();
    QVERIFY(box.seen);
    QCOMPARE(box.title, QStringLiteral("Bad Attachment"));
    // Only the too-large message names the file, so the path is filled in only when the expected
    // text holds %0.
    QCOMPARE(box.text, text.contains(QLatin1String("%0")) ? text.arg(path) : text);
    QCOMPARE(m_model->rowCount(), 0);
    QVERIFY(attachmentManager()->items().empty());
}

void TestAttachmentManagerDialog::editsReachTheStore()
{
    // One type 2 record with description old; the test edits name and description and tries to
    // change the type.
    attachmentManager()->setItem(record(2, QStringLiteral("losses"), QStringLiteral("old")));
    m_model->refresh();
    const QModelIndex name = m_model->index(0, 0);
    const QModelIndex type = m_model->index(0, 1);
    const QModelIndex description = m_model->index(0, 2);
    QVERIFY(m_model->flags(name) & Qt::ItemIsEditable);
    QVERIFY(!(m_model->flags(type) & Qt::ItemIsEditable));
    QVERIFY(m_model->flags(description) & Qt::ItemIsEditable);
    // 129 is Qt::AlignLeft (0x1) plus Qt::AlignVCenter (0x80).
    QCOMPARE(m_model->data(type, Qt::TextAlignmentRole).toInt(), 129);

    QVERIFY(m_model->setData(name, QStringLiteral("renamed")));
    QVERIFY(m_model->setData(description, QStringLiteral("new")));
    // Writing the read-only type column still returns true, yet the stored type checked below
    // stays 2.
    QVERIFY(m_model->setData(type, QStringLiteral("LayerModule")));
    (*m_dialog)->reject();

    // The dialog is closed before the store is read back; the id comes from the model's only row.
    const int id = m_model->getId(0).toInt();
    const Attachment stored = attachmentManager()->item(id);
    QCOMPARE(stored.name, QStringLiteral("renamed"));
    QCOMPARE(stored.description, QStringLiteral("new"));
    QCOMPARE(stored.type, 2);
    // A second manager over a fresh RepoManager reads the repository folder, so the rename must
    // have reached the disk, not only the shared manager.
    HN::RepoManager repo(m_dir.filePath(QStringLiteral("repo")));
    QCOMPARE(AttachmentManager(repo).item(id).name, QStringLiteral("renamed"));
}

void TestAttachmentManagerDialog::failedEditIsReported()
{
    attachmentManager()->setItem(record(2, QStringLiteral("losses"), QStringLiteral("old")));
    m_model->refresh();
    // A folder in the store file's place: no write can succeed.
    HN::RepoManager repo(m_dir.filePath(QStringLiteral("repo")));
    // The store file is swapped for a folder of the same name.
    const QString storePath = repo.path(StoreHash, false);
    QVERIFY(QFile::remove(storePath));
    QVERIFY(QDir().mkpath(storePath));

    Shown box;
    answerBox(&box, QMessageBox::Ok);
    // setData's return value is not checked; the test looks only at the box and at the values left
    // behind.
    m_model->setData(m_model->index(0, 2), QStringLiteral("new"));
    QVERIFY(box.seen);
    QCOMPARE(box.title, QStringLiteral("Bad Update"));
    QCOMPARE(box.text, QStringLiteral("Problem updating attachment."));
    // The model's cell and the manager both keep old, so a failed write leaves no partial edit.
    QCOMPARE(m_model->data(m_model->index(0, 2)).toString(), QStringLiteral("old"));
    QCOMPARE(attachmentManager()->item(m_model->getId(0).toInt()).description, QStringLiteral("old"));
    // The folder is removed so later tests can write the store again.
    QVERIFY(QDir(storePath).removeRecursively());
}

void TestAttachmentManagerDialog::typeSortsByNumber()
{
    attachmentManager()->setItem(record(3, QStringLiteral("a")));
    attachmentManager()->setItem(record(2, QStringLiteral("b")));
    attachmentManager()->setItem(record(1, QStringLiteral("c")));
    m_model->refresh();
    m_model->sort(1, Qt::AscendingOrder);
    QStringList types;
    for (int row = 0; row < m_model->rowCount(); ++row)
        types << m_model->data(m_model->index(row, 1)).toString();
    // The type column shows names; ascending by type gives this order, and descending by name then
    // puts c first.
    QCOMPARE(types, (QStringList{"LayerModule", "LossFile", "LossFileGenModule"}));
    m_model->sort(0, Qt::DescendingOrder);
    QCOMPARE(m_model->data(m_model->index(0, 0)).toString(), QStringLiteral("c"));
}

void TestAttachmentManagerDialog::removeAsksFirst()
{
    attachmentManager()->setItem(record(1, QStringLiteral("keep")));
    attachmentManager()->setItem(record(1, QStringLiteral("drop")));
    m_model->refresh();
    QToolButton *remove = (*m_dialog)->findChild<QToolButton *>(QStringLiteral("btnRemove"));

    // Nothing selected: nothing asked, nothing removed.
    // The dialog itself is modal, so only a message box counts as asking.
    m_view->clearSelection();
    // Polls every 10 ms for a message box as the active modal widget and answers Yes, so an
    // unexpected question would be both noticed and acted on.
    bool asked = false;
    QTimer watch;
    connect(&watch, &QTimer::timeout, [&asked] {
        if (auto *message = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            asked = true;
            message->button(QMessageBox::Yes)->click();
        }
    });
    watch.start(10);
    // A question would be modal: asked and answered before the click returns.
    QTest::mouseClick(remove, Qt::LeftButton);
    watch.stop();
    // With nothing selected no message box may appear, and both rows stay.
    QVERIFY(!asked);
    QCOMPARE(m_model->rowCount(), 2);

    // back() is drop, the later item; the question must name it, and answering No leaves both
    // items.
    m_view->selectItem(attachmentManager()->items().back().id, 0);
    Shown box;
    answerBox(&box, QMessageBox::No);
    QTest::mouseClick(remove, Qt::LeftButton);
    QVERIFY(box.seen);
    QVERIFY(box.text.contains(QLatin1String("drop")));
    QCOMPARE(attachmentManager()->items().size(), size_t(2));

    m_view->selectItem(attachmentManager()->items().back().id, 0);
    // The same Shown is reused, so seen is already true; this round is checked by the count and
    // the remaining name.
    answerBox(&box, QMessageBox::Yes);
    QTest::mouseClick(remove, Qt::LeftButton);
    QCOMPARE(attachmentManager()->items().size(), size_t(1));
    QCOMPARE(attachmentManager()->items().front().name, QStringLiteral("keep"));
    QCOMPARE(m_model->rowCount(), 1);
}

void TestAttachmentManagerDialog::looks()
{
    const QString layer = write(QStringLiteral("layer.kvd"), LayerText);
    const QString losses = write(QStringLiteral("losses.csv"), LossFileText);
    // Imports one module and one loss file through the file dialog, so the table shows both kinds.
    for (const QString &path : {layer, losses}) {
        answerFileDialog(path);
        m_view->onAdd();
    }
    QCOMPARE(m_model->rowCount(), 2);
    // When the environment variable names a folder, a picture of the dialog is saved there;
    // otherwise only the two rows are checked.
    const QString out = qEnvironmentVariable("VORNICK_GRAB_DIR");
    if (!out.isEmpty())
        QVERIFY((*m_dialog)->grab().save(out + QStringLiteral("/attachmentmanagerdialog.png")));
}

QTEST_MAIN(TestAttachmentManagerDialog)
#include "tst_attachmentmanagerdialog.moc"
