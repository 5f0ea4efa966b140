#pragma once

#include <QString>
#include <QtGlobal>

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

// UTF-8 without byte-order mark, line ends as given. False only when the
// file cannot be opened.
bool writeTextFile(const QString &text, const QString &path);

// The text as a number in the C locale, blanks around it allowed; 0 when it
// is not a number.
double toDouble(const QString &text);

// The count in powers of 1000 with one decimal: 999, 1.0K, 8.6G.
QString formatBytes(qint64 count);

} // namespace SystemTools
} // namespace HN
