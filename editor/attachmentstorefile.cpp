/*
 * Reads and writes the attachment store's file with an HNDataStream: a magic number, a version and
 * a record count, then for each record its id, type, name, hash, description and a counted list of
 * key-value properties. Reading checks the header first, then reads records until the count is
 * reached or the stream first fails, and turns any failed read into an HN::Exception, so a caller
 * gets a complete list or none. Writing builds every byte in memory first and refuses any property
 * that is not a whole number or a text, the only kinds the reader accepts.
 */
#include "editor/attachmentstorefile.h"

#include "framework/core/hndatastream.h"
#include "framework/core/hnexception.h"
#include "framework/core/hnsystemtools.h"

#include <QFile>
#include <QSaveFile>

namespace {

const QString LoadContext = QStringLiteral("AttachmentManager::I::load()");
const QString SaveContext = QStringLiteral("AttachmentManager::I::save()");

// A property value as the import writes it: a whole number or a text, in
// the stream form of a QVariant. Any other kind fails the load, so that no
// value of a damaged file reaches QVariant's own reader, which nests without
// bound.
bool readValue(QDataStream &stream, QVariant &value)
{
    quint32 typeId = 0;
    qint8 isNull = 0;
    stream >> typeId >> isNull;
    // A short read returns true and leaves the value untouched; the caller sees the failed status
    // and keeps nothing.
    if (stream.status() != QDataStream::Ok)
        return true;
    // The kind read here decides the layout of the payload: an Int id is followed by four bytes, a
    // QString id by a length-prefixed string.
    switch (typeId) {
    case QMetaType::Int: {
        qint32 number = 0;
        stream >> number;
        value = int(number);
        return true;
    }
    case QMetaType::QString: {
        QString text;
        stream >> text;
        value = text;
        return true;
    }
    default:
        return false;
    }
}

void readRecord(QDataStream &stream, Attachment &record, const QString &path)
{
    qint32 id = 0;
    qint32 type = 0;
    qint32 propertyCount = 0;
    // Id and type are read as 32-bit values and only then converted into the record's fields, so
    // the file layout stays fixed.
    stream >> id >> type >> record.name >> record.hash >> record.description >> propertyCount;
    record.id = id;
    record.type = type;
    // Checked only on a good status: after a short read the count means nothing, and read()
    // reports the truncation instead.
    if (stream.status() == QDataStream::Ok && propertyCount < 0)
        throw HN::Exception(LoadContext, QStringLiteral("Error: Negative property count %1 loading Attachment Manager "
                                                        "from '%0'")
                                             .arg(path)
                                             .arg(propertyCount));
    // The count is never trusted: the loop ends at the stream's end.
    for (qint32 i = 0; i < propertyCount && stream.status() == QDataStream::Ok; ++i) {
        QString key;
        QVariant value;
        stream >> key;
        // readValue runs only once the key was read whole, so a key cut short goes to the status
        // check instead of being reported as an unknown kind.
        if (stream.status() == QDataStream::Ok && !readValue(stream, value))
            throw HN::Exception(LoadContext, QStringLiteral("Error: Property '%1' of a kind no import writes loading "
                                                            "Attachment Manager from '%0'")
                                                 .arg(path, key));
        if (stream.status() == QDataStream::Ok)
            record.properties.insert(key, value);
    }
}

} // namespace

namespace AttachmentStoreFile {

HN::Hash hash()
{
    // The store file's repository name is derived from a fixed text, not from the file's contents.
    return HN::Hash::fromString(QStringLiteral("Attachment Manager"));
}

std::vector<Attachment> read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw HN::Exception(LoadContext, QStringLiteral("Error: Can't open '%0'").arg(path));
    HNDataStream stream(&file);

    quint32 magic = 0;
    stream >> magic;
    // Magic and version are checked before the count, so a file of another kind fails with its own
    // message and no record is read.
    if (stream.status() != QDataStream::Ok || magic != Magic)
        throw HN::Exception(LoadContext,
                            QStringLiteral("Error: Bad magic number loading Attachment Manager from '%0'").arg(path));
    qint32 version = 0;
    stream >> version;
    if (stream.status() != QDataStream::Ok || version != Version)
        throw HN::Exception(LoadContext, QStringLiteral("Error: Unsupported version %1 loading Attachment Manager from '%0'")
                                             .arg(path)
                                             .arg(version));
    qint32 count = 0;
    stream >> count;
    // Never written: a damaged file, whose records are unknown.
    if (stream.status() == QDataStream::Ok && count < 0)
        throw HN::Exception(LoadContext, QStringLiteral("Error: Negative record count %1 loading Attachment Manager "
                                                        "from '%0'")
                                             .arg(path)
                                             .arg(count));
    std::vector<Attachment> items;
    // Example: a count of 3 with bytes for only two records fails the stream during the third;
    // that record is not kept, and the throw below discards the other two as well.
    for (qint32 i = 0; i < count && stream.status() == QDataStream::Ok; ++i) {
        Attachment record;
        readRecord(stream, record, path);
        if (stream.status() == QDataStream::Ok)
            items.push_back(std::move(record));
    }
    if (stream.status() != QDataStream::Ok)
        throw HN::Exception(LoadContext,
                            QStringLiteral("Error: Truncated or corrupt records loading Attachment Manager from '%0'")
                                .arg(path));
    return items;
}

QByteArray serialise(const std::vector<Attachment> &items)
{
    QByteArray bytes;
    HNDataStream stream(&bytes, QIODevice::WriteOnly);
    // The count comes before the first record because read() expects it there.
    stream << Magic << Version << qint32(items.size());
    for (const Attachment &record : items) {
        // Fields are written in exactly the order readRecord reads them; changing one side alone
        // breaks every existing file.
        stream << qint32(record.id) << qint32(record.type) << record.name << record.hash << record.description
               << qint32(record.properties.size());
        for (auto it = record.properties.cbegin(); it != record.properties.cend(); ++it) {
            // What the next start could not read is never written.
            const int kind = it.value().typeId();
            if (kind != QMetaType::Int && kind != QMetaType::QString)
                throw HN::Exception(SaveContext,
                                    QStringLiteral("Error: Property '%0' of an unsupported kind").arg(it.key()));
            // A QVariant streams as its type id, a null flag and the payload, the three parts
            // readValue reads back.
            stream << it.key() << it.value();
        }
    }
    // A failed status throws instead of returning part of the bytes.
    if (stream.status() != QDataStream::Ok)
        throw HN::Exception(SaveContext, QStringLiteral("Error: Can't write the Attachment Manager records"));
    return bytes;
}

void write(const QString &path, const std::vector<Attachment> &items)
{
    // Serialised before the file is opened, so an unsupported property throws while the old file
    // is still untouched.
    const QByteArray bytes = serialise(items);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw HN::Exception(SaveContext, QStringLiteral("Error: Can't open '%0'").arg(path));
    // A short write or a failed commit throws; an uncommitted QSaveFile discards its temporary
    // copy when destroyed, so the old file stays.
    if (file.write(bytes) != bytes.size() || !HN::SystemTools::commitSaveFile(file))
        throw HN::Exception(SaveContext, QStringLiteral("Error: Can't write '%0': %1").arg(path, file.errorString()));
}

} // namespace AttachmentStoreFile
