// The render channels a renderer host offers the core: one callback class
// per kind of channel (RGB, alpha, Z-depth, normals, velocity, render id and
// the colour elements such as diffuse or background). The instances are
// process-wide: one of each of the first six classes and one colour-element
// instance per render element id. The host's channel set-up
// (OrvaneRenderer::setupRenderChannels) configures them from the options and
// lists them in the sequence data's output-channel table; the core then
// calls them from every render thread, and they only read their fields.
#pragma once
#include <cstdint>

#include "lumo/channels.h"

namespace LmUtils {

// What the channels below share: the operations that do nothing unless a
// channel says otherwise (default value, accumulate, scale and the two
// reserved operations).
class ChannelCallbackDefaults : public RegionChannelCallback {
 public:
  void getDefaultValue(void *, int) override {}
  void accumulateValue(void *, const void *, const Color &, int, int) override {}
  void scaleValue(void *, const Color &, int) override {}
  void valueHook(void *, int) override {}
  void applyColorMapping(Color &, int, ColorMapper *, int, double, double) override {}
};

// The final colour (126, "RGB color"): the sample's colour plus the
// background seen through it. Not weighted.
class RGBChannelCallback : public ChannelCallbackDefaults {
 public:
  void initBuffer(void *buffer, int count) override;
  void convertValue(void *dest, const void *src) override;
  void getSampleValue(int, int, void *valueOut, const ChannelObjectInfo *, RenderChannelSet *sample, int,
                      int channelIndex) override;
  int getDataType() override { return CHANNEL_TYPE_COLOR; }
  int getAlias() override { return RENDER_ELEMENT_RGB; }
  const char *getChannelName() override { return "RGB color"; }
  int getChannelFlag() override { return 1; }
};

// The opacity (125, "Alpha"). Not weighted.
class AlphaChannelCallback : public ChannelCallbackDefaults {
 public:
  void initBuffer(void *buffer, int count) override;
  void convertValue(void *dest, const void *src) override;
  void getSampleValue(int, int, void *valueOut, const ChannelObjectInfo *, RenderChannelSet *sample, int,
                      int channelIndex) override;
  int getDataType() override { return CHANNEL_TYPE_COLOR; }
  int getAlias() override { return RENDER_ELEMENT_ALPHA; }
  const char *getChannelName() override { return "Alpha"; }
  int getChannelFlag() override { return 1; }
};

// The depth of the hit (117). The shading stores minus the distance to the
// hit; the channel keeps (depth - black) / (white - black), limited to 0..1
// when clamp is set (a value that is not a number becomes 0).
class ZDepthChannelCallback : public ChannelCallbackDefaults {
 public:
  void initBuffer(void *buffer, int count) override;
  // 1 for the background (flag non-zero), else 0.
  void getDefaultValue(void *value, int flag) override;
  void convertValue(void *dest, const void *src) override;
  void accumulateValue(void *dest, const void *src, const Color &weight, int flag, int mode) override;
  void scaleValue(void *value, const Color &weight, int word) override;
  void getSampleValue(int, int, void *valueOut, const ChannelObjectInfo *, RenderChannelSet *sample, int,
                      int channelIndex) override;
  int getDataType() override { return CHANNEL_TYPE_FLOAT; }
  int getAlias() override { return RENDER_ELEMENT_ZDEPTH; }
  const char *getChannelName() override { return name; }
  int getChannelFlag() override { return 0; }

  float black = 0.0f;
  float white = 1000.0f;
  int32_t clamp = 1;
  const char *name = "ZDepth";
};

// The shading normal (123). Not weighted.
class NormalChannelCallback : public ChannelCallbackDefaults {
 public:
  void initBuffer(void *buffer, int count) override;
  void convertValue(void *dest, const void *src) override;
  void getSampleValue(int, int, void *valueOut, const ChannelObjectInfo *, RenderChannelSet *sample, int,
                      int channelIndex) override;
  int getDataType() override { return CHANNEL_TYPE_VECTOR; }
  int getAlias() override { return RENDER_ELEMENT_NORMALS; }
  const char *getChannelName() override { return name; }
  int getChannelFlag() override { return 1; }

  const char *name = "Normals";
};

// The velocity of the hit point (113), divided by `maximum`, z dropped when
// ignoreZ is set and each component limited to -1..1 when clamp is set.
class VelocityChannelCallback : public ChannelCallbackDefaults {
 public:
  void initBuffer(void *buffer, int count) override;
  void getDefaultValue(void *value, int flag) override;
  void convertValue(void *dest, const void *src) override;
  void accumulateValue(void *dest, const void *src, const Color &weight, int flag, int mode) override;
  void scaleValue(void *value, const Color &weight, int word) override;
  void getSampleValue(int, int, void *valueOut, const ChannelObjectInfo *, RenderChannelSet *sample, int,
                      int channelIndex) override;
  int getDataType() override { return CHANNEL_TYPE_VECTOR; }
  int getAlias() override { return RENDER_ELEMENT_VELOCITY; }
  const char *getChannelName() override { return name; }
  int getChannelFlag() override { return 0; }

  float maximum = 1.0f;
  int32_t ignoreZ = 1;
  int32_t clamp = 1;
  const char *name = "velocity";
};

// The render id of the object a sample hit (114); -1 where none was hit.
// Not weighted.
class RenderIDChannelCallback : public ChannelCallbackDefaults {
 public:
  void initBuffer(void *buffer, int count) override;
  void convertValue(void *dest, const void *src) override;
  void getSampleValue(int, int, void *valueOut, const ChannelObjectInfo *, RenderChannelSet *sample, int,
                      int channelIndex) override;
  int getDataType() override { return CHANNEL_TYPE_INT; }
  int getAlias() override { return RENDER_ELEMENT_RENDER_ID; }
  const char *getChannelName() override { return name; }
  int getChannelFlag() override { return 1; }

  const char *name = "RenderID";
};

// A colour element (diffuse, reflection, background, ...): the colour the
// shading stored under the element's id, weighted like the image.
class ColorElementChannelCallback : public ChannelCallbackDefaults {
 public:
  void initBuffer(void *buffer, int count) override;
  void getDefaultValue(void *value, int flag) override;
  void convertValue(void *dest, const void *src) override;
  void accumulateValue(void *dest, const void *src, const Color &weight, int flag, int mode) override;
  void scaleValue(void *value, const Color &weight, int word) override;
  void getSampleValue(int, int, void *valueOut, const ChannelObjectInfo *, RenderChannelSet *sample, int,
                      int channelIndex) override;
  int getDataType() override { return CHANNEL_TYPE_COLOR; }
  int getAlias() override { return id; }
  const char *getChannelName() override { return name; }
  int getChannelFlag() override { return 0; }

  const char *name = "Color element";
  int32_t id = 1000;
};

}  // namespace LmUtils

namespace TavLumoCore {

// The process-wide channel instances.
LmUtils::RGBChannelCallback &rgbChannel();
LmUtils::AlphaChannelCallback &alphaChannel();
LmUtils::ZDepthChannelCallback &zDepthChannel();
LmUtils::NormalChannelCallback &normalChannel();
LmUtils::VelocityChannelCallback &velocityChannel();
LmUtils::RenderIDChannelCallback &renderIDChannel();
// The colour-element instance of a render element id (100 to 132); null
// for any other id.
LmUtils::ColorElementChannelCallback *colorElementChannel(int id);

// The render element names as narrow text (the channel names), by element
// id; null for an id outside 100 to 132. The texts live as long as the
// process.
const char *renderElementNarrowName(int id);

}  // namespace TavLumoCore
