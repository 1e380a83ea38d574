// A renderer host for the render driver's tests: a sequence data with output
// channels, output options and a background map; a progress callback that
// keeps exceptions; a colour render channel; an image output that records
// the order in which buckets start; and a driver subclass whose environment
// is an override (a colour or a function of the ray direction).
#pragma once
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lumo/framebuffer.h"
#include "lumo/progress.h"
#include "lumo/regionsgen.h"
#include "lumo/renderer.h"

namespace RenderTest {

using namespace LmUtils;

class TestSequenceData : public LumoSequenceData,
                         public SequenceDataOutputChannels,
                         public SequenceDataOutputOptions,
                         public SequenceDataBgMap {
 public:
  PluginInterface *getInterface(InterfaceID id) override {
    if (sameInterfaceID(id, EXT_SDATA_OUTPUT_CHANNELS)) return static_cast<SequenceDataOutputChannels *>(this);
    if (sameInterfaceID(id, EXT_SDATA_OUTPUT_OPTIONS)) return static_cast<SequenceDataOutputOptions *>(this);
    if (sameInterfaceID(id, EXT_SDATA_BGMAP)) return static_cast<SequenceDataBgMap *>(this);
    return LumoSequenceData::getInterface(id);
  }
  PluginBase *getPlugin() override { return static_cast<LumoSequenceData *>(this); }
};

class TestProgress : public BasicProgressCallback {
 public:
  void setException(int module, const char *description) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      exceptions.push_back(description ? description : "");
      modules.push_back(module);
    }
    BasicProgressCallback::setException(module, description);
  }
  std::vector<std::string> exceptions;
  std::vector<int> modules;

 protected:
  void onText(int, const char *) override {}

 private:
  std::mutex mutex_;
};

// A distributed render does not wait for its nodes. A test that needs
// them in an image holds the render threads' first output (an image
// output's newOutputRegion calls wait(), outside the render's locks) until
// its condition holds, at most 60 s (a node's first frame may load the
// image library); the nodes take buckets meanwhile.
class NodeGate {
 public:
  void hold(std::function<bool()> until) {
    std::lock_guard<std::mutex> lock(mutex_);
    until_ = std::move(until);
  }
  void wait() {
    std::function<bool()> until;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      until = until_;
    }
    if (!until) return;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!until() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::lock_guard<std::mutex> lock(mutex_);
    until_ = nullptr;
  }

 private:
  std::mutex mutex_;
  std::function<bool()> until_;
};

// A progress callback that keeps the warning lines.
class WarningProgress : public TestProgress {
 public:
  std::vector<std::string> warnings;

 protected:
  void onText(int level, const char *text) override {
    if (level == 19999) warnings.push_back(text ? text : "");
  }
};

// A progress callback that keeps the warning and error lines of a render
// from any thread.
class LockedWarningProgress : public TestProgress {
 public:
  void clearWarnings() {
    std::lock_guard<std::mutex> lock(mutex_);
    warnings_.clear();
  }
  std::vector<std::string> warnings() {
    std::lock_guard<std::mutex> lock(mutex_);
    return warnings_;
  }
  bool warned(const std::string &part) {
    for (const std::string &w : warnings())
      if (w.find(part) != std::string::npos) return true;
    return false;
  }
  // The other lines, and a hook that sees each of them as it is written
  // (set before the render; it runs on the writing thread).
  std::vector<std::string> infos() {
    std::lock_guard<std::mutex> lock(mutex_);
    return infos_;
  }
  std::function<void(const std::string &)> onInfo;

 protected:
  void onText(int level, const char *text) override {
    const std::string line = text ? text : "";
    if (level > kLevelWarning) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        infos_.push_back(line);
      }
      if (onInfo) onInfo(line);
      return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    warnings_.push_back(line);
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> warnings_, infos_;
};

// A colour render channel (a render element with a weighted sum).
class TestColorChannel : public RegionChannelCallback {
 public:
  TestColorChannel(int alias, const char *name) : alias_(alias), name_(name) {}
  void initBuffer(void *buffer, int count) override { std::memset(buffer, 0, size_t(count) * sizeof(Color)); }
  void getDefaultValue(void *value, int) override { *static_cast<Color *>(value) = Color(); }
  void convertValue(void *dest, const void *src) override { std::memcpy(dest, src, sizeof(Color)); }
  void accumulateValue(void *dest, const void *src, const Color &w, int, int mode) override {
    if (mode == 0) *static_cast<Color *>(dest) += *static_cast<const Color *>(src) * w;
  }
  void scaleValue(void *value, const Color &w, int) override { *static_cast<Color *>(value) *= w; }
  void valueHook(void *, int) override {}
  void applyColorMapping(Color &, int, ColorMapper *, int, double, double) override {}
  void getSampleValue(int, int, void *out, const ChannelObjectInfo *, RenderChannelSet *sample, int,
                      int index) override {
    if (out && sample) *static_cast<Color *>(out) = *sample->getColor(index);
  }
  int getDataType() override { return CHANNEL_TYPE_COLOR; }
  int getAlias() override { return alias_; }
  const char *getChannelName() override { return name_; }
  int getChannelFlag() override { return 0; }

