// lumo_RenderChannelColor ("RenderChannels"): five plug-in types that each
// add one image channel to a render: a colour element that materials write
// into, velocity, render ID, z-depth and normals. Each instance hands the
// core a channel callback through the sequence data's output-channel table
// and keeps the callback's position there as its channel index.
//
// Parameters of "RenderChannelVelocity" (type, default, unit: meaning):
//   name                     text   "Velocity"  -            name of the channel in the image
//   clamp_velocity           bool   1           -            1: each component of the stored velocity is clamped to
//                                                            [-1, 1]
//   max_velocity             float  1           scene units  velocity that maps to 1 (0: the channel stores zero)
//   max_velocity_last_frame  float  0           -            the largest velocity component of the last frame
//                                                            (written by the channel)
//   ignore_z                 bool   1           -            1: the velocity's z component is dropped
//
// Parameters of "RenderChannelRenderID" (type, default, unit: meaning):
//   name  text  "RenderID"  -  name of the channel in the image
//
// Parameters of "RenderChannelZDepth" (type, default, unit: meaning):
//   name         text   "ZDepth"  -            name of the channel in the image
//   depth_black  float  0         scene units  depth stored as 0
//   depth_white  float  1000      scene units  depth stored as 1
//   depth_clamp  bool   1         -            1: depths outside [depth_black, depth_white] are clamped to [0, 1]
//
// Parameters of "RenderChannelNormals" (type, default, unit: meaning):
//   name  text  "Normals"  -  name of the channel in the image
//
// Parameters of "RenderChannelColor" (type, default, unit: meaning):
//   name           text  "ColorChannel"  -  name of the channel in the image
//   alias          int   1000            -  render element id the channel answers (RENDER_ELEMENT_ of
//                                           lumo/channels.h)
//   color_mapping  bool  0               -  true to apply color mapping to the channel; false otherwise
#include <atomic>
#include <cmath>
#include <cstring>

#include "lumo/channels.h"
#include "lumo/colormap.h"
#include "lumo/hostinterfaces.h"
#include "lumo/lumoplugin.h"
#include "lumo/params.h"
#include "lumo/progress.h"
#include "lumo/renderer.h"
#include "lumo/sequencedata.h"
#include "materials/plugindesc.h"

namespace LmUtils {

// ---------------------------------------------------------------------------
// Channel callbacks

namespace {

float meanOf(const Color &w) { return (w.r + w.g + w.b) / 3.0f; }

// What velocity and z-depth share: a weighted sum by the weight's mean, or
// a plain copy (mode 1 with flag 0).
template <class T>
void accumulateScalarWeighted(void *dest, const void *src, const Color &weight, int flag, int mode) {
  T d, s;
  std::memcpy(&d, dest, sizeof d);
  std::memcpy(&s, src, sizeof s);
  if (mode == 0) {
    d += s * meanOf(weight);
  } else if (mode == 1 && flag == 0) {
    d = s;
  } else {
    return;
  }
  std::memcpy(dest, &d, sizeof d);
}

template <class T>
void scaleByMean(void *value, const Color &weight) {
  T v;
  std::memcpy(&v, value, sizeof v);
  v *= meanOf(weight);
  std::memcpy(value, &v, sizeof v);
}

}  // namespace

class ColorElementChannelCallback : public RegionChannelCallback {
 public:
  void initBuffer(void *buffer, int count) override {
    if (buffer && count > 0) std::memset(buffer, 0, size_t(count) * sizeof(Color));
  }
  void getDefaultValue(void *value, int) override {
    const Color zero(0.0f);
    std::memcpy(value, &zero, sizeof zero);
  }
  void convertValue(void *dest, const void *src) override { std::memcpy(dest, src, sizeof(Color)); }
  void accumulateValue(void *dest, const void *src, const Color &weight, int, int) override {
    Color d, s;
    std::memcpy(&d, dest, sizeof d);
    std::memcpy(&s, src, sizeof s);
    d += s * weight;
    std::memcpy(dest, &d, sizeof d);
  }
  void scaleValue(void *value, const Color &weight, int) override {
    Color v;
    std::memcpy(&v, value, sizeof v);
    v *= weight;
    std::memcpy(value, &v, sizeof v);
  }
  void valueHook(void *, int) override {}
  void applyColorMapping(Color &color, int, ColorMapper *mapper, int, double x, double y) override {
    if (colorMapping != 1 || !mapper) return;
    Color mapped;
    mapper->map(mapped, color, x, y, 0);
    color = mapped;
  }
  void getSampleValue(int, int, void *valueOut, const ChannelObjectInfo *, RenderChannelSet *sample, int,
                      int channelIndex) override {
    if (!valueOut) return;
    const Color *c = sample ? sample->getColor(channelIndex) : nullptr;
    const Color v = c ? *c : Color(0.0f);
    std::memcpy(valueOut, &v, sizeof v);
  }
  int getDataType() override { return CHANNEL_TYPE_COLOR; }
  int getAlias() override { return alias; }
  const char *getChannelName() override { return name; }
  int getChannelFlag() override { return 0; }

