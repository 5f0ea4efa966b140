#include "framework/repo/hnrepomanager.h"

#include "framework/core/hnhex_p.h"
#include "framework/core/hnlogger.h"
#include "framework/core/hnsystemtools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <array>
#include <mutex>
#include <utility>
#include <vector>

namespace HN {

namespace {

// A root holds this file only when a repository created the root itself;
// clean removes nothing below a root without it.
const QString MarkerName = QStringLiteral(".vornick-repository");

// The SQLite companions that live beside the job database under its hash.
const QString Companions[] = {QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")};

constexpr int Sys = Logger::SysRepository;

bool isHex(const QString &text, int from, int count)
{
    for (int i = from; i < from + count; ++i)
        if (hexValue(text.at(i)) < 0)
            return false;
    return true;
}

bool isLowerHex(const QString &text, int count)
{
    for (int i = 0; i < count; ++i)
        if (text.at(i).isUpper())
            return false;
    return true;
}

// A first-level folder of the layout: two hexadecimal digits.
bool isDirName(const QString &name)
{
    return name.size() == 2 && isHex(name, 0, 2);
}

// A stored file: 64 hexadecimal digits, alone or with an SQLite companion suffix.
bool isFileName(const QString &name)
{
    if (name.size() < 64 || !isHex(name, 0, 64))
        return false;
    if (name.size() == 64)
        return true;
    const QStringView rest = QStringView(name).mid(64);
    return std::any_of(std::begin(Companions), std::end(Companions), [&](const QString &c) { return rest == c; });
}

// Entries as they are on disk: links are reported, never followed.
QFileInfoList listEntries(const QString &dir)
{
    return QDir(dir).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                   QDir::Name);
}

bool present(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// What counts as stored under a hash: a directory or a link standing there is not.
bool stored(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && !info.isSymLink();
}

// Puts the file in the target's place in one step, replacing what is there;
// a failure leaves both as they were. A directory is never replaced.
bool renameOver(const QString &from, const QString &to)
{
    const QFileInfo target(to);
    if (target.isDir() && !target.isSymLink())
        return false;
    return SystemTools::replaceFile(from, to);
}

} // namespace

class RepoManager::I
{
public:
    QString root;
    std::unordered_set<QString> dirWatch;
    std::unordered_set<QString> fileWatch;
    // Paths that clean leaves alone, each reported once in the object's life.
    std::unordered_set<QString> reported;
    bool unownedReported = false;

    std::mutex mutex;
    std::unordered_set<Hash, Hash::Hasher> known;

    QString markerPath() const { return root + QLatin1Char('/') + MarkerName; }
    bool owned() const;
    bool makeDir(const QString &subDir) const;
    bool insideRoot(const QString &path) const;
    void leaveAlone(const QString &path);
    // Scans one first-level folder; true when it holds anything but stored files.
    bool scanDir(const QString &dir, const QString &dirName, const std::unordered_set<Hash, Hash::Hasher> &inUse,
                 std::vector<QString> &files);
};

bool RepoManager::I::owned() const
{
    const QFileInfo marker(markerPath());
    return marker.isFile() && !marker.isSymLink();
}

bool RepoManager::I::makeDir(const QString &subDir) const
{
    if (QFileInfo(subDir).isDir())
        return true;
    if (!QFileInfo(root).isDir()) {
        QDir().mkpath(QFileInfo(root).absolutePath());
        // Only the one call that actually makes the root marks it as the repository's.
        if (QDir().mkdir(root)) {
            QFile marker(markerPath());
            if (marker.open(QIODevice::WriteOnly | QIODevice::NewOnly))
                marker.write("Orvane Vornick repository: unused files here are removed automatically.\n");
        }
    }
    return QDir().mkpath(subDir);
}

bool RepoManager::I::insideRoot(const QString &path) const
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath()).startsWith(root + QLatin1Char('/'));
}

void RepoManager::I::leaveAlone(const QString &path)
{
    if (reported.insert(path).second)
        Logger::send(Sys, Logger::Level::Notice,
                     [&] { return QStringLiteral("RepoManager::clean() Leaving alone, not a repository file: %1").arg(path); });
}

