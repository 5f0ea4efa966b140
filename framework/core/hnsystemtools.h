#pragma once

#include <QString>
#include <QtGlobal>

class QByteArray;
class QSaveFile;

namespace HN {

// Small stateless helpers shared across the system; safe from any thread.
namespace SystemTools {

struct RAMStats
{
    quint64 available = 0;
    quint64 total = 0;
};

// Physical memory in bytes; both 0 when the platform cannot tell.
RAMStats getRAMStats();

// The whole file as text, line ends as "\n", UTF-8 unless a byte-order mark
// says otherwise; empty when the file cannot be opened.
QString readTextFile(const QString &path);

// UTF-8 without byte-order mark, line ends as given, written as saveFile
// does: false on any failure, the file then as it was.
bool writeTextFile(const QString &text, const QString &path);

// Writes out what the file still buffers and, only when every byte reached
// the disk, replaces the target with it. QSaveFile::commit alone replaces the
// target even when that last write failed (a full disk), leaving it short.
// False on any failure, the target as it was and the reason in the file's
// errorString.
bool commitSaveFile(QSaveFile &file);
// The bytes as the file's whole content, written as commitSaveFile does.
// False on any failure, the reason in problem when given.
bool saveFile(const QString &path, const QByteArray &bytes, QString *problem = nullptr);
// Puts the file from in to's place in one step, replacing what is there.
// False on failure, both files then as they were and the reason in problem
// when given.
bool replaceFile(const QString &from, const QString &to, QString *problem = nullptr);

// The text as a number in the C locale, blanks around it allowed; 0 when it
// is not a number.
double toDouble(const QString &text);

// The count in powers of 1000 with one decimal: 999, 1.0K, 8.6G.
QString formatBytes(qint64 count);

} // namespace SystemTools
} // namespace HN
