/*
 * Loads a set of 32-bit ids from an id list file through IdFile::read. match then asks the shared
 * source for each row's id and keeps or drops the row by whether that id is in the set.
 */
#include "loss/idlistfilter.h"

#include "loss/idfile_p.h"
#include "loss/idsource.h"

#include <unordered_set>

namespace ZR {

class IdListFilter::I
{
public:
    std::shared_ptr<const IdSource> source;
    bool keep = true;
    std::unordered_set<qint32> ids;
};

IdListFilter::IdListFilter(std::shared_ptr<const IdSource> source, bool keep, const QString &fileName)
    : d(std::make_unique<I>())
{
    Q_ASSERT(source);
    d->source = std::move(source);
    d->keep = keep;

    const IdFile::Messages messages{
        QStringLiteral("IdListFilter::IdListFilter()"),
        QStringLiteral("Problem opening id list filter '%0'"),
        QStringLiteral("Bad file format in id list filter '%0'"),
        QStringLiteral("Corrupt data in id list filter '%0'"),
    };
    // Each entry is one 4-byte qint32; this size bounds the reservation. Duplicate ids collapse,
    // so size() can be smaller than the count in the file.
    IdFile::read(
        fileName, IdFile::ListMagic, 4, messages, [this](size_t n) { d->ids.reserve(n); },
        [this](QDataStream &stream) {
            qint32 id = 0;
            stream >> id;
            // A failed read inserts nothing, and IdFile::read then throws for the cut-short entry.
            if (stream.status() == QDataStream::Ok)
                d->ids.insert(id);
        });
}

IdListFilter::~IdListFilter() = default;

bool IdListFilter::match(const LossFile::Row &row) const
{
    const bool listed = d->ids.find(d->source->id(row)) != d->ids.end();
    // With keep false, listed rows are dropped and all others are kept, so an empty list keeps
    // every row.
    return listed ? d->keep : !d->keep;
}

size_t IdListFilter::size() const
{
    return d->ids.size();
}

} // namespace ZR
