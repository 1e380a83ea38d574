// The render channel callbacks and their process-wide instances.
#include "core/render/renderchannels.h"

#include <array>
#include <cstring>
#include <string>

#include "core/renderelements.h"

namespace LmUtils {

namespace {

// Depth and velocity values have no colour components to weight separately, so a weight is reduced
// to its mean: (0.5, 0.25, 0.75) becomes 0.5.
float averageOf(const Color &c) { return (c.r + c.g + c.b) / 3.0f; }

void fillZero(void *buffer, int count, size_t elementSize) {
  // The test on count matters: a negative count would turn into a huge size in the conversion.
  if (buffer && count > 0) std::memset(buffer, 0, size_t(count) * elementSize);
}

template <class T>
void copyValue(void *dest, const void *src) {
  // Copies exactly one value of type T, so the template argument has to match the channel's pixel
  // type. With a null pointer dest stays as it was.
  if (dest && src) std::memcpy(dest, src, sizeof(T));
}

// The weighted sum of the depth and velocity channels: mode 0 adds the value
// times the mean of the weight, mode 1 with flag 0 copies it, anything else
// leaves the pixel.
template <class T>
void weightedSum(void *dest, const void *src, const Color &weight, int flag, int mode) {
  // In mode 0 a value of 10 with the weight (0.5, 0.25, 0.75) adds 5 to the pixel. In mode 1 a
  // non-zero flag keeps what is already there.
  if (!dest || !src) return;
  T &d = *static_cast<T *>(dest);
  const T &s = *static_cast<const T *>(src);
  if (mode == 0)
    d += s * averageOf(weight);
  else if (mode == 1 && flag == 0)
    d = s;
}

}  // namespace

// ---------------------------------------------------------------------------
// RGB and alpha

void RGBChannelCallback::initBuffer(void *buffer, int count) { fillZero(buffer, count, sizeof(Color)); }
void RGBChannelCallback::convertValue(void *dest, const void *src) { copyValue<Color>(dest, src); }
void RGBChannelCallback::getSampleValue(int, int, void *valueOut, const ChannelObjectInfo *, RenderChannelSet *sample,
                                        int, int) {
  // The pixel is the sum of the sample's colour and its background; without a sample valueOut is
  // not written.
  if (valueOut && sample) *static_cast<Color *>(valueOut) = sample->color + sample->background;
}

// Alpha is stored as a full Color per pixel, not as one float, so its buffers need the same size
// as those of the RGB channel.
void AlphaChannelCallback::initBuffer(void *buffer, int count) { fillZero(buffer, count, sizeof(Color)); }
void AlphaChannelCallback::convertValue(void *dest, const void *src) { copyValue<Color>(dest, src); }
void AlphaChannelCallback::getSampleValue(int, int, void *valueOut, const ChannelObjectInfo *,
                                          RenderChannelSet *sample, int, int) {
  if (valueOut && sample) *static_cast<Color *>(valueOut) = sample->alpha;
}

// ---------------------------------------------------------------------------
// Z-depth

void ZDepthChannelCallback::initBuffer(void *buffer, int count) { fillZero(buffer, count, sizeof(float)); }

void ZDepthChannelCallback::getDefaultValue(void *value, int flag) {
  if (value) *static_cast<float *>(value) = flag ? 1.0f : 0.0f;
}

void ZDepthChannelCallback::convertValue(void *dest, const void *src) {
  if (!dest || !src) return;
  // The stored depth is negated, then mapped so that black gives 0 and white gives 1; the two must
  // differ. With black 100 and white 0, a stored -25 gives (25 - 100) / (0 - 100) = 0.75.
  float v = (-*static_cast<const float *>(src) - black) / (white - black);
  if (clamp) {
    // The lower test is written as a negation so that NaN, which fails every comparison, ends up
    // as 0 along with the negative values.
    if (v > 1.0f)
      v = 1.0f;
    else if (!(v > 0.0f))
      v = 0.0f;
  }
  *static_cast<float *>(dest) = v;
}

void ZDepthChannelCallback::accumulateValue(void *dest, const void *src, const Color &weight, int flag, int mode) {
  weightedSum<float>(dest, src, weight, flag, mode);
}

void ZDepthChannelCallback::scaleValue(void *value, const Color &weight, int) {
  // Uses the same mean as accumulateValue in mode 0, so summing and scaling treat a weight alike.
  if (value) *static_cast<float *>(value) *= averageOf(weight);
}

void ZDepthChannelCallback::getSampleValue(int, int, void *valueOut, const ChannelObjectInfo *,
                                           RenderChannelSet *sample, int, int channelIndex) {
  float v = black;
  if (sample) sample->getValue(channelIndex, &v);
  if (valueOut) *static_cast<float *>(valueOut) = v;
}

// ---------------------------------------------------------------------------
// Normals

void NormalChannelCallback::initBuffer(void *buffer, int count) {
  auto *v = static_cast<Vector *>(buffer);
  // The null test sits in the loop condition, and a count of 0 or less runs no pass.
  for (int i = 0; v && i < count; ++i) v[i] = Vector(0.0f, 0.0f, 0.0f);
}
void NormalChannelCallback::convertValue(void *dest, const void *src) { copyValue<Vector>(dest, src); }
void NormalChannelCallback::getSampleValue(int, int, void *valueOut, const ChannelObjectInfo *,
                                           RenderChannelSet *sample, int, int) {
  if (valueOut && sample) *static_cast<Vector *>(valueOut) = sample->normal;
}

// ---------------------------------------------------------------------------
// Velocity

void VelocityChannelCallback::initBuffer(void *buffer, int count) { fillZero(buffer, count, sizeof(Vector)); }

void VelocityChannelCallback::getDefaultValue(void *value, int) {
  if (value) *static_cast<Vector *>(value) = Vector(0.0f, 0.0f, 0.0f);
}

void VelocityChannelCallback::convertValue(void *dest, const void *src) {
  if (!dest || !src) return;
  const Vector &in = *static_cast<const Vector *>(src);
  // Speeds from -maximum to maximum map to -1 to 1, so maximum must not be 0. With maximum 20, the
  // input (10, -30, 5) gives (0.5, -1.5, 0.25), and clamping turns the middle value into -1.
  // Without clamp, values beyond the range pass through.
  float c[3] = {in.x / maximum, in.y / maximum, ignoreZ ? 0.0f : in.z / maximum};
  if (clamp)
    for (float &x : c) x = x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x);
  *static_cast<Vector *>(dest) = Vector(c[0], c[1], c[2]);
}

