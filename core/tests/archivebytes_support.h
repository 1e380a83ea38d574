// Byte builders for tests that check stored forms: the bytes an archive
// holds, and little-endian fields appended to a byte list by hand.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/quickarchive.h"
#include "lumo/types.h"

namespace archivebytes {

inline std::vector<uint8_t> bytesOf(const TavLumoCore::QuickArchive &archive) {
  using TavLumoCore::QuickArchive;
  std::vector<uint8_t> out(size_t(archive.writePosition()));
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = archive.getPage(i / QuickArchive::kPageSize)->at(i % QuickArchive::kPageSize);
  return out;
}

inline void putU32(std::vector<uint8_t> &b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
inline void putF32(std::vector<uint8_t> &b, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  putU32(b, v);
}
inline void putF64(std::vector<uint8_t> &b, double d) {
  uint64_t v;
  std::memcpy(&v, &d, 8);
  for (int i = 0; i < 8; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
inline void putTransform(std::vector<uint8_t> &b, const LmUtils::Transform &t) {
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 3; ++k) putF32(b, t.m[c][k]);
  for (int k = 0; k < 3; ++k) putF32(b, t.offs[k]);
}
// A narrow text as stored: byte count, then the bytes.
inline void putString(std::vector<uint8_t> &b, const char *s) {
  putU32(b, uint32_t(std::strlen(s)));
  b.insert(b.end(), s, s + std::strlen(s));
}

}  // namespace archivebytes
