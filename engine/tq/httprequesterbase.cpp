/*
 * Writes an HTTP/1.1 request and parses the response as a responder feeds it block by block.
 * readRequest yields the head first and then readRequestBody's blocks. processRequest drives
 * readResponse, which reads the status line and headers, skips interim 1xx answers and frames the
 * body by chunking, by Content-Length or by connection close. Each body piece goes to the subclass
 * through addResponseData. Every parse failure throws from fail(), processRequest catches it, and
 * completeRequest still runs before false is returned. An instance serves a single exchange.
 */
#include "engine/tq/httprequesterbase.h"

#include "framework/core/hnlogger.h"
#include "engine/tq/responder.h"
#include "engine/tq/urlparts.h"
#include "framework/core/hnexception.h"

#include <QByteArray>
#include <QRegularExpression>

#include <algorithm>
#include <exception>

namespace TQ {

namespace {

const HN::Logger::Level Info = HN::Logger::Level::Info;
const HN::Logger::Level Debug = HN::Logger::Level::Debug;
constexpr int Sys = HN::Logger::SysWebRequest;

// A chunk-size line longer than this is not one.
constexpr qsizetype MaxChunkLine = 1024;

// Every parse error is reported under this one context, whichever step raised it.
const QString Context = QStringLiteral("HTTPRequesterBase::I::processRequest()");

[[noreturn]] void fail(const QString &message)
{
    throw HN::Exception(Context, message);
}

[[noreturn]] void truncated()
{
    fail(QStringLiteral("Error: Truncated data reading response"));
}

[[noreturn]] void malformedChunk()
{
    fail(QStringLiteral("Error: Malformed chunk encoding reading response"));
}

// The URL as it may be logged: no user info and no query or fragment.
QString redacted(const QString &url)
{
    // Replaces everything between the scheme and an @ that comes before the first slash, question
    // mark or hash.
    static const QRegularExpression userInfo(QStringLiteral("^([A-Za-z]+://)[^/?#@]*@"));
    // Without a query or fragment, end is -1, and left(-1) keeps the whole URL.
    const qsizetype end = url.indexOf(QRegularExpression(QStringLiteral("[?#]")));
    QString shown = url.left(end);
    shown.replace(userInfo, QStringLiteral("\\1<redacted>@"));
    shown = shown.left(32);
    if (end >= 0 && url.at(end) == QLatin1Char('?'))
        shown += QStringLiteral("?<redacted>");
    return shown;
}

bool isToken(const QString &name)
{
    // The name must be one or more token characters, so an empty name or one with spaces or a
    // colon is refused.
    static const QRegularExpression token(QStringLiteral("^[!#$%&'*+.^_`|~0-9A-Za-z-]+$"));
    return token.match(name).hasMatch();
}

bool hasLineBreakOrNul(const QString &text)
{
    // Any of these in a value would end the header line early and let the rest be read as a new
    // header.
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n')) || text.contains(QChar(0));
}

bool sameName(const QString &a, const char *b)
{
    // Header names are case-insensitive, so "content-length" matches as well.
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

// What the header block says about the body.
struct Framing
{
    qint64 length = -1; // -1 when no Content-Length was given
    bool transferCoded = false;
    bool chunked = false;
};

} // namespace

class HTTPRequesterBase::I
{
public:
    explicit I(HTTPRequesterBase &owner)
        : owner(owner)
    {
    }

    HTTP::Verb verb = HTTP::GET;
    QString host;
    QString target = QStringLiteral("/");
    HTTPRequesterBase &owner;
    Responder *responder = nullptr;
    // Built on the first readRequest; once it is non-empty, later calls yield the body.
    QByteArray head;
    // The bytes read so far; everything before pos has been consumed. A delivered BlockRef points
    // into this buffer.
    QByteArray received;
    Headers requestHeaders;
    int status = 0;
    Headers responseHeaders;

    qint64 maxBodySize = DefaultMaxBodySize;
    bool toClose = false;
    // Set by the first processRequest, so a second call is refused.
    bool used = false;
    qsizetype pos = 0;    // bytes of received already consumed
    qint64 headBytes = 0; // of every head read, interim ones included
    qint64 bodySize = 0;
    qsizetype lineSize = 0; // of the last line read, with its line end

