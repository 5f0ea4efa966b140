#pragma once

// Shared by the loss-file fuzz targets: scratch files, row comparisons, and a
// load on several threads checked against the same load on one.

#include "framework/core/hnexception.h"
#include "fuzz/fuzzscratch.h"
#include "loss/lossfile.h"
#include "loss/lossfileworkers_p.h"

#include <QString>

#include <cstdlib>
#include <memory>

namespace LossFileFuzz {

// A file of this process's scratch folder.
inline QString scratch(const char *name, const char *suffix)
{
    return FuzzScratch::path(QLatin1String(name) + QLatin1String(suffix));
}

inline bool sameKeys(const ZR::LossFile::Row &x, const ZR::LossFile::Row &y)
{
    return x.header.iteration == y.header.iteration && x.header.date == y.header.date
        && x.header.modelId == y.header.modelId && x.header.eventId == y.header.eventId && x.meta == y.meta;
}

// The same iterations and rows, their amounts judged by sameLoss.
template <typename SameLoss>
bool sameRows(const ZR::LossFile &a, const ZR::LossFile &b, SameLoss sameLoss)
{
    if (a.rowCount() != b.rowCount() || a.iterations() != b.iterations())
        return false;
    ZR::LossFile::Row x, y;
    for (size_t i = 0; i < a.rowCount(); ++i) {
        a.row(i, x);
        b.row(i, y);
        if (!sameKeys(x, y) || !sameLoss(x.loss, y.loss))
            return false;
    }
    return true;
}

inline bool sameRows(const ZR::LossFile &a, const ZR::LossFile &b)
{
    return sameRows(a, b, [](const auto &x, const auto &y) { return x == y; });
}

// The same rows, order and columns.
inline bool identical(const ZR::LossFile &a, const ZR::LossFile &b)
{
    if (a.isSorted() != b.isSorted() || !sameRows(a, b))
        return false;
    for (int c = 0; c < ZR::LossFile::LossColumnCount; ++c)
        if (a.hasColumn(ZR::LossFile::LossColumn(c)) != b.hasColumn(ZR::LossFile::LossColumn(c)))
            return false;
    for (int c = 0; c < ZR::LossFile::MetaColumnCount; ++c)
        if (a.hasColumn(ZR::LossFile::MetaColumn(c)) != b.hasColumn(ZR::LossFile::MetaColumn(c)))
            return false;
    return true;
}

inline void tune(unsigned threads, size_t pieceBytes)
{
    ZR::LossFileThreads::setThreadCount(threads);
    ZR::LossFileThreads::setPieceBytes(pieceBytes);
}

// Loads path on threads threads, with work cut into pieces of pieceBytes so
// that even short inputs take the parallel path, and again on one thread;
// aborts unless both give the same table or fail with the same text. Null
// when the file is refused; saves after it stay parallel.
inline std::unique_ptr<ZR::LossFile> loadBothWays(const QString &path, unsigned threads, size_t pieceBytes)
{
    tune(threads, pieceBytes);
    std::unique_ptr<ZR::LossFile> parallel;
    QString failure;
    try {
        parallel = std::make_unique<ZR::LossFile>(path);
    } catch (const HN::Exception &e) {
        failure = e.context() + e.message();
    }
    tune(1, 0);
    try {
        const ZR::LossFile single(path);
        if (!parallel || !identical(*parallel, single))
            std::abort();
    } catch (const HN::Exception &e) {
        if (parallel || e.context() + e.message() != failure)
            std::abort();
    }
    tune(threads, pieceBytes);
    return parallel;
}

} // namespace LossFileFuzz
