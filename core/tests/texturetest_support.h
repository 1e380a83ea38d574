// Small helpers of the BRDF, texture, UVW generator and components tests.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/quickarchive.h"

namespace texturetest {

using Bytes = std::vector<uint8_t>;

// The bytes between the start of the archive and its write position.
inline Bytes written(const TavLumoCore::QuickArchive &ar) {
  Bytes out;
  out.reserve(size_t(ar.writePosition()));
  for (uint64_t i = 0; i < ar.writePosition(); ++i) out.push_back((*ar.getPage(size_t(i / 4096)))[i % 4096]);
  return out;
}

// The payload an object writes; `ok` receives Serialize's result.
template <class T>
Bytes payloadOf(const T &object, bool *ok = nullptr) {
  TavLumoCore::QuickArchive ar(1);
  const bool result = object.Serialize(ar);
  if (ok) *ok = result;
  return written(ar);
}

// An archive whose content ends exactly at the end of its last page, with
// the read position at the start of `stored`: what the bytes lack is really
// missing (inside a page, bytes past the write position read as zeros).
inline TavLumoCore::QuickArchive atPageEnd(const Bytes &stored) {
  const size_t pad = (4096 - stored.size() % 4096) % 4096;
  TavLumoCore::QuickArchive ar(1);
  for (size_t i = 0; i < pad; ++i) ar.writeByte(0xCC);
  for (uint8_t b : stored) ar.writeByte(b);
  Bytes skip(pad);
  if (pad) ar.readByteArray(skip.data(), pad);
  return ar;
}

inline uint32_t bitsOf(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// Little-endian bytes of 32-bit values, for golden layouts.
inline void appendU32(Bytes &out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
inline void appendF32(Bytes &out, float f) { appendU32(out, bitsOf(f)); }

}  // namespace texturetest
