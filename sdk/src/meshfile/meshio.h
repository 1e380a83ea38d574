// Little-endian field helpers of the mesh proxy file code (private to sdk/src/meshfile).
#pragma once
#include <cstdint>
#include <cstring>

#include "sdk/pstream.h"
#include "win32/byteorder.h"

namespace LmUtils {
namespace meshio {

// The little-endian fields of the file.
using ByteOrder::getF32;
using ByteOrder::getU16;
using ByteOrder::getU32;
using ByteOrder::getU64;
using ByteOrder::putF32;
using ByteOrder::putU16;
using ByteOrder::putU32;
using ByteOrder::putU64;

// Whole writes and reads: true only when every byte went through. Large blocks
// are moved in pieces, as the stream counts in 32 bits.
bool writeAll(PStream *stream, const void *data, uint64_t size);
bool readAll(PStream *stream, void *data, uint64_t size);

}  // namespace meshio
}  // namespace LmUtils
