#pragma once

#include "editor/attachment.h"

namespace HN {
class RepoManager;
}

namespace AttachmentImport {

// Larger module texts are refused; a loss file may be any size.
constexpr qint64 MaxModuleBytes = 0x100000;

// Stores the file's content in the repository and returns its record (id 0,
// not yet in the store). A file of no known kind gives type Unknown and
// stores nothing. Every failure throws HN::Exception.
Attachment load(const HN::RepoManager &repo, const QString &fileName);

} // namespace AttachmentImport
