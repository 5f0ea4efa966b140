/*
 * Drives HNSettingsStore and the HN::Settings descriptors through Qt Test. Each slot builds a
 * store over a throw-away INI file or over the native user-scope location. It then writes values
 * through the store or through a plain QSettings beside it, and checks what get, value, save and
 * the static read/instance pair return and what lands on disk. initTestCase points native
 * user-scope settings at a temporary directory before any test runs, and each test that moves that
 * path restores it with a scope guard. One test reruns this binary as a child with a flag that
 * main answers before any Qt Test setup.
 */
#include "framework/core/hnlogger.h"
#include "framework/core/hnsettings.h"
#include "framework/core/hnsettingsstore.h"
#include "tests/common/fulldisk.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <memory>

namespace S = HN::Settings;

class TestSettings : public QObject
{
    Q_OBJECT

private:
    // Temporary directory that holds native user-scope settings for the whole run; tests that
    // point that location elsewhere set it back to this path when they finish.
    QTemporaryDir m_native;

    // Replaces the file at path with text, creating it if needed. A failed open records a test
    // failure and returns from this helper only, so the calling test carries on.
    static void writeFile(const QString &path, const QByteArray &text)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

    // Returns the whole file, or an empty array when it cannot be opened, so comparing a missing
    // file against expected bytes fails as a mismatch.
    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The system's native store, or an INI store at path.
    static std::unique_ptr<HNSettingsStore> openStore(bool native, const QString &path)
    {
        // The three-name form reaches the native file that QSettings opens with the third name as
        // organization and the first as application, limited to the group named by the second, as
        // nativeStoreUsesItsGroup checks.
        return native ? std::make_unique<HNSettingsStore>("Orvane Vornick", "Settings", "Pellimar")
                      : std::make_unique<HNSettingsStore>(path);
    }

private slots:
    void initTestCase()
    {
        // The native store must never reach the user's own settings.
        QVERIFY(m_native.isValid());
        // Every native-format QSettings created after this, including any inside a store, resolves
        // under m_native rather than the real user location.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_native.path());
    }

