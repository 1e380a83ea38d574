// Animated values: a value per scene time, kept as keys and interpolated
// between them (AnimatedTransform, AnimatedReal, AnimatedInt), and the two
// parameter holders that hand such a value to a renderer plug-in instance
// (DefAnimTransformParam, DefAnimRealParam): they answer for any time and
// tell the renderer their key times through EXT_INTERPOLATING.
//
// Keys: two times less than kKeyTimeTolerance apart are the same key; a key
// set near an existing one replaces that key's value and keeps its time. The
// keys themselves are kept in exact ascending order, so a key set between
// two keys that are both within the tolerance joins the nearer one and the
// order stays intact. A NaN time is never a key.
//
// An animated value holds at least one key (the default key at time 0: 0, or
// the identity transform) except a transform read from a stored form with no
// keys, which answers the identity.
//
// Values are changed only while a scene is built; getValue and the holders'
// getters only read, so any number of render threads may read at once.
#pragma once
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/serializable.h"
#include "lumo/params.h"

namespace TavLumoCore {

constexpr double kKeyTimeTolerance = 1e-12;

// The ordered keys of an animated value.
template <class T>
class AnimatedKeys {
 public:
  using Key = std::pair<double, T>;

  int count() const { return int(keys_.size()); }
  const Key &at(int i) const { return keys_[size_t(i)]; }
  const std::vector<Key> &keys() const { return keys_; }
  void clear() { keys_.clear(); }

  // The key within the tolerance of t that lies nearest to it, or -1.
  int findNear(double t) const;
  // Replaces the nearest key within the tolerance, or inserts one in order.
  // A NaN time is ignored.
  void set(const T &value, double t);

  bool operator==(const AnimatedKeys &o) const { return keys_ == o.keys_; }

 private:
  std::vector<Key> keys_;
};

// Shared body of the three animated values. Virtual operations after those
// of OrvaneSerializable, in order: getValue, setKey, getKeyCount, getKeyTime,
// reset.
template <class T>
class AnimatedValueBase : public OrvaneSerializable {
 public:
  // 3. The value at `time`.
  virtual T getValue(double time) const = 0;
  // 4. Sets (or replaces) the key at `time`.
  virtual void setKey(const T &value, double time) { keys_.set(value, time); }
  // 5. Number of keys.
  virtual int getKeyCount() const { return keys_.count(); }
  // 6. Time of the index-th key in ascending order; NaN outside 0..count-1.
  virtual double getKeyTime(int index) const;
  // 7. Removes every key, then sets the default value at time 0.
  virtual void reset() = 0;

  const AnimatedKeys<T> &getKeys() const { return keys_; }

 protected:
  AnimatedKeys<T> keys_;
};

class AnimatedTransform : public AnimatedValueBase<LmUtils::Transform> {
 public:
  AnimatedTransform() { reset(); }

  bool Serialize(QuickArchive &archive) const override;
  // Version 1.0; the stored keys replace every key (the default one too).
  bool Deserialize(QuickArchive &archive) override;
  // Interpolates the twelve components separately; the matrix is not
  // re-orthogonalised.
  LmUtils::Transform getValue(double time) const override;
  // Only the identity key at time 0 stays.
  void reset() override;

  // Removes every key (even the default one).
  void removeAllKeys() { keys_.clear(); }
  bool operator==(const AnimatedTransform &o) const { return keys_ == o.getKeys(); }
};

class AnimatedReal : public AnimatedValueBase<float> {
 public:
  explicit AnimatedReal(bool interpolate = true) : interpolate(interpolate) { reset(); }

  bool Serialize(QuickArchive &archive) const override;
  // Version 1.0; the stored keys are added to the default key.
  bool Deserialize(QuickArchive &archive) override;
  // Interpolates between keys, or holds the previous key's value when
  // `interpolate` is off.
  float getValue(double time) const override;
  void reset() override;

  bool operator==(const AnimatedReal &o) const { return interpolate == o.interpolate && keys_ == o.getKeys(); }

  bool interpolate;
};

class AnimatedInt : public AnimatedValueBase<int> {
 public:
  explicit AnimatedInt(bool interpolate = true) : interpolate(interpolate) { reset(); }

