#pragma once

#include <QString>

namespace TQ {
namespace HTTP {

enum Verb : int { GET = 0, POST = 1, PUT = 2, DELETE = 3, HEAD = 4, OPTIONS = 5, UNKNOWN = 6 };

// "UNKNOWN" for any value outside the enum.
QString verbName(Verb verb);

// The reason phrases of RFC 2616 section 6.1.1, spelled as it spells them;
// "Unknown" for every other code.
QString statusText(int code);

} // namespace HTTP
} // namespace TQ