    // Each row is read at data time through HNSettingsStore::read, before any store is installed.
    // It carries the descriptor's key and the value read returned, so typedDefaults can check
    // both.
    void typedDefaults_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("actualKey");
        QTest::addColumn<QVariant>("expected");
        QTest::addColumn<QVariant>("actual");
        // Directory defaults derive from the home directory; with a home of /h they are
        // /h/ZR/Vornick, /h/ZR/Vornick/Repo and /h/ZR/Vornick/Logs.
        const QString base = QDir::homePath() + QStringLiteral("/ZR/Vornick");
        // A generic lambda lets one helper take descriptors of any value type; wrapping read's
        // result in a QVariant records that type (int, bool or QString) in its meta type.
        auto row = [](const char *key, const auto &setting, const QVariant &expected) {
            QTest::newRow(key) << QString::fromLatin1(key) << setting.key << expected
                               << QVariant::fromValue(HNSettingsStore::read(setting));
        };
        row("Application.AttachmentDir", S::ApplicationAttachmentDir, base);
        row("Application.CSVDir", S::ApplicationCSVDir, base);
        row("Application.DisplayTheme", S::ApplicationDisplayTheme, 2);
        row("Application.GridSize", S::ApplicationGridSize, 10);
        row("Application.HPLFDir", S::ApplicationHPLFDir, base);
        row("Application.ModelDir", S::ApplicationModelDir, base);
        row("AppDriver.NodeCount", S::AppDriverNodeCount, 2);
        row("AppDriver.RepoDir", S::AppDriverRepoDir, base + "/Repo");
        row("AppDriver.ThreadCount", S::AppDriverThreadCount, 4);
        row("DataManager.DBTimeout", S::DataManagerDBTimeout, 60000);
        row("Engine.GC.PeriodMinutes", S::EngineGCPeriodMinutes, 60);
        row("Engine.TaskManager.MaxErrors", S::EngineTaskManagerMaxErrors, 10);
        row("Engine.TaskManager.MaxTaskCleanup", S::EngineTaskManagerMaxTaskCleanup, 1000);
        row("Engine.TaskManager.NodeLostTimeoutSec", S::EngineTaskManagerNodeLostTimeoutSec, 120);
        row("Engine.TaskManager.PollPeriodSec", S::EngineTaskManagerPollPeriodSec, 15);
        row("Log.Depth", S::LogDepth, 5);
        row("Log.Dir", S::LogDir, base + "/Logs");
        row("Log.Level", S::LogLevel, 3);
        row("LossGraph.Aggregate", S::LossGraphAggregate, true);
        row("LossGraph.Occurrence", S::LossGraphOccurrence, false);
        row("LossGraph.Zoom", S::LossGraphZoom, 100);
        row("LossSummary.Aggregate", S::LossSummaryAggregate, true);
        row("LossSummary.Occurrence", S::LossSummaryOccurrence, false);
        row("LossGraph.Line5", S::LossGraphLine5, true);
        row("LossGraph.Line10", S::LossGraphLine10, true);
        row("LossGraph.Line25", S::LossGraphLine25, true);
        row("LossGraph.Line50", S::LossGraphLine50, true);
        row("LossGraph.Line100", S::LossGraphLine100, true);
        row("LossGraph.Line250", S::LossGraphLine250, true);
        row("LossGraph.Line500", S::LossGraphLine500, true);
        row("LossGraph.LineAAL", S::LossGraphLineAAL, true);
        row("LossGraph.LineZero", S::LossGraphLineZero, true);
    }

    // Without a store every reader gets the descriptor's default.
    void typedDefaults()
    {
        QFETCH(QString, key);
        QFETCH(QString, actualKey);
        QFETCH(QVariant, expected);
        QFETCH(QVariant, actual);
        // The rows were read with no store installed; this guard keeps that premise true when each
        // row is checked.
        QVERIFY(!HNSettingsStore::instance());
        QCOMPARE(actualKey, key);
        // Meta types are compared on their own so the descriptor's value type is checked, not only
        // its value.
        QCOMPARE(actual.metaType(), expected.metaType());
        QCOMPARE(actual, expected);
    }

    void netLossKeys()
    {
        // Both arrays list 24 descriptors column by column, Add before Subtract, in the same order
        // as the nested loops below, so the single index i walks both.
        const HNSetting<bool> *layer[] = {
            &S::LossViewLayerBonusAdd, &S::LossViewLayerBonusSubtract, &S::LossViewLayerBrokerageAdd,
            &S::LossViewLayerBrokerageSubtract, &S::LossViewLayerLayerAdd, &S::LossViewLayerLayerSubtract,
            &S::LossViewLayerPremiumAdd, &S::LossViewLayerPremiumSubtract, &S::LossViewLayerRIPAdd,
            &S::LossViewLayerRIPSubtract, &S::LossViewLayerSubjectAdd, &S::LossViewLayerSubjectSubtract,
            &S::LossViewLayerTaxAdd, &S::LossViewLayerTaxSubtract, &S::LossViewLayerUser1Add,
            &S::LossViewLayerUser1Subtract, &S::LossViewLayerUser2Add, &S::LossViewLayerUser2Subtract,
            &S::LossViewLayerUser3Add, &S::LossViewLayerUser3Subtract, &S::LossViewLayerUser4Add,
            &S::LossViewLayerUser4Subtract, &S::LossViewLayerUser5Add, &S::LossViewLayerUser5Subtract};
        const HNSetting<bool> *subject[] = {
            &S::LossViewSubjectBonusAdd, &S::LossViewSubjectBonusSubtract, &S::LossViewSubjectBrokerageAdd,
            &S::LossViewSubjectBrokerageSubtract, &S::LossViewSubjectLayerAdd, &S::LossViewSubjectLayerSubtract,
            &S::LossViewSubjectPremiumAdd, &S::LossViewSubjectPremiumSubtract, &S::LossViewSubjectRIPAdd,
            &S::LossViewSubjectRIPSubtract, &S::LossViewSubjectSubjectAdd, &S::LossViewSubjectSubjectSubtract,
            &S::LossViewSubjectTaxAdd, &S::LossViewSubjectTaxSubtract, &S::LossViewSubjectUser1Add,
            &S::LossViewSubjectUser1Subtract, &S::LossViewSubjectUser2Add, &S::LossViewSubjectUser2Subtract,
            &S::LossViewSubjectUser3Add, &S::LossViewSubjectUser3Subtract, &S::LossViewSubjectUser4Add,
            &S::LossViewSubjectUser4Subtract, &S::LossViewSubjectUser5Add, &S::LossViewSubjectUser5Subtract};
        const QStringList columns = {"Bonus", "Brokerage", "Layer", "Premium", "RIP", "Subject",
                                     "Tax", "User1", "User2", "User3", "User4", "User5"};
        // Only these six Layer keys default to true; for example, Premium gives PremiumAdd false
        // and PremiumSubtract true.
        const QStringList layerTrue = {"BonusAdd", "BrokerageAdd", "LayerAdd", "TaxAdd", "PremiumSubtract", "RIPSubtract"};
        int i = 0;
        for (const QString &column : columns) {
            for (const QString &op : {QStringLiteral("Add"), QStringLiteral("Subtract")}) {
                QCOMPARE(layer[i]->key, "LossView.Layer." + column + op);
                QCOMPARE(layer[i]->defaultValue, layerTrue.contains(column + op));
                QCOMPARE(subject[i]->key, "LossView.Subject." + column + op);
                // On the Subject side only SubjectAdd defaults to true.
                QCOMPARE(subject[i]->defaultValue, column + op == QLatin1String("SubjectAdd"));
                ++i;
            }
        }
    }

    // The home directory is taken once, when the process starts.
    void homeDependentDefaults()
    {
        // Because the defaults are fixed from HOME at start-up, another HOME can only be seen by
        // rerunning this binary. main answers the flag by printing the log, repository and model
        // directory defaults, one per line.
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), QStringLiteral("/home/ana"));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--print-home-defaults")});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()),
                 QStringLiteral("/home/ana/ZR/Vornick/Logs\n/home/ana/ZR/Vornick/Repo\n/home/ana/ZR/Vornick\n"));
    }

    // One text is stored under four keys of three types. asInt, asBool and asText are what get
    // returns for the int, bool and string descriptors. For example, 99999999999 exceeds int
    // range, so it gives 0 as int but true as bool, as any non-empty text other than 0 or false
    // does.
    void storedConversion_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<int>("asInt");
        QTest::addColumn<bool>("asBool");
        QTest::addColumn<QString>("asText");
        QTest::newRow("digits") << QByteArray("60000") << 60000 << true << "60000";
        QTest::newRow("negative") << QByteArray("-1") << -1 << true << "-1";
        QTest::newRow("zero") << QByteArray("0") << 0 << false << "0";
        QTest::newRow("true") << QByteArray("true") << 0 << true << "true";
        QTest::newRow("false") << QByteArray("false") << 0 << false << "false";
        QTest::newRow("letters") << QByteArray("abc") << 0 << true << "abc";
        QTest::newRow("empty") << QByteArray("") << 0 << false << "";
        QTest::newRow("too large") << QByteArray("99999999999") << 0 << true << "99999999999";
    }

    // A stored value that does not convert gives 0 or false, never the default.
    void storedConversion()
    {
        QFETCH(QByteArray, stored);
        QFETCH(int, asInt);
        QFETCH(bool, asBool);
        QFETCH(QString, asText);
        QTemporaryDir dir;
        const QString path = dir.filePath("vornick.ini");
        // One INI section gives all four keys the same raw text; for example, the negative row
        // writes DataManager.DBTimeout=-1.
        writeFile(path, "[General]\nDataManager.DBTimeout=" + stored + "\nLossGraph.Aggregate=" + stored
                            + "\nLossGraph.Occurrence=" + stored + "\nLog.Dir=" + stored + "\n");
        const HNSettingsStore store(path);
        QCOMPARE(store.get(S::DataManagerDBTimeout), asInt);
        QCOMPARE(store.get(S::LossGraphAggregate), asBool);
        QCOMPARE(store.get(S::LossGraphOccurrence), asBool);
        QCOMPARE(store.get(S::LogDir), asText);
        // Once the key exists, value returns the stored text even when it is empty, and the passed
        // default plays no part.
        QCOMPARE(store.value(S::LogDir.key, S::LogDir.defaultValue).toString(), asText);
    }

    // Values set in this run keep their type in the cache.
    void typedValuesInCache()
    {
        QTemporaryDir dir;
        HNSettingsStore store(dir.filePath("vornick.ini"));
        store.setValue(S::LogLevel.key, 5);
        store.setValue(S::LossGraphAggregate.key, false);
        // An int 1 set under a bool descriptor's key reads back as true through get.
        store.setValue(S::LossGraphOccurrence.key, 1);
        QCOMPARE(store.get(S::LogLevel), 5);
        QCOMPARE(store.get(S::LossGraphAggregate), false);
        QCOMPARE(store.get(S::LossGraphOccurrence), true);
    }

    void missingKeyNeverStored()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("vornick.ini");
        HNSettingsStore store(path);
        // The fallback from get and from value with a default is not cached, and value without a
        // default gives an invalid QVariant, so the save below must not create the key.
        QCOMPARE(store.get(S::LogLevel), 3);
        QCOMPARE(store.value(S::LogLevel.key, 7).toInt(), 7);
        QVERIFY(!store.value(S::LogLevel.key).isValid());
        store.save();
        QSettings ini(path, QSettings::IniFormat);
        QVERIFY(!ini.contains(S::LogLevel.key));
    }

    // Nothing reaches the file before save; save writes every cached key,
    // loaded, set or unknown to any descriptor, and removes none.
    void saveWritesEveryKeyOnlyAtSave()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("vornick.ini");
        // The file does not exist before the store, and still does not after setValue; only save
        // creates it.
        QVERIFY(!QFile::exists(path));
        HNSettingsStore store(path);
        QVERIFY(!store.value(S::LogLevel.key).isValid());
        store.setValue(S::LogLevel.key, 5);
        // A key that no descriptor names is cached and written like any other.
        store.setValue(QStringLiteral("LossTable.FieldWidth-3"), 120);
        QCOMPARE(store.get(S::LogLevel), 5);
        QVERIFY(!QFile::exists(path));

        store.save();
        {
            QSettings ini(path, QSettings::IniFormat);
            QCOMPARE(ini.value(S::LogLevel.key).toInt(), 5);
            QCOMPARE(ini.value("LossTable.FieldWidth-3").toInt(), 120);
            // Added by QSettings after the save, so the reloaded store loads it into its cache and
            // writes it back.
            ini.setValue(QStringLiteral("Other.Key"), QStringLiteral("kept"));
        }

        HNSettingsStore reloaded(path);
        QCOMPARE(reloaded.get(S::LogLevel), 5);
        reloaded.setValue(S::LogDepth.key, 2);
        const QByteArray before = readFile(path);
        // setValue alone has not put Log.Depth into the file.
        QVERIFY(!before.contains("Log.Depth"));
        {
            // Written behind the store's back after it loaded.
            QSettings ini(path, QSettings::IniFormat);
            ini.setValue(QStringLiteral("Late.Key"), 1);
            // reloaded loaded Log.Level as 5, so save overwrites this late 1 with the cached 5,
            // while Late.Key, never loaded, is left as written.
            ini.setValue(S::LogLevel.key, 1);
        }
        reloaded.save();
        QSettings ini(path, QSettings::IniFormat);
        QCOMPARE(ini.value(S::LogDepth.key).toInt(), 2);
        QCOMPARE(ini.value(S::LogLevel.key).toInt(), 5);
        QCOMPARE(ini.value("Other.Key").toString(), QStringLiteral("kept"));
        QCOMPARE(ini.value("Late.Key").toInt(), 1);
        QCOMPARE(ini.value("LossTable.FieldWidth-3").toInt(), 120);
    }

    void destroyedWithoutSave()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("vornick.ini");
        {
            HNSettingsStore store(path);
            store.setValue(S::LogLevel.key, 5);
        }
        // A store destroyed without save leaves no file, so changes live only in memory until
        // save.
        QVERIFY(!QFile::exists(path));
    }

    void unreadableStoreIsEmpty()
    {
        QTemporaryDir dir;
        // A folder where the file should be: loading reports nothing, saving fails.
        HNSettingsStore store(dir.path());
        QCOMPARE(store.get(S::LogLevel), 3);
        store.setValue(S::LogLevel.key, 5);
        // save reports failure with false, and the cached 5 stays readable afterwards.
        QVERIFY(!store.save());
        QCOMPARE(store.get(S::LogLevel), 5);
        QVERIFY(QFileInfo(dir.path()).isDir());
        // The directory must still be empty, hidden entries included, so a failed save leaves no
        // partial or extra file inside it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }

    // The file save writes is the one QSettings itself writes for the same
    // keys, so that every file written before or after loads as it did.
    void saveWritesWhatQSettingsWrites_data()
    {
        QTest::addColumn<bool>("native");
        QTest::newRow("ini") << false;
        QTest::newRow("native") << true;
    }
    void saveWritesWhatQSettingsWrites()
    {
        QFETCH(bool, native);
        QTemporaryDir dir;
        // Native files for this test go into dir. The guard sets the path back to m_native even
        // when a check returns early.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
        const auto restore = qScopeGuard(
            [&] { QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_native.path()); });
        // The test expects the native file at the organization directory and application .conf
        // name under the redirected path, with the store's keys under the Settings group, hence
        // the prefix.
        const QString path = native ? dir.filePath("Pellimar/Orvane Vornick.conf") : dir.filePath("vornick.ini");
        const QString prefix = native ? QStringLiteral("Settings/") : QString();
        // Both starting files hold content the store never changes, such as another group, a
        // nested key or a quoted comma value. All of it must come out as QSettings itself would
        // rewrite it.
        const QByteArray original = native ? "[Elsewhere]\nLog.Depth=1\n\n[Settings]\nLog.Level=4\nSub\\Key=deep\n"
                                           : "[General]\nLog.Level=4\nOther=\"a, b\"\n\n[Table]\nSortField=2\n";
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        writeFile(path, original);
        const QString reference = dir.filePath("reference.ini");
        // reference starts with the same bytes and gets the same changes through plain QSettings;
        // its final bytes are the target for the store's file.
        writeFile(reference, original);

        // The values use types and characters INI must escape: a double, text with comma, equals,
        // semicolon and newline, a string list, bytes with a NUL, and a non-ASCII key.
        const QList<std::pair<QString, QVariant>> changes = {
            {S::LogLevel.key, 5},
            {S::LossGraphAggregate.key, false},
            {QStringLiteral("LossTable.FieldWidth-3"), 120.5},
            {S::LogDir.key, QStringLiteral("/home/ana/ZR, logs=here;\n")},
            {QStringLiteral("Listed"), QStringList{QStringLiteral("x"), QStringLiteral("y")}},
            {QStringLiteral("Zürich"), QByteArray("\0\x01raw", 5)},
        };
        const auto store = openStore(native, path);
        {
            QSettings plain(reference, QSettings::IniFormat);
            for (const auto &[key, value] : changes) {
                store->setValue(key, value);
                // Prefixing the key makes plain write into the same group the store uses.
                plain.setValue(prefix + key, value);
            }
        }
        // plain was destroyed at the brace above, which syncs reference before the bytes are
        // compared.
        QVERIFY(store->save());
        QCOMPARE(readFile(path), readFile(reference));
        // The INI case counts vornick.ini and reference.ini. The native subdirectory must hold
        // only the .conf file, hidden files included, so save leaves nothing else behind.
        QCOMPARE(QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden).size(), native ? 1 : 2);

        const auto reloaded = openStore(native, path);
        QCOMPARE(reloaded->get(S::LogLevel), 5);
        QCOMPARE(reloaded->get(S::LossGraphAggregate), false);
        // Reloading checks that the escaped values round-trip, such as the newline inside the log
        // directory text.
        QCOMPARE(reloaded->get(S::LogDir), changes.at(3).second.toString());
        QCOMPARE(reloaded->value("Listed").toStringList(), changes.at(4).second.toStringList());
        QCOMPARE(reloaded->value("Zürich").toByteArray(), changes.at(5).second.toByteArray());
    }

    // As QSettings did, save writes the file a link names, and keeps its mode.
    void saveKeepsLinkAndMode()
    {
        QTemporaryDir dir;
        const QString real = dir.filePath("real.ini");
        const QString link = dir.filePath("vornick.ini");
        writeFile(real, "[General]\nLog.Level=4\n");
        // Owner read and write only, so any change of mode by save shows up in the comparison
        // below.
        QVERIFY(QFile::setPermissions(real, QFile::ReadOwner | QFile::WriteOwner));
        const QFile::Permissions mode = QFile::permissions(real);
        QVERIFY(QFile::link(real, link));
        HNSettingsStore store(link);
        store.setValue(S::LogDepth.key, 2);
        QVERIFY(store.save());
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(QFile::permissions(real), mode);
        // The link is still a link and the new content is in its target. Keys come out sorted, so
        // Log.Depth precedes Log.Level.
        QCOMPARE(readFile(real), QByteArray("[General]\nLog.Depth=2\nLog.Level=4\n"));
    }

    // On a nearly full disk the last write of the file is refused. The save
    // must fail and say so, and the old file stay whole: settings are saved
    // at every exit, and a short file loses them all.
    void saveOnFullDisk_data()
    {
        QTest::addColumn<bool>("native");
        QTest::addColumn<qint64>("leave");
        QTest::newRow("ini, two pages free") << false << qint64(8192);
        QTest::newRow("ini, one page free") << false << qint64(4096);
        QTest::newRow("ini, nothing free") << false << qint64(0);
        QTest::newRow("native, two pages free") << true << qint64(8192);
    }
    void saveOnFullDisk()
    {
        QFETCH(bool, native);
        QFETCH(qint64, leave);
        // When the FullDisk helper reports it is not ready, the test is skipped with the reason it
        // gives.
        FullDisk disk;
        if (!disk.ready())
            QSKIP(disk.why());
        QTemporaryDir logs;
        HN::Logger logger;
        // The failure message is expected in settings-01.log under logs, the first file of the
        // logger opened with the name settings.
        logger.open(QStringLiteral("settings"), logs.path(), 1, 5);
        HN::Logger::setInstance(&logger);
        // Native files also go onto the disk under test, and the guard undoes both the logger and
        // the path change.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, disk.path());
        const auto restore = qScopeGuard([&] {
            HN::Logger::setInstance(nullptr);
            QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_native.path());
        });
        const QString path = native ? disk.path("Pellimar/Orvane Vornick.conf") : disk.path("vornick.ini");
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QByteArray original = native ? "[Settings]\n" : "[General]\n";
        // Appends numbered keys until the file holds at least 5595 bytes; the first line added is
        // LossTable.FieldWidth-0=100.
        for (int i = 0; original.size() < 5595; ++i)
            original += QStringLiteral("LossTable.FieldWidth-%0=%1\n").arg(i).arg(100 + i).toUtf8();
        writeFile(path, original);

        {
            const auto store = openStore(native, path);
            // The value is set before the disk is filled so that only save meets the lack of
            // space.
            store->setValue(S::LogLevel.key, 5);
            QVERIFY(disk.fill(leave));
            QVERIFY(!store->save());
            QCOMPARE(readFile(path), original);
            // Only the settings file remains, so the failed save leaves no temporary file beside
            // it.
            QCOMPARE(QDir(QFileInfo(path).path()).entryList(QDir::Files), QStringList{QFileInfo(path).fileName()});
            const QString log = QString::fromUtf8(readFile(logs.filePath("settings-01.log")));
            QVERIFY2(log.contains(QStringLiteral("HNSettingsStore::save() Error: The settings could not be saved to '%0'")
                                      .arg(path)),
                     qPrintable(log));

            QVERIFY(disk.release());
            // With space released, the same store saves its pending value; the reload below finds
            // both it and the original keys.
            QVERIFY(store->save());
        }
        const auto reloaded = openStore(native, path);
        QCOMPARE(reloaded->get(S::LogLevel), 5);
        QCOMPARE(reloaded->value("LossTable.FieldWidth-0").toInt(), 100);
    }

    void nativeStoreUsesItsGroup()
    {
        {
            // Writes keys inside and outside the Settings group directly through QSettings, before
            // the store loads them.
            QSettings native(QSettings::NativeFormat, QSettings::UserScope, "Pellimar", "Orvane Vornick");
            native.setValue("Settings/Log.Level", 4);
            native.setValue("Settings/Sub/Key", "deep");
            native.setValue("Elsewhere/Log.Depth", 1);
            native.setValue("TopLevel", 1);
        }
        HNSettingsStore store("Orvane Vornick", "Settings", "Pellimar");
        QCOMPARE(store.get(S::LogLevel), 4);
        QCOMPARE(store.value("Sub/Key").toString(), QStringLiteral("deep"));
        // Log.Depth exists only under Elsewhere, so the store gives the default 5.
        QCOMPARE(store.get(S::LogDepth), 5);
        QVERIFY(!store.value("TopLevel").isValid());
        QVERIFY(!store.value("Elsewhere/Log.Depth").isValid());

        store.setValue(S::LogDepth.key, 2);
        store.save();
        QSettings native(QSettings::NativeFormat, QSettings::UserScope, "Pellimar", "Orvane Vornick");
        QCOMPARE(native.value("Settings/Log.Depth").toInt(), 2);
        QCOMPARE(native.value("Settings/Log.Level").toInt(), 4);
        QCOMPARE(native.value("Settings/Sub/Key").toString(), QStringLiteral("deep"));
        QCOMPARE(native.value("Elsewhere/Log.Depth").toInt(), 1);
        // The save put Log.Depth under the group, not at top level, and left the other group as it
        // was.
        QVERIFY(!native.contains("Log.Depth"));
    }

    void instanceIsNotOwned()
    {
        QTemporaryDir dir;
        HNSettingsStore store(dir.filePath("vornick.ini"));
        store.setValue(S::LogLevel.key, QStringLiteral("4"));
        // A store that is not installed does not affect read, which still gives the default 3.
        QCOMPARE(HNSettingsStore::read(S::LogLevel), 3);
        HNSettingsStore::setInstance(&store);
        QCOMPARE(HNSettingsStore::instance(), &store);
        // read converts the stored text "4" to the descriptor's int.
        QCOMPARE(HNSettingsStore::read(S::LogLevel), 4);
        // The store is a local object; clearing the instance before it is destroyed keeps later
        // reads off a dead object, and read returns to the default.
        HNSettingsStore::setInstance(nullptr);
        QCOMPARE(HNSettingsStore::read(S::LogLevel), 3);
    }
};

int main(int argc, char *argv[])
{
    // This flag is checked before QCoreApplication and Qt Test start, so the child started by
    // homeDependentDefaults only prints the three home-derived defaults and exits with 0.
    if (argc == 2 && qstrcmp(argv[1], "--print-home-defaults") == 0) {
        std::printf("%s\n%s\n%s\n", qPrintable(S::LogDir.defaultValue), qPrintable(S::AppDriverRepoDir.defaultValue),
                    qPrintable(S::ApplicationModelDir.defaultValue));
        return 0;
    }
    QCoreApplication app(argc, argv);
    TestSettings test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_settings.moc"
