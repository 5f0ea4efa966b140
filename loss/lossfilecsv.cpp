#include "loss/lossfile_p.h"
#include "loss/lossfileworkers_p.h"

#include "framework/core/hnexception.h"
#include "framework/core/hnlogger.h"
#include "framework/core/hnsystemtools.h"

#include <QByteArray>
#include <QFile>
#include <QSaveFile>
#include <QStringList>

#include <algorithm>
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

constexpr int Sys = HN::Logger::SysDomain;
constexpr HN::Logger::Level Info = HN::Logger::Level::Info;

// What the workers report to the calling thread, which alone raises the
// error, so that only the first failure is made and logged.
struct ReadFailure
{
};
struct MissingIteration
{
};

bool readFully(QFile &file, char *target, size_t bytes)
{
    while (bytes > 0) {
        const qint64 n = file.read(target, qint64(std::min<size_t>(bytes, ReadBlock)));
        if (n <= 0)
            return false;
        target += n;
        bytes -= size_t(n);
    }
    return true;
}

// One worker's handle on the file and the bytes it last read, kept from
// range to range so that its memory is taken once.
struct FileSlot
{
    QFile own;
    QFile *file = nullptr;
    std::vector<char> bytes;

    // Appends the file's bytes [offset, offset + n) to bytes.
    void read(const QString &path, size_t offset, size_t n)
    {
        if (!file) {
            own.setFileName(path);
            if (!own.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
                throw ReadFailure();
            file = &own;
        }
        const size_t held = bytes.size();
        bytes.resize(held + n);
        if (!file->seek(qint64(offset)) || !readFully(*file, bytes.data() + held, n))
            throw ReadFailure();
    }
};

// The heading: the bytes up to the first line end, or all of a file without one.
std::vector<char> readHeading(QFile &file, size_t size)
{
    std::vector<char> heading;
    while (heading.size() < size) {
        const size_t held = heading.size();
        const size_t n = std::min(size - held, std::max<size_t>(held, 64 * 1024));
        heading.resize(held + n);
        if (!readFully(file, heading.data() + held, n))
            throw ReadFailure();
        if (const void *end = std::memchr(heading.data() + held, '\n', n)) {
            heading.resize(size_t(static_cast<const char *>(end) - heading.data()) + 1);
            break;
        }
    }
    return heading;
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
    HN::Logger::send(Sys, Info, [&] { return QStringLiteral("LossFile::I::loadCSV() filename: %0").arg(path); });
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw HN::Exception(QStringLiteral("LossFile::I::loadCSV()"),
                            QStringLiteral("Error: opening file for reading: %0").arg(path));
    try {
        const size_t size = size_t(std::max<qint64>(file.size(), 0));
        const std::vector<char> heading = readHeading(file, size);
        const char *const data = heading.data();
        const size_t start = heading.size() >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
        if (start < heading.size()) {
            const char *headingEnd = data + heading.size();
            if (headingEnd[-1] == '\n')
                --headingEnd;
            if (headingEnd > data + start && headingEnd[-1] == '\r')
                --headingEnd;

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
            if (heading.size() < size)
                readRows(file, path, heading.size(), size, position);
        }
    } catch (const ReadFailure &) {
        throw HN::Exception(QStringLiteral("LossFile::I::loadCSV()"),
                            QStringLiteral("Error: reading file: %0").arg(path));
    }

    sort();
    iterations = rowCount() == 0 ? 0 : iterationCount(headers[physical(rowCount() - 1)].iteration);
}

// The lines of the file's bytes [begin, end) as rows. The bytes are cut into
// ranges, each holding the lines that start in it; the workers count the
// lines of every range, then read each range's lines into its rows of the
// columns. The rows, the sorted flag and the first failure are those of one
// reader going through the lines in turn.
void LossFile::I::readRows(QFile &file, const QString &path, size_t begin, size_t end,
                           const std::array<int, CsvColumnIds> &position)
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

