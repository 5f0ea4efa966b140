/*
 * Checks how ZR::ModelManager turns rows of the Model table into loaded models, and which hashes
 * it hands the repository's collector. Each test gets a fresh Test::JobDatabase from init(),
 * stores descriptor bytes through it, and writes rows through a separate Test::Other connection
 * before building the manager, so the constructor's first read already sees them. Rows added later
 * are picked up by reload() or by getHashList(), which also reads the table again. Failures are
 * checked through the fixture's log count, except where the table itself cannot be read and an
 * HN::Exception is expected.
 */
#include "tests/engine/jobdatabasefixture.h"

#include "engine/element.h"
#include "engine/model.h"
#include "engine/modelmanager.h"
#include "framework/core/hnexception.h"

#include <QFileInfo>
#include <QTest>

#include <memory>

using ZR::ModelManager;

namespace {

// A source "a" and a join "b" fed from it by one link; the source carries
// the given property values.
QByteArray descriptor(const QString &name, const QString &properties = QStringLiteral("{}"))
{
    // The %2 argument is pasted into the JSON as it stands, so callers pass an object literal; the
    // default "{}" gives the source no properties.
    return QStringLiteral("{\"name\":\"%1\",\"vertices\":["
                          "{\"class\":\"TestSource\",\"id\":\"a\",\"properties\":%2},"
                          "{\"class\":\"TestJoin\",\"id\":\"b\",\"edges\":[{\"class\":\"TestLink\",\"remote\":\"a\"}]}]}")
        .arg(name, properties)
        .toUtf8();
}

std::map<int, const ZR::Element *> elementsOf(const ZR::Model &model)
{
    // Filled through Model::elements() rather than returned by it, so tests can count and walk the
    // elements by their int keys.
    std::map<int, const ZR::Element *> all;
    model.elements(all);
    return all;
}

} // namespace

class TestModelManager : public QObject
{
    Q_OBJECT

private:
    // Rebuilt by init() and dropped by cleanup() for every test function, so each test starts with
    // its own database and repository.
    std::unique_ptr<Test::JobDatabase> m_db;

private slots:
    // Runs once, before any test function, so the element classes named in descriptor() can be
    // built by every ModelManager below.
    void initTestCase() { Test::registerTestElements(); }

    void init() { m_db = std::make_unique<Test::JobDatabase>(); }
    void cleanup() { m_db.reset(); }

    void loadsListedModelsAndSkipsBrokenOnes()
    {
        ZR::DataManager data(*m_db->repo);
        Test::Other other(m_db->dbPath);
        const HN::Hash good = m_db->store(descriptor(QStringLiteral("InFile")));
        QVERIFY(other.addModel(QStringLiteral("Good"), good));
        // The hash of a text that is never written to the repository, so this row points at no
        // file.
        QVERIFY(other.addModel(QStringLiteral("Missing"), HN::Hash::fromString(QStringLiteral("never stored"))));
        QVERIFY(other.addModel(QStringLiteral("NotJson"), m_db->store("{\"name\":")));
        QVERIFY(other.addModel(QStringLiteral("UnknownClass"),
                               m_db->store("{\"name\":\"U\",\"vertices\":[{\"class\":\"Nope\",\"id\":\"a\"}]}")));
        QVERIFY(other.addModel(QStringLiteral("NotUtf8"), m_db->store("{\"name\":\"\xff\xfe\",\"vertices\":[]}")));

        ModelManager manager(*m_db->repo, data);
        QVERIFY(manager.modelTableRead());
        // Only Good of the five rows loads; the four failures leave no entry at all.
        QCOMPARE(manager.models().size(), size_t(1));
        const std::shared_ptr<const ZR::Model> model = manager.model(QStringLiteral("Good"));
        QVERIFY(model);
        QCOMPARE(model->mash(), ZR::Mash(good));
        // Keyed by the row's name, not the descriptor's.
        QVERIFY(!manager.model(QStringLiteral("InFile")));
        // Each failed row is logged exactly once, with its row name in the message.
        for (const char *name : {"Missing", "NotJson", "UnknownClass", "NotUtf8"}) {
            QVERIFY2(!manager.model(QString::fromLatin1(name)), name);
            QCOMPARE(m_db->logCount(QStringLiteral("ModelManager::I::load() Error loading Model name: %1, mash: ")
                                        .arg(QString::fromLatin1(name))),
                     1);
        }
        // Two parse failures: the cut-off document and the NotUtf8 row; the unknown class is valid
        // JSON and the missing file is never read.
        QCOMPARE(m_db->logCount(QStringLiteral("Error: descriptor is not a valid Json document")), 2);

        // Rows written after start-up are loaded at the next read of the
        // table; rows that failed are not tried again.
        QVERIFY(other.addModel(QStringLiteral("Late"), good));
        // The row is in the table, but the manager has not read the table since it was written.
        QVERIFY(!manager.model(QStringLiteral("Late")));
        manager.reload();
        QVERIFY(manager.model(QStringLiteral("Late")));
        // Still four error lines: reload() loaded Late without logging the failed rows again.
        QCOMPARE(m_db->logCount(QStringLiteral("ModelManager::I::load() Error loading Model name: ")), 4);
    }

