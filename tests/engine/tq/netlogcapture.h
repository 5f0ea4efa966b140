#pragma once

// A process-wide logger at the debug level writing into a temporary folder,
// so that tests can count the lines a transport logs.

#include "framework/core/hnlogger.h"

#include <QFile>
#include <QTemporaryDir>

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

private:
    QTemporaryDir m_dir;
    HN::Logger m_logger;
};
