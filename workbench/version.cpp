/*
 * Reads the dot-separated VersionText, or another text, as numbers and rebuilds it as a four-part
 * string whose last part is always 0. Each overload without an argument reads VersionText through
 * the overload that takes a text.
 */
#include "workbench/version.h"

#include <QStringList>

const QString VersionText = QStringLiteral("2.1.100");

namespace {

int part(const QString &text, int index)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    // A missing part reads 0, so "2.1" gives patch 0.
    if (index >= parts.size())
        return 0;
    QString p = parts.at(index);
    // Only the third part loses a suffix after "-": "100-rc" reads 100, while a major of "2-x"
    // fails to parse and reads 0.
    if (index == 2)
        p = p.section(QLatin1Char('-'), 0, 0);
    bool ok = false;
    const int value = p.toInt(&ok, 10);
    return ok ? value : 0;
}

} // namespace

int versionMajor(const QString &text)
{
    return part(text, 0);
}

int versionMinor(const QString &text)
{
    return part(text, 1);
}

int versionPatch(const QString &text)
{
    return part(text, 2);
}

QString versionString(const QString &text)
{
    return QStringLiteral("%0.%1.%2.%3")
        .arg(versionMajor(text))
        .arg(versionMinor(text))
        .arg(versionPatch(text))
        .arg(0);
}

int versionMajor()
{
    return versionMajor(VersionText);
}

int versionMinor()
{
    return versionMinor(VersionText);
}

int versionPatch()
{
    return versionPatch(VersionText);
}

QString versionString()
{
    return versionString(VersionText);
}