    // The road of a program that registers a model while the engine runs:
    // files stored, then the row; the collector's passes keep every file.
    void modelRegisteredLaterIsLoadedAndKept()
    {
        ZR::DataManager data(*m_db->repo);
        Test::Other other(m_db->dbPath);
        ModelManager manager(*m_db->repo, data);
        // The table starts empty, so every row below is written after construction.
        QVERIFY(manager.models().empty());

        const HN::Hash attachment = m_db->store("loss rows");
        // The attachment is named in a property by its hex hash; it must survive the collector as
        // long as the model is listed.
        const QString properties = QStringLiteral("{\"lossFile\":\"%1\"}").arg(attachment.toHex());
        const HN::Hash first = m_db->store(descriptor(QStringLiteral("First"), properties));
        // Listed before its descriptor is stored: looked for again later.
        const QByteArray secondBytes = descriptor(QStringLiteral("Second"), properties);
        // The hash store() would give these bytes, as the later QCOMPARE checks, computed without
        // writing the file yet.
        const HN::Hash second = HN::Hash::fromString(QString::fromUtf8(secondBytes));
        QVERIFY(other.addModel(QStringLiteral("Early"), second));
        QVERIFY(other.addModel(QStringLiteral("M"), first));

        // Each pass gets a fresh list from getHashList(), which reads the table and so loads M
        // without a reload() call.
        for (int pass = 0; pass < 2; ++pass)
            m_db->repo->clean(manager.getHashList(), false);
        QVERIFY(manager.model(QStringLiteral("M")));
        for (const HN::Hash &hash : {first, attachment})
            QVERIFY(QFileInfo::exists(m_db->repo->path(hash, false)));
        // Early's file was absent at every read so far, so it is still not loaded.
        QVERIFY(!manager.model(QStringLiteral("Early")));
        QCOMPARE(m_db->store(secondBytes), second);
        manager.reload();
        QVERIFY(manager.model(QStringLiteral("Early")));

        // A later row of a name wins, as at start.
        QVERIFY(other.exec(QStringLiteral("DELETE FROM Model WHERE name = 'M';")));
        // With the old row deleted, the only row named M now points at the Second descriptor.
        QVERIFY(other.addModel(QStringLiteral("M"), second));
        manager.reload();
        QCOMPARE(manager.model(QStringLiteral("M"))->name(), QStringLiteral("Second"));

        // A failed read leaves the models held and cancels the collector's pass.
        QVERIFY(other.exec(QStringLiteral("ALTER TABLE Model RENAME TO Hidden;")));
        // The renamed table cannot be read, so getHashList() throws rather than return a list the
        // collector would act on.
        QVERIFY_THROWS_EXCEPTION(HN::Exception, manager.getHashList());
        QVERIFY(!manager.modelTableRead());
        // Early and M, loaded before the failure, are both still held.
        QCOMPARE(manager.models().size(), size_t(2));
    }

    void laterRowOfTheSameNameWins()
    {
        // A table made by another program, without the key that merges rows.
        {
            Test::Other other(m_db->dbPath);
            // Without a key on name, all three rows of the same name stay in the table.
            QVERIFY(other.exec(QStringLiteral("CREATE TABLE Model (name TEXT NOT NULL, mash TEXT NOT NULL);")));
            QVERIFY(other.addModel(QStringLiteral("Twice"), m_db->store(descriptor(QStringLiteral("First")))));
            QVERIFY(other.addModel(QStringLiteral("Twice"), m_db->store(descriptor(QStringLiteral("Second")))));
            // The last row names a file never stored, so it cannot load.
            QVERIFY(other.addModel(QStringLiteral("Twice"), HN::Hash::fromString(QStringLiteral("absent"))));
        }
        ZR::DataManager data(*m_db->repo);
        ModelManager manager(*m_db->repo, data);
        const std::shared_ptr<const ZR::Model> model = manager.model(QStringLiteral("Twice"));
        QVERIFY(model);
        // Second replaces First, and the unloadable third row does not remove it.
        QCOMPARE(model->name(), QStringLiteral("Second"));
        QCOMPARE(manager.models().size(), size_t(1));
    }