  const char *name = nullptr;
  int alias = 1000;
  uint8_t colorMapping = 0;
};

class VelocityChannelCallback : public RegionChannelCallback {
 public:
  void initBuffer(void *buffer, int count) override {
    if (buffer && count > 0) std::memset(buffer, 0, size_t(count) * sizeof(Vector));
  }
  void getDefaultValue(void *value, int) override {
    const Vector zero;
    std::memcpy(value, &zero, sizeof zero);
  }
  void convertValue(void *dest, const void *src) override {
    Vector v;
    std::memcpy(&v, src, sizeof v);
    if (ignore_z) v.z = 0.0f;
    raiseMaximum(std::max(std::fabs(v.x), std::max(std::fabs(v.y), std::fabs(v.z))));
    // A zero scale has no finite quotient: such a channel stores zero.
    Vector r = max_velocity != 0.0f ? v / max_velocity : Vector();
    if (clamp_velocity)
      for (int i = 0; i < 3; ++i) r[i] = r[i] < -1.0f ? -1.0f : (r[i] > 1.0f ? 1.0f : r[i]);
    std::memcpy(dest, &r, sizeof r);
  }
  void accumulateValue(void *dest, const void *src, const Color &weight, int flag, int mode) override {
    accumulateScalarWeighted<Vector>(dest, src, weight, flag, mode);
  }
  void scaleValue(void *value, const Color &weight, int) override { scaleByMean<Vector>(value, weight); }
  void valueHook(void *, int) override {}
  void applyColorMapping(Color &, int, ColorMapper *, int, double, double) override {}
  void getSampleValue(int, int, void *valueOut, const ChannelObjectInfo *, RenderChannelSet *sample, int,
                      int channelIndex) override {
    if (sample && valueOut) sample->getValue(channelIndex, valueOut);
  }
  int getDataType() override { return CHANNEL_TYPE_VECTOR; }
  int getAlias() override { return RENDER_ELEMENT_VELOCITY; }
  const char *getChannelName() override { return name; }
  int getChannelFlag() override { return 0; }

  float runningMaximum() const { return maximum.load(std::memory_order_relaxed); }

  float max_velocity = 1.0f;
  int ignore_z = 1;
  int clamp_velocity = 1;
  const char *name = nullptr;
  // The largest raw component seen; every render thread raises it.
  std::atomic<float> maximum{0.0f};

 private:
  void raiseMaximum(float m) {
    float seen = maximum.load(std::memory_order_relaxed);
    while (m > seen && !maximum.compare_exchange_weak(seen, m, std::memory_order_relaxed)) {
    }
  }
};

class ZDepthChannelCallback : public RegionChannelCallback {
 public:
  void initBuffer(void *buffer, int count) override {
    if (buffer && count > 0) std::memset(buffer, 0, size_t(count) * sizeof(float));
  }
  void getDefaultValue(void *value, int flag) override {
    const float v = flag ? 1.0f : 0.0f;
    std::memcpy(value, &v, sizeof v);
  }
  void convertValue(void *dest, const void *src) override {
    float z;
    std::memcpy(&z, src, sizeof z);
    const float range = depth_white - depth_black;
    // An empty depth range has no finite mapping: such a channel stores zero.
    float d = range != 0.0f ? (-z - depth_black) / range : 0.0f;
    if (depth_clamp) {
      if (d > 1.0f) d = 1.0f;
      if (d <= 0.0f) d = 0.0f;
    }
    std::memcpy(dest, &d, sizeof d);
  }
  void accumulateValue(void *dest, const void *src, const Color &weight, int flag, int mode) override {
    accumulateScalarWeighted<float>(dest, src, weight, flag, mode);
  }
  void scaleValue(void *value, const Color &weight, int) override { scaleByMean<float>(value, weight); }
  void valueHook(void *, int) override {}
  void applyColorMapping(Color &, int, ColorMapper *, int, double, double) override {}
  void getSampleValue(int, int, void *valueOut, const ChannelObjectInfo *, RenderChannelSet *sample, int,
                      int channelIndex) override {
    if (!valueOut) return;
    float v = depth_black;
    if (sample) sample->getValue(channelIndex, &v);
    std::memcpy(valueOut, &v, sizeof v);
  }
  int getDataType() override { return CHANNEL_TYPE_FLOAT; }
  int getAlias() override { return RENDER_ELEMENT_ZDEPTH; }
  const char *getChannelName() override { return name; }
  int getChannelFlag() override { return 0; }

