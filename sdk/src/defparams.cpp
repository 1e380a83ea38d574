/*
 * Parameter objects that hold one constant value and give it back whatever index or time is asked
 * for. A host reaches each class through getInterface, which offers the settable interface and,
 * for numbers and colours, a texture interface too. The text parameter owns a heap copy of its
 * string, while the list parameter keeps plugins and their output numbers in two arrays that share
 * an index.
 */
#include "sdk/defparams.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <new>

namespace LmUtils {

namespace {

// A new copy of a text (null text: the empty text); null when no memory.
char *copyText(const char *text) {
  if (!text) text = "";
  const size_t n = std::strlen(text) + 1;
  // A failed allocation gives null, which the constructor and setString store as it is, so value
  // can be null.
  char *copy = new (std::nothrow) char[n];
  if (copy) std::memcpy(copy, text, n);
  return copy;
}

}  // namespace

// ---------------------------------------------------------------------------

PluginInterface *DefIntParam::getInterface(InterfaceID id) {
  // The cast matters: with several base classes each interface can sit at its own address inside
  // the object.
  if (sameInterfaceID(id, EXT_TEXTURE_INT)) return static_cast<TextureIntInterface *>(this);
  if (sameInterfaceID(id, EXT_SETTABLE_PARAM)) return static_cast<LumoSettableParamInterface *>(this);
  return PluginBase::getInterface(id);
}

PluginInterface *DefFloatParam::getInterface(InterfaceID id) {
  if (sameInterfaceID(id, EXT_TEXTURE_FLOAT)) return static_cast<TextureFloatInterface *>(this);
  if (sameInterfaceID(id, EXT_SETTABLE_PARAM)) return static_cast<LumoSettableParamInterface *>(this);
  return PluginBase::getInterface(id);
}

int DefFloatParam::getInt(int, double) {
  // Converting NaN or an out-of-range float to int is undefined, so those cases leave first. The
  // limit is 2^31 because a float cannot hold INT_MAX exactly. 3e9 gives INT_MAX and -2.7 gives
  // -2.
  if (std::isnan(value)) return 0;
  if (value >= 2147483648.0f) return INT_MAX;
  if (value <= -2147483648.0f) return INT_MIN;
  return int(value);
}

// The negated test makes NaN count as true; 1e-13 counts as false.
int DefFloatParam::getBool(int, double) { return !(std::fabs(value) < 1e-12f); }

void DefFloatParam::getTexFloatBounds(float *lower, float *upper) {
  // A constant is its own lower and upper bound; a caller may pass null for either.
  if (lower) *lower = value;
  if (upper) *upper = value;
}

PluginInterface *DefColorParam::getInterface(InterfaceID id) {
  if (sameInterfaceID(id, EXT_TEXTURE)) return static_cast<TextureInterface *>(this);
  if (sameInterfaceID(id, EXT_SETTABLE_PARAM)) return static_cast<LumoSettableParamInterface *>(this);
  return PluginBase::getInterface(id);
}

void DefColorParam::getTexColorBounds(AColor *lower, AColor *upper) {
  if (lower) *lower = AColor(value, 1.0f);
  if (upper) *upper = AColor(value, 1.0f);
}

PluginInterface *DefAColorParam::getInterface(InterfaceID id) {
  if (sameInterfaceID(id, EXT_TEXTURE)) return static_cast<TextureInterface *>(this);
  if (sameInterfaceID(id, EXT_SETTABLE_PARAM)) return static_cast<LumoSettableParamInterface *>(this);
  return PluginBase::getInterface(id);
}

void DefAColorParam::getTexColorBounds(AColor *lower, AColor *upper) {
  if (lower) *lower = value;
  if (upper) *upper = value;
}

// ---------------------------------------------------------------------------

DefStringParam::DefStringParam(const char *name, const char *text) : DefParamBase(name), value(copyText(text)) {}

DefStringParam::~DefStringParam() { delete[] value; }

PluginInterface *DefStringParam::getInterface(InterfaceID id) {
  if (sameInterfaceID(id, EXT_SETTABLE_PARAM)) return static_cast<LumoSettableParamInterface *>(this);
  return PluginBase::getInterface(id);
}

void DefStringParam::setString(const char *text, int, double) {
  // The text may be our own copy: copy first, then free.
  char *copy = copyText(text);
  delete[] value;
  value = copy;
}

// ---------------------------------------------------------------------------

PluginInterface *DefPluginParam::getInterface(InterfaceID id) {
  if (sameInterfaceID(id, EXT_SETTABLE_PARAM)) return static_cast<LumoSettableParamInterface *>(this);
  return PluginBase::getInterface(id);
}

PluginInterface *DefPluginListParam::getInterface(InterfaceID id) {
  if (sameInterfaceID(id, EXT_SETTABLE_PARAM)) return static_cast<LumoSettableParamInterface *>(this);
  return PluginBase::getInterface(id);
}

PluginBase *DefPluginListParam::getPluginValue(int index, double, int *out) {
  // One check covers both arrays, since addPlugin lengthens them together. When the index is out
  // of range, *out stays unchanged.
  if (!plugins.inRange(index)) return nullptr;
  if (out) *out = outputIndices.data[index];
  return plugins.data[index];
}

void DefPluginListParam::setPluginValue(PluginBase *value, int index, double) {
  // Replaces the plugin but keeps its output index; an index outside the list is ignored and does
  // not extend it.
  if (plugins.inRange(index)) plugins.data[index] = value;
}

void DefPluginListParam::addPlugin(PluginBase *plugin, int outputIndex) {
  // Both appends must stay paired, or later entries would read another plugin's output index.
  plugins.append(plugin);
  outputIndices.append(outputIndex);
}

}  // namespace LmUtils
