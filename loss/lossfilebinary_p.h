#pragma once

// Knobs of the binary loss-file writer that tests turn; nothing else should.

#include <QtGlobal>

namespace ZR {
namespace LossFileBinary {

// Every chunk's block is filled while it is shorter than this many bytes less
// one element, so no compression call and no block reaches a gigabyte.
constexpr quint32 DefaultChunkLimit = 1024000000;

quint32 chunkLimit();
// Lower limits give many small chunks; 0 or anything above the default
// restores the default. Not for use while a save runs.
void setChunkLimit(quint32 bytes);

} // namespace LossFileBinary
} // namespace ZR