  float depth_black = 0.0f;
  float depth_white = 1000.0f;
  int depth_clamp = 1;
  const char *name = nullptr;
};

class NormalChannelCallback : public RegionChannelCallback {
 public:
  void initBuffer(void *buffer, int count) override {
    const Vector zero;
    auto *p = static_cast<unsigned char *>(buffer);
    for (int i = 0; p && i < count; ++i) std::memcpy(p + size_t(i) * sizeof zero, &zero, sizeof zero);
  }
  void getDefaultValue(void *, int) override {}
  void convertValue(void *dest, const void *src) override { std::memcpy(dest, src, sizeof(Vector)); }
  void accumulateValue(void *, const void *, const Color &, int, int) override {}
  void scaleValue(void *, const Color &, int) override {}
  void valueHook(void *, int) override {}
  void applyColorMapping(Color &, int, ColorMapper *, int, double, double) override {}
  void getSampleValue(int, int, void *valueOut, const ChannelObjectInfo *, RenderChannelSet *sample, int,
                      int) override {
    if (!valueOut) return;
    const Vector n = sample ? sample->normal : Vector();
    std::memcpy(valueOut, &n, sizeof n);
  }
  int getDataType() override { return CHANNEL_TYPE_VECTOR; }
  int getAlias() override { return RENDER_ELEMENT_NORMALS; }
  const char *getChannelName() override { return name; }
  int getChannelFlag() override { return 1; }

  const char *name = nullptr;
};

class RenderIDChannelCallback : public RegionChannelCallback {
 public:
  void initBuffer(void *buffer, int count) override {
    if (buffer && count > 0) std::memset(buffer, 0xFF, size_t(count) * sizeof(int32_t));
  }
  void getDefaultValue(void *, int) override {}
  void convertValue(void *dest, const void *src) override { std::memcpy(dest, src, sizeof(int32_t)); }
  void accumulateValue(void *, const void *, const Color &, int, int) override {}
  void scaleValue(void *, const Color &, int) override {}
  void valueHook(void *, int) override {}
  void applyColorMapping(Color &, int, ColorMapper *, int, double, double) override {}
  void getSampleValue(int, int, void *valueOut, const ChannelObjectInfo *object, RenderChannelSet *, int,
                      int) override {
    if (!valueOut) return;
    const int32_t id = object ? object->renderID : -1;
    std::memcpy(valueOut, &id, sizeof id);
  }
  int getDataType() override { return CHANNEL_TYPE_INT; }
  int getAlias() override { return RENDER_ELEMENT_RENDER_ID; }
  const char *getChannelName() override { return name; }
  int getChannelFlag() override { return 1; }

  const char *name = nullptr;
};

// ---------------------------------------------------------------------------
// Channel plug-ins

// A renderer plug-in with the render-channel part.
class RenderChannelBase : public LumoPlugin, public RenderChannelInterface {
 public:
  explicit RenderChannelBase(LumoPluginDesc *desc) : LumoPlugin(desc) {}

  PluginInterface *getInterface(InterfaceID id) override {
    if (sameInterfaceID(id, EXT_RENDER_CHANNEL)) return static_cast<RenderChannelInterface *>(this);
    return LumoPlugin::getInterface(id);
  }
  PluginBase *getPlugin() override { return this; }

