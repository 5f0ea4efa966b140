#pragma once

// The scratch folder of a fuzz target: one per process, removed when the
// process exits. The targets write, load and save files for every input; on
// a memory file system that costs little, while QSaveFile's sync to a disk
// made it most of each run. A crash ends the process without removing it, so
// the scripts that run the targets name a parent folder of their own in
// VORNICK_FUZZ_TMPDIR and remove that afterwards.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QString>
#include <QTemporaryDir>

#include <cstdlib>

namespace FuzzScratch {

inline QString parentFolder()
{
    const QString given = qEnvironmentVariable("VORNICK_FUZZ_TMPDIR");
    if (!given.isEmpty())
        return given;
    const QString shm = QStringLiteral("/dev/shm");
    const QFileInfo info(shm);
    if (info.isDir() && info.isWritable() && QStorageInfo(shm).fileSystemType() == "tmpfs")
        return shm;
    return QDir::tempPath();
}

// The folder, made on first use; aborts when it cannot be made.
inline const QTemporaryDir &folder()
{
    static const QTemporaryDir dir(parentFolder() + QStringLiteral("/vornick-fuzz-XXXXXX"));
    if (!dir.isValid())
        std::abort();
    return dir;
}

inline QString path(const QString &name)
{
    return folder().filePath(name);
}

// Without a runtime folder Qt's platform plugin makes one in the temporary
// folder and leaves it there; the scratch folder serves instead.
inline void holdRuntimeFiles()
{
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder().path()));
}

} // namespace FuzzScratch
