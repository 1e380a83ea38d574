#include "core/animated.h"

#include <climits>
#include <cmath>

namespace TavLumoCore {

namespace {

constexpr uint32_t kKeyTimeSize = 8;
// Stored bytes of one key: time and value.
constexpr uint64_t kTransformKeyBytes = 8 + 48;
constexpr uint64_t kScalarKeyBytes = 8 + 4;

// The value at time t: a key within the tolerance answers its own value;
// before the first key the first value, after the last the last; between two
// keys the previous value (stepped) or lerp(previous, next, f) with
// f = (t - ta) / (tb - ta) computed in double and kept as a float.
template <class T, class Lerp>
T evaluate(const AnimatedKeys<T> &keys, double t, bool interpolate, const T &none, Lerp lerp) {
  const int n = keys.count();
  if (n == 0) return none;
  const int near = keys.findNear(t);
  if (near >= 0) return keys.at(near).second;
  int next = 0;
  while (next < n && !(keys.at(next).first > t)) ++next;
  if (next == n) return keys.at(n - 1).second;
  if (next == 0) return keys.at(0).second;
  const auto &a = keys.at(next - 1);
  const auto &b = keys.at(next);
  if (!interpolate) return a.second;
  const float f = float((t - a.first) / (b.first - a.first));
  return lerp(a.second, b.second, f);
}

// (1 - f) * a + f * b with each product kept as a float.
inline float lerpFloat(float a, float b, float f) {
  const float pa = (1.0f - f) * a;
  const float pb = f * b;
  return pa + pb;
}

LmUtils::Vector lerpVector(const LmUtils::Vector &a, const LmUtils::Vector &b, float f) {
  return {lerpFloat(a.x, b.x, f), lerpFloat(a.y, b.y, f), lerpFloat(a.z, b.z, f)};
}

LmUtils::Transform lerpTransform(const LmUtils::Transform &a, const LmUtils::Transform &b, float f) {
  LmUtils::Transform r;
  for (int i = 0; i < 3; ++i) r.m.f[i] = lerpVector(a.m.f[i], b.m.f[i], f);
  r.offs = lerpVector(a.offs, b.offs, f);
  return r;
}

int lerpInt(int a, int b, float f) {
  const double v = (1.0 - double(f)) * a + double(f) * b;
  if (std::isnan(v)) return a;
  if (v >= double(INT_MAX)) return INT_MAX;
  if (v <= double(INT_MIN)) return INT_MIN;
  return int(v);
}

// Reads the version word, resets the value, and accepts only 1.0.
template <class Value>
bool readVersionOneAndReset(QuickArchive &archive, Value &value) {
  uint32_t major = 0;
  const bool ok = readVersion(archive, major);
  value.reset();
  return ok && major == 1;
}

// Key count (checked against the bytes that remain, `keyBytes` per key) and
// the key size, which must be 8.
bool readKeyHeader(QuickArchive &archive, uint32_t &count, uint64_t keyBytes) {
  if (!archive.readCount(count, keyBytes)) return false;
  uint32_t keySize = 0;
  return archive.readInt(keySize) && keySize == kKeyTimeSize;
}

// Reads `count` keys of (f64 time, Transform) into `keys`. A NaN time or a
// key past the end of the data fails the read.
bool readTransformKeys(QuickArchive &archive, uint32_t count, AnimatedTransform &value) {
  for (uint32_t i = 0; i < count; ++i) {
    double t = 0;
    if (!archive.readDouble(t)) return false;
    const LmUtils::Transform v = archive.readTransform();
    if (archive.readFailed() || std::isnan(t)) return false;
    value.setKey(v, t);
  }
  return true;
}

void writeKeyHeader(QuickArchive &archive, int count) {
  archive.writeInt(uint32_t(count));
  archive.writeInt(kKeyTimeSize);
}

// Writes a scalar value in version 1.0: the key header, the interpolation
// flag as a byte, then each key's f64 time and its value, written by
// `writeValue`.
template <class Value, class WriteValue>
bool writeScalarKeys(QuickArchive &archive, const Value &value, WriteValue writeValue) {
  writeVersion(archive, 1);
  writeKeyHeader(archive, value.getKeys().count());
  archive.writeByte(value.interpolate ? 1 : 0);
  for (const auto &key : value.getKeys().keys()) {
    archive.writeDouble(key.first);
    writeValue(key.second);
  }
  return !archive.writeFailed();
}

// Reads what writeScalarKeys wrote, adding the keys to the default one;
// `readValue` reads one stored value. A NaN time or a key past the end of
// the data fails the read.
template <class Stored, class Value, class ReadValue>
bool readScalarKeys(QuickArchive &archive, Value &value, ReadValue readValue) {
  if (!readVersionOneAndReset(archive, value)) return false;
  uint32_t count = 0;
  if (!readKeyHeader(archive, count, kScalarKeyBytes)) return false;
  bool flag = true;
  if (!archive.readBool(flag)) return false;
  value.interpolate = flag;
  for (uint32_t i = 0; i < count; ++i) {
    double t = 0;
    Stored v = 0;
    if (!archive.readDouble(t) || !readValue(v) || std::isnan(t)) return false;
    value.setKey(v, t);
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// AnimatedTransform

LmUtils::Transform AnimatedTransform::getValue(double time) const {
  return evaluate(keys_, time, true, LmUtils::Transform::identity(), lerpTransform);
}

void AnimatedTransform::reset() {
  keys_.clear();
  setKey(LmUtils::Transform::identity(), 0.0);
}

bool AnimatedTransform::Serialize(QuickArchive &archive) const {
  writeVersion(archive, 1);
  writeKeyHeader(archive, keys_.count());
  for (const auto &key : keys_.keys()) {
    archive.writeDouble(key.first);
    archive.writeTransform(key.second);
  }
  return !archive.writeFailed();
}

bool AnimatedTransform::Deserialize(QuickArchive &archive) {
  if (!readVersionOneAndReset(archive, *this)) return false;
  keys_.clear();
  uint32_t count = 0;
  if (!readKeyHeader(archive, count, kTransformKeyBytes)) return false;
  return readTransformKeys(archive, count, *this);
}

// ---------------------------------------------------------------------------
// AnimatedReal

float AnimatedReal::getValue(double time) const { return evaluate(keys_, time, interpolate, 0.0f, lerpFloat); }

void AnimatedReal::reset() {
  keys_.clear();
  setKey(0.0f, 0.0);
}

bool AnimatedReal::Serialize(QuickArchive &archive) const {
  return writeScalarKeys(archive, *this, [&archive](float v) { archive.writeFloat(v); });
}

bool AnimatedReal::Deserialize(QuickArchive &archive) {
  return readScalarKeys<float>(archive, *this, [&archive](float &v) { return archive.readFloat(v); });
}

// ---------------------------------------------------------------------------
// AnimatedInt

int AnimatedInt::getValue(double time) const { return evaluate(keys_, time, interpolate, 0, lerpInt); }

void AnimatedInt::reset() {
  keys_.clear();
  setKey(0, 0.0);
}

bool AnimatedInt::Serialize(QuickArchive &archive) const {
  return writeScalarKeys(archive, *this, [&archive](int v) { archive.writeInt(int32_t(v)); });
}

bool AnimatedInt::Deserialize(QuickArchive &archive) {
  return readScalarKeys<int32_t>(archive, *this, [&archive](int32_t &v) { return archive.readInt(v); });
}

// ---------------------------------------------------------------------------
// Holders

PluginInterface *DefAnimTransformParam::getInterface(InterfaceID id) {
  if (sameInterfaceID(id, EXT_INTERPOLATING)) return static_cast<LmUtils::MyInterpolatingInterface *>(this);
  return PluginBase::getInterface(id);
}

bool DefAnimTransformParam::Serialize(QuickArchive &archive) const {
  writeVersion(archive, 2);
  archive.writeString(name);
  return value.Serialize(archive);
}

bool DefAnimTransformParam::Deserialize(QuickArchive &archive) {
  uint32_t major = 0;
  const bool ok = readVersion(archive, major);
  value.reset();
  if (!ok) return false;
  if (major == 2) return archive.readString(name) && value.Deserialize(archive);
  if (major != 1) return false;
  // The older form: name and the keys inline. Its keys are the whole value,
  // as in the current form.
  if (!archive.readString(name)) return false;
  uint32_t count = 0;
  if (!readKeyHeader(archive, count, kTransformKeyBytes)) return false;
  value.removeAllKeys();
  return readTransformKeys(archive, count, value);
}

PluginInterface *DefAnimRealParam::getInterface(InterfaceID id) {
  if (sameInterfaceID(id, EXT_INTERPOLATING)) return static_cast<LmUtils::MyInterpolatingInterface *>(this);
  return PluginBase::getInterface(id);
}

bool DefAnimRealParam::Serialize(QuickArchive &archive) const {
  writeVersion(archive, 1);
  archive.writeString(name);
  return value.Serialize(archive);
}

bool DefAnimRealParam::Deserialize(QuickArchive &archive) {
  uint32_t major = 0;
  const bool ok = readVersion(archive, major);
  value.reset();
  if (!ok || major != 1) return false;
  return archive.readString(name) && value.Deserialize(archive);
}

}  // namespace TavLumoCore
