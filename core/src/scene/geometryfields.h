// Field visitors shared by the geometry, node, volume, render view, camera,
// light and sky classes.
//
// A class lists the fields of one stored form as a generic lambda over a
// visitor and one or two objects:
//
//   const auto kFields = [](auto &v, auto &...o) {
//     v(o.color...);      // a plain value: float, int32_t, bool (one byte),
//                         // Color, Vector, Transform (48 bytes), wide string
//     v(o.transform...);  // a stored object: its own payload
//     v.key0(o.fov...);   // an animated value that an older stored form kept
//                         // as one plain value: that value becomes the key at
//                         // time 0
//   };
//
// The same list writes, reads and compares the class. The classes whose old
// stored forms differ in order list each form separately.
#pragma once
#include <cstdint>
#include <string>
#include <type_traits>

#include "core/animated.h"
#include "core/imageregion.h"
#include "core/quickarchive.h"
#include "fieldio.h"
#include "core/serializable.h"
#include "lumo/types.h"

namespace TavLumoCore {
namespace scenefields {

// Appends values. A stored object that fails to write makes ok() false; the
// later values are still written.
class Out {
 public:
  explicit Out(QuickArchive &archive) : ar_(archive) {}
  bool ok() const { return ok_; }

  void operator()(float v) { ar_.writeFloat(v); }
  void operator()(int32_t v) { ar_.writeInt(v); }
  void operator()(bool v) { ar_.writeByte(v ? 1 : 0); }
  void operator()(const LmUtils::Color &v) { ar_.writeVector(v); }
  void operator()(const LmUtils::Vector &v) { ar_.writeVector(v); }
  void operator()(const LmUtils::Transform &v) { ar_.writeTransform(v); }
  void operator()(const std::wstring &v) { ar_.writeWString(v); }
  void operator()(const ImageRegion &v) { ar_.writeRegion(v); }
  void operator()(const OrvaneSerializable &v) {
    if (!v.Serialize(ar_)) ok_ = false;
  }
  // The current forms never write an animated value as a plain key.
  template <class A>
  void key0(const A &v) {
    (*this)(v);
  }
  // Only the oldest render views store their projection as a byte.
  template <class A>
  void perspectiveByte(const A &orthographic) {
    ar_.writeByte(orthographic.getValue(0.0) == 0 ? 1 : 0);
  }

 private:
  QuickArchive &ar_;
  bool ok_ = true;
};

// Reads values into the fields. After the first failure (bytes missing, a
// stored object that fails) it leaves the remaining fields alone.
class In : public fieldio::ValueReader {
 public:
  using ValueReader::ValueReader;
  using ValueReader::operator();
  void fail() { ok_ = false; }
  QuickArchive &archive() { return ar_; }

  void operator()(OrvaneSerializable &v) {
    if (!ok_) return;
    NestedReadScope level;
    if (!level.entered() || !v.Deserialize(ar_)) ok_ = false;
  }
  // An animated value stored as one plain value of its element type: the
  // value becomes the key at time 0 (the other keys stay as they are).
  template <class A>
  void key0(A &animated) {
    std::decay_t<decltype(animated.getValue(0.0))> value{};
    (*this)(value);
    if (ok_) animated.setKey(value, 0.0);
  }
  // The projection byte of the older render views: 1 for a perspective
  // view. The orthographic flag's key at time 0 becomes 1 when it is 0.
  template <class A>
  void perspectiveByte(A &orthographic) {
    bool perspective = true;
    (*this)(perspective);
    if (ok_) orthographic.setKey(perspective ? 0 : 1, 0.0);
  }

};

// Exact comparison of plain values (floats by ==, so a NaN is never equal;
// wide strings case-sensitively).
inline bool sameValue(float a, float b) { return a == b; }
inline bool sameValue(int32_t a, int32_t b) { return a == b; }
inline bool sameValue(bool a, bool b) { return a == b; }
inline bool sameValue(const std::wstring &a, const std::wstring &b) { return a == b; }

// Compares two objects field by field with sameValue: the overloads above
// for plain values, and those found by argument-dependent lookup for the
// renderer's value types and the animated values (key for key: the same
// number of keys at the same times with exactly equal values).
class Equal {
 public:
  bool equal() const { return equal_; }
  template <class T>
  void operator()(const T &a, const T &b) {
    if (equal_ && !sameValue(a, b)) equal_ = false;
  }
  template <class A>
  void key0(const A &a, const A &b) {
    (*this)(a, b);
  }

 private:
  bool equal_ = true;
};

// Reads a version word and reports its major. Unlike readVersion it gives the
// major even for a minor other than 0 (the caller resets first and then
// refuses it), and 0 when the word is missing.
inline bool readVersionWord(QuickArchive &archive, uint32_t &major, uint32_t &minor) {
  uint32_t word = 0;
  const bool got = archive.readInt(word);
  major = versionMajor(word);
  minor = versionMinor(word);
  return got;
}

}  // namespace scenefields

inline bool sameValue(const AnimatedTransform &a, const AnimatedTransform &b) { return a == b; }
inline bool sameValue(const AnimatedReal &a, const AnimatedReal &b) { return a == b; }
inline bool sameValue(const AnimatedInt &a, const AnimatedInt &b) { return a == b; }

}  // namespace TavLumoCore

namespace LmUtils {
// Found by argument-dependent lookup from scenefields::Equal.
inline bool sameValue(const Color &a, const Color &b) { return a == b; }
inline bool sameValue(const Vector &a, const Vector &b) { return a == b; }
inline bool sameValue(const Transform &a, const Transform &b) { return a == b; }
}  // namespace LmUtils
