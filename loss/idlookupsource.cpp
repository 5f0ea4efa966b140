/*
 * Loads a mapping from id to id from an id lookup file. id() first asks the inner source, then
 * translates its answer, falling back to the default id. When the inner source is itself an
 * IdLookupSource, its lookup is applied first.
 */
#include "loss/idlookupsource.h"

#include "loss/idfile_p.h"

#include <unordered_map>

namespace ZR {

class IdLookupSource::I
{
public:
    std::shared_ptr<const IdSource> source;
    qint32 defaultId = 0;
    std::unordered_map<qint32, qint32> ids;
};

IdLookupSource::IdLookupSource(std::shared_ptr<const IdSource> source, qint32 defaultId, const QString &fileName)
    : d(std::make_unique<I>())
{
    Q_ASSERT(source);
    d->source = std::move(source);
    d->defaultId = defaultId;

    const IdFile::Messages messages{
        QStringLiteral("IdLookupSource::IdLookupSource()"),
        QStringLiteral("Problem opening id lookup source '%0'"),
        QStringLiteral("Bad file format in id lookup source '%0'"),
        QStringLiteral("Corrupt data in id lookup source '%0'"),
    };
    // An entry is 4 + 4 bytes: the qint32 id to match, then the qint32 id it maps to.
    IdFile::read(
        fileName, IdFile::LookupMagic, 4 + 4, messages, [this](size_t n) { d->ids.reserve(n); },
        [this](QDataStream &stream) {
            qint32 id = 0;
            qint32 mapped = 0;
            stream >> id >> mapped;
            // A repeated id keeps the mapping read last. A failed read stores nothing before
            // IdFile::read throws.
            if (stream.status() == QDataStream::Ok)
                d->ids[id] = mapped;
        });
}

IdLookupSource::~IdLookupSource() = default;

qint32 IdLookupSource::id(const LossFile::Row &row) const
{
    const auto found = d->ids.find(d->source->id(row));
    // Unlisted ids, and every id when the table is empty, give defaultId rather than passing
    // through unchanged.
    return found != d->ids.end() ? found->second : d->defaultId;
}

size_t IdLookupSource::size() const
{
    return d->ids.size();
}

} // namespace ZR
