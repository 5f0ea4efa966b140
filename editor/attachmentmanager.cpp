#include "editor/attachmentmanager.h"

#include "editor/attachmentimport.h"
#include "editor/attachmentstorefile.h"
#include "framework/core/hnexception.h"
#include "framework/core/hnlogger.h"
#include "framework/repo/hnrepomanager.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <climits>
#include <mutex>
#include <set>

namespace {

constexpr int Sys = HN::Logger::SysDomain;

// The first record with an id keeps it; a repeated or non-positive id gets a
// new one after the largest.
void renumber(std::vector<Attachment> &items, int &nextId)
{
    // Two passes: the first picks the ids to keep and the largest of them, and the second numbers
    // the rest upward from there. Example: ids 3, 3, 0, 5 keep the first 3 and the 5, with nextId
    // 5; the second 3 becomes 6 and the 0 becomes 7, each logged.
    std::set<int> seen;
    std::vector<bool> keep(items.size());
    nextId = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        keep[i] = items[i].id > 0 && seen.insert(items[i].id).second;
        if (keep[i])
            nextId = std::max(nextId, items[i].id);
    }
    for (size_t i = 0; i < items.size(); ++i) {
        if (keep[i])
            continue;
        // Checked before the increment, so ++nextId never overflows int; the throw makes the whole
        // load fail.
        if (nextId == INT_MAX)
            throw HN::Exception(QStringLiteral("AttachmentManager::I::load()"),
                                QStringLiteral("Error: No attachment id left"));
        const int old = items[i].id;
        items[i].id = ++nextId;
        HN::Logger::send(Sys, HN::Logger::Level::Warning, [&] {
            return QStringLiteral("AttachmentManager::I::load() Attachment id %0 renumbered to %1").arg(old).arg(nextId);
        });
    }
}

} // namespace

class AttachmentManager::I
{
public:
    explicit I(HN::RepoManager &repo);

    void load();
    void setAside(const QString &path);
    // Store files set aside by this or an earlier run, still in the repository.
    QStringList setAsideFiles() const;
    // Writes the candidate list, then makes it the store's.
    void commit(std::vector<Attachment> candidate, int candidateNextId);
    // The store file's path, its folder made.
    QString path() const { return repo.path(storeHash, true); }

    HN::RepoManager &repo;
    // The store file's repository name; getHashList always adds it, so the collector keeps the
    // store file itself.
    const HN::Hash storeHash = AttachmentStoreFile::hash();
    // Guards items and nextId against the collector's thread.
    mutable std::mutex mutex;
    // One change at a time reaches the disk.
    std::mutex changeMutex;
    // The records as last written. New records take the id after nextId, which is the largest id
    // kept at load or handed out since.
    std::vector<Attachment> items;
    int nextId = 0;
    // An existing store file was not read: its records are unknown.
    bool loadFailed = false;
    // False while an unread store file would be overwritten.
    bool writable = true;
    // Where this run put the store file it could not read.
    QString setAsidePath;
};

AttachmentManager::I::I(HN::RepoManager &repo)
    : repo(repo)
{
    // loaded is set only when load returns, so any exception leads to the empty-store path below.
    bool loaded = false;
    try {
        load();
        loaded = true;
    } catch (const HN::Exception &) {
        // Logged when it was raised.
    } catch (...) {
        HN::Logger::send(Sys, HN::Logger::Level::Error, [] { return QStringLiteral("AttachmentManager::I::load() Error: Unknown error"); });
    }
    if (loaded) {
        // A readable store with set-aside files left by earlier runs is logged at every start, and
        // getHashList keeps refusing while those files exist.
        const QStringList aside = setAsideFiles();
        if (!aside.isEmpty())
            HN::Logger::send(Sys, HN::Logger::Level::Error, [&] {
                return QStringLiteral("AttachmentManager::I::I() Error: Unused repository files are kept while the "
                                      "unreadable store is set aside as '%0'")
                    .arg(aside.join(QStringLiteral("', '")));
            });
        return;
    }
    // The store starts empty, and loadFailed makes getHashList refuse for the rest of the run.
    items.clear();
    nextId = 0;
    loadFailed = true;
    // The file is moved only if it still exists at the store path.
    const QString file = repo.path(storeHash, false);
    if (QFileInfo::exists(file))
        setAside(file);
}

void AttachmentManager::I::load()
{
    items.clear();
    nextId = 0;
    const QString file = repo.path(storeHash, false);
    // No store file means an empty store, not a failure.
    if (!QFileInfo::exists(file))
        return;
    // Records are read and renumbered in a local list and taken only at the end, so a throw in
    // read or renumber leaves items empty.
    std::vector<Attachment> read = AttachmentStoreFile::read(file);
    renumber(read, nextId);
    items = std::move(read);
}

// The new name is not of the repository's shape, so the collector leaves the
// file alone.
void AttachmentManager::I::setAside(const QString &path)
{
    // A UTC stamp keeps the name apart from earlier set-asides. On a collision a counter is added:
    // '-2', then '-3', until a free name is found.
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString aside = QStringLiteral("%0.unreadable-%1").arg(path, stamp);
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = QStringLiteral("%0.unreadable-%1-%2").arg(path, stamp).arg(n);
    if (QFile::rename(path, aside)) {
        setAsidePath = aside;
        HN::Logger::send(Sys, HN::Logger::Level::Error, [&] {
            return QStringLiteral("AttachmentManager::I::I() Error: The unreadable store '%0' was set aside as '%1'; "
                                  "the store starts empty")
                .arg(path, aside);
        });
        return;
    }
    // When the rename fails, the unread file still sits at the store path, so writable turns off
    // every write of this run, the destructor's included, rather than overwrite it.
    writable = false;
    HN::Logger::send(Sys, HN::Logger::Level::Error, [&] {
        return QStringLiteral("AttachmentManager::I::I() Error: The unreadable store '%0' could not be set aside; "
                              "changes are not saved in this run")
            .arg(path);
    });
}

