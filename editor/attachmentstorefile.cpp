#include "editor/attachmentstorefile.h"

#include "framework/core/hndatastream.h"
#include "framework/core/hnexception.h"
#include "framework/core/hnsystemtools.h"

#include <QFile>

namespace {

const QString LoadContext = QStringLiteral("AttachmentManager::I::load()");
const QString SaveContext = QStringLiteral("AttachmentManager::I::save()");

void readRecord(QDataStream &stream, Attachment &record)
{
    qint32 id = 0;
    qint32 type = 0;
    qint32 propertyCount = 0;
    stream >> id >> type >> record.name >> record.hash >> record.description >> propertyCount;
    record.id = id;
    record.type = type;
    // The count is never trusted: the loop ends at the stream's end.
    for (qint32 i = 0; i < propertyCount && stream.status() == QDataStream::Ok; ++i) {
        QString key;
        QVariant value;
        stream >> key >> value;
        if (stream.status() == QDataStream::Ok)
            record.properties.insert(key, value);
    }
}

} // namespace

namespace AttachmentStoreFile {

HN::Hash hash()
{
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
    std::vector<Attachment> items;
    for (qint32 i = 0; i < count && stream.status() == QDataStream::Ok; ++i) {
        Attachment record;
        readRecord(stream, record);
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
    stream << Magic << Version << qint32(items.size());
    for (const Attachment &record : items) {
        stream << qint32(record.id) << qint32(record.type) << record.name << record.hash << record.description
               << qint32(record.properties.size());
        for (auto it = record.properties.cbegin(); it != record.properties.cend(); ++it)
            stream << it.key() << it.value();
    }
    if (stream.status() != QDataStream::Ok)
        throw HN::Exception(SaveContext, QStringLiteral("Error: Can't write the Attachment Manager records"));
    return bytes;
}

void write(const QString &path, const std::vector<Attachment> &items)
{
    const QByteArray bytes = serialise(items);
    QString problem;
    if (!HN::SystemTools::saveFile(path, bytes, &problem))
        throw HN::Exception(SaveContext, QStringLiteral("Error: Can't write '%0': %1").arg(path, problem));
}

} // namespace AttachmentStoreFile
