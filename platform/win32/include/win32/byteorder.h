// Fixed-width fields in byte buffers, in a stated byte order whatever the
// machine's own: the stored forms of every file format are little-endian
// (putU32, getU32...); a few image formats want big-endian fields (putBE*).
#pragma once
#include <cstdint>
#include <cstring>

namespace ByteOrder {

// Little-endian integer of `bytes` bytes (1 to 8).
inline void putLE(void *dest, uint64_t v, int bytes) {
  auto *p = static_cast<unsigned char *>(dest);
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
inline uint64_t getLE(const void *src, int bytes) {
  const auto *p = static_cast<const unsigned char *>(src);
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= uint64_t(p[i]) << (8 * i);
  return v;
}

inline void putU16(void *p, uint16_t v) { putLE(p, v, 2); }
inline void putU32(void *p, uint32_t v) { putLE(p, v, 4); }
inline void putU64(void *p, uint64_t v) { putLE(p, v, 8); }
inline uint16_t getU16(const void *p) { return uint16_t(getLE(p, 2)); }
inline uint32_t getU32(const void *p) { return uint32_t(getLE(p, 4)); }
inline uint64_t getU64(const void *p) { return getLE(p, 8); }

// IEEE single precision, by its bits.
inline void putF32(void *p, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  putU32(p, v);
}
inline float getF32(const void *p) {
  const uint32_t v = getU32(p);
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}

// Big-endian fields.
inline void putBE(void *dest, uint64_t v, int bytes) {
  auto *p = static_cast<unsigned char *>(dest);
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<unsigned char>(v >> (8 * (bytes - 1 - i)));
}
inline void putBE16(void *p, uint16_t v) { putBE(p, v, 2); }
inline void putBE32(void *p, uint32_t v) { putBE(p, v, 4); }

}  // namespace ByteOrder