QStringList AttachmentManager::I::setAsideFiles() const
{
    // Finds the names setAside makes: the store's file name followed by '.unreadable-', in the
    // same folder, hidden and system files included.
    const QFileInfo store(repo.path(storeHash, false));
    QStringList result;
    const QFileInfoList entries =
        store.dir().entryInfoList({store.fileName() + QStringLiteral(".unreadable-*")},
                                  QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo &entry : entries)
        result << entry.filePath();
    return result;
}

void AttachmentManager::I::commit(std::vector<Attachment> candidate, int candidateNextId)
{
    // Refused before anything touches the disk while the unread store must be kept.
    if (!writable)
        throw HN::Exception(QStringLiteral("AttachmentManager::I::save()"),
                            QStringLiteral("Error: The unreadable store '%0' is kept; changes are not saved")
                                .arg(repo.path(storeHash, false)));
    // The file is written before the lock is taken, so a failed write throws with items and nextId
    // untouched. The collector's thread sees either the old list or the new one.
    AttachmentStoreFile::write(path(), candidate);
    std::lock_guard<std::mutex> lock(mutex);
    items = std::move(candidate);
    nextId = candidateNextId;
}

AttachmentManager::AttachmentManager(HN::RepoManager &repo)
    : d(std::make_unique<I>(repo))
{
}

AttachmentManager::~AttachmentManager()
{
    // No write at all while the unread store file must be kept.
    if (!d->writable)
        return;
    try {
        // Holding the lock makes the collector's thread wait until the list is written.
        std::lock_guard<std::mutex> lock(d->mutex);
        AttachmentStoreFile::write(d->path(), d->items);
    } catch (...) {
        // Logged by the exception; every change was written when it was made.
    }
}

std::unordered_set<HN::Hash, HN::Hash::Hasher> AttachmentManager::getHashList()
{
    if (d->loadFailed)
        throw HN::Exception(QStringLiteral("AttachmentManager::getHashList()"),
                            QStringLiteral("Error: The attachment store could not be read at start-up"));
    // A set-aside store names attachments nobody can see any more; their
    // content stays until the user has dealt with the file.
    const QStringList aside = d->setAsideFiles();
    if (!aside.isEmpty())
        throw HN::Exception(QStringLiteral("AttachmentManager::getHashList()"),
                            QStringLiteral("Error: The unreadable attachment store '%0' is set aside; "
                                           "nothing is removed while it exists")
                                .arg(aside.first()));
    // The store file's own hash is always included, so the collector never removes the store.
    std::unordered_set<HN::Hash, HN::Hash::Hasher> result{d->storeHash};
    // Only reading items needs the lock; the checks above work on flags and the file system.
    std::lock_guard<std::mutex> lock(d->mutex);
    for (const Attachment &a : d->items)
        result.insert(a.hash);
    return result;
}

std::vector<Attachment> AttachmentManager::items() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->items;
}

Attachment AttachmentManager::item(int id) const
{
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        for (const Attachment &a : d->items) {
            if (a.id == id)
                return a;
        }
    }
    throw HN::Exception(QStringLiteral("AttachmentManager::I::item()"),
                        QStringLiteral("Error: Item with id %0 doesn't exist").arg(id));
}

void AttachmentManager::setItem(const Attachment &attachment)
{
    std::lock_guard<std::mutex> change(d->changeMutex);
    // Works on a copy: items() takes mutex only for the copy, and changeMutex keeps a second
    // change from starting from the same old list.
    std::vector<Attachment> candidate = items();
    // Read without mutex because nextId changes only in commit, under the changeMutex held here.
    int candidateNextId = d->nextId;
    const auto it = std::find_if(candidate.begin(), candidate.end(),
                                 [&](const Attachment &a) { return a.id == attachment.id; });
    // Only the first record with the id is replaced; renumber keeps ids unique at load.
    if (it != candidate.end()) {
        *it = attachment;
    } else {
        // Any id not in the list, such as the -1 from AttachmentsTableModel::add, appends a record
        // under the next id. Example: with nextId 7 the new record gets id 8, and 8 becomes nextId
        // once it is written.
        if (candidateNextId == INT_MAX)
            throw HN::Exception(QStringLiteral("AttachmentManager::I::setItem()"),
                                QStringLiteral("Error: No attachment id left"));
        candidate.push_back(attachment);
        candidate.back().id = ++candidateNextId;
    }
    d->commit(std::move(candidate), candidateNextId);
}

void AttachmentManager::remove(int id)
{
    std::lock_guard<std::mutex> change(d->changeMutex);
    std::vector<Attachment> candidate = items();
    const auto end = std::remove_if(candidate.begin(), candidate.end(), [&](const Attachment &a) { return a.id == id; });
    // When no record has the id, nothing is written.
    if (end == candidate.end())
        return;
    candidate.erase(end, candidate.end());
    // nextId is passed unchanged, so a removed id is not handed out again in this run.
    d->commit(std::move(candidate), d->nextId);
}

QString AttachmentManager::setAsidePath() const
{
    return d->setAsidePath;
}

QString AttachmentManager::keptStorePath() const
{
    return d->writable ? QString() : d->repo.path(d->storeHash, false);
}

Attachment AttachmentManager::load(const QString &fileName) const
{
    return AttachmentImport::load(d->repo, fileName);
}
