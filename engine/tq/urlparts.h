#pragma once

#include <QByteArray>
#include <QHash> // std::hash<QString>
#include <QString>

#include <unordered_map>

namespace TQ {

// An absolute http or https URL split once, so that the address connected to
// and the Host header always name the same server. URLs with user info, a
// port outside 1-65535, or CR, LF or NUL in them are not valid.
struct URLParts
{
    URLParts() = default;
    explicit URLParts(const QString &url);

    bool valid = false;
    QString host;   // without brackets for an IPv6 literal
    QString path;   // without its leading slash and without the query
    int port = 0;   // 443 for https and 80 for http when the URL names none
    bool secure = false;
    std::unordered_map<QString, QString> query; // not percent-decoded

    QString authority; // the Host header: host, and ":port" when the URL names one
    QByteArray target; // path and query percent-encoded, "/" at least, never the fragment
};

} // namespace TQ
