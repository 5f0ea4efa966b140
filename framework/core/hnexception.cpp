/*
 * Each constructor stores the context and message and at once sends one "context message" line to
 * the logger. The two-argument form logs at Error level under the exception system. currentMessage
 * recovers the text of whatever exception is being handled.
 */
#include "framework/core/hnexception.h"

#include <exception>

namespace HN {

Exception::Exception(const QString &context, const QString &message)
    : Exception(context, message, Logger::SysException, Logger::Level::Error)
{
}

Exception::Exception(const QString &context, const QString &message, int system, Logger::Level level)
    : m_context(context)
    , m_message(message)
{
    Logger::send(system, level, [this] { return QStringLiteral("%1 %2").arg(m_context, m_message); });
}

QString Exception::currentMessage(const QString &otherwise)
{
    const std::exception_ptr current = std::current_exception();
    if (!current)
        return otherwise;
    try {
        std::rethrow_exception(current);
    } catch (const Exception &e) {
        return e.message();
    } catch (...) {
        return otherwise;
    }
}

} // namespace HN