    // Range k holds the lines that start in [begin + k * step, begin + (k + 1) * step):
    // one for each line end in the bytes just before, the last byte aside.
    const size_t step = LossFileThreads::pieceBytes();
    const size_t ranges = (end - begin + step - 1) / step;
    auto lineEnds = [&](size_t k) {
        const size_t from = begin + k * step - 1;
        return std::make_pair(from, std::min(from + step, end - 1));
    };
    LossFileWorkers workers(unsigned(std::min<size_t>(LossFileThreads::threadCount(), ranges)));
    std::vector<FileSlot> handles(workers.size());
    handles[0].file = &file;

    // first[k] is the row of range k's first line.
    std::vector<size_t> first(ranges + 1, 0);
    workers.run(ranges, [&](size_t k, unsigned w) {
        const auto [from, to] = lineEnds(k);
        FileSlot &slot = handles[w];
        slot.bytes.clear();
        slot.read(path, from, to - from);
        first[k + 1] = size_t(std::count(slot.bytes.begin(), slot.bytes.end(), '\n'));
    });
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

    std::vector<quint8> ordered(ranges, 1);
    try {
        workers.run(ranges, [&](size_t k, unsigned w) {
            const size_t lines = first[k + 1] - first[k];
            if (lines == 0)
                return;
            Row row;
            std::array<qint32 *, FirstLoss> integers{&row.header.iteration, &row.header.date, &row.header.modelId,
                                                     &row.header.eventId};
            for (int c = 0; c < MetaColumnCount; ++c)
                integers[size_t(FirstMeta + c)] = &row.meta[size_t(c)];

            // The range's bytes from its first line end, and more as a line
            // runs past them.
            FileSlot &slot = handles[w];
            const size_t from = lineEnds(k).first;
            slot.bytes.clear();
            slot.read(path, from, std::min(step, end - from));
            auto more = [&] {
                const size_t held = from + slot.bytes.size();
                if (held >= end)
                    return false;
                slot.read(path, held, std::min(end - held, std::max<size_t>(step, 4096)));
                return true;
            };
            const void *firstEnd = std::memchr(slot.bytes.data(), '\n', slot.bytes.size());
            // A file that changed since its lines were counted.
            if (!firstEnd)
                throw ReadFailure();
            size_t at = size_t(static_cast<const char *>(firstEnd) - slot.bytes.data()) + 1;

            size_t r = first[k];
            bool inOrder = true;
            for (size_t line = 0; line < lines; ++line) {
                size_t stop = at;
                for (;;) {
                    const void *found = std::memchr(slot.bytes.data() + stop, '\n', slot.bytes.size() - stop);
                    if (found) {
                        stop = size_t(static_cast<const char *>(found) - slot.bytes.data());
                        break;
                    }
                    stop = slot.bytes.size();
                    if (!more())
                        break;
                }
                if (stop == at && stop == slot.bytes.size())
                    throw ReadFailure();
                const char *lineBegin = slot.bytes.data() + at;
                const char *lineEnd = slot.bytes.data() + stop;
                at = stop + 1;
                if (lineEnd > lineBegin && lineEnd[-1] == '\r')
                    --lineEnd;

                // Null once the line has run out of fields: its last cells are empty.
                const char *field = lineBegin;
                int f = 0;
                for (const auto &[fieldAt, id] : wanted) {
                    for (; field && f < fieldAt; ++f) {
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
                    f = fieldAt + 1;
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
            }
            ordered[k] = inOrder;
        });
    } catch (const MissingIteration &) {
        throw HN::Exception(QStringLiteral("LossFile::LoadCSV()"),
                            QStringLiteral("Error: missing Iteration in file: %1").arg(path));
    }
    handles.clear();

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
    HN::Logger::send(Sys, Info, [&] { return QStringLiteral("LossFile::I::saveCSV() filename: %0").arg(path); });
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
    if (!HN::SystemTools::commitSaveFile(file))
        throw HN::Exception(QStringLiteral("LossFile::I::saveCSV()"),
                            QStringLiteral("Error: writing file: %0 (%1)").arg(path, file.errorString()));
}

} // namespace ZR
