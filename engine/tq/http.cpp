/*
 * Turns request verbs and response status codes into text for the wire and for callers. verbName
 * gives the request-line token, and statusText looks a code up in a table built on first use. Any
 * code the table lacks gets "Unknown", including the -1 that HTTPClient uses for a failed
 * exchange.
 */
#include "engine/tq/http.h"

#include <QHash>

namespace TQ {
namespace HTTP {

// The text is placed verbatim in the request line, so it must match the method token exactly.
QString verbName(Verb verb)
{
    switch (verb) {
    case GET: return QStringLiteral("GET");
    case POST: return QStringLiteral("POST");
    case PUT: return QStringLiteral("PUT");
    case DELETE: return QStringLiteral("DELETE");
    case HEAD: return QStringLiteral("HEAD");
    case OPTIONS: return QStringLiteral("OPTIONS");
    // This branch covers UNKNOWN and any value cast into Verb from outside the list.
    default: return QStringLiteral("UNKNOWN");
    }
}

QString statusText(int code)
{
    // As a function-local static, the table is built once, on the first call, and the language
    // makes that initialisation thread-safe.
    static const QHash<int, QString> texts = {
        {100, QStringLiteral("Continue")},
        {101, QStringLiteral("Switching Protocols")},
        {200, QStringLiteral("OK")},
        {201, QStringLiteral("Created")},
        {202, QStringLiteral("Accepted")},
        {203, QStringLiteral("Non-Authoritative Information")},
        {204, QStringLiteral("No Content")},
        {205, QStringLiteral("Reset Content")},
        {206, QStringLiteral("Partial Content")},
        {300, QStringLiteral("Multiple Choices")},
        {301, QStringLiteral("Moved Permanently")},
        {302, QStringLiteral("Found")},
        {303, QStringLiteral("See Other")},
        {304, QStringLiteral("Not Modified")},
        {305, QStringLiteral("Use Proxy")},
        {307, QStringLiteral("Temporary Redirect")},
        {400, QStringLiteral("Bad Request")},
        {401, QStringLiteral("Unauthorized")},
        {402, QStringLiteral("Payment Required")},
        {403, QStringLiteral("Forbidden")},
        {404, QStringLiteral("Not Found")},
        {405, QStringLiteral("Method Not Allowed")},
        {406, QStringLiteral("Not Acceptable")},
        {407, QStringLiteral("Proxy Authentication Required")},
        {408, QStringLiteral("Request Time-out")},
        {409, QStringLiteral("Conflict")},
        {410, QStringLiteral("Gone")},
        {411, QStringLiteral("Length Required")},
        {412, QStringLiteral("Precondition Failed")},
        {413, QStringLiteral("Request Entity Too Large")},
        {414, QStringLiteral("Request-URI Too Large")},
        {415, QStringLiteral("Unsupported Media Type")},
        {416, QStringLiteral("Requested range not satisfiable")},
        {417, QStringLiteral("Expectation Failed")},
        {500, QStringLiteral("Internal Server Error")},
        {501, QStringLiteral("Not Implemented")},
        {502, QStringLiteral("Bad Gateway")},
        {503, QStringLiteral("Service Unavailable")},
        {504, QStringLiteral("Gateway Time-out")},
        {505, QStringLiteral("HTTP Version not supported")},
    };
    // value() returns the given default for a missing key, so the lookup never inserts into the
    // shared table.
    return texts.value(code, QStringLiteral("Unknown"));
}

} // namespace HTTP
} // namespace TQ
