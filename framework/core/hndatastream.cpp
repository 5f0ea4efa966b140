/*
 * Every constructor fixes the stream version, so serialized data keeps one format whatever Qt
 * release runs. The assertion stops a build if the version constant changes.
 */
#include "framework/core/hndatastream.h"

static_assert(HNDataStream::Version == 20, "the stored and exchanged formats are stream version 20");

HNDataStream::HNDataStream(QIODevice *device)
    : QDataStream(device)
{
    setVersion(Version);
}

HNDataStream::HNDataStream(QByteArray *bytes, QIODevice::OpenMode mode)
    : QDataStream(bytes, mode)
{
    setVersion(Version);
}

HNDataStream::HNDataStream(const QByteArray &bytes)
    : QDataStream(bytes)
{
    setVersion(Version);
}
