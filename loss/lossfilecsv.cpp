#include "loss/lossfile_p.h"
#include "loss/lossfileworkers_p.h"

#include "framework/core/hnexception.h"
#include "framework/core/hnlogger.h"

#include <QByteArray>
#include <QFile>
#include <QSaveFile>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace ZR {

namespace {

// Column ids of the reader: the header fields, then meta, then loss columns.
constexpr int HeaderFieldCount = 4;
constexpr int FirstMeta = HeaderFieldCount;
constexpr int FirstLoss = FirstMeta + LossFile::MetaColumnCount;
constexpr int ColumnIdCount = FirstLoss + LossFile::LossColumnCount;

constexpr size_t ReadBlock = 8 * 1024 * 1024;
constexpr size_t WriteBlock = 4 * 1024 * 1024;
// Longest line a row can give: 13 integers and 12 amounts with separators.
constexpr size_t MaxLineBytes = 13 * 12 + 12 * 22 + 2;

template <typename Message>
void logInfo(Message &&message)
{
    if (HN::Logger *log = HN::Logger::instance())
        log->log(HN::Logger::SysDomain, HN::Logger::Level::Info, std::forward<Message>(message));
}

[[noreturn]] void readFailed(const QString &path)
{
    throw HN::Exception(QStringLiteral("LossFile::I::loadCSV()"), QStringLiteral("Error: reading file: %0").arg(path));
}

// The bytes of a file, left uninitialised until read.
struct Text
{
    std::unique_ptr<char[]> data;
    size_t size = 0;
};

bool readFully(QFile &file, char *target, size_t bytes)
{
    while (bytes > 0) {
        const qint64 n = file.read(target, qint64(std::min<size_t>(bytes, ReadBlock)));
        if (n < 0)
            return false;
        if (n == 0)
            break;
        target += n;
        bytes -= size_t(n);
    }
    return bytes == 0;
}

// The whole file through the one handle, to its end, however long.
Text readSequentially(QFile &file, const QString &path)
{
    if (!file.seek(0))
        readFailed(path);
    Text text;
    size_t capacity = size_t(std::max<qint64>(file.size(), 0)) + 1;
    text.data.reset(new char[capacity]);
    for (;;) {
        if (text.size == capacity) {
            std::unique_ptr<char[]> grown(new char[capacity * 2]);
            std::memcpy(grown.get(), text.data.get(), text.size);
            text.data = std::move(grown);
            capacity *= 2;
        }
        const qint64 n = file.read(text.data.get() + text.size, qint64(std::min(capacity - text.size, ReadBlock)));
        if (n < 0)
            readFailed(path);
        if (n == 0)
            return text;
        text.size += size_t(n);
    }
}

// Each worker reads its share of the file through its own handle. A file
// that changes size meanwhile is read again, from end to end, by one handle.
Text readFile(QFile &file, const QString &path, LossFileWorkers &workers)
{
    const qint64 size = file.size();
    if (workers.size() == 1 || size <= 0)
        return readSequentially(file, path);
    Text text;
    text.size = size_t(size);
    text.data.reset(new char[text.size + 1]);
    const size_t pieces = workers.size();
    const size_t share = (text.size + pieces - 1) / pieces;
    std::atomic<bool> whole{true};
    workers.run(pieces, [&](size_t i) {
        const size_t begin = std::min(text.size, i * share);
        const size_t bytes = std::min(text.size - begin, share);
        QFile piece(path);
        if (bytes > 0 && !(piece.open(QIODevice::ReadOnly) && piece.seek(qint64(begin))
                           && readFully(piece, text.data.get() + begin, bytes)))
            whole = false;
    });
    char more = 0;
    if (!whole || !file.seek(size) || file.read(&more, 1) != 0)
        return readSequentially(file, path);
    return text;
}

// The lines of text[begin, end): the bytes between line ends, without "\n"
// or "\r\n"; a last line without a line end counts when it is not empty.
template <typename Visit>
void forEachLine(const char *begin, const char *end, Visit &&visit)
{
    while (begin < end) {
        const auto *found = static_cast<const char *>(std::memchr(begin, '\n', size_t(end - begin)));
        const char *lineEnd = found ? found : end;
        const char *next = found ? found + 1 : end;
        if (lineEnd > begin && lineEnd[-1] == '\r')
            --lineEnd;
        visit(begin, lineEnd);
        begin = next;
    }
}

size_t countLines(const char *begin, const char *end)
{
    size_t lines = 0;
    for (const char *p = begin; p < end; ++lines) {
        const void *found = std::memchr(p, '\n', size_t(end - p));
        if (!found)
            return lines + 1;
        p = static_cast<const char *>(found) + 1;
    }
    return lines;
}

// Cuts text[begin, end) into ranges of about step bytes, each starting at a
// line start; a line longer than a range leaves the ranges after it empty.
std::vector<size_t> cutAtLines(const char *text, size_t begin, size_t end, size_t step)
{
    const size_t ranges = (end - begin + step - 1) / step;
    std::vector<size_t> cuts(ranges + 1, end);
    cuts[0] = begin;
    // From the back, so that no byte is searched twice.
    for (size_t k = ranges - 1; k >= 1; --k) {
        const size_t from = begin + k * step - 1;
        const size_t to = cuts[k + 1] == end ? end : cuts[k + 1] - 1;
        const void *found = from < to ? std::memchr(text + from, '\n', to - from) : nullptr;
        cuts[k] = found ? size_t(static_cast<const char *>(found) - text) + 1 : cuts[k + 1];
    }
    return cuts;
}
inline bool isBlank(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// A cell trimmed of white space at both ends. Non-ASCII white space is rare
// enough to go through QString, which knows all of it.
struct Cell
{
    const char *begin;
    const char *end;
    QByteArray unicode;

    Cell(const char *b, const char *e)
    {
        while (b < e && isBlank(*b))
            ++b;
        while (e > b && isBlank(e[-1]))
            --e;
        if (b < e && (static_cast<uchar>(*b) >= 0x80 || static_cast<uchar>(e[-1]) >= 0x80)) {
            unicode = QString::fromUtf8(b, qsizetype(e - b)).trimmed().toUtf8();
            b = unicode.constData();
            e = b + unicode.size();
        }
        begin = b;
        end = e;
    }
};

// An optional sign and digits within the signed 32-bit range; anything else 0.
qint32 readInteger(const char *b, const char *e)
{
    const Cell cell(b, e);
    const char *p = cell.begin;
    bool negative = false;
    if (p < cell.end && (*p == '+' || *p == '-'))
        negative = *p++ == '-';
    if (p == cell.end)
        return 0;
    const qint64 limit = negative ? qint64(1) << 31 : (qint64(1) << 31) - 1;
    qint64 value = 0;
    for (; p < cell.end; ++p) {
        const unsigned digit = unsigned(*p) - '0';
        if (digit > 9)
            return 0;
        value = value * 10 + digit;
        if (value > limit)
            return 0;
    }
    return static_cast<qint32>(negative ? -value : value);
}

// A C-locale decimal number in currency units; anything else 0.
HNDecimal readMoney(const char *b, const char *e)
{
    const Cell cell(b, e);
    const char *p = cell.begin;
    // from_chars takes no "+"; a sign after it is no number.
    if (p < cell.end && *p == '+') {
        ++p;
        if (p < cell.end && (*p == '+' || *p == '-'))
            return HNDecimal();
    }
    if (p == cell.end)
        return HNDecimal();
    double value = 0;
    const std::from_chars_result result = std::from_chars(p, cell.end, value, std::chars_format::general);
    if (result.ec != std::errc() || result.ptr != cell.end)
        return HNDecimal();
    return HNDecimal(value);
}

// The count is the largest iteration rounded up to a multiple of a power of
// ten that keeps about two leading digits, at least a multiple of 10. In 64
// bits, so that rounding up near the 32-bit limit cannot overflow.
qint32 iterationCount(qint64 largest)
{
    int e = 1;
    if (largest > 0) {
        int digits = 0;
        for (qint64 t = largest; t > 0; t /= 10)
            ++digits;
        e = std::max(1, digits - 2);
    }
    qint64 unit = 1;
    for (int i = 0; i < e; ++i)
        unit *= 10;
    const qint64 q = largest / unit;
    qint64 count = q * unit;
    if (largest > count)
        count = (q + 1) * unit;
    return static_cast<qint32>(std::clamp<qint64>(count, std::numeric_limits<qint32>::min(),
                                                   std::numeric_limits<qint32>::max()));
}

char *putUnsigned(char *p, quint64 value)
{
    char digits[20];
    int n = 0;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0)
        *p++ = digits[--n];
    return p;
}

char *putInteger(char *p, qint32 value)
{
    if (value < 0) {
        *p++ = '-';
        return putUnsigned(p, quint64(0) - quint64(qint64(value)));
    }
    return putUnsigned(p, quint64(value));
}

// As HNDecimal::toString() without flags writes it: "-", whole units, a point
// and two decimals.
char *putMoney(char *p, HNDecimal amount)
{
    const qint64 count = amount.count();
    quint64 magnitude = quint64(count);
    if (count < 0) {
        *p++ = '-';
        magnitude = quint64(0) - magnitude;
    }
    p = putUnsigned(p, magnitude / 100);
    const unsigned cents = unsigned(magnitude % 100);
    *p++ = '.';
    *p++ = char('0' + cents / 10);
    *p++ = char('0' + cents % 10);
    return p;
}

// -1, 0 or 1 as the key of a lies below, equal to or above the key of b.
int compareHeaders(const LossFile::Header &a, const LossFile::Header &b)
{
    if (a.iteration != b.iteration)
        return a.iteration < b.iteration ? -1 : 1;
    if (a.date != b.date)
        return a.date < b.date ? -1 : 1;
    if (a.modelId != b.modelId)
        return a.modelId < b.modelId ? -1 : 1;
    if (a.eventId != b.eventId)
        return a.eventId < b.eventId ? -1 : 1;
    return 0;
}

// Cuts a column after its last value other than 0, giving back the room a
// much shorter column no longer needs.
template <typename T>
void trim(std::vector<T> &column)
{
    size_t length = column.size();
    while (length > 0 && column[length - 1] == T())
        --length;
    column.resize(length);
    if (length < column.capacity() / 2)
        column.shrink_to_fit();
}

} // namespace

