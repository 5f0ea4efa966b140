#pragma once

// Reading of the three id-file kinds, shared by the id list filter, the id
// lookup loader and the id lookup source.

#include "framework/core/hndatastream.h"
#include "framework/core/hnexception.h"

#include <QFile>
#include <QString>
#include <QtGlobal>

#include <algorithm>

namespace ZR {
namespace IdFile {

constexpr quint32 ListMagic = 0x93A38C13;
constexpr quint32 LoadMagic = 0x92A38C12;
constexpr quint32 LookupMagic = 0x91A38C11;
// Magic number and entry count.
constexpr qint64 HeaderSize = 4 + 8;

struct Messages
{
    QString context;
    QString cannotOpen;
    QString wrongMagic;
    QString cutShort;
};

inline bool isNoFile(const QString &fileName)
{
    return fileName.isEmpty() || fileName == QLatin1String("''");
}

// Reads an id file: reserve(n) once with the room to make, then readEntry
// once per entry, reading its fields in order. The count in the file is not
// trusted: room is made for no more entries than the file can hold, and a
// file that ends inside an entry is refused.
template <typename Reserve, typename Read>
void read(const QString &fileName, quint32 magic, qint64 entrySize, const Messages &messages,
          Reserve reserve, Read readEntry)
{
    if (isNoFile(fileName))
        return;

    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw HN::Exception(messages.context, messages.cannotOpen.arg(fileName));

    HNDataStream stream(&file);
    quint32 fileMagic = 0;
    stream >> fileMagic;
    if (fileMagic != magic)
        throw HN::Exception(messages.context, messages.wrongMagic.arg(fileName));

    // A file that ends before or inside the count reads it as 0.
    qint64 count = 0;
    stream >> count;
    if (count <= 0)
        return;

    const qint64 fits = file.isSequential() ? 0 : std::max<qint64>(0, file.size() - HeaderSize) / entrySize;
    reserve(static_cast<size_t>(std::min(count, fits)));

    for (qint64 i = 0; i < count; ++i) {
        readEntry(stream);
        if (stream.status() != QDataStream::Ok)
            throw HN::Exception(messages.context, messages.cutShort.arg(fileName));
    }
}

} // namespace IdFile
} // namespace ZR
