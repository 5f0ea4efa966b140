/*
 * Serializes the node protocol's four messages to and from a QDataStream. Each write emits the
 * shared header (magic, then 32-bit type) followed by the message's fields in a fixed order, and
 * each read takes them back in that same order. Ints pass through qint32 or qint64 locals, so
 * their width on the wire does not depend on the width of int. Commands are read without their
 * header, which the engine's reader consumes to pick the command class, while responses read and
 * check their header themselves.
 */
#include "engine/nodeprotocol.h"

#include <QDataStream>

namespace ZR {

namespace {

// A date-time cut short by the end of the data reads as null, like every other
// field; the data stream alone would give a valid date at Julian day 0.
void readDateTime(QDataStream &in, QDateTime &value)
{
    in >> value;
    if (in.status() != QDataStream::Ok)
        value = QDateTime();
}

void writeHeader(QDataStream &out, int type)
{
    // The magic is cast to quint32 and the type to qint32, so every header is eight bytes.
    out << quint32(CmdBase::Magic) << qint32(type);
}

} // namespace

CmdBase::~CmdBase() = default;

void CmdBase::writeHeader(QDataStream &out) const
{
    ZR::writeHeader(out, type);
}

void CmdEnroll::write(QDataStream &out) const
{
    writeHeader(out);
    out << info.nodeId << qint32(info.io) << qint32(info.cpu);
}

void CmdEnroll::readFields(QDataStream &in)
{
    qint32 io = 0;
    qint32 cpu = 0;
    in >> info.nodeId >> io >> cpu;
    info.io = io;
    info.cpu = cpu;
}

void CmdPoll::write(QDataStream &out) const
{
    writeHeader(out);
    out << info.nodeId << qint32(info.errorCount) << qint32(info.elementCount) << qint32(info.state)
        << info.mash << info.tash << info.start << info.finish << info.error << qint64(info.resultSize);
}

void CmdPoll::readFields(QDataStream &in)
{
    qint32 errorCount = 0;
    qint32 elementCount = 0;
    qint32 state = 0;
    qint64 resultSize = 0;
    in >> info.nodeId >> errorCount >> elementCount >> state >> info.mash >> info.tash;
    readDateTime(in, info.start);
    readDateTime(in, info.finish);
    in >> info.error >> resultSize;
    info.errorCount = errorCount;
    info.elementCount = elementCount;
    info.state = state;
    info.resultSize = resultSize;
}

RspBase::~RspBase() = default;

void RspBase::writeHeader(QDataStream &out) const
{
    ZR::writeHeader(out, type);
}

bool RspBase::readHeader(QDataStream &in)
{
    quint32 magic = 0;
    qint32 readType = 0;
    in >> magic;
    // On a wrong magic the type is not read at all and keeps its previous value, which is
    // ResponseType for a freshly built response.
    if (magic != Magic)
        return false;
    in >> readType;
    type = readType;
    return true;
}

void RspEnroll::write(QDataStream &out) const
{
    writeHeader(out);
    out << info.accepted;
}

bool RspEnroll::read(QDataStream &in)
{
    if (!readHeader(in))
        return false;
    in >> info.accepted;
    return true;
}

void RspPoll::write(QDataStream &out) const
{
    writeHeader(out);
    // RspPoll::read takes these five fields back in this order, with pollPeriod and threads as
    // 32-bit values.
    out << info.mash << info.tash << info.unknownNode << qint32(info.pollPeriod) << qint32(info.threads);
}

bool RspPoll::read(QDataStream &in)
{
    if (!readHeader(in))
        return false;
    qint32 pollPeriod = 0;
    qint32 threads = 0;
    in >> info.mash >> info.tash >> info.unknownNode >> pollPeriod >> threads;
    info.pollPeriod = pollPeriod;
    info.threads = threads;
    return true;
}

} // namespace ZR