bool RepoManager::I::scanDir(const QString &dir, const QString &dirName,
                             const std::unordered_set<Hash, Hash::Hasher> &inUse, std::vector<QString> &files)
{
    bool foreign = false;
    const QFileInfoList entries = listEntries(dir);
    for (const QFileInfo &entry : entries) {
        const QString name = entry.fileName();
        const QString full = dir + QLatin1Char('/') + name;
        if ((entry.isDir() && !entry.isSymLink()) || !isFileName(name)) {
            leaveAlone(full);
            foreign = true;
            continue;
        }
        // A companion belongs to the hash its name begins with.
        const QString cut = name.left(64);
        const bool atItsPath = isLowerHex(cut, 64) && QStringView(cut).left(2) == dirName;
        const Hash hash = atItsPath ? Hash::fromHex(cut) : Hash();
        if (hash != Hash() && inUse.count(hash))
            fileWatch.erase(full);
        else
            files.push_back(full);
    }
    return foreign;
}

RepoManager::RepoManager(const QString &dir)
    : d(std::make_unique<I>())
{
    QString absolute = QDir(dir).absolutePath();
    if (absolute.endsWith(QLatin1Char('/')))
        absolute.chop(1);
    d->root = absolute + QStringLiteral("/bin");
    Logger::send(Sys, Logger::Level::Info, [&] { return QStringLiteral("RepoManager::I() Repo: %1").arg(d->root); });
}

RepoManager::~RepoManager() = default;

QString RepoManager::path(const Hash &hash, bool create) const
{
    Logger::send(Sys, Logger::Level::Debug, [&] {
        return QStringLiteral("RepoManager::path() Hash: %1, create: %2").arg(hash.toHex()).arg(create ? 1 : 0);
    });
    if (hash == Hash())
        return QString();
    const QString hex = hash.toHex();
    const QString subDir = d->root + QLatin1Char('/') + hex.left(2);
    if (create && !d->makeDir(subDir))
        Logger::send(Sys, Logger::Level::Error, [&] { return QStringLiteral("RepoManager::path() Error creating subDir: %1").arg(subDir); });
    return subDir + QLatin1Char('/') + hex;
}

QString RepoManager::temp() const
{
    const QString result = path(Hash::fromString(QUuid::createUuid().toString()), true);
    Logger::send(Sys, Logger::Level::Debug, [&] { return QStringLiteral("RepoManager::temp() Path: %1").arg(result); });
    return result;
}

bool RepoManager::copy(const QString &source, const Hash &hash, ExistHandling handling) const
{
    const QString hex = hash.toHex();
    Logger::send(Sys, Logger::Level::Debug, [&] { return QStringLiteral("RepoManager::copy() From: %1, To: %2").arg(source, hex); });
    const QString target = path(hash, true);
    if (target.isEmpty()) {
        Logger::send(Sys, Logger::Level::Error,
                     [&] { return QStringLiteral("RepoManager::copy() Error copying file from: %1, To: %2").arg(source, hex); });
        return false;
    }
    const bool inPlace = QDir::cleanPath(QFileInfo(source).absoluteFilePath()) == target;
    if (present(target)) {
        switch (handling) {
        case ExistHandling::Fail:
            Logger::send(Sys, Logger::Level::Error, [&] {
                return QStringLiteral("RepoManager::copy() Error: File already exists while copying from: %1, To: %2")
                    .arg(source, hex);
            });
            return false;
        case ExistHandling::Keep:
            if (stored(target))
                return true;
            break;
        case ExistHandling::Replace:
            // Copying a file onto itself would replace the only copy.
            if (inPlace)
                return true;
            break;
        }
    }
    // The hash's name appears only once the copy is complete; an existing
    // file is replaced only then, so a failed copy keeps it.
    const QString staged = temp();
    if (QFile::copy(source, staged)) {
        if (handling == ExistHandling::Replace ? renameOver(staged, target) : QFile::rename(staged, target))
            return true;
        QFile::remove(staged);
        // Another producer stored the same hash in the meantime: its file wins.
        if (handling == ExistHandling::Keep && stored(target))
            return true;
        if (handling == ExistHandling::Replace && present(target)) {
            Logger::send(Sys, Logger::Level::Error, [&] {
                return QStringLiteral(
                           "RepoManager::copy() Error: Can't remove existing file while copying from: %1, To: %2")
                    .arg(source, hex);
            });
            return false;
        }
    }
    Logger::send(Sys, Logger::Level::Error,
                 [&] { return QStringLiteral("RepoManager::copy() Error copying file from: %1, To: %2").arg(source, hex); });
    return false;
}