void LossFile::I::loadCSV(const QString &path, const std::map<QString, QString> &columnMap)
{
    logInfo([&] { return QStringLiteral("LossFile::I::loadCSV() filename: %0").arg(path); });
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw HN::Exception(QStringLiteral("LossFile::I::loadCSV()"),
                            QStringLiteral("Error: opening file for reading: %0").arg(path));
    const size_t step = LossFileThreads::pieceBytes();
    const size_t pieces = (size_t(std::max<qint64>(file.size(), 1)) + step - 1) / step;
    LossFileWorkers workers(unsigned(std::min<size_t>(LossFileThreads::threadCount(), pieces)));
    Text text = readFile(file, path, workers);
    file.close();

    const char *const data = text.data.get();
    const size_t start = text.size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
    if (start < text.size) {
        const auto *found = static_cast<const char *>(std::memchr(data + start, '\n', text.size - start));
        const char *headingEnd = found ? found : data + text.size;
        if (headingEnd > data + start && headingEnd[-1] == '\r')
            --headingEnd;
        const size_t firstLine = found ? size_t(found - data) + 1 : text.size;

        std::map<QString, int> ids{{QStringLiteral("Iteration"), 0},
                                   {QStringLiteral("Date"), 1},
                                   {QStringLiteral("ModelId"), 2},
                                   {QStringLiteral("EventId"), 3}};
        for (const auto &[name, column] : metaColumnMap())
            ids.emplace(name, FirstMeta + column);
        for (const auto &[name, column] : lossColumnMap())
            ids.emplace(name, FirstLoss + column);

        // The last field of a name wins.
        static_assert(ColumnIdCount == CsvColumnIds);
        std::array<int, ColumnIdCount> position;
        position.fill(-1);
        const QStringList fields =
            QString::fromUtf8(data + start, qsizetype(headingEnd - (data + start))).split(QLatin1Char(','));
        for (int i = 0; i < fields.size(); ++i) {
            QString name = fields[i].trimmed();
            const auto mapped = columnMap.find(name);
            if (mapped != columnMap.end())
                name = mapped->second;
            const auto id = ids.find(name);
            if (id != ids.end())
                position[id->second] = i;
        }
        if (firstLine < text.size)
            readRows(data, firstLine, text.size, position, workers, path);
    }
    text = Text();

    sort();
    iterations = rowCount() == 0 ? 0 : iterationCount(headers[physical(rowCount() - 1)].iteration);
}