  bool Serialize(QuickArchive &archive) const override;
  bool Deserialize(QuickArchive &archive) override;
  // Interpolated in floating point, then truncated toward zero.
  int getValue(double time) const override;
  void reset() override;

  bool operator==(const AnimatedInt &o) const { return interpolate == o.interpolate && keys_ == o.getKeys(); }

  bool interpolate;
};

// ---------------------------------------------------------------------------

template <class T>
int AnimatedKeys<T>::findNear(double t) const {
  if (std::isnan(t)) return -1;
  auto it = std::lower_bound(keys_.begin(), keys_.end(), t, [](const Key &k, double v) { return k.first < v; });
  int best = -1;
  double bestDistance = kKeyTimeTolerance;
  if (it != keys_.end() && std::fabs(it->first - t) < bestDistance) {
    best = int(it - keys_.begin());
    bestDistance = std::fabs(it->first - t);
  }
  if (it != keys_.begin() && std::fabs((it - 1)->first - t) < bestDistance) best = int(it - keys_.begin()) - 1;
  return best;
}

template <class T>
void AnimatedKeys<T>::set(const T &value, double t) {
  if (std::isnan(t)) return;
  const int near = findNear(t);
  if (near >= 0) {
    keys_[size_t(near)].second = value;
    return;
  }
  auto it = std::lower_bound(keys_.begin(), keys_.end(), t, [](const Key &k, double v) { return k.first < v; });
  keys_.insert(it, Key(t, value));
}

template <class T>
double AnimatedValueBase<T>::getKeyTime(int index) const {
  if (index < 0 || index >= keys_.count()) return std::numeric_limits<double>::quiet_NaN();
  return keys_.at(index).first;
}

// ---------------------------------------------------------------------------
// Animated parameter holders. getCount is -1 and getType 10000; the value
// answers at every time; EXT_INTERPOLATING answers the key times. Both own a
// copy of their name.

class DefAnimTransformParam : public LmUtils::LumoPluginParameter,
                              public LmUtils::MyInterpolatingInterface,
                              public OrvaneSerializable {
 public:
  DefAnimTransformParam(const char *name, const AnimatedTransform &value) : name(name ? name : ""), value(value) {}

  PluginInterface *getInterface(InterfaceID id) override;
  PluginBase *getPlugin() override { return this; }

  const char *getName() override { return name.c_str(); }
  LmUtils::Transform getTransform(int index, double time) override { return value.getValue(time); }

  int getKeyCount() override { return value.getKeyCount(); }
  double getKeyTime(int index) override { return value.getKeyTime(index); }
  int isStepped() override { return 0; }

  // 25. Sets a key of the value.
  virtual void setKey(const LmUtils::Transform &v, double time) { value.setKey(v, time); }

  // Version 2.0: name, then the AnimatedTransform payload. Version 1.0 (name,
  // key count, key size, keys) is read too; any other version fails.
  bool Serialize(QuickArchive &archive) const override;
  bool Deserialize(QuickArchive &archive) override;

  std::string name;
  AnimatedTransform value;
};

class DefAnimRealParam : public LmUtils::LumoPluginParameter,
                         public LmUtils::MyInterpolatingInterface,
                         public OrvaneSerializable {
 public:
  DefAnimRealParam(const char *name, const AnimatedReal &value) : name(name ? name : ""), value(value) {}

  PluginInterface *getInterface(InterfaceID id) override;
  PluginBase *getPlugin() override { return this; }

  const char *getName() override { return name.c_str(); }
  float getFloat(int index, double time) override { return value.getValue(time); }
  double getDouble(int index, double time) override { return value.getValue(time); }

  int getKeyCount() override { return value.getKeyCount(); }
  double getKeyTime(int index) override { return value.getKeyTime(index); }
  // 1 when the value does not interpolate.
  int isStepped() override { return value.interpolate ? 0 : 1; }

  // 25. Sets a key of the value.
  virtual void setKey(float v, double time) { value.setKey(v, time); }

  // Version 1.0: name, then the AnimatedReal payload; any other version fails.
  bool Serialize(QuickArchive &archive) const override;
  bool Deserialize(QuickArchive &archive) override;

  std::string name;
  AnimatedReal value;
};

}  // namespace TavLumoCore
