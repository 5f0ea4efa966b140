#pragma once

#include "editor/attachment.h"
#include "framework/repo/hngc.h"

#include <memory>
#include <unordered_set>
#include <vector>

namespace HN {
class RepoManager;
}

// The attachment store: one record per imported loss file or module, kept in
// one repository file that is rewritten after every change. The user
// interface thread uses it; the garbage collector's thread asks it for the
// hashes it keeps. A registered store must be removed from the collector
// before it is destroyed.
class AttachmentManager final : public HN::GC::HashListProvidor
{
public:
    // Loads the store. A store file that cannot be read is set aside and the
    // store starts empty. getHashList then throws until the end of the run,
    // and in later runs as long as a set-aside file stays in the repository,
    // so that nothing the unread records name is collected.
    explicit AttachmentManager(HN::RepoManager &repo);
    // Writes the store once more; lets no failure escape.
    ~AttachmentManager();
    AttachmentManager(const AttachmentManager &) = delete;
    AttachmentManager &operator=(const AttachmentManager &) = delete;

    std::unordered_set<HN::Hash, HN::Hash::Hasher> getHashList() override;

    std::vector<Attachment> items() const;
    // Throws HN::Exception when no record has the id.
    Attachment item(int id) const;
    // Replaces the first record with the attachment's id, else appends it
    // under a new id. Both reach the disk before this returns; when writing
    // fails the store is left as it was and HN::Exception is thrown.
    void setItem(const Attachment &attachment);
    // Removes every record with the id, written as setItem is.
    void remove(int id);
    // Where this run set the unreadable store file aside; empty when it read
    // the store, found none, or could not move it.
    QString setAsidePath() const;
    // The unreadable store file this run could not set aside: it stays as it
    // is, and no change of this run is saved. Empty otherwise.
    QString keptStorePath() const;
    // Imports a file's content into the repository; see AttachmentImport::load.
    Attachment load(const QString &fileName) const;

private:
    class I;
    std::unique_ptr<I> d;
};
