#include "framework/core/hnexception.h"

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

} // namespace HN
