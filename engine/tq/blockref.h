#pragma once

#include <QtGlobal>

namespace TQ {

// A view of bytes owned by whoever handed it out; valid until the next call on
// that object and at the latest until its exchange is completed. The empty
// block (size 0) ends a sequence of blocks.
struct BlockRef
{
    const char *data = nullptr;
    qint64 size = 0;
};

} // namespace TQ
