#pragma once

#include "loss/idsource.h"

#include <QString>

#include <memory>

namespace ZR {

// Maps the id of another source through an id lookup file; ids that the file
// does not list get the default id. Being a source itself, lookups chain.
// The file name "''" or "" stands for an empty table.
class IdLookupSource : public IdSource
{
public:
    // Throws HN::Exception when the file cannot be opened, has the wrong
    // magic number or ends inside an entry.
    IdLookupSource(std::shared_ptr<const IdSource> source, qint32 defaultId, const QString &fileName);
    ~IdLookupSource() override;
    IdLookupSource(const IdLookupSource &) = delete;
    IdLookupSource &operator=(const IdLookupSource &) = delete;

    qint32 id(const LossFile::Row &row) const override;
    size_t size() const;

private:
    class I;
    std::unique_ptr<I> d;
};

} // namespace ZR
