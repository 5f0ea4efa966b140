#include "workbench/singleinstance.h"

#include "framework/platform/hnprivatefile.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QThread>

#include <cstdio>
#include <cstring>

#include <unistd.h>

using HN::Platform::PrivateFile;

namespace {

// A lock held by a live instance is taken before its block exists; a start
// that meets the lock waits this long for the block to appear.
constexpr int AttachTries = 20;
constexpr int AttachPauseMs = 50;

// Empty when this user has no folder that others cannot write: no lock and
// no block then, and every start runs on its own.
QString runtimeFolder()
{
    return HN::Platform::userRuntimeFolder(QStringLiteral("vornick"));
}

QString filePath(const QString &folder, const QString &key, const char *suffix)
{
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + key + QLatin1String(suffix);
}

QString blockPath(const QString &key)
{
    return filePath(runtimeFolder(), key, ".block");
}

void complain(const char *what, const QString &path)
{
    std::fprintf(stderr, "vornick: %s: %s\n", what, qUtf8Printable(path));
}

// The running instance's block, when it is ours and whole.
bool attach(PrivateFile &block)
{
    return block.open(PrivateFile::Open::Existing, SingleInstance::BlockSize);
}

bool blockExists(const QString &key)
{
    const QString path = blockPath(key);
    if (path.isEmpty())
        return false;
    PrivateFile probe(path);
    return attach(probe);
}

} // namespace

class SingleInstance::I
{
public:
    explicit I(const QString &key)
        : key(key)
        , folder(runtimeFolder())
        , lock(filePath(folder, key, ".lock"))
        , block(filePath(folder, key, ".block"))
    {
        // Only a dead holder makes the lock stale, never its age.
        lock.setStaleLockTime(0);
    }

    ~I()
    {
        if (madeBlock)
            block.remove();
    }

    // Makes this instance's block; false leaves the instance without one.
    bool createBlock(bool ownsLock)
    {
        if (folder.isEmpty())
            return false;
        // With the lock, a block that is there was left by a killed instance.
        if (block.open(ownsLock ? PrivateFile::Open::Replace : PrivateFile::Open::Create, BlockSize)) {
            madeBlock = true;
            return true;
        }
        if (ownsLock || !block.existed() || !attach(block))
            return false;
        const qint32 zero = 0;
        if (block.lock()) {
            block.write(0, &zero, sizeof zero);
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
    QString folder;
    // Declared before the block, so the block is removed before the lock goes.
    QLockFile lock;
    PrivateFile block;
    bool hasBlock = false;
    bool madeBlock = false;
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
    if (d->folder.isEmpty()) {
        complain("no folder of this user's own for the single-instance block, running on its own", QDir::tempPath());
        return Start::First;
    }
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
    if (d->block.open(PrivateFile::Open::Create, BlockSize)) {
        d->hasBlock = d->madeBlock = true;
        return Start::First;
    }
    // A start racing this one made the block first.
    if (d->block.existed() && blockExists(d->key))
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
    const QString where = blockPath(key);
    PrivateFile block(where);
    if (where.isEmpty() || !attach(block)) {
        complain("cannot reach the running instance to open", absolute);
        return false;
    }
    if (!block.lock()) {
        complain("cannot hand over to the running instance", absolute);
        return false;
    }
    QByteArray bytes(PathOffset + (absolute.size() + 1) * int(sizeof(char16_t)), '\0');
    const qint32 one = 1;
    std::memcpy(bytes.data(), &one, sizeof one);
    std::memcpy(bytes.data() + PathOffset, absolute.utf16(), absolute.size() * sizeof(char16_t));
    // Flag and path in one write under the lock: the reader never sees one without the other.
    const bool written = block.write(0, bytes.constData(), bytes.size());
    block.unlock();
    if (!written)
        complain("cannot hand over to the running instance", absolute);
    return written;
}

SingleInstance::Pending SingleInstance::takePending(const QString &key)
{
    Pending pending;
    const QString where = blockPath(key);
    if (where.isEmpty())
        return pending;
    PrivateFile block(where);
    if (!attach(block) || !block.lock())
        return pending;
    QByteArray bytes(BlockSize, '\0');
    qint32 flag = 0;
    if (block.read(0, bytes.data(), BlockSize))
        std::memcpy(&flag, bytes.constData(), sizeof flag);
    if (flag != 0) {
        pending.activate = true;
        if (flag == 1) {
            const char *units = bytes.constData() + PathOffset;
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
        const qint32 zero = 0;
        block.write(0, &zero, sizeof zero);
    }
    block.unlock();
    return pending;
}