bool RepoManager::move(const QString &source, const Hash &hash, ExistHandling handling) const
{
    const QString hex = hash.toHex();
    Logger::send(Sys, Logger::Level::Debug, [&] { return QStringLiteral("RepoManager::move() From: %1, To: %2").arg(source, hex); });
    const QString target = path(hash, true);
    if (target.isEmpty()) {
        Logger::send(Sys, Logger::Level::Error,
                     [&] { return QStringLiteral("RepoManager::move() Error moving file from: %1, To: %2").arg(source, hex); });
        return false;
    }
    if (present(target)) {
        // Moving a file onto itself: removing either side would lose it.
        const bool inPlace = QDir::cleanPath(QFileInfo(source).absoluteFilePath()) == target;
        switch (handling) {
        case ExistHandling::Fail:
            Logger::send(Sys, Logger::Level::Error, [&] {
                return QStringLiteral("RepoManager::move() Error: File already exists while moving from: %1, To: %2")
                    .arg(source, hex);
            });
            return false;
        case ExistHandling::Keep:
            if (!stored(target))
                break;
            if (inPlace)
                return true;
            if (!QFile::remove(source)) {
                Logger::send(Sys, Logger::Level::Error, [&] {
                    return QStringLiteral(
                               "RepoManager::move() Error: Can't remove fileName file while moving from: %1, To: %2")
                        .arg(source, hex);
                });
                return false;
            }
            return true;
        case ExistHandling::Replace:
            if (inPlace)
                return true;
            break;
        }
    }
    // A source from outside goes to a temporary name first, so the hash's
    // name appears only when complete. Across file systems it is copied, and
    // the source removed only once the copy is stored: QFile::rename's own
    // copy removes the source even when a full disk refused the last bytes.
    QString staged = source;
    bool copied = false;
    bool ok = true;
    if (!d->insideRoot(source)) {
        staged = temp();
        if (!SystemTools::replaceFile(source, staged)) {
            copied = QFile::copy(source, staged);
            ok = copied;
        }
    }
    if (ok) {
        // Replace takes the existing file's place only with the whole new one.
        bool done = handling == ExistHandling::Replace ? renameOver(staged, target) : QFile::rename(staged, target);
        if (!done && handling == ExistHandling::Keep && stored(target))
            done = QFile::remove(staged);
        if (done) {
            if (copied && !QFile::remove(source))
                Logger::send(Sys, Logger::Level::Warning, [&] {
                    return QStringLiteral("RepoManager::move() Can't remove fileName file after copying from: %1, To: %2")
                        .arg(source, hex);
                });
            return true;
        }
        if (copied)
            QFile::remove(staged);
        else if (staged != source)
            QFile::rename(staged, source);
        if (handling == ExistHandling::Replace && present(target)) {
            Logger::send(Sys, Logger::Level::Error, [&] {
                return QStringLiteral(
                           "RepoManager::move() Error: Can't remove existing file while moving from: %1, To: %2")
                    .arg(source, hex);
            });
            return false;
        }
    }
    Logger::send(Sys, Logger::Level::Error,
                 [&] { return QStringLiteral("RepoManager::move() Error moving file from: %1, To: %2").arg(source, hex); });
    return false;
}

bool RepoManager::exists(const Hash &hash) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    if (d->known.count(hash))
        return true;
    const QString file = path(hash, false);
    if (file.isEmpty() || !stored(file))
        return false;
    d->known.insert(hash);
    return true;
}

