// Helpers of the light, sky, camera, render view, geometry and mesh data
// tests: a builder of stored payloads written by hand (for old stored forms
// and golden layouts) and reading an object from such bytes.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/quickarchive.h"
#include "lumo/types.h"
#include "texturetest_support.h"

namespace lighttest {

using texturetest::Bytes;

// Little-endian bytes of stored values, appended in call order.
struct Stored {
  Bytes b;

  Stored &u8(uint8_t v) {
    b.push_back(v);
    return *this;
  }
  Stored &u32(uint32_t v) {
    texturetest::appendU32(b, v);
    return *this;
  }
  Stored &i32(int32_t v) { return u32(uint32_t(v)); }
  Stored &f32(float v) { return u32(texturetest::bitsOf(v)); }
  Stored &f64(double v) {
    uint64_t u;
    std::memcpy(&u, &v, 8);
    u32(uint32_t(u));
    return u32(uint32_t(u >> 32));
  }
  Stored &version(uint32_t major, uint32_t minor = 0) { return u32((major << 16) | minor); }
  Stored &vec(float x, float y, float z) { return f32(x).f32(y).f32(z); }
  Stored &vec(const LmUtils::Vector &v) { return vec(v.x, v.y, v.z); }
  Stored &color(const LmUtils::Color &c) { return vec(c.r, c.g, c.b); }
  Stored &transform(const LmUtils::Transform &t) {
    for (int i = 0; i < 3; ++i) vec(t.m[i]);
    return vec(t.offs);
  }
  // Wide text as the archive stores it: UTF-8 byte count, then the bytes
  // (ASCII texts only here).
  Stored &wstr(const std::wstring &s) {
    u32(uint32_t(s.size()));
    for (wchar_t c : s) b.push_back(uint8_t(c));
    return *this;
  }
  Stored &str(const std::string &s) {
    u32(uint32_t(s.size()));
    for (char c : s) b.push_back(uint8_t(c));
    return *this;
  }
  Stored &bytes(const Bytes &more) {
    b.insert(b.end(), more.begin(), more.end());
    return *this;
  }
  // Stored form 1.0 of an animated transform with the given keys.
  Stored &animTransform(const std::vector<std::pair<double, LmUtils::Transform>> &keys) {
    version(1).u32(uint32_t(keys.size())).u32(8);
    for (const auto &k : keys) f64(k.first).transform(k.second);
    return *this;
  }
  // Stored form 1.0 of an animated float.
  Stored &animReal(bool interpolate, const std::vector<std::pair<double, float>> &keys) {
    version(1).u32(uint32_t(keys.size())).u32(8).u8(interpolate ? 1 : 0);
    for (const auto &k : keys) f64(k.first).f32(k.second);
    return *this;
  }
  Stored &animInt(bool interpolate, const std::vector<std::pair<double, int32_t>> &keys) {
    version(1).u32(uint32_t(keys.size())).u32(8).u8(interpolate ? 1 : 0);
    for (const auto &k : keys) f64(k.first).i32(k.second);
    return *this;
  }
};

// A transform whose twelve components all differ (seeded).
inline LmUtils::Transform testTransform(float seed) {
  return LmUtils::Transform(
      LmUtils::Matrix({seed, seed + 1, seed + 2}, {seed + 3, seed + 4, seed + 5}, {seed + 6, seed + 7, seed + 8}),
      LmUtils::Vector(seed + 9, seed + 10, seed + 11));
}

// Reads `object` from `stored` (which ends exactly at the end of the
// archive's last page, so missing bytes are really missing). `consumedAll`
// receives whether the read stopped exactly at the end.
template <class T>
bool readFrom(T &object, const Bytes &stored, bool *consumedAll = nullptr) {
  TavLumoCore::QuickArchive ar = texturetest::atPageEnd(stored);
  const bool ok = object.Deserialize(ar);
  if (consumedAll) *consumedAll = ar.bytesRemaining() == 0 && !ar.readFailed();
  return ok;
}

// The payload without its last `n` bytes.
inline Bytes cut(Bytes b, size_t n) {
  b.resize(b.size() > n ? b.size() - n : 0);
  return b;
}

}  // namespace lighttest
