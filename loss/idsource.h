#pragma once

#include "loss/lossfile.h"

#include <QtGlobal>

namespace ZR {

// Answers one integer id per loss row. Sources are immutable once built and
// are shared between the filters, loaders and lookups that ask them.
class IdSource
{
public:
    virtual ~IdSource() = default;
    virtual qint32 id(const LossFile::Row &row) const = 0;
};

// The row key's model id.
class ModelIdSource : public IdSource
{
public:
    qint32 id(const LossFile::Row &row) const override { return row.header.modelId; }
};

// The row's value in one meta column.
class MetaIdSource : public IdSource
{
public:
    explicit MetaIdSource(LossFile::MetaColumn column)
        : m_column(column)
    {
    }

    LossFile::MetaColumn column() const { return m_column; }
    qint32 id(const LossFile::Row &row) const override { return row.meta[m_column]; }

private:
    const LossFile::MetaColumn m_column;
};

} // namespace ZR
