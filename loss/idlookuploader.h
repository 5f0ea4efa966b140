#pragma once

#include "loss/lossfile.h"

#include <QString>

#include <memory>

namespace ZR {

class IdSource;

// A per-row factor looked up by the source's id in an id load file; ids that
// the file does not list get the default value. The file name "''" or ""
// stands for an empty table.
class IdLookupLoader : public LossFile::Loader
{
public:
    // Throws HN::Exception when the file cannot be opened, has the wrong
    // magic number or ends inside an entry.
    IdLookupLoader(std::shared_ptr<const IdSource> source, double defaultValue, const QString &fileName);
    ~IdLookupLoader() override;
    IdLookupLoader(const IdLookupLoader &) = delete;
    IdLookupLoader &operator=(const IdLookupLoader &) = delete;

    double value(const LossFile::Row &row) const override;
    size_t size() const;

private:
    class I;
    std::unique_ptr<I> d;
};

} // namespace ZR