void RepoManager::clean(const std::unordered_set<Hash, Hash::Hasher> &inUse, bool force)
{
    Logger::send(Sys, Logger::Level::Info, [&] { return QStringLiteral("RepoManager::I::clean() Repo: %1").arg(d->root); });
    if (QFileInfo(d->root).fileName() != QLatin1String("bin"))
        return;
    if (!d->owned()) {
        if (!d->unownedReported) {
            d->unownedReported = true;
            Logger::send(Sys, Logger::Level::Warning, [&] {
                return QStringLiteral("RepoManager::clean() Error: Repo: %1 was not created by a repository, "
                                      "nothing is removed")
                    .arg(d->root);
            });
        }
        return;
    }

    // A first-level folder is in use when some hash in use starts with its two digits.
    std::array<bool, 256> usedPrefix{};
    for (const Hash &hash : inUse)
        usedPrefix[hash.bytes()[0]] = true;
    const auto prefixUsed = [&](const QString &name) {
        return isLowerHex(name, 2) && usedPrefix[hexValue(name.at(0)) * 16 + hexValue(name.at(1))];
    };

    std::vector<QString> dirs;
    std::vector<QString> files;
    const QFileInfoList entries = listEntries(d->root);
    for (const QFileInfo &entry : entries) {
        const QString name = entry.fileName();
        const QString full = d->root + QLatin1Char('/') + name;
        if (name == MarkerName)
            continue;
        if (isDirName(name) && (entry.isDir() || entry.isSymLink())) {
            if (prefixUsed(name)) {
                d->dirWatch.erase(full);
                if (!entry.isSymLink())
                    d->scanDir(full, name, inUse, files);
            } else if (entry.isSymLink()) {
                dirs.push_back(full);
            } else if (!d->scanDir(full, name, inUse, files)) {
                dirs.push_back(full);
            }
        } else if ((!entry.isDir() || entry.isSymLink()) && isFileName(name)) {
            files.push_back(full); // directly under root: never at its hash's path
        } else {
            d->leaveAlone(full);
        }
    }
    std::sort(dirs.begin(), dirs.end());
    std::sort(files.begin(), files.end());

    // Files go first, and a folder only once empty: a file written into an
    // unused folder since the last pass keeps its own two-pass protection.
    for (const QString &file : files) {
        if (force || d->fileWatch.count(file)) {
            Logger::send(Sys, Logger::Level::Info, [&] { return QStringLiteral("RepoManager::clean() Removing file: %1").arg(file); });
            if (!present(file) || QFile::remove(file)) {
                d->fileWatch.erase(file);
                const Hash hash = Hash::fromHex(QFileInfo(file).fileName().section(QLatin1Char('.'), 0, 0));
                std::lock_guard<std::mutex> lock(d->mutex);
                d->known.erase(hash);
            } else {
                Logger::send(Sys, Logger::Level::Error,
                             [&] { return QStringLiteral("RepoManager::clean() Error: Cannot remove file: %1").arg(file); });
            }
        } else {
            Logger::send(Sys, Logger::Level::Debug,
                         [&] { return QStringLiteral("RepoManager::clean() Adding file to watch list: %1").arg(file); });
            d->fileWatch.insert(file);
        }
    }

    for (const QString &dir : dirs) {
        const QFileInfo info(dir);
        const bool link = info.isSymLink();
        const bool remove = (force || d->dirWatch.count(dir))
                            && (link || !info.exists() || listEntries(dir).isEmpty());
        if (remove) {
            Logger::send(Sys, Logger::Level::Info, [&] { return QStringLiteral("RepoManager::clean() Removing dir: %1").arg(dir); });
            // A link is removed as a link; what it points to is never touched.
            const bool removed = link ? QFile::remove(dir) : (!info.exists() || QDir().rmdir(dir));
            if (removed) {
                d->dirWatch.erase(dir);
            } else {
                Logger::send(Sys, Logger::Level::Error,
                             [&] { return QStringLiteral("RepoManager::clean() Error: Cannot remove dir: %1").arg(dir); });
            }
        } else {
            Logger::send(Sys, Logger::Level::Debug,
                         [&] { return QStringLiteral("RepoManager::clean() Adding dir to watch list: %1").arg(dir); });
            d->dirWatch.insert(dir);
        }
    }
}

} // namespace HN
