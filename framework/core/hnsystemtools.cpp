/*
 * File, number and memory helpers with no shared state. saveFile writes the bytes through a
 * QSaveFile and hands it to commitSaveFile, and writeTextFile is saveFile on the UTF-8 form of the
 * text. replaceFile is the rename step for a caller that has already produced the new file itself.
 * getRAMStats logs before and after reading the platform's figures, formatting them with
 * formatBytes.
 */
#include "framework/core/hnsystemtools.h"

#include "framework/core/hnlogger.h"
#include "framework/platform/hnplatform.h"

#include <QFile>
#include <QLocale>
#include <QSaveFile>
#include <QStringConverter>
#include <QTextStream>

#include <cmath>
#include <filesystem>

namespace HN::SystemTools {

RAMStats getRAMStats()
{
    Logger::send(Logger::SysSystemTools, Logger::Level::Info, [] { return QStringLiteral("getRAMStats()"); });
    const Platform::MemoryStatus status = Platform::memoryStatus();
    RAMStats stats;
    stats.available = status.available;
    stats.total = status.total;
    Logger::send(Logger::SysSystemTools, Logger::Level::Info, [&] {
        return QStringLiteral("getRAMStats() Result: available %1 bytes, total %2 bytes")
            .arg(formatBytes(qint64(stats.available)), formatBytes(qint64(stats.total)));
    });
    return stats;
}

QString readTextFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    QTextStream stream(&file);
    stream.setEncoding(QStringConverter::Utf8);
    stream.setAutoDetectUnicode(true);
    return stream.readAll();
}

bool writeTextFile(const QString &text, const QString &path)
{
    return saveFile(path, text.toUtf8());
}

bool commitSaveFile(QSaveFile &file)
{
    // Without a commit the temporary file is discarded with the object.
    return file.flush() && file.error() == QFileDevice::NoError && file.commit();
}

bool saveFile(const QString &path, const QByteArray &bytes, QString *problem)
{
    QSaveFile file(path);
    // A short write counts as a failure even when write reports no error, and commitSaveFile is
    // reached only after write accepted every byte.
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && commitSaveFile(file))
        return true;
    if (problem)
        *problem = file.errorString();
    return false;
}

bool replaceFile(const QString &from, const QString &to, QString *problem)
{
    std::error_code error;
    // std::filesystem::rename follows POSIX rename, which puts the new file over an existing
    // target in one step on one file system.
    std::filesystem::rename(QFile::encodeName(from).toStdString(), QFile::encodeName(to).toStdString(), error);
    if (error && problem)
        *problem = QString::fromStdString(error.message());
    return !error;
}

double toDouble(const QString &text)
{
    // The C locale would otherwise take "1,000" as a grouped thousand.
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double value = c.toDouble(text.trimmed(), &ok);
    return ok ? value : 0.0;
}

QString formatBytes(qint64 count)
{
    // c is the digit count minus one: 8600000000 gives c = 9, group 3, value 8.6 and suffix G, so
    // "8.6G". Zero, negatives and counts below 1000 come back as plain numbers.
    const int c = count > 0 ? int(std::log10(double(count))) : 0;
    if (c < 3)
        return QString::number(count);
    // 10^18 and more (up to the 64-bit limit) take the next suffix, E.
    static const char *const suffixes[] = {"K", "M", "G", "T", "P", "E"};
    const int group = c / 3;
    const double value = double(count) / std::pow(10.0, 3 * group);
    return QString::number(value, 'f', 1) + QLatin1String(suffixes[group - 1]);
}

} // namespace HN::SystemTools
