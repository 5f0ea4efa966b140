#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

// The real program, started as a user starts it, with a home, settings,
// runtime and temporary folders of its own and the offscreen platform.
class tst_VornickStart : public QObject
{
    Q_OBJECT

private:
    static constexpr int StartMs = 60000;

    static bool writeFile(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
    }

    // The log goes to standard output, where the test reads what happens.
    static bool prepare(QProcess &process, const QTemporaryDir &dir)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QStringList folders = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR",
                                     "TMPDIR"};
        for (const QString &name : folders) {
            const QString folder = dir.filePath(name.toLower());
            if (!QDir().mkpath(folder))
                return false;
            env.insert(name, folder);
        }
        QFile::setPermissions(dir.filePath("xdg_runtime_dir"), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                                  | QFileDevice::ExeOwner);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.remove("HN_VORNICK_SETTINGS");
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        return writeFile(dir.filePath("xdg_config_home/Pellimar/Orvane Vornick.conf"),
                         "[Settings]\nLog.Dir=stdout\nLog.Level=4\nAppDriver.NodeCount=0\n");
    }

private slots:
    // The box of a model that fails to load at start-up runs its own loop
    // before the main one: a termination then still ends the program, as at
    // any other time, with the loop's exit code 4 after an orderly shut-down.
    void terminationWithStartupBoxOpen()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString model = dir.filePath("cut.zrm");
        QVERIFY(writeFile(model, R"({"name":"Cut","vertices":[{"class":"LossFileImportVertex",)"));

        QProcess vornick;
        QVERIFY(prepare(vornick, dir));
        QByteArray output;
        connect(&vornick, &QProcess::readyRead, this, [&] { output += vornick.readAll(); });
        vornick.start(QStringLiteral(VORNICK_BINARY_DIR "/workbench/vornick"), {model});
        QVERIFY2(vornick.waitForStarted(StartMs), qPrintable(vornick.errorString()));

        // Logged as the load fails, just before its box shows; nothing
        // answers the box, so it is up, or about to be, when the signal comes.
        QTRY_VERIFY2_WITH_TIMEOUT(output.contains("Error: descriptor is not a valid Json document"),
                                  output.constData(), StartMs);
        QCOMPARE(::kill(pid_t(vornick.processId()), SIGTERM), 0);
        QVERIFY2(vornick.waitForFinished(StartMs), output.constData());
        output += vornick.readAll();
        QCOMPARE(vornick.exitStatus(), QProcess::NormalExit);
        QCOMPARE(vornick.exitCode(), 4);
        QVERIFY2(output.contains("Signal: Termination"), output.constData());
        QVERIFY2(output.contains("Exiting Vornick Version"), output.constData());
    }
};

QTEST_GUILESS_MAIN(tst_VornickStart)
#include "tst_vornickstart.moc"