 protected:
  // The table of the sequence data, or null (with a warning when the
  // sequence data has a progress callback).
  static SequenceDataOutputChannels *outputTable(LumoSequenceData *sd) {
    auto *table = static_cast<SequenceDataOutputChannels *>(sd->getInterface(EXT_SDATA_OUTPUT_CHANNELS));
    if (!table && sd->progress)
      sd->progress->logWarning("SequenceData does not support EXT_SDATA_OUTPUT_CHANNELS interface.\n");
    return table;
  }
  // Appends the callback once: a callback already in the table (a second
  // registration in the same render) keeps its position.
  static int appendOnce(SequenceDataOutputChannels *table, RegionChannelCallback *callback) {
    for (int i = 0; i < table->getCount(); ++i)
      if (table->getChannel(i) == callback) return i;
    table->append(callback);
    return table->getCount() - 1;
  }
};

// One channel type: its callback, its index, then its parameter fields.
// Derived::copyParams fills the callback from the fields.
template <class Callback>
class ChannelPlugin : public RenderChannelBase {
 public:
  explicit ChannelPlugin(LumoPluginDesc *desc) : RenderChannelBase(desc) {}

  void registerChannel(LumoSequenceData *sd) override {
    SequenceDataOutputChannels *table = outputTable(sd);
    if (!table) {
      channelIndex = -1;
      return;
    }
    if (paramList_) paramList_->cacheParams(0.0);
    copyParams();
    channelIndex = appendOnce(table, &callback);
  }
  int getChannelIndex() override { return channelIndex; }

  Callback callback;
  int channelIndex = -1;

 protected:
  virtual void copyParams() = 0;
};

class RenderChannelColor : public ChannelPlugin<ColorElementChannelCallback> {
 public:
  explicit RenderChannelColor(LumoPluginDesc *desc) : ChannelPlugin(desc) {
    if (!paramList_) return;
    paramList_->setParamCache("name", &name);
    paramList_->setParamCache("alias", &alias);
    paramList_->setParamCache("color_mapping", &color_mapping);
  }
  static void addParams(LumoParameterListDesc &d) {
    d.addParamString("name", "ColorChannel");
    d.addParamInt("alias", 1000);
    d.addParamBool("color_mapping", 0, kParamSingle, "true to apply color mapping to the channel; false otherwise");
  }
  const char *name = "ColorChannel";
  int alias = 1000;
  int color_mapping = 0;

 private:
  void copyParams() override {
    callback.name = name;
    callback.alias = alias;
    callback.colorMapping = color_mapping ? 1 : 0;
  }
};

class RenderChannelNormals : public ChannelPlugin<NormalChannelCallback> {
 public:
  explicit RenderChannelNormals(LumoPluginDesc *desc) : ChannelPlugin(desc) {
    if (paramList_) paramList_->setParamCache("name", &name);
  }
  static void addParams(LumoParameterListDesc &d) { d.addParamString("name", "Normals"); }
  const char *name = "Normals";

 private:
  void copyParams() override { callback.name = name; }
};

class RenderChannelZDepth : public ChannelPlugin<ZDepthChannelCallback> {
 public:
  explicit RenderChannelZDepth(LumoPluginDesc *desc) : ChannelPlugin(desc) {
    if (!paramList_) return;
    paramList_->setParamCache("name", &name);
    paramList_->setParamCache("depth_black", &depth_black);
    paramList_->setParamCache("depth_white", &depth_white);
    paramList_->setParamCache("depth_clamp", &depth_clamp);
  }
  static void addParams(LumoParameterListDesc &d) {
    d.addParamString("name", "ZDepth");
    d.addParamFloat("depth_black", 0.0f);
    d.addParamFloat("depth_white", 1000.0f);
    d.addParamBool("depth_clamp", 1);
  }
  const char *name = "ZDepth";
  float depth_black = 0.0f, depth_white = 1000.0f;
  int depth_clamp = 1;

 private:
  void copyParams() override {
    callback.depth_black = depth_black;
    callback.depth_white = depth_white;
    callback.depth_clamp = depth_clamp;
    callback.name = name;
  }
};

class RenderChannelRenderID : public ChannelPlugin<RenderIDChannelCallback> {
 public:
  explicit RenderChannelRenderID(LumoPluginDesc *desc) : ChannelPlugin(desc) {
    if (paramList_) paramList_->setParamCache("name", &name);
  }
  static void addParams(LumoParameterListDesc &d) { d.addParamString("name", "RenderID"); }
  const char *name = "RenderID";

