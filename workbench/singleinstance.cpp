#include "workbench/singleinstance.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QSharedMemory>
#include <QThread>

#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace {

// A lock held by a live instance is taken before its block exists; a start
// that meets the lock waits this long for the block to appear.
constexpr int AttachTries = 20;
constexpr int AttachPauseMs = 50;

// Beside the file the platform derives the block's own key from (in the
// temporary folder), so every start that finds the block finds the lock;
// the key names the user.
QString lockPath(const QString &key)
{
    return QDir::tempPath() + QLatin1Char('/') + key + QStringLiteral(".lock");
}

void complain(const char *what, const QString &path)
{
    std::fprintf(stderr, "vornick: %s: %s\n", what, qUtf8Printable(path));
}

qint32 readFlag(const QSharedMemory &block)
{
    qint32 flag = 0;
    std::memcpy(&flag, block.constData(), sizeof flag);
    return flag;
}

void writeFlag(QSharedMemory &block, qint32 flag)
{
    std::memcpy(block.data(), &flag, sizeof flag);
}

bool blockExists(const QString &key)
{
    QSharedMemory probe(key);
    return probe.attach();
}

} // namespace

class SingleInstance::I
{
public:
    explicit I(const QString &key)
        : key(key)
        , lock(lockPath(key))
        , block(key)
    {
        // Only a dead holder makes the lock stale, never its age.
        lock.setStaleLockTime(0);
    }

    // Makes this instance's block; false leaves the instance without one.
    bool createBlock(bool ownsLock)
    {
        if (block.create(BlockSize))
            return true;
        if (block.error() != QSharedMemory::AlreadyExists || !block.attach())
            return false;
        if (ownsLock) {
            // Left behind by a killed instance: leaving it removes it when
            // nobody else holds it, and a fresh one takes its place.
            block.detach();
            if (block.create(BlockSize))
                return true;
            if (!block.attach())
                return false;
        }
        if (block.size() < BlockSize) {
            block.detach();
            return false;
        }
        if (block.lock()) {
            writeFlag(block, 0);
            block.unlock();
        }
        return true;
    }

    Start toRunning(const QString &path) const
    {
        if (path.isEmpty())
            return Start::HandedOver;
        return handOver(key, path) ? Start::HandedOver : Start::Refused;
    }

    QString key;
    // Declared before the block, so the block is left before the lock is.
    QLockFile lock;
    QSharedMemory block;
    bool hasBlock = false;
};

QString SingleInstance::userKey()
{
    return QStringLiteral("ZRV_IPC_BLOCK-%0").arg(::getuid());
}

SingleInstance::SingleInstance(const QString &key)
    : d(std::make_unique<I>(key))
{
}

SingleInstance::~SingleInstance() = default;

SingleInstance::Start SingleInstance::start(const QString &path)
{
    if (d->lock.tryLock(0)) {
        d->hasBlock = d->createBlock(true);
        return Start::First;
    }
    if (d->lock.error() == QLockFile::LockFailedError) {
        for (int i = 0; i < AttachTries; ++i) {
            if (blockExists(d->key))
                return d->toRunning(path);
            QThread::msleep(AttachPauseMs);
        }
        // The running instance has no block: this one runs beside it.
        d->hasBlock = d->createBlock(false);
        return Start::First;
    }
    // Without a usable lock file only the block tells whether another runs.
    if (blockExists(d->key))
        return d->toRunning(path);
    if (d->block.create(BlockSize)) {
        d->hasBlock = true;
        return Start::First;
    }
    // A start racing this one made the block first.
    if (d->block.error() == QSharedMemory::AlreadyExists)
        return d->toRunning(path);
    return Start::First;
}

bool SingleInstance::hasBlock() const
{
    return d->hasBlock;
}

bool SingleInstance::handOver(const QString &key, const QString &path)
{
    // Relative to this start's folder, which the running instance does not share.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    if (absolute.size() > MaxPathUnits) {
        complain("path too long to hand to the running instance", absolute);
        return false;
    }
    QSharedMemory block(key);
    if (!block.attach()) {
        complain("cannot reach the running instance to open", absolute);
        return false;
    }
    if (block.size() < BlockSize || !block.lock()) {
        complain("cannot hand over to the running instance", absolute);
        return false;
    }
    char *data = static_cast<char *>(block.data());
    writeFlag(block, 1);
    std::memcpy(data + PathOffset, absolute.utf16(), absolute.size() * sizeof(char16_t));
    const char16_t nul = 0;
    std::memcpy(data + PathOffset + absolute.size() * sizeof(char16_t), &nul, sizeof nul);
    block.unlock();
    return true;
}

SingleInstance::Pending SingleInstance::takePending(const QString &key)
{
    Pending pending;
    QSharedMemory block(key);
    if (!block.attach() || block.size() < BlockSize || !block.lock())
        return pending;
    const qint32 flag = readFlag(block);
    if (flag != 0) {
        pending.activate = true;
        if (flag == 1) {
            const char *units = static_cast<const char *>(block.constData()) + PathOffset;
            constexpr int room = (BlockSize - PathOffset) / int(sizeof(char16_t));
            int length = 0;
            char16_t unit = 0;
            while (length < room) {
                std::memcpy(&unit, units + length * sizeof unit, sizeof unit);
                if (unit == 0)
                    break;
                ++length;
            }
            pending.path.resize(length);
            std::memcpy(pending.path.data(), units, length * sizeof(char16_t));
        }
        // Anything but 0 or 1 came from a foreign writer: cleared, so it
        // does not pull the window forward on every tick.
        writeFlag(block, 0);
    }
    block.unlock();
    return pending;
}
