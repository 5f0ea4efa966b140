#pragma once

// Hexadecimal digits as hashes are written, for the hash itself and for the
// repository's stored-file names.

#include <QChar>

namespace HN {

// The digit's value, either case; -1 for anything else.
inline int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

} // namespace HN
