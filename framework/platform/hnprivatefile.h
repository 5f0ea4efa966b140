#pragma once

#include <QString>
#include <QtGlobal>

#include <memory>

namespace HN::Platform {

// The folder for this user's locks and shared files, which no other user
// can write: $XDG_RUNTIME_DIR when it is a folder of ours that group and
// others cannot write, else "<name>-<uid>" in the temporary folder, made
// 0700 and used only while it is a folder (not a link) of ours. Empty when
// neither can be had: another user made the fallback first.
QString userRuntimeFolder(const QString &name);

// A small file that this user's processes share, opened without following
// links and only when it is a plain file of ours that group and others
// cannot write: what another user wrote is never read as ours. lock() takes
// an exclusive advisory lock on the open file, which excludes every other
// holder, in another process or in this one through another PrivateFile.
class PrivateFile
{
public:
    enum class Open {
        Existing, // a file of at least the size, as it is
        Create,   // a new file of the size, zero-filled; fails when one exists
        Replace,  // as Create, after removing what is there
    };

    explicit PrivateFile(const QString &path);
    // Unlocks and closes; the file stays.
    ~PrivateFile();
    PrivateFile(const PrivateFile &) = delete;
    PrivateFile &operator=(const PrivateFile &) = delete;

    bool open(Open mode, qint64 size);
    bool isOpen() const;
    // True when the last open failed because Create met a file there.
    bool existed() const;

    bool lock();
    void unlock();

    bool read(qint64 offset, void *data, qint64 size) const;
    bool write(qint64 offset, const void *data, qint64 size);

    // Removes the path while it still names the file this object opened.
    void remove();

private:
    class I;
    std::unique_ptr<I> d;
};

} // namespace HN::Platform