 private:
  void copyParams() override { callback.name = name; }
};

// The velocity channel also marks the sequence data, so geometry keeps two
// motion samples for it; the mark comes off again at render end (or when
// the channel goes first).
class RenderChannelVelocity : public RenderChannelBase {
 public:
  explicit RenderChannelVelocity(LumoPluginDesc *desc) : RenderChannelBase(desc) {
    if (!paramList_) return;
    paramList_->setParamCache("name", &name);
    paramList_->setParamCache("clamp_velocity", &clamp_velocity);
    paramList_->setParamCache("max_velocity", &max_velocity);
    paramList_->setParamCache("ignore_z", &ignore_z);
  }
  ~RenderChannelVelocity() override { detachPresent(); }
  static void addParams(LumoParameterListDesc &d) {
    d.addParamString("name", "Velocity");
    d.addParamBool("clamp_velocity", 1);
    d.addParamFloat("max_velocity", 1.0f);
    d.addParamFloat("max_velocity_last_frame", 0.0f);
    d.addParamBool("ignore_z", 1);
  }

  void registerChannel(LumoSequenceData *sd) override {
    present.sequenceData = sd;
    if (!sd->getInterface(EXT_LUMO_VELOCITY_CHANNEL_PRESENT) && sd->attachInterface(&present, 0)) attachedTo_ = sd;
    SequenceDataOutputChannels *table = outputTable(sd);
    if (!table) {
      channelIndex = -1;
      return;
    }
    if (paramList_) paramList_->cacheParams(0.0);
    callback.max_velocity = max_velocity;
    callback.ignore_z = ignore_z;
    callback.clamp_velocity = clamp_velocity;
    callback.name = name;
    channelIndex = appendOnce(table, &callback);
  }
  int getChannelIndex() override { return channelIndex; }

  void frameEnd(LumoRenderer *) override {
    LumoPluginParameter *p = paramList_ ? paramList_->getParam("max_velocity_last_frame") : nullptr;
    auto *settable = p ? static_cast<LumoSettableParamInterface *>(p->getInterface(EXT_SETTABLE_PARAM)) : nullptr;
    if (settable) settable->setFloat(callback.runningMaximum(), 0, 0.0);
  }
  void renderEnd(LumoRenderer *) override { detachPresent(); }

  LumoVelocityRenderChannelPresentInterface present;
  VelocityChannelCallback callback;
  int channelIndex = -1;
  const char *name = "Velocity";
  int clamp_velocity = 1;
  float max_velocity = 1.0f;
  int ignore_z = 1;

 private:
  void detachPresent() {
    if (attachedTo_) attachedTo_->detachInterface(&present);
    attachedTo_ = nullptr;
  }
  LumoSequenceData *attachedTo_ = nullptr;
};

}  // namespace LmUtils

using namespace LmUtils;

namespace {

template <class T>
class ChannelDesc : public TypeDesc<T> {
 public:
  ChannelDesc(PluginDescList &list, PluginID id, const char *name)
      : TypeDesc<T>(list, id, name, EXT_RENDER_CHANNEL, T::addParams) {}
};
using RenderChannelColorDesc = ChannelDesc<RenderChannelColor>;
using RenderChannelNormalsDesc = ChannelDesc<RenderChannelNormals>;
using RenderChannelZDepthDesc = ChannelDesc<RenderChannelZDepth>;
using RenderChannelRenderIDDesc = ChannelDesc<RenderChannelRenderID>;
using RenderChannelVelocityDesc = ChannelDesc<RenderChannelVelocity>;

// Each descriptor goes to the head of the list: the library hands them out
// as velocity, render ID, z-depth, normals, colour.
PluginDescList gDescs;
RenderChannelColorDesc gColorDesc(gDescs, 2005141002, "RenderChannelColor");
RenderChannelNormalsDesc gNormalsDesc(gDescs, 2005141003, "RenderChannelNormals");
RenderChannelZDepthDesc gZDepthDesc(gDescs, 2005141004, "RenderChannelZDepth");
RenderChannelRenderIDDesc gRenderIDDesc(gDescs, 2005141005, "RenderChannelRenderID");
RenderChannelVelocityDesc gVelocityDesc(gDescs, 2008250201, "RenderChannelVelocity");
LibDesc gLib("RenderChannels", "Render channels for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
