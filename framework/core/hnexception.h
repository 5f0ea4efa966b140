#pragma once

#include "framework/core/hnlogger.h"

#include <QString>

namespace HN {

// The one exception type. Constructing one logs it, so every failure leaves
// a line even when a boundary later swallows it. Thrown by value, caught by
// reference; deliberately not derived from std::exception.
class Exception
{
public:
    Exception(const QString &context, const QString &message);
    Exception(const QString &context, const QString &message, int system, Logger::Level level);

    QString context() const { return m_context; }
    QString message() const { return m_message; }

    // For a catch (...) that only needs a text: the handled exception's
    // message when it is an Exception, otherwise the given text.
    static QString currentMessage(const QString &otherwise);

private:
    QString m_context;
    QString m_message;
};

} // namespace HN
