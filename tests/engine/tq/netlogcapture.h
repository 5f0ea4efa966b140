#pragma once

// A process-wide logger at the debug level writing into a temporary folder,
// so that tests can count the lines a transport, or a node above it, logs.

#include "framework/core/hnlogger.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

class NetLogCapture
{
public:
    NetLogCapture()
    {
        HN::Logger::setInstance(&m_logger);
        m_logger.open(QStringLiteral("nettest"), m_dir.path(), 1, 5);
    }
    ~NetLogCapture() { HN::Logger::setInstance(nullptr); }
    NetLogCapture(const NetLogCapture &) = delete;
    NetLogCapture &operator=(const NetLogCapture &) = delete;

    QString text() const
    {
        QFile file(m_dir.filePath(QStringLiteral("nettest-01.log")));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return QString();
        return QString::fromUtf8(file.readAll());
    }
    int count(const QString &needle) const { return int(text().count(needle)); }

    // True once the text has been logged at least times times.
    bool waitFor(const QString &needle, int times = 1, int timeoutMs = 10000) const
    {
        QDeadlineTimer deadline(timeoutMs);
        while (count(needle) < times) {
            if (deadline.hasExpired())
                return false;
            QThread::msleep(10);
        }
        return true;
    }

private:
    QTemporaryDir m_dir;
    HN::Logger m_logger;
};
