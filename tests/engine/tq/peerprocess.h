#pragma once

// A loopback peer run as a child process for the transport tests. It is ready
// once it prints its port; every wait is bounded and the child is killed
// when the object goes.

#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

class PeerProcess
{
public:
    PeerProcess() = default;
    ~PeerProcess() { stop(); }
    PeerProcess(const PeerProcess &) = delete;
    PeerProcess &operator=(const PeerProcess &) = delete;

    // readyPattern's first capture is the port.
    bool start(const QString &program, const QStringList &arguments,
               const QString &readyPattern = QStringLiteral("^ready (\\d+)"), const QString &workDir = QString())
    {
        const QString path = QStandardPaths::findExecutable(program);
        if (path.isEmpty())
            return false;
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        if (!workDir.isEmpty())
            m_process.setWorkingDirectory(workDir);
        m_process.start(path, arguments);
        if (!m_process.waitForStarted(10000))
            return false;
        const QRegularExpression ready(readyPattern, QRegularExpression::MultilineOption);
        QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired()) {
            m_output += QString::fromUtf8(m_process.readAll());
            const QRegularExpressionMatch match = ready.match(m_output);
            if (match.hasMatch()) {
                m_port = match.captured(1).toUShort();
                return m_port != 0;
            }
            if (m_process.state() != QProcess::Running)
                return false;
            m_process.waitForReadyRead(int(qMax<qint64>(deadline.remainingTime(), 1)));
        }
        return false;
    }

    void stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    quint16 port() const { return m_port; }
    QString output() { return m_output += QString::fromUtf8(m_process.readAll()); }

private:
    QProcess m_process;
    QString m_output;
    quint16 m_port = 0;
};
