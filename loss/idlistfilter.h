#pragma once

#include "loss/lossfile.h"

#include <QString>

#include <memory>

namespace ZR {

class IdSource;

// Keeps (keep true) or drops (keep false) the rows whose id, as the source
// tells it, is listed in an id list file. The file name "''" or "" stands for
// an empty list.
class IdListFilter : public LossFile::Filter
{
public:
    // Throws HN::Exception when the file cannot be opened, has the wrong
    // magic number or ends inside an entry.
    IdListFilter(std::shared_ptr<const IdSource> source, bool keep, const QString &fileName);
    ~IdListFilter() override;
    IdListFilter(const IdListFilter &) = delete;
    IdListFilter &operator=(const IdListFilter &) = delete;

    bool match(const LossFile::Row &row) const override;
    size_t size() const;

private:
    class I;
    std::unique_ptr<I> d;
};

} // namespace ZR