// The lines of text[begin, end) as rows, cut into ranges that the workers
// read into their own parts of the columns; the rows, the sorted flag and
// the first failure are those of one reader going through the lines in turn.
void LossFile::I::readRows(const char *text, size_t begin, size_t end, const std::array<int, CsvColumnIds> &position,
                           LossFileWorkers &workers, const QString &path)
{

    // The columns that have a field, in field order.
    std::vector<std::pair<int, int>> wanted;
    std::vector<int> meta;
    std::vector<int> loss;
    for (int id = 0; id < ColumnIdCount; ++id) {
        if (position[id] < 0)
            continue;
        wanted.emplace_back(position[id], id);
        if (id >= FirstLoss)
            loss.push_back(id - FirstLoss);
        else if (id >= FirstMeta)
            meta.push_back(id - FirstMeta);
    }
    std::sort(wanted.begin(), wanted.end());

    const std::vector<size_t> cuts = cutAtLines(text, begin, end, LossFileThreads::pieceBytes());
    const size_t ranges = cuts.size() - 1;
    // first[k] is the row of range k's first line.
    std::vector<size_t> first(ranges + 1, 0);
    workers.run(ranges, [&](size_t k) { first[k + 1] = countLines(text + cuts[k], text + cuts[k + 1]); });
    for (size_t k = 0; k < ranges; ++k)
        first[k + 1] += first[k];
    const size_t n = first[ranges];

    workers.run(1 + meta.size() + loss.size(), [&](size_t j) {
        if (j == 0)
            allocate(headers, n);
        else if (j <= meta.size())
            allocate(metaColumns[size_t(meta[j - 1])], n);
        else
            allocate(lossColumns[size_t(loss[j - 1 - meta.size()])], n);
    });

    // True when the key of row a lies below that of row b.
    auto below = [&](size_t a, size_t b) {
        const int cmp = compareHeaders(headers[a], headers[b]);
        if (cmp != 0)
            return cmp < 0;
        for (int c : meta) {
            const qint32 x = metaColumns[size_t(c)][a];
            const qint32 y = metaColumns[size_t(c)][b];
            if (x != y)
                return x < y;
        }
        return false;
    };

    struct MissingIteration
    {
    };
    std::vector<quint8> ordered(ranges, 1);
    try {
        workers.run(ranges, [&](size_t k) {
            Row row;
            std::array<qint32 *, FirstLoss> integers{&row.header.iteration, &row.header.date, &row.header.modelId,
                                                     &row.header.eventId};
            for (int c = 0; c < MetaColumnCount; ++c)
                integers[size_t(FirstMeta + c)] = &row.meta[size_t(c)];
            size_t r = first[k];
            bool inOrder = true;
            forEachLine(text + cuts[k], text + cuts[k + 1], [&](const char *lineBegin, const char *lineEnd) {
                // Null once the line has run out of fields: its last cells are empty.
                const char *field = lineBegin;
                int f = 0;
                for (const auto &[at, id] : wanted) {
                    for (; field && f < at; ++f) {
                        const void *comma = std::memchr(field, ',', size_t(lineEnd - field));
                        field = comma ? static_cast<const char *>(comma) + 1 : nullptr;
                    }
                    if (!field) {
                        if (id >= FirstLoss)
                            row.loss[size_t(id - FirstLoss)] = HNDecimal();
                        else
                            *integers[size_t(id)] = 0;
                        continue;
                    }
                    const auto *comma = static_cast<const char *>(std::memchr(field, ',', size_t(lineEnd - field)));
                    const char *fieldEnd = comma ? comma : lineEnd;
                    if (id >= FirstLoss)
                        row.loss[size_t(id - FirstLoss)] = readMoney(field, fieldEnd);
                    else
                        *integers[size_t(id)] = readInteger(field, fieldEnd);
                    field = comma ? comma + 1 : nullptr;
                    f = at + 1;
                }
                if (row.header.iteration == 0)
                    throw MissingIteration();
                headers[r] = row.header;
                for (int c : meta)
                    metaColumns[size_t(c)][r] = row.meta[size_t(c)];
                for (int c : loss)
                    lossColumns[size_t(c)][r] = row.loss[size_t(c)];
                if (inOrder && r > first[k])
                    inOrder = !below(r, r - 1);
                ++r;
            });
            ordered[k] = inOrder;
        });
    } catch (const MissingIteration &) {
        throw HN::Exception(QStringLiteral("LossFile::LoadCSV()"),
                            QStringLiteral("Error: missing Iteration in file: %1").arg(path));
    }

    sorted = std::all_of(ordered.begin(), ordered.end(), [](quint8 o) { return o != 0; });
    for (size_t k = 1; sorted && k < ranges; ++k)
        if (first[k] > 0 && first[k] < n && below(first[k], first[k] - 1))
            sorted = false;

    // The growth rule: a column ends at its last value other than 0.
    workers.run(meta.size() + loss.size(), [&](size_t j) {
        if (j < meta.size())
            trim(metaColumns[size_t(meta[j])]);
        else
            trim(lossColumns[size_t(loss[j - meta.size()])]);
    });
}

