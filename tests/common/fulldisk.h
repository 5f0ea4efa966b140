#pragma once

// A small file system of the test's own, filled until only a few kilobytes
// are free, so that a write meets a full disk the way it does on a user's
// machine, or made read-only, which even root cannot write. Mounting needs
// root; elsewhere ready() is false and why() says so.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <unistd.h>

class FullDisk
{
public:
    // Mounts a tmpfs of sizeMiB and leaves it empty; fill() fills it.
    explicit FullDisk(int sizeMiB = 20)
    {
        if (::geteuid() != 0) {
            m_why = "a full disk needs a tmpfs mount, which needs root";
            return;
        }
        if (!m_dir.isValid() || !run(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"),
                                                               QStringLiteral("-o"),
                                                               QStringLiteral("size=%0m").arg(sizeMiB),
                                                               QStringLiteral("tmpfs"), m_dir.path()})) {
            m_why = "mounting a tmpfs failed";
            return;
        }
        m_mounted = true;
    }
    ~FullDisk()
    {
        // Lazily, so that a file a failed test left open cannot keep it.
        if (m_mounted)
            run(QStringLiteral("umount"), {QStringLiteral("-l"), m_dir.path()});
    }
    FullDisk(const FullDisk &) = delete;
    FullDisk &operator=(const FullDisk &) = delete;

    bool ready() const { return m_mounted; }
    const char *why() const { return m_why; }
    QString path(const QString &name = QString()) const
    {
        return name.isEmpty() ? m_dir.path() : m_dir.filePath(name);
    }

    // Takes every byte but about leaveBytes (in whole pages).
    bool fill(qint64 leaveBytes = 8192)
    {
        QFile filler(fillerPath());
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        const QByteArray block(1 << 20, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        filler.close();
        filler.unsetError();
        return filler.resize(qMax<qint64>(0, filler.size() - leaveBytes));
    }
    bool release() { return QFile::remove(fillerPath()); }

    // Remounts the file system read-only, or writable again.
    bool setReadOnly(bool readOnly)
    {
        return m_mounted
               && run(QStringLiteral("mount"), {QStringLiteral("-o"),
                                                readOnly ? QStringLiteral("remount,ro") : QStringLiteral("remount,rw"),
                                                m_dir.path()});
    }

private:
    static bool run(const QString &program, const QStringList &arguments)
    {
        QProcess process;
        process.start(program, arguments);
        return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit
               && process.exitCode() == 0;
    }
    QString fillerPath() const { return m_dir.filePath(QStringLiteral(".filler")); }

    QTemporaryDir m_dir;
    bool m_mounted = false;
    const char *m_why = "";
};
