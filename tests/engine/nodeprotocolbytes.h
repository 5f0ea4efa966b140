#pragma once

// Node-protocol messages written out byte by byte from the wire layout, so
// that tests compare the encoders with the layout and not with themselves.

#include "framework/core/hnhash.h"

#include <QByteArray>
#include <QString>

namespace Wire {

constexpr quint32 Magic = 0x0A932517;

inline QByteArray be32(quint32 v)
{
    QByteArray b;
    for (int shift = 24; shift >= 0; shift -= 8)
        b.append(char((v >> shift) & 0xFF));
    return b;
}

inline QByteArray be64(quint64 v)
{
    return be32(quint32(v >> 32)) + be32(quint32(v & 0xFFFFFFFFu));
}

inline QByteArray byte(quint8 v)
{
    return QByteArray(1, char(v));
}

// A null text is the count 0xFFFFFFFF with no text; otherwise the byte count
// and UTF-16 big-endian.
inline QByteArray text(const QString &s)
{
    if (s.isNull())
        return be32(0xFFFFFFFFu);
    QByteArray b = be32(quint32(s.size() * 2));
    for (const QChar c : s) {
        b.append(char(c.unicode() >> 8));
        b.append(char(c.unicode() & 0xFF));
    }
    return b;
}

inline QByteArray hash(const HN::Hash &h)
{
    return QByteArray(reinterpret_cast<const char *>(h.bytes().data()), HN::Hash::Size);
}

// Julian day, milliseconds since midnight, time-spec byte (0 local, 1 UTC,
// 2 offset from UTC followed by the offset in seconds).
inline QByteArray dateTime(qint64 julianDay, quint32 msecs, quint8 spec, qint32 offsetSeconds = 0)
{
    QByteArray b = be64(quint64(julianDay)) + be32(msecs) + byte(spec);
    if (spec == 2)
        b += be32(quint32(offsetSeconds));
    return b;
}

// No date (the stream's null day number), no time, local time.
inline QByteArray nullDateTime()
{
    return be64(0x8000000000000000ull) + be32(0xFFFFFFFFu) + byte(0);
}

inline QByteArray header(quint32 type)
{
    return be32(Magic) + be32(type);
}

} // namespace Wire