void VelocityChannelCallback::accumulateValue(void *dest, const void *src, const Color &weight, int flag, int mode) {
  weightedSum<Vector>(dest, src, weight, flag, mode);
}

void VelocityChannelCallback::scaleValue(void *value, const Color &weight, int) {
  // All three components are scaled by the mean of the weight, which changes the length of the
  // vector but not its axis.
  if (value) *static_cast<Vector *>(value) *= averageOf(weight);
}

void VelocityChannelCallback::getSampleValue(int, int, void *valueOut, const ChannelObjectInfo *,
                                             RenderChannelSet *sample, int, int channelIndex) {
  // valueOut goes straight to the sample, null included, and stays unwritten when there is no
  // sample.
  if (sample) sample->getValue(channelIndex, valueOut);
}

// ---------------------------------------------------------------------------
// Render id

void RenderIDChannelCallback::initBuffer(void *buffer, int count) {
  // Four bytes of 0xFF read as the 32-bit integer -1, the same value getSampleValue gives when
  // there is no sample. Filling with zeros would make empty pixels look like render id 0.
  if (buffer && count > 0) std::memset(buffer, 0xFF, size_t(count) * sizeof(int32_t));
}
void RenderIDChannelCallback::convertValue(void *dest, const void *src) { copyValue<int32_t>(dest, src); }
void RenderIDChannelCallback::getSampleValue(int, int, void *valueOut, const ChannelObjectInfo *,
                                             RenderChannelSet *sample, int, int) {
  // Unlike the other channels here that need a sample for their value, this one writes a result
  // without one.
  if (valueOut) *static_cast<int32_t *>(valueOut) = sample ? sample->renderID : -1;
}

// ---------------------------------------------------------------------------
// Colour elements