 private:
  int alias_;
  const char *name_;
};

// A float channel of the hit distance; the host's Z-depth channel gets minus
// the stored value.
class DepthChannel : public TestColorChannel {
 public:
  DepthChannel() : TestColorChannel(RENDER_ELEMENT_ZDEPTH, "ZDepth") {}
  void initBuffer(void *buffer, int count) override { std::fill_n(static_cast<float *>(buffer), count, 0.0f); }
  void getDefaultValue(void *v, int) override { *static_cast<float *>(v) = 0.0f; }
  void convertValue(void *d, const void *s) override { *static_cast<float *>(d) = -*static_cast<const float *>(s); }
  void accumulateValue(void *d, const void *s, const Color &w, int, int mode) override {
    if (mode == 0) *static_cast<float *>(d) += *static_cast<const float *>(s) * w.r;
  }
  void scaleValue(void *v, const Color &w, int) override { *static_cast<float *>(v) *= w.r; }
  void getSampleValue(int, int, void *out, const ChannelObjectInfo *, RenderChannelSet *sample, int,
                      int index) override {
    float z = 0.0f;
    if (sample) sample->getValue(index, &z);
    *static_cast<float *>(out) = z;
  }
  int getDataType() override { return CHANNEL_TYPE_FLOAT; }
};

// The driver with an environment override; it also records the thread of
// every render hook.
class TestHost : public LumoPluginRenderer {
 public:
  Color background{0.25f, 0.5f, 0.75f};
  // When set, the environment of a ray direction (unit length).
  std::function<Color(const Vector &)> env;
  std::vector<std::string> hooks;
  std::vector<std::thread::id> hookThreads;

  void environment(LumoContext &rc) override {
    rc.result.setInvisible();
    const Color c = env ? env(rc.unitDir) : background;
    rc.result.color = c;
    if (rc.result.channels && !(rc.rayFlags & RAYFLAG_GI)) rc.result.channels->setColor(RENDER_ELEMENT_BACKGROUND, c);
  }
  void renderBegin() override {
    LumoPluginRenderer::renderBegin();
    note("host renderBegin");
  }
  void renderEnd() override {
    LumoPluginRenderer::renderEnd();
    note("host renderEnd");
  }
  void frameBegin() override {
    LumoPluginRenderer::frameBegin();
    note("host frameBegin");
  }
  void frameEnd() override {
    LumoPluginRenderer::frameEnd();
    note("host frameEnd");
  }

 private:
  void note(const char *what) {
    hooks.push_back(what);
    hookThreads.push_back(std::this_thread::get_id());
  }
};

// Reads one channel of a frame buffer as float RGBA rows.
inline std::vector<float> readChannel(LumoLmFB *fb, int channel, int alphaChannel = -1) {
  auto *pb = static_cast<PixelBufferInterface *>(fb->getInterface(EXT_PIXEL_BUFFER_INTERFACE));
  const int w = pb->getWidth(), h = pb->getHeight();
  std::vector<float> out(size_t(w) * size_t(h) * 4);
  for (int y = 0; y < h; ++y) {
    PixelRegion r;
    r.left = 0;
    r.top = y;
    r.right = w;
    r.bottom = y + 1;
    r.width = w;
    r.height = 1;
    pb->getPixels(channel, alphaChannel, &r, PIXEL_LAYOUT_RGBA_F32, w * 16, &out[size_t(y) * size_t(w) * 4], 0, 0, 0);
  }
  return out;
}

// One frame of a render: the whole call order on the calling thread.
inline int renderFrame(LumoPluginRenderer &host, LumoSequenceData &sd, LumoFrameData &fd) {
  int ok = host.beginSequence(&sd);
  ok &= host.beginFrame(&fd);
  ok &= host.renderImage();
  ok &= host.endFrame();
  ok &= host.endSequence();
  return ok;
}

}  // namespace RenderTest
