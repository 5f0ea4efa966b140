#include "loss/lossfile_p.h"

#include "framework/core/hnexception.h"
#include "framework/core/hnlogger.h"

#include <QByteArray>
#include <QFile>
#include <QSaveFile>
#include <QStringList>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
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

// Lines of a file, read in large blocks; the text between line ends comes
// back as bytes, without "\n" or "\r\n".
class LineReader
{
public:
    LineReader(QFile &file, const QString &path)
        : m_file(file),
          m_path(path),
          // Small files, the common case, take no more than they need.
          m_buffer(size_t(std::clamp<qint64>(file.size() + 1, 4096, qint64(ReadBlock))))
    {
        fill();
        static const char bom[] = "\xEF\xBB\xBF";
        if (m_length >= 3 && std::memcmp(m_buffer.data(), bom, 3) == 0)
            m_pos = 3;
    }

    bool next(const char *&begin, const char *&end)
    {
        for (;;) {
            const char *data = m_buffer.data();
            if (const void *found = std::memchr(data + m_pos, '\n', m_length - m_pos)) {
                begin = data + m_pos;
                end = static_cast<const char *>(found);
                m_pos = size_t(end - data) + 1;
                if (end > begin && end[-1] == '\r')
                    --end;
                return true;
            }
            if (m_atEnd) {
                if (m_pos == m_length)
                    return false;
                begin = data + m_pos;
                end = data + m_length;
                m_pos = m_length;
                if (end > begin && end[-1] == '\r')
                    --end;
                return true;
            }
            fill();
        }
    }

private:
    void fill()
    {
        if (m_pos > 0) {
            std::memmove(m_buffer.data(), m_buffer.data() + m_pos, m_length - m_pos);
            m_length -= m_pos;
            m_pos = 0;
        }
        if (m_length == m_buffer.size())
            m_buffer.resize(m_buffer.size() * 2);
        const qint64 n = m_file.read(m_buffer.data() + m_length, qint64(m_buffer.size() - m_length));
        if (n < 0)
            throw HN::Exception(QStringLiteral("LossFile::I::loadCSV()"),
                                QStringLiteral("Error: reading file: %0").arg(m_path));
        if (n == 0)
            m_atEnd = true;
        m_length += size_t(n);
    }

    QFile &m_file;
    const QString &m_path;
    std::vector<char> m_buffer;
    size_t m_pos = 0;
    size_t m_length = 0;
    bool m_atEnd = false;
};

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

} // namespace

void LossFile::I::loadCSV(const QString &path, const std::map<QString, QString> &columnMap)
{
    logInfo([&] { return QStringLiteral("LossFile::I::loadCSV() filename: %0").arg(path); });
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw HN::Exception(QStringLiteral("LossFile::I::loadCSV()"),
                            QStringLiteral("Error: opening file for reading: %0").arg(path));
    LineReader reader(file, path);

    const char *begin = nullptr;
    const char *end = nullptr;
    if (reader.next(begin, end)) {
        std::map<QString, int> ids{{QStringLiteral("Iteration"), 0},
                                   {QStringLiteral("Date"), 1},
                                   {QStringLiteral("ModelId"), 2},
                                   {QStringLiteral("EventId"), 3}};
        for (const auto &[name, column] : metaColumnMap())
            ids.emplace(name, FirstMeta + column);
        for (const auto &[name, column] : lossColumnMap())
            ids.emplace(name, FirstLoss + column);

        // The last field of a name wins.
        std::array<int, ColumnIdCount> position;
        position.fill(-1);
        const QStringList fields = QString::fromUtf8(begin, qsizetype(end - begin)).split(QLatin1Char(','));
        for (int i = 0; i < fields.size(); ++i) {
            QString name = fields[i].trimmed();
            const auto mapped = columnMap.find(name);
            if (mapped != columnMap.end())
                name = mapped->second;
            const auto id = ids.find(name);
            if (id != ids.end())
                position[id->second] = i;
        }
        // The columns that have a field, in field order.
        std::vector<std::pair<int, int>> wanted;
        for (int id = 0; id < ColumnIdCount; ++id)
            if (position[id] >= 0)
                wanted.emplace_back(position[id], id);
        std::sort(wanted.begin(), wanted.end());

        Row row;
        std::array<qint32 *, FirstLoss> integers{&row.header.iteration, &row.header.date, &row.header.modelId,
                                                 &row.header.eventId};
        for (int c = 0; c < MetaColumnCount; ++c)
            integers[size_t(FirstMeta + c)] = &row.meta[size_t(c)];

        while (reader.next(begin, end)) {
            // Null once the line has run out of fields: its last cells are empty.
            const char *field = begin;
            int f = 0;
            for (const auto &[at, id] : wanted) {
                for (; field && f < at; ++f) {
                    const void *comma = std::memchr(field, ',', size_t(end - field));
                    field = comma ? static_cast<const char *>(comma) + 1 : nullptr;
                }
                if (!field) {
                    if (id >= FirstLoss)
                        row.loss[size_t(id - FirstLoss)] = HNDecimal();
                    else
                        *integers[size_t(id)] = 0;
                    continue;
                }
                const auto *comma = static_cast<const char *>(std::memchr(field, ',', size_t(end - field)));
                const char *fieldEnd = comma ? comma : end;
                if (id >= FirstLoss)
                    row.loss[size_t(id - FirstLoss)] = readMoney(field, fieldEnd);
                else
                    *integers[size_t(id)] = readInteger(field, fieldEnd);
                field = comma ? comma + 1 : nullptr;
                f = at + 1;
            }
            if (row.header.iteration == 0)
                throw HN::Exception(QStringLiteral("LossFile::LoadCSV()"),
                                    QStringLiteral("Error: missing Iteration in file: %1").arg(path));
            append(row);
        }
    }

    sort();
    iterations = rowCount() == 0 ? 0 : iterationCount(headers[physical(rowCount() - 1)].iteration);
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