void ColorElementChannelCallback::initBuffer(void *buffer, int count) { fillZero(buffer, count, sizeof(Color)); }

void ColorElementChannelCallback::getDefaultValue(void *value, int) {
  if (value) *static_cast<Color *>(value) = Color(0.0f, 0.0f, 0.0f);
}

void ColorElementChannelCallback::convertValue(void *dest, const void *src) { copyValue<Color>(dest, src); }

void ColorElementChannelCallback::accumulateValue(void *dest, const void *src, const Color &weight, int, int) {
  // The colour is multiplied by the weight itself, not by its mean, so a tinted weight tints the
  // element. Flag and mode play no part, so this channel always adds and never replaces.
  if (dest && src) *static_cast<Color *>(dest) += *static_cast<const Color *>(src) * weight;
}

void ColorElementChannelCallback::scaleValue(void *value, const Color &weight, int) {
  if (value) *static_cast<Color *>(value) *= weight;
}

void ColorElementChannelCallback::getSampleValue(int, int, void *valueOut, const ChannelObjectInfo *,
                                                 RenderChannelSet *sample, int, int channelIndex) {
  if (!valueOut || !sample) return;
  // When the sample holds no colour for this channel, valueOut keeps what the caller put there, so
  // it should hold a default beforehand.
  if (const Color *c = sample->getColor(channelIndex)) *static_cast<Color *>(valueOut) = *c;
}

}  // namespace LmUtils

namespace TavLumoCore {

namespace {

// One set of callbacks serves the whole process. Channel tables can keep pointers to them, but
// settings written into them, such as the depth range or an element's name and id, are shared by
// all renderers.
LmUtils::RGBChannelCallback g_rgb;
LmUtils::AlphaChannelCallback g_alpha;
LmUtils::ZDepthChannelCallback g_zDepth;
LmUtils::NormalChannelCallback g_normal;
LmUtils::VelocityChannelCallback g_velocity;
LmUtils::RenderIDChannelCallback g_renderID;
std::array<LmUtils::ColorElementChannelCallback, kRenderElementCount> g_colorElements;

// The English names are plain ASCII: each wide character becomes one byte.
// (The wide table is constant-initialised, so it is ready before this one.)
std::array<std::string, kRenderElementCount> buildNarrowNames() {
  std::array<std::string, kRenderElementCount> out;
  // The result keeps the order of the wide table, so one index serves both tables and
  // g_colorElements as well.
  for (int i = 0; i < kRenderElementCount; ++i)
    for (const wchar_t *p = kRenderElementEnglishNames[size_t(i)]; *p; ++p) out[size_t(i)] += char(*p);
  return out;
}

// The strings are const after start-up, so the pointers handed out by renderElementNarrowName stay
// valid until the process ends.
const std::array<std::string, kRenderElementCount> g_narrowNames = buildNarrowNames();

bool isElementId(int id) {
  // The upper end is excluded: with a first id of 100 and 30 elements, 100 to 129 would pass and
  // 130 would not.
  return id >= kFirstRenderElementId && id < kFirstRenderElementId + kRenderElementCount;
}

}  // namespace

LmUtils::RGBChannelCallback &rgbChannel() { return g_rgb; }
LmUtils::AlphaChannelCallback &alphaChannel() { return g_alpha; }
LmUtils::ZDepthChannelCallback &zDepthChannel() { return g_zDepth; }
LmUtils::NormalChannelCallback &normalChannel() { return g_normal; }
LmUtils::VelocityChannelCallback &velocityChannel() { return g_velocity; }
LmUtils::RenderIDChannelCallback &renderIDChannel() { return g_renderID; }

LmUtils::ColorElementChannelCallback *colorElementChannel(int id) {
  // The id is tested before it becomes an array index, because an index from an unknown id could
  // lie outside the array. Callers must expect null for such ids.
  return isElementId(id) ? &g_colorElements[size_t(renderElementIndexFromId(id))] : nullptr;
}

const char *renderElementNarrowName(int id) {
  // Applies the same test as colorElementChannel, so an id has either both a channel and a name or
  // neither.
  return isElementId(id) ? g_narrowNames[size_t(renderElementIndexFromId(id))].c_str() : nullptr;
}

}  // namespace TavLumoCore
