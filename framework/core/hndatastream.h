#pragma once

#include <QDataStream>
#include <QIODevice>

// The framework's data stream: fixed at stream version 20 (Qt 6.0) and Qt's
// default big-endian byte order, so what one build writes every build reads.
class HNDataStream : public QDataStream
{
public:
    static constexpr int Version = QDataStream::Qt_6_0;

    explicit HNDataStream(QIODevice *device);
    HNDataStream(QByteArray *bytes, QIODevice::OpenMode mode);
    explicit HNDataStream(const QByteArray &bytes);
};
