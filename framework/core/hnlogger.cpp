#include "framework/core/hnlogger.h"

#include "framework/platform/hnplatform.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRecursiveMutex>
#include <QRegularExpression>
#include <QStringList>
#include <QTextStream>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>

namespace HN {

namespace {
// Only the pointer is stored; it is atomic so instance and setInstance need no lock.
std::atomic<Logger *> s_instance{nullptr};
}

class Logger::I
{
public:
    QFile device;
    QTextStream stream;
    bool open = false;
    QString name;
    QString dir;
    std::deque<QString> buffer;
    bool bufferCapReported = false;
    QElapsedTimer started;
    QRecursiveMutex mutex;
    // Maps a platform thread id to a small number given in order of first use, starting at 1.
    std::map<quint32, int> threads;

    void rotate(int depth);
    void put(const QString &line);
};

// Only regular files named exactly "<name>-<digits>.log" take part, so a
// shared log folder never loses anything else that shares the prefix.
void Logger::I::rotate(int depth)
{
    // The newest file always survives a start, whatever the depth says.
    depth = qMax(depth, 1);
    // Escaping makes characters such as a dot in the name match literally.
    const QRegularExpression pattern(
        QStringLiteral("^%1-[0-9]+\\.log$").arg(QRegularExpression::escape(name)));
    QDir folder(dir);
    QStringList logs;
    const QStringList entries = folder.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString &entry : entries) {
        const QFileInfo info(folder.filePath(entry));
        if (!info.isFile() || info.isSymLink())
            continue;
        if (pattern.match(entry).hasMatch())
            logs << entry;
    }
    // Going top-down keeps renames from colliding: with depth 5 and files -01 to -07, -07 and -06
    // are removed, then -05 to -01 become -06 to -02, which frees -01 for the new file.
    for (int i = int(logs.size()); i >= 1; --i) {
        const QString path = folder.filePath(logs.at(i - 1));
        if (i > depth)
            QFile::remove(path);
        else
            QFile::rename(path, QStringLiteral("%1/%2-%3.log").arg(dir, name).arg(i + 1, 2, 10, QLatin1Char('0')));
    }
}

void Logger::I::put(const QString &line)
{
    if (open) {
        stream << line << '\n';
        stream.flush();
        return;
    }
    buffer.push_back(line);
    // The 100001st line drops the oldest, and stderr hears of this once per logger.
    if (int(buffer.size()) > MaxBufferedLines) {
        buffer.pop_front();
        if (!bufferCapReported) {
            bufferCapReported = true;
            std::fprintf(stderr, "Logger: no log target is open; keeping only the newest %d lines\n",
                         MaxBufferedLines);
        }
    }
}

Logger::Logger()
    : d(std::make_unique<I>())
{
    // Every bit is set, so all levels and systems are logged, and buffered, until open applies a
    // level.
    for (auto &mask : m_masks)
        mask.store(~quint64(0));
    d->started.start();
}

Logger::~Logger()
{
    QMutexLocker lock(&d->mutex);
    d->stream.setDevice(nullptr);
    d->device.close();
}

Logger *Logger::instance()
{
    return s_instance.load();
}

void Logger::setInstance(Logger *logger)
{
    s_instance.store(logger);
}

void Logger::open(const QString &name, const QString &dir, int depth, int level)
{
    {
        QMutexLocker lock(&d->mutex);
        // Reopening with the same name and folder skips rotation and only resets the level masks.
        if (name != d->name || dir != d->dir) {
            d->name = name;
            d->dir = dir;
            d->stream.setDevice(nullptr);
            d->device.close();
            d->open = false;
            if (dir == QLatin1String("stdout")) {
                // DontCloseHandle leaves standard output open when the device is closed later.
                d->open = d->device.open(stdout, QIODevice::WriteOnly, QFileDevice::DontCloseHandle);
            } else {
                QDir().mkpath(dir);
                d->rotate(depth);
                d->device.setFileName(QStringLiteral("%1/%2-01.log").arg(dir, name));
                d->open = d->device.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
            }
            if (d->open) {
                d->stream.setDevice(&d->device);
                for (const QString &line : d->buffer)
                    d->stream << line << '\n';
                d->stream.flush();
            }
            // Lines buffered before a failed open are lost, as they would be on disk.
            d->buffer.clear();
        }
    }
    QMutexLocker lock(&d->mutex);
    // Level 3 enables levels 0 to 3 for all 64 systems and clears 4 and 5; a negative level clears
    // every level.
    for (int l = 0; l < 6; ++l)
        m_masks[l].store(l <= level ? ~quint64(0) : 0);
}

int Logger::threadNumber()
{
    // The id is fetched before locking; only the table lookup needs the mutex.
    const quint32 id = Platform::currentThreadId();
    QMutexLocker lock(&d->mutex);
    auto it = d->threads.find(id);
    if (it == d->threads.end())
        it = d->threads.emplace(id, int(d->threads.size()) + 1).first;
    return it->second;
}

void Logger::write(int thread, int system, Level level, QString text)
{
    // CRLF is replaced first so it becomes one <n> rather than a stray CR followed by <n>.
    text.replace(QLatin1String("\r\n"), QLatin1String("<n>"));
    text.replace(QLatin1Char('\n'), QLatin1String("<n>"));
    // Thread 7 and system 5 print as tid:0007 and sys:05.
    const QString line = QStringLiteral("%1 %2ms tid:%3 sys:%4 lvl:%5 %6")
                             .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")))
                             .arg(d->started.elapsed())
                             .arg(thread, 4, 10, QLatin1Char('0'))
                             .arg(system, 2, 10, QLatin1Char('0'))
                             .arg(static_cast<int>(level))
                             .arg(text);
    QMutexLocker lock(&d->mutex);
    d->put(line);
}

void Logger::qtMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    Level level;
    switch (type) {
    case QtDebugMsg: level = Level::Debug; break;
    case QtWarningMsg: level = Level::Warning; break;
    case QtCriticalMsg: level = Level::Error; break;
    // Fatal messages are logged as Error and then abort below.
    case QtFatalMsg: level = Level::Error; break;
    case QtInfoMsg: level = Level::Info; break;
    default: return;
    }
    if (Logger *logger = instance()) {
        logger->log(SysQt, level, [&] {
            return QStringLiteral("Qt Message: type: %1 file: %2 line: %3 function: %4 version: %5 category: %6 message: %7")
                .arg(int(type))
                .arg(QString::fromUtf8(context.file ? context.file : ""))
                .arg(context.line)
                .arg(QString::fromUtf8(context.function ? context.function : ""))
                .arg(context.version)
                .arg(QString::fromUtf8(context.category ? context.category : ""))
                .arg(text);
        });
    }
    // Abort happens even when no logger is installed.
    if (type == QtFatalMsg)
        std::abort();
}

QString Logger::functionName(const QString &signature)
{
    // From "void HN::Foo::bar(int)" the capture is "HN::Foo::bar", returned as "HN::Foo::bar()".
    // Inside a lambda the enclosing function's name is kept, and a signature that never matches
    // comes back whole.
    static const QRegularExpression pattern(QStringLiteral("(\\w+(?:::\\w+)*)(?=::.*<lambda|\\()"));
    const QRegularExpressionMatch match = pattern.match(signature);
    if (!match.hasMatch())
        return signature;
    return match.captured(1) + QStringLiteral("()");
}

} // namespace HN
