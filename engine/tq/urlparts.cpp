#include "engine/tq/urlparts.h"

#include <QRegularExpression>
#include <QUrl>

namespace TQ {

namespace {

bool hasLineBreakOrNul(const QString &text)
{
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n')) || text.contains(QChar(0));
}

// The raw query text between '?' and '#'; keys and values keep their encoding.
QString rawQuery(const QString &url)
{
    const qsizetype mark = url.indexOf(QLatin1Char('?'));
    if (mark < 0)
        return QString();
    const qsizetype fragment = url.indexOf(QLatin1Char('#'), mark);
    return url.mid(mark + 1, fragment < 0 ? -1 : fragment - mark - 1);
}

} // namespace

URLParts::URLParts(const QString &url)
{
    static const QRegularExpression absolute(QStringLiteral("^(https?)://[^/?#]"),
                                             QRegularExpression::CaseInsensitiveOption);
    if (hasLineBreakOrNul(url) || !absolute.match(url).hasMatch())
        return;
    const QUrl parsed(url, QUrl::TolerantMode);
    if (!parsed.isValid() || !parsed.userInfo().isEmpty())
        return;
    const QString scheme = parsed.scheme(); // QUrl lower-cases it
    const QString name = parsed.host(QUrl::FullyEncoded);
    if (name.isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return;
    // QUrl gives -1 when the URL names no port, which selects the scheme's default below.
    const int given = parsed.port();
    if (given == 0 || given > 65535)
        return;

    valid = true;
    secure = scheme == QLatin1String("https");
    port = given > 0 ? given : (secure ? 443 : 80);
    host = name;
    const bool ipv6 = name.contains(QLatin1Char(':'));
    // Example: host "::1" with port 8080 gives "[::1]:8080"; a default port is not written.
    authority = ipv6 ? QStringLiteral("[%1]").arg(name) : name;
    if (given > 0)
        authority += QStringLiteral(":%1").arg(given);

    path = parsed.path(QUrl::FullyEncoded);
    if (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    // A URL without a path gives an empty target here, which becomes "/".
    target = parsed.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (!target.startsWith('/'))
        target.prepend('/');

    // Each match takes one "key=value" pair after '?' or '&' and hands the rest to the next match.
    // Example: "?a=1&b=2" gives a=1, then b=2. A value must have at least one character, so
    // "?a=&b=2" stops the loop at once. A repeated key keeps its last value.
    static const QRegularExpression pair(QStringLiteral("^[?&]([^=]+)=([^&]+)(.*)$"),
                                         QRegularExpression::DotMatchesEverythingOption);
    QString rest = rawQuery(url);
    if (rest.isEmpty())
        return;
    rest.prepend(QLatin1Char('?'));
    for (QRegularExpressionMatch m = pair.match(rest); m.hasMatch(); m = pair.match(rest)) {
        query[m.captured(1)] = m.captured(2);
        rest = m.captured(3);
    }
}

} // namespace TQ
