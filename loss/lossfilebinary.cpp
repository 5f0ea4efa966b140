#include "loss/lossfile_p.h"

#include "framework/core/hnexception.h"
#include "framework/core/hnlogger.h"

#include <QDataStream>
#include <QFile>
#include <QFileInfo>

namespace ZR {

namespace {
constexpr quint64 BinaryMagic = Q_UINT64_C(0x00B8487AD3F72392);
}

LossFile::Format LossFile::I::detectFormat(const QString &path)
{
    if (HN::Logger *log = HN::Logger::instance())
        log->log(HN::Logger::SysDomain, HN::Logger::Level::Info,
                 [&] { return QStringLiteral("LossFile::I::detectFormat() filename: %0").arg(path); });
    const QFileInfo info(path);
    if (!info.exists())
        throw HN::Exception(QStringLiteral("LossFile::I::detectFormat()"),
                            QStringLiteral("Error: Loss File does not exist: %0").arg(path));
    QFile file(path);
    if (info.size() > 8 && file.open(QIODevice::ReadOnly)) {
        QDataStream stream(&file);
        stream.setVersion(QDataStream::Qt_6_0);
        quint64 magic = 0;
        stream >> magic;
        return magic == BinaryMagic ? Format::Binary : Format::CSV;
    }
    if (HN::Logger *log = HN::Logger::instance())
        log->log(HN::Logger::SysDomain, HN::Logger::Level::Error, [&] {
            return QStringLiteral("LossFile::I::detectFormat() Error: Unknown Format: %0 exists: %1 size: %2")
                .arg(path)
                .arg(1)
                .arg(info.size());
        });
    return Format::Unknown;
}

// The binary form itself is still to come; until then it refuses clearly.
void LossFile::I::loadBinary(const QString &path)
{
    throw HN::Exception(QStringLiteral("LossFile::I::loadBinary()"),
                        QStringLiteral("Error: binary loss files are not available: %0").arg(path));
}

void LossFile::I::loadBinary(QDataStream &)
{
    throw HN::Exception(QStringLiteral("LossFile::I::loadBinary()"),
                        QStringLiteral("Error: binary loss files are not available"));
}

void LossFile::I::saveBinary(const QString &path) const
{
    throw HN::Exception(QStringLiteral("LossFile::I::saveBinary()"),
                        QStringLiteral("Error: binary loss files are not available: %0").arg(path));
}

void LossFile::I::saveBinary(QDataStream &) const
{
    throw HN::Exception(QStringLiteral("LossFile::I::saveBinary()"),
                        QStringLiteral("Error: binary loss files are not available"));
}

} // namespace ZR
