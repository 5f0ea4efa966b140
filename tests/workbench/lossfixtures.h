#pragma once

// Small loss files for the viewer tests, built in memory.

#include "loss/lossfile.h"

#include <initializer_list>

namespace Fixtures {

struct R
{
    qint32 iteration;
    qint32 eventId;
    qint64 subject;   // hundredths
    qint64 layer = 0; // hundredths; any non-zero value gives the file a Layer column
};

// Rows in key order keep the file sorted; rows out of order leave it unsorted.
inline ZR::LossFile table(std::initializer_list<R> rows, qint32 iterations = 10, bool withLayer = false)
{
    ZR::LossFile file(iterations);
    for (const R &r : rows) {
        ZR::LossFile::Row row;
        row.header = {r.iteration, 1, 1, r.eventId};
        row.loss[ZR::LossFile::Subject] = HNDecimal::fromCount(r.subject);
        if (withLayer || r.layer != 0)
            row.loss[ZR::LossFile::Layer] = HNDecimal::fromCount(r.layer);
        file.append(row);
    }
    return file;
}

// One row per iteration 1..n whose subject loss is the iteration in units,
// so that iteration n has the largest net.
inline ZR::LossFile ramp(qint32 n)
{
    ZR::LossFile file(n);
    ZR::LossFile::Row row;
    for (qint32 i = 1; i <= n; ++i) {
        row.header = {i, 1, 1, 1};
        row.loss[ZR::LossFile::Subject] = HNDecimal::fromCount(qint64(i) * 100);
        file.append(row);
    }
    return file;
}

} // namespace Fixtures