    void buildHead();
    void readResponse();

private:
    qsizetype available() const { return received.size() - pos; }
    bool pull();
    QByteArray readLine(qsizetype limit, bool header);
    Framing readHead();
    void deliver(qsizetype count);
    void readLength(qint64 length);
    void readChunked();
    void readToClose();
};

// Appends the next block; false once the responder has no more.
bool HTTPRequesterBase::I::pull()
{
    // A null or empty block ends the response.
    const BlockRef block = responder->readResponse();
    if (!block.data || block.size <= 0)
        return false;
    // Consumed bytes are dropped before appending. Moving the buffer this way invalidates earlier
    // BlockRefs, which the subclass must not keep past addResponseData.
    if (pos >= received.size()) {
        received.clear();
        pos = 0;
    } else if (pos > 0) {
        received.remove(0, pos);
        pos = 0;
    }
    received.append(block.data, block.size);
    return true;
}

// One line without its line end. Header lines count against the header cap.
QByteArray HTTPRequesterBase::I::readLine(qsizetype limit, bool header)
{
    // scanned marks where the search for '\n' resumes, so bytes already searched are not searched
    // again after each pull.
    qsizetype scanned = pos;
    for (;;) {
        const qsizetype end = received.indexOf('\n', scanned);
        if (end >= 0) {
            QByteArray line = received.mid(pos, end - pos);
            // lineSize counts the '\n' and any '\r', which is what the header cap is charged.
            lineSize = end + 1 - pos;
            pos = end + 1;
            if (line.endsWith('\r'))
                line.chop(1);
            return line;
        }
        // The limit is checked only while no line end is buffered. A longer partial line fails as
        // an oversized head or as a malformed chunk line.
        if (available() > limit) {
            if (header)
                fail(QStringLiteral("Error: Response header block too large"));
            malformedChunk();
        }
        scanned = received.size();
        const qsizetype before = pos;
        if (!pull())
            truncated();
        // For example, with pos 10 and 50 bytes buffered, scanned is 50; pull drops 10 consumed
        // bytes, so scanned becomes 40.
        scanned -= before - pos; // pull() may have moved the unread bytes to the front
    }
}

Framing HTTPRequesterBase::I::readHead()
{
    // The status is three digits starting 1 to 9; the reason phrase is optional and not checked.
    static const QRegularExpression statusLine(QStringLiteral("^HTTP/[0-9]\\.[0-9] ([1-9][0-9]{2})(?: .*)?$"));
    Framing framing;
    auto line = [&] {
        // The limit is what remains of the cap across all heads read so far.
        QByteArray text = readLine(MaxHeaderBlock - headBytes, true);
        headBytes += lineSize;
        // A line found already buffered skips readLine's limit check, so the total is checked
        // again here.
        if (headBytes > MaxHeaderBlock)
            fail(QStringLiteral("Error: Response header block too large"));
        return text;
    };

    const QRegularExpressionMatch first = statusLine.match(QString::fromUtf8(line()));
    if (!first.hasMatch())
        fail(QStringLiteral("Error: Malformed status line reading response"));
    status = first.captured(1).toInt();

    // The empty line ends the head.
    for (QByteArray bytes = line(); !bytes.isEmpty(); bytes = line()) {
        // A continuation line would otherwise be read as a field of its own.
        if (bytes.front() == ' ' || bytes.front() == '\t')
            fail(QStringLiteral("Error: Obsolete line folding reading response"));
        const QString text = QString::fromUtf8(bytes);
        const qsizetype colon = text.indexOf(QLatin1Char(':'));
        // A line with no colon, or with nothing before it, is skipped.
        if (colon <= 0)
            continue;
        const QString name = text.left(colon).trimmed();
        const QString value = text.mid(colon + 1).trimmed();
        // A repeated name replaces the earlier value here. A Content-Length repeated with a
        // different value fails instead.
        responseHeaders[name] = value;
        if (sameName(name, "Content-Length")) {
            // At most 18 digits, so the value always fits in qint64.
            static const QRegularExpression digits(QStringLiteral("^[0-9]{1,18}$"));
            if (!digits.match(value).hasMatch())
                fail(QStringLiteral("Error: Malformed Content-Length reading response"));
            const qint64 length = value.toLongLong();
            if (framing.length >= 0 && framing.length != length)
                fail(QStringLiteral("Error: Malformed Content-Length reading response"));
            framing.length = length;
        } else if (sameName(name, "Transfer-Encoding")) {
            // Chunked frames the body only as the last coding applied.
            framing.transferCoded = true;
            // Only the last coding counts: "gzip, chunked" is chunked, while "chunked, gzip" is
            // transfer-coded but not chunked, so its body is read to close.
            const QString last = value.split(QLatin1Char(',')).last().trimmed();
            framing.chunked = sameName(last, "chunked");
        }
    }
    return framing;
}

// Hands count bytes from the front of received to the subclass.
void HTTPRequesterBase::I::deliver(qsizetype count)
{
    if (count <= 0)
        return;
    // The cap applies to the running total across all deliveries, not to each block.
    if (bodySize + count > maxBodySize)
        fail(QStringLiteral("Error: Response body too large"));
    bodySize += count;
    const BlockRef block{received.constData() + pos, count};
    pos += count;
    owner.addResponseData(block);
}

void HTTPRequesterBase::I::readLength(qint64 length)
{
    HN::Logger::send(Sys, Debug, [&] { return QStringLiteral("HTTPRequesterBase::I::processRequest() length: %1").arg(length); });
    // An announced length over the cap fails before any body byte is read.
    if (length > maxBodySize)
        fail(QStringLiteral("Error: Response body too large"));
    qint64 got = 0;
    while (got < length) {
        if (available() == 0 && !pull())
            truncated();
        // Delivers whatever is buffered, up to what remains of the length, so no byte past the
        // body is handed on.
        const qsizetype n = qsizetype(std::min<qint64>(available(), length - got));
        deliver(n);
        got += n;
    }
}

void HTTPRequesterBase::I::readChunked()
{
    // At most 16 hex digits, so the size always fits in quint64.
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{1,16}$"));
    for (;;) {
        QByteArray line = readLine(MaxChunkLine, false);
        // Chunk extensions after ';' are dropped before the size is parsed.
        const qsizetype extension = line.indexOf(';');
        if (extension >= 0)
            line.truncate(extension);
        const QString text = QString::fromLatin1(line).trimmed();
        if (!hex.match(text).hasMatch())
            malformedChunk();
        const quint64 size = text.toULongLong(nullptr, 16);
        HN::Logger::send(Sys, Debug, [&] { return QStringLiteral("HTTPRequesterBase::I::processRequest() chunk size: %1").arg(size); });
        if (size == 0)
            return; // trailer fields are not read
        // deliver keeps bodySize at or below maxBodySize, so the difference is never negative.
        // With a cap of 100 and 60 bytes delivered, a chunk of 0x30 (48) bytes fails.
        if (size > quint64(maxBodySize - bodySize))
            fail(QStringLiteral("Error: Response body too large"));
        quint64 left = size;
        while (left > 0) {
            if (available() == 0 && !pull())
                truncated();
            const qsizetype n = qsizetype(std::min<quint64>(quint64(available()), left));
            deliver(n);
            left -= quint64(n);
        }
        // Each chunk's data must be followed by CRLF, so both bytes are pulled in before the
        // check.
        while (available() < 2) {
            if (!pull())
                truncated();
        }
        if (received.at(pos) != '\r' || received.at(pos + 1) != '\n')
            malformedChunk();
        pos += 2;
    }
}

void HTTPRequesterBase::I::readToClose()
{
    // This marks that the body ended with the connection, which HTTPClient checks against a peer
    // close.
    toClose = true;
    // do-while hands on what is already buffered before pulling more.
    do
        deliver(available());
    while (pull());
}

void HTTPRequesterBase::I::readResponse()
{
    // Interim answers come before the final one, and all their heads count
    // against the one header cap. A 101 would switch to a protocol that was
    // never asked for.
    Framing framing = readHead();
    // Interim 1xx heads are skipped; their headers are cleared, and the framing of the final head
    // replaces theirs.
    while (status / 100 == 1) {
        if (status == 101)
            fail(QStringLiteral("Error: Unexpected 101 Switching Protocols reading response"));
        responseHeaders.clear();
        framing = readHead();
    }
    // HEAD, 204 and 304 end after the head, whatever their framing headers say.
    const bool noBody = verb == HTTP::HEAD || status == 204 || status == 304;
    if (noBody)
        return;
    // Chunking takes precedence over Content-Length. Any other transfer coding, or a missing
    // length, reads until the connection closes.
    if (framing.chunked)
        readChunked();
    else if (framing.transferCoded || framing.length < 0)
        readToClose();
    else
        readLength(framing.length);
}

void HTTPRequesterBase::I::buildHead()
{
    // The Host line comes from the URL's authority; addRequestHeader refuses a caller-supplied
    // one.
    head = QStringLiteral("%1 %2 HTTP/1.1\r\nHost: %3\r\n").arg(HTTP::verbName(verb), target, host).toUtf8();
    if (requestHeaders.find(QStringLiteral("Accept")) == requestHeaders.end())
        requestHeaders[QStringLiteral("Accept")] = QStringLiteral("*/*");
    // Always sent, 0 included, and taken from the subclass's body size.
    requestHeaders[QStringLiteral("Content-Length")] = QString::number(owner.requestBodySize());
    // Each request has a connection of its own; closing it also ends a body
    // that has neither a length nor chunking.
    requestHeaders[QStringLiteral("Connection")] = QStringLiteral("close");
    // The unordered_map gives no set order for the remaining headers.
    for (const auto &[name, value] : requestHeaders)
        head += QStringLiteral("%1: %2\r\n").arg(name, value).toUtf8();
    head += "\r\n";
}

HTTPRequesterBase::HTTPRequesterBase()
    : d(std::make_unique<I>(*this))
{
    HN::Logger::send(Sys, Info, [] { return QStringLiteral("HTTPRequesterBase::I::I()"); });
}

HTTPRequesterBase::~HTTPRequesterBase() = default;

// A refused URL returns false and leaves the previous verb, host and target unchanged.
bool HTTPRequesterBase::setURL(HTTP::Verb verb, const QString &url)
{
    HN::Logger::send(Sys, Info, [&] {
        return QStringLiteral("HTTPRequesterBase::I::setURL() %1 %2").arg(HTTP::verbName(verb), redacted(url));
    });
    const URLParts parts(url);
    if (!parts.valid)
        return false;
    d->verb = verb;
    d->host = parts.authority;
    d->target = QString::fromLatin1(parts.target);
    return true;
}

bool HTTPRequesterBase::addRequestHeader(const QString &name, const QString &value)
{
    // Values are often tokens: only the name is logged.
    HN::Logger::send(Sys, Debug, [&] { return QStringLiteral("HTTPRequesterBase::I::addRequestHeader() %1:<redacted>").arg(name); });
    // The refused names are the ones buildHead writes itself, so a caller cannot override the
    // framing or the host.
    if (!isToken(name) || hasLineBreakOrNul(value) || sameName(name, "Host") || sameName(name, "Content-Length")
        || sameName(name, "Transfer-Encoding") || sameName(name, "Connection")) {
        HN::Logger::send(Sys, HN::Logger::Level::Error, [&] {
            return QStringLiteral("HTTPRequesterBase::I::addRequestHeader() Error: header refused: %1").arg(name.left(64).toHtmlEscaped());
        });
        return false;
    }
    d->requestHeaders[name] = value;
    return true;
}

void HTTPRequesterBase::setResponder(Responder &responder)
{
    d->responder = &responder;
}

void HTTPRequesterBase::setMaxBodySize(qint64 bytes)
{
    d->maxBodySize = bytes > 0 ? bytes : DefaultMaxBodySize;
}

BlockRef HTTPRequesterBase::readRequest()
{
    HN::Logger::send(Sys, Info, [] { return QStringLiteral("HTTPRequesterBase::I::readRequest()"); });
    // Once the head exists, later calls are served by the subclass's body blocks.
    if (!d->head.isEmpty())
        return readRequestBody();
    d->buildHead();
    return {d->head.constData(), d->head.size()};
}

bool HTTPRequesterBase::processRequest()
{
    HN::Logger::send(Sys, Info, [] { return QStringLiteral("HTTPRequesterBase::I::processRequest()"); });
    // A second exchange would send the body without a head.
    if (!d->responder || d->used)
        return false;
    d->used = true;
    bool result = false;
    try {
        // Any failure after this point still reaches completeRequest below.
        if (!d->responder->beginRequest(*this))
            fail(QStringLiteral("Error: Couldn't begin request"));
        d->readResponse();
        result = true;
    } catch (const HN::Exception &) {
        // logged when it was raised
    } catch (const std::exception &e) {
        HN::Logger::send(HN::Logger::SysException, HN::Logger::Level::Error,
                         [&] { return QStringLiteral("%1 %2").arg(Context, QString::fromLocal8Bit(e.what())); });
    } catch (...) {
        HN::Logger::send(HN::Logger::SysException, HN::Logger::Level::Error,
                         [] { return QStringLiteral("%1 Unknown Error").arg(Context); });
    }
    // Runs on success and on every caught failure, so each begun exchange is closed.
    d->responder->completeRequest();
    return result;
}

int HTTPRequesterBase::statusCode() const
{
    return d->status;
}

const HTTPRequesterBase::Headers &HTTPRequesterBase::responseHeaders() const
{
    return d->responseHeaders;
}

bool HTTPRequesterBase::bodyEndsAtClose() const
{
    // True only when readToClose framed the body.
    return d->toClose;
}

} // namespace TQ
