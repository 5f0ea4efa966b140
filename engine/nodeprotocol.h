#pragma once

#include "framework/core/hnhash.h"

#include <QDateTime>
#include <QString>
#include <QtGlobal>

class QDataStream;

// The node protocol: the commands a compute node sends and the responses the
// engine returns. Every message is written with HNDataStream (stream version
// 20, big-endian) and begins with the magic number and a 32-bit type. These
// bytes are what a remote node would speak: change nothing in their order.

namespace ZR {

// What a node says when it enrols.
struct EnrollmentInfo
{
    QString nodeId;
    int io = 0;
    int cpu = 0;
};

struct EnrollmentResponseInfo
{
    bool accepted = false;
};

// What a node reports at every poll.
struct PollInfo
{
    enum State { Idle = 0, Running = 1, Finished = 2 };

    QString nodeId;
    int errorCount = 0;
    int elementCount = 0;
    int state = Idle;
    Mash mash;
    Tash tash;
    QDateTime start;
    QDateTime finish;
    QString error;
    qint64 resultSize = 0;
};

struct PollResponseInfo
{
    Mash mash;
    Tash tash;
    bool unknownNode = false;
    int pollPeriod = 0;
    int threads = 1;
};

// Base of the commands a node sends.
class CmdBase
{
public:
    static constexpr quint32 Magic = 0x0A932517;
    enum Type { Enroll = 1, Poll = 2 };

    explicit CmdBase(int type) : type(type) {}
    virtual ~CmdBase();

    int type;

protected:
    void writeHeader(QDataStream &out) const;
};

class CmdEnroll : public CmdBase
{
public:
    CmdEnroll() : CmdBase(Enroll) {}
    explicit CmdEnroll(const EnrollmentInfo &info) : CmdBase(Enroll), info(info) {}

    // The whole command: magic, type, fields.
    void write(QDataStream &out) const;
    // The fields after the type: the reader of commands has already taken the
    // magic number and the type to know what follows.
    void readFields(QDataStream &in);

    EnrollmentInfo info;
};

class CmdPoll : public CmdBase
{
public:
    CmdPoll() : CmdBase(Poll) {}
    explicit CmdPoll(const PollInfo &info) : CmdBase(Poll), info(info) {}

    void write(QDataStream &out) const;
    void readFields(QDataStream &in);

    PollInfo info;
};

// Base of the engine's responses. Both responses carry type 2; readers keep
// the type but do not test it.
class RspBase
{
public:
    static constexpr quint32 Magic = CmdBase::Magic;
    static constexpr int ResponseType = 2;

    RspBase() = default;
    virtual ~RspBase();

    int type = ResponseType;

protected:
    void writeHeader(QDataStream &out) const;
    // False when the first 32 bits are not the magic number.
    bool readHeader(QDataStream &in);
};

class RspEnroll : public RspBase
{
public:
    static constexpr int Size = 9;

    RspEnroll() = default;
    explicit RspEnroll(const EnrollmentResponseInfo &info) : info(info) {}

    void write(QDataStream &out) const;
    // The whole response; false when it does not begin with the magic number.
    bool read(QDataStream &in);

    EnrollmentResponseInfo info;
};

class RspPoll : public RspBase
{
public:
    static constexpr int Size = 81;

    RspPoll() = default;
    explicit RspPoll(const PollResponseInfo &info) : info(info) {}

    void write(QDataStream &out) const;
    bool read(QDataStream &in);

    PollResponseInfo info;
};

} // namespace ZR