    void descriptorIsFoundUnderTheHashOfItsBytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // Splits the compact descriptor into lines; the rows then differ in line ends and a
        // leading UTF-8 byte-order mark, so each byte sequence has its own hash.
        const QByteArray lf = descriptor(QStringLiteral("M")).replace(",", ",\n");
        QTest::newRow("LF") << lf;
        QTest::newRow("CRLF") << QByteArray(lf).replace("\n", "\r\n");
        QTest::newRow("BOM") << QByteArray("\xEF\xBB\xBF") + lf;
        QTest::newRow("BOM and CRLF") << QByteArray("\xEF\xBB\xBF") + QByteArray(lf).replace("\n", "\r\n");
    }

    void descriptorIsFoundUnderTheHashOfItsBytes()
    {
        QFETCH(QByteArray, bytes);
        ZR::DataManager data(*m_db->repo);
        const HN::Hash stored = m_db->store(bytes);
        QVERIFY(Test::Other(m_db->dbPath).addModel(QStringLiteral("M"), stored));

        ModelManager manager(*m_db->repo, data);
        const std::shared_ptr<const ZR::Model> model = manager.model(QStringLiteral("M"));
        QVERIFY(model);
        // Nodes load the model by this hash: it must name the stored file.
        QCOMPARE(HN::Hash(model->mash()), stored);
        // The collector list names the same stored file, so it is kept.
        QVERIFY(manager.getHashList().count(stored));
    }

    void hashList()
    {
        ZR::DataManager data(*m_db->repo);
        const HN::Hash attachment = HN::Hash::fromString(QStringLiteral("an attachment"));
        const HN::Hash other = HN::Hash::fromString(QStringLiteral("another attachment"));
        // Five property values: one hash in upper-case hex, one in lower case, 64 zeros, a hex
        // hash cut to 63 characters, and a number.
        const QString properties = QStringLiteral("{\"upper\":\"%1\",\"lower\":\"%2\",\"zeros\":\"%3\",\"short\":\"%4\","
                                                  "\"number\":64}")
                                       .arg(attachment.toHex().toUpper(), other.toHex(), QString(64, QLatin1Char('0')),
                                            HN::Hash::fromString(QStringLiteral("x")).toHex().left(63));
        const HN::Hash mash = m_db->store(descriptor(QStringLiteral("M"), properties));
        // Listed under its own row; its hash is expected in the list even though the row never
        // loads.
        const HN::Hash broken = m_db->store("not a descriptor");
        {
            Test::Other sql(m_db->dbPath);
            QVERIFY(sql.addModel(QStringLiteral("M"), mash));
            QVERIFY(sql.addModel(QStringLiteral("Broken"), broken));
        }

        ModelManager manager(*m_db->repo, data);
        const std::shared_ptr<const ZR::Model> model = manager.model(QStringLiteral("M"));
        QVERIFY(model);
        // Of the properties only the two attachment hashes are expected, in either letter case;
        // the zeros, the 63-character string and the number are not.
        std::unordered_set<HN::Hash, HN::Hash::Hasher> expected{mash, broken, attachment, other};
        for (const auto &entry : elementsOf(*model)) {
            // No result is computed yet: every tash is listed all the same.
            QVERIFY(!m_db->repo->exists(entry.second->tash()));
            expected.insert(entry.second->tash());
        }
        // Three elements for the two vertices and one link of descriptor().
        QCOMPARE(elementsOf(*model).size(), size_t(3));
        // Equality, not inclusion: nothing beyond descriptors, attachments and tashes may be
        // listed.
        QVERIFY(manager.getHashList() == expected);
    }

    void emptyTableListsNothing()
    {
        ZR::DataManager data(*m_db->repo);
        ModelManager manager(*m_db->repo, data);
        // A table with no rows counts as read, unlike a missing table.
        QVERIFY(manager.modelTableRead());
        QVERIFY(manager.models().empty());
        // An empty list comes back without an exception because the read succeeded.
        QVERIFY(manager.getHashList().empty());
    }

    void unreadableTableProtectsEverything()
    {
        ZR::DataManager data(*m_db->repo);
        // Dropped before the manager is built, so the constructor's first read already fails.
        QVERIFY(Test::Other(m_db->dbPath).exec(QStringLiteral("DROP TABLE Model;")));
        ModelManager manager(*m_db->repo, data);
        QVERIFY(!manager.modelTableRead());
        QCOMPARE(m_db->logCount(QStringLiteral("ModelManager::I::load() Error: the Model table could not be read")), 1);
        // An empty list would let the collector remove every result.
        QVERIFY_THROWS_EXCEPTION(HN::Exception, manager.getHashList());
    }
};

QTEST_GUILESS_MAIN(TestModelManager)
#include "tst_modelmanager.moc"
