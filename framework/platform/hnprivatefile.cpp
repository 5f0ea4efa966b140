/*
 * Provides a per-user runtime folder and a file wrapper that accepts only regular files owned by
 * the effective user and not writable by group or others. open checks the descriptor it got rather
 * than the path, sizes the file and records its device and inode, which remove later compares
 * before unlinking. lock and unlock use flock on that descriptor. read and write loop over pread
 * and pwrite at explicit offsets, so no shared file position is moved.
 */
#include "framework/platform/hnprivatefile.h"

#include <QDir>
#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace HN::Platform {

namespace {

// Mask for the group and other write bits; a folder or file with either bit set is refused.
constexpr mode_t GroupOtherWrite = S_IWGRP | S_IWOTH;

bool ours(const struct stat &st)
{
    return st.st_uid == ::geteuid();
}

// Retries on EINTR and fails on an error or on end of file before size bytes, e.g. reading 16
// bytes at offset 0 from a 10-byte file returns false.
bool fullRead(int fd, qint64 offset, char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::pread(fd, data, size_t(size), off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        offset += n;
        size -= n;
    }
    return true;
}

// Mirrors fullRead; a pwrite that writes nothing counts as failure, so the loop cannot spin
// forever.
bool fullWrite(int fd, qint64 offset, const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size_t(size), off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        offset += n;
        size -= n;
    }
    return true;
}

} // namespace

QString userRuntimeFolder(const QString &name)
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    struct stat st;
    if (!runtime.isEmpty() && ::stat(runtime.constData(), &st) == 0 && S_ISDIR(st.st_mode) && ours(st)
        && (st.st_mode & GroupOtherWrite) == 0)
        return QFile::decodeName(runtime);

    // For example, name "hn" and euid 1000 under "/tmp" give "/tmp/hn-1000".
    const QString own = QDir::tempPath() + QLatin1Char('/') + name + QLatin1Char('-') + QString::number(::geteuid());
    const QByteArray path = QFile::encodeName(own);
    // EEXIST is tolerated so that a folder left by an earlier run is reused; the lstat below
    // decides whether it may be.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return QString();
    // In a shared folder another user may have made it first, or put a link there.
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || !ours(st))
        return QString();
    // Narrows a folder of ours with looser bits, e.g. 0755 becomes 0700.
    if ((st.st_mode & 0777) != 0700 && ::chmod(path.constData(), 0700) != 0)
        return QString();
    return own;
}

class PrivateFile::I
{
public:
    explicit I(const QString &path)
        : path(QFile::encodeName(path))
    {
    }

    ~I() { close(); }

    // Releases the flock before closing; setting fd to -1 lets the destructor and open call this
    // again harmlessly.
    void close()
    {
        if (fd < 0)
            return;
        if (locked)
            ::flock(fd, LOCK_UN);
        locked = false;
        ::close(fd);
        fd = -1;
    }

    QByteArray path;
    int fd = -1;
    bool locked = false;
    bool existed = false;
    dev_t device = 0;
    ino_t inode = 0;
};

PrivateFile::PrivateFile(const QString &path)
    : d(std::make_unique<I>(path))
{
}

PrivateFile::~PrivateFile() = default;

bool PrivateFile::open(Open mode, qint64 size)
{
    d->close();
    d->existed = false;
    // An unlink failure is not checked here; it surfaces as the O_EXCL open failing with EEXIST.
    if (mode == Open::Replace)
        ::unlink(d->path.constData());
    // O_NOFOLLOW refuses a link as the last path component; O_EXCL makes Create and Replace fail
    // when anything is already there.
    const int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | (mode == Open::Existing ? 0 : O_CREAT | O_EXCL);
    // Not blocking on a FIFO someone put in its place.
    const int fd = ::open(d->path.constData(), flags | O_NONBLOCK, 0600);
    if (fd < 0) {
        d->existed = errno == EEXIST;
        return false;
    }
    struct stat st;
    // Existing needs at least size bytes; Create and Replace truncate the new empty file up to
    // size, which zero-fills it.
    const bool usable = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ours(st)
        && (st.st_mode & GroupOtherWrite) == 0
        && (mode == Open::Existing ? qint64(st.st_size) >= size : ::ftruncate(fd, off_t(size)) == 0);
    if (!usable) {
        ::close(fd);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    d->fd = fd;
    d->device = st.st_dev;
    d->inode = st.st_ino;
    return true;
}

bool PrivateFile::isOpen() const
{
    return d->fd >= 0;
}

bool PrivateFile::existed() const
{
    return d->existed;
}

bool PrivateFile::lock()
{
    if (d->fd < 0)
        return false;
    int rc = 0;
    // Blocks until no other holder has the lock; retried when a signal interrupts the wait.
    do
        rc = ::flock(d->fd, LOCK_EX);
    while (rc != 0 && errno == EINTR);
    d->locked = rc == 0;
    return d->locked;
}

void PrivateFile::unlock()
{
    if (d->fd >= 0 && d->locked)
        ::flock(d->fd, LOCK_UN);
    d->locked = false;
}

bool PrivateFile::read(qint64 offset, void *data, qint64 size) const
{
    return d->fd >= 0 && fullRead(d->fd, offset, static_cast<char *>(data), size);
}

bool PrivateFile::write(qint64 offset, const void *data, qint64 size)
{
    return d->fd >= 0 && fullWrite(d->fd, offset, static_cast<const char *>(data), size);
}

void PrivateFile::remove()
{
    if (d->fd < 0)
        return;
    struct stat st;
    // A file put at the path after open has a different device or inode and is left in place.
    if (::lstat(d->path.constData(), &st) == 0 && st.st_dev == d->device && st.st_ino == d->inode)
        ::unlink(d->path.constData());
}

} // namespace HN::Platform
