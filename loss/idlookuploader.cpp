/*
 * Loads pairs of id and double from an id load file into a hash map. value asks the shared source
 * for a row's id and returns the stored factor, or the default when the id is not listed.
 */
#include "loss/idlookuploader.h"

#include "loss/idfile_p.h"
#include "loss/idsource.h"

#include <unordered_map>

namespace ZR {

class IdLookupLoader::I
{
public:
    std::shared_ptr<const IdSource> source;
    double defaultValue = 0;
    std::unordered_map<qint32, double> values;
};

IdLookupLoader::IdLookupLoader(std::shared_ptr<const IdSource> source, double defaultValue, const QString &fileName)
    : d(std::make_unique<I>())
{
    Q_ASSERT(source);
    d->source = std::move(source);
    d->defaultValue = defaultValue;

    const IdFile::Messages messages{
        QStringLiteral("IdLookupLoader::IdLookupLoader()"),
        QStringLiteral("Problem opening id lookup loads '%0'"),
        QStringLiteral("Bad file format in id lookup loads '%0'"),
        QStringLiteral("Corrupt data in id lookup loads '%0'"),
    };
    // An entry is 4 + 8 bytes: a qint32 id followed by a double. The reservation uses that size.
    IdFile::read(
        fileName, IdFile::LoadMagic, 4 + 8, messages, [this](size_t n) { d->values.reserve(n); },
        [this](QDataStream &stream) {
            qint32 id = 0;
            double value = 0;
            stream >> id >> value;
            // Assigning by key means a later entry for the same id overwrites an earlier one: the
            // last value in the file wins. size() counts distinct ids.
            if (stream.status() == QDataStream::Ok)
                d->values[id] = value;
        });
}

IdLookupLoader::~IdLookupLoader() = default;

double IdLookupLoader::value(const LossFile::Row &row) const
{
    const auto found = d->values.find(d->source->id(row));
    // Every row gets the default when the file name was "" or "''", since the map is then empty.
    return found != d->values.end() ? found->second : d->defaultValue;
}

size_t IdLookupLoader::size() const
{
    return d->values.size();
}

} // namespace ZR
