// Little-endian field helpers of the mesh proxy file code (private to sdk/src/meshfile).
#pragma once
#include <cstdint>
#include <cstring>

#include "sdk/pstream.h"

namespace LmUtils {
namespace meshio {

inline void putU16(unsigned char *p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void putU32(unsigned char *p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline void putU64(unsigned char *p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline void putF32(unsigned char *p, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  putU32(p, v);
}
inline uint16_t getU16(const unsigned char *p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t getU32(const unsigned char *p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint64_t getU64(const unsigned char *p) { return uint64_t(getU32(p)) | (uint64_t(getU32(p + 4)) << 32); }
inline float getF32(const unsigned char *p) {
  uint32_t v = getU32(p);
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}

// Whole writes and reads: true only when every byte went through. Large blocks
// are moved in pieces, as the stream counts in 32 bits.
bool writeAll(PStream *stream, const void *data, uint64_t size);
bool readAll(PStream *stream, void *data, uint64_t size);

}  // namespace meshio
}  // namespace LmUtils
