#pragma once

#include "editor/attachment.h"

#include <QByteArray>
#include <QString>

#include <vector>

// The attachment store's file: a data stream holding a magic number, a
// version and the records in store order.
namespace AttachmentStoreFile {

constexpr quint32 Magic = 0x0F813937;
constexpr qint32 Version = 1;

// The repository name of the store file.
HN::Hash hash();

// Throws HN::Exception when the file cannot be opened or holds anything but
// a complete store.
std::vector<Attachment> read(const QString &path);
// The file's bytes for the records.
QByteArray serialise(const std::vector<Attachment> &items);
// Replaces the file only once every byte is written; throws HN::Exception otherwise.
void write(const QString &path, const std::vector<Attachment> &items);

} // namespace AttachmentStoreFile