void LossFile::I::saveCSV(const QString &path) const
{
    logInfo([&] { return QStringLiteral("LossFile::I::saveCSV() filename: %0").arg(path); });
    if (!sorted)
        throw HN::Exception(QStringLiteral("LossFile::I::saveCSV()"),
                            QStringLiteral("Error: saving unsorted file: %0").arg(path));

    // The old file stays as it was until the new one is complete.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        throw HN::Exception(QStringLiteral("LossFile::I::saveCSV()"),
                            QStringLiteral("Error: opening file for writing: %0").arg(path));

    std::vector<int> meta;
    std::vector<int> loss;
    QByteArray heading("Iteration,Date,ModelId,EventId");
    for (int c = 0; c < MetaColumnCount; ++c) {
        if (metaColumns[c].empty())
            continue;
        meta.push_back(c);
        for (const auto &[name, column] : metaColumnMap())
            if (column == c)
                heading += ',' + name.toUtf8();
    }
    for (int c = 0; c < LossColumnCount; ++c) {
        if (lossColumns[c].empty())
            continue;
        loss.push_back(c);
        for (const auto &[name, column] : lossColumnMap())
            if (column == c)
                heading += ',' + name.toUtf8();
    }
    heading += '\n';

    auto write = [&](const char *data, size_t bytes) {
        if (file.write(data, qint64(bytes)) != qint64(bytes)) {
            file.cancelWriting();
            throw HN::Exception(QStringLiteral("LossFile::I::saveCSV()"),
                                QStringLiteral("Error: writing file: %0 (%1)").arg(path, file.errorString()));
        }
    };
    write(heading.constData(), size_t(heading.size()));

    const size_t n = rowCount();
    std::vector<char> buffer(std::min(WriteBlock, n * MaxLineBytes) + MaxLineBytes);
    char *const start = buffer.data();
    char *p = start;
    for (size_t i = 0; i < n; ++i) {
        const size_t r = physical(i);
        const Header &h = headers[r];
        p = putInteger(p, h.iteration);
        *p++ = ',';
        p = putInteger(p, h.date);
        *p++ = ',';
        p = putInteger(p, h.modelId);
        *p++ = ',';
        p = putInteger(p, h.eventId);
        for (int c : meta) {
            *p++ = ',';
            p = putInteger(p, this->meta(c, r));
        }
        for (int c : loss) {
            *p++ = ',';
            p = putMoney(p, this->loss(c, r));
        }
        *p++ = '\n';
        if (size_t(p - start) >= buffer.size() - MaxLineBytes) {
            write(start, size_t(p - start));
            p = start;
        }
    }
    if (p > start)
        write(start, size_t(p - start));
    if (!file.commit())
        throw HN::Exception(QStringLiteral("LossFile::I::saveCSV()"),
                            QStringLiteral("Error: writing file: %0 (%1)").arg(path, file.errorString()));
}

} // namespace ZR
