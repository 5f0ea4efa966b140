#pragma once

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <memory>
#include <utility>

class QMessageLogContext;

namespace HN {

// The process-wide logger. It buffers lines until opened, then writes each
// line flushed to a rotated log file or to standard output.
class Logger
{
public:
    enum class Level { Critical = 0, Error = 1, Warning = 2, Notice = 3, Info = 4, Debug = 5 };

    static constexpr int SysNetwork = 0;
    static constexpr int SysDatabase = 3;
    static constexpr int SysException = 5;
    static constexpr int SysApplication = 7;
    static constexpr int SysQt = 10;
    static constexpr int SysSchema = 11;
    static constexpr int SysSystemTools = 12;
    static constexpr int SysThreads = 13;
    static constexpr int SysRepository = 15;
    static constexpr int SysWebRequest = 17;
    static constexpr int SysDomain = 32;

    // Lines kept while no log target opens; beyond it the oldest are dropped,
    // so a log folder that cannot be written does not exhaust memory.
    static constexpr int MaxBufferedLines = 100000;

    Logger();
    ~Logger();
    Logger(const Logger &) = delete;
    Logger &operator=(const Logger &) = delete;

    static Logger *instance();
    static void setInstance(Logger *logger);

    void open(const QString &name, const QString &dir, int depth, int level);

    // The message callable (returning QString) is called only when the level
    // is enabled for the system. Kept inline so that a disabled line costs a
    // single atomic load: no call, no allocation.
    template <typename Message>
    void log(int system, Level level, Message &&message)
    {
        if (!isEnabled(system, level))
            return;
        const int thread = threadNumber();
        write(thread, system, level, std::forward<Message>(message)());
    }

    // Logs through the process's logger, when there is one: the way every
    // part of the system writes its lines.
    template <typename Message>
    static void send(int system, Level level, Message &&message)
    {
        if (Logger *logger = instance())
            logger->log(system, level, std::forward<Message>(message));
    }

    bool isEnabled(int system, Level level) const
    {
        const int l = static_cast<int>(level);
        if (l < 0 || l > 5 || system < 0 || system > 63)
            return false;
        return (m_masks[l].load(std::memory_order_relaxed) >> system) & 1u;
    }

    static void qtMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &text);
    static QString functionName(const QString &signature);

private:
    int threadNumber();
    void write(int thread, int system, Level level, QString text);

    class I;
    std::unique_ptr<I> d;
    std::atomic<quint64> m_masks[6];
};

} // namespace HN
