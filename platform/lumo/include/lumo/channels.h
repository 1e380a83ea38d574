// Render channels: besides the final image a render fills one image channel
// per entry of the sequence data's output-channel table
// (SequenceDataOutputChannels). Each entry is a RegionChannelCallback that
// tells the core the channel's data type, its alias (the render element id)
// and how values of a sample become a pixel value.
//
// Per image sample the shading code stores values in the sample's
// RenderChannelSet (reached through the shading context's result) under a
// render element id; the core then asks every channel's callback for the
// sample's value (getSampleValue with the set), converts it, weights it into
// the pixel (accumulateValue, scaleValue) and colour-maps colour channels.
#pragma once
#include <cstdint>
#include <vector>

#include "lumo/alignedalloc.h"
#include "lumo/types.h"
#include "sdk/plugin.h"

namespace LmUtils {

class ColorMapper;
class LumoSequenceData;

// Data types of channel elements, and their sizes: none 0, float 4,
// colour 12, two floats 8, int 4, vector 12.
enum ChannelDataType {
  CHANNEL_TYPE_NONE = 0,
  CHANNEL_TYPE_FLOAT = 1,
  CHANNEL_TYPE_COLOR = 2,
  CHANNEL_TYPE_FLOAT2 = 3,
  CHANNEL_TYPE_INT = 4,
  CHANNEL_TYPE_VECTOR = 5,
};
// Bytes of one element of `type`; 0 for an unknown type.
int getChannelElementSize(int type);
// The largest element size (the core keeps values in slots of this size).
constexpr int kMaxChannelElementSize = 16;

// Render element ids: the aliases of channels.
enum RenderElementId {
  RENDER_ELEMENT_ATMOSPHERE = 100,
  RENDER_ELEMENT_DIFFUSE = 101,
  RENDER_ELEMENT_REFLECTION = 102,
  RENDER_ELEMENT_REFRACTION = 103,
  RENDER_ELEMENT_SELF_ILLUMINATION = 104,
  RENDER_ELEMENT_SHADOW = 105,
  RENDER_ELEMENT_SPECULAR = 106,
  RENDER_ELEMENT_LIGHTING = 107,
  RENDER_ELEMENT_GI = 108,
  RENDER_ELEMENT_CAUSTICS = 109,
  RENDER_ELEMENT_RAW_GI = 110,
  RENDER_ELEMENT_RAW_LIGHT = 111,
  RENDER_ELEMENT_RAW_SHADOW = 112,
  RENDER_ELEMENT_VELOCITY = 113,
  RENDER_ELEMENT_RENDER_ID = 114,
  RENDER_ELEMENT_MATERIAL_ID = 115,
  RENDER_ELEMENT_NODE_ID = 116,
  RENDER_ELEMENT_ZDEPTH = 117,
  RENDER_ELEMENT_REFLECTION_FILTER = 118,
  RENDER_ELEMENT_RAW_REFLECTION = 119,
  RENDER_ELEMENT_REFRACTION_FILTER = 120,
  RENDER_ELEMENT_RAW_REFRACTION = 121,
  RENDER_ELEMENT_REAL_COLOR = 122,
  RENDER_ELEMENT_NORMALS = 123,
  RENDER_ELEMENT_BACKGROUND = 124,
  RENDER_ELEMENT_ALPHA = 125,
  RENDER_ELEMENT_RGB = 126,
  RENDER_ELEMENT_WIRE_COLOR = 127,
  RENDER_ELEMENT_MATTE_SHADOW = 128,
  RENDER_ELEMENT_TOTAL_LIGHT = 129,
  RENDER_ELEMENT_RAW_TOTAL_LIGHT = 130,
  RENDER_ELEMENT_BUMP_NORMAL = 131,
  RENDER_ELEMENT_SAMPLE_RATE = 132,
};

// What a sample knows of the object it hit (null when nothing was hit).
struct ChannelObjectInfo {
  int32_t renderID = -1;
};

// The channel values of one image sample. The shading code stores values by
// render element id (setValue ...; every channel of that alias receives the
// value, copied with the channel's element size) and the core reads them by
// channel index. The sample's colours, render id and normal are filled by the
// core from the shading result. One set per render thread, reused for every
// sample without allocation.
class RenderChannelSet {
 public:
  RenderChannelSet() = default;
  RenderChannelSet(const RenderChannelSet &) = delete;
  RenderChannelSet &operator=(const RenderChannelSet &) = delete;
  virtual ~RenderChannelSet() = default;

  // Stores `value` for every channel whose alias is `alias`; ids that no
  // channel of the render has are ignored.
  virtual void setValue(int alias, const void *value);
  // A notification from the shading code; 1: the ray hit nothing (a miss or
  // an empty result).
  virtual void notify(int what);
  // Copies the stored value of channel `index` into `valueOut`; 0 (and
  // nothing copied) when none was stored for this sample.
  virtual int getValue(int index, void *valueOut) const;
  // The address of the stored colour of channel `index`: a zero colour when
  // none was stored (never null for a valid index).
  virtual Color *getColor(int index);

  // Stores `value` for the channel at `index` of the render's channel
  // table (a channel plug-in's getChannelIndex); an index outside the table
  // stores nothing.
  void setValueAt(int index, const void *value);
  void setColor(int alias, const Color &c) { setValue(alias, &c); }
  // Adds `c` to every colour-sized channel whose alias is `alias` (a
  // channel without a value for this sample starts from zero).
  void addColor(int alias, const Color &c);
  // Multiplies the stored values of the colour render elements (every
  // element but velocity, render, material and node ids, z-depth, normals,
  // bump normals and sample rate) by `c`: what a partly visible surface
  // leaves of its contribution.
  void scaleColors(const Color &c);
  void setFloat(int alias, float v) { setValue(alias, &v); }
  void setVector(int alias, const Vector &v) { setValue(alias, &v); }
  void setInt(int alias, int32_t v) { setValue(alias, &v); }

  // The core's side: the channel layout (aliases and element sizes by
  // index); clears every stored value.
  void setLayout(const std::vector<int> &aliases, const std::vector<int> &elementSizes);
  // Forgets the values of the previous sample.
  void clearValues();
  int getNumChannels() const { return int(aliases_.size()); }
  // Non-zero when a channel of the render has this alias (shading skips the
  // work of values that no channel takes).
  int hasChannel(int alias) const {
    for (int a : aliases_)
      if (a == alias) return 1;
    return 0;
  }
  // Non-zero when a channel of the render has one of the aliases first + i
  // whose bit i (0 to 63) is set in `mask`: a group of aliases asked in one
  // pass over the channels.
  int hasChannelOf(int first, uint64_t mask) const {
    for (int a : aliases_) {
      const unsigned i = unsigned(a) - unsigned(first);
      if (i < 64u && ((mask >> i) & 1u)) return 1;
    }
    return 0;
  }
  int wasMissed() const { return missed; }

  // The sample as the shading result left it.
  Color color;       // the sample's colour
  Color alpha;       // opacity per component
  Color background;  // environment colour seen through the sample
  int32_t renderID = -1;
  Vector normal;  // shading normal
  int32_t missed = 0;

 private:
  std::vector<int> aliases_;
  std::vector<int> sizes_;
  // Written for every sample by the set's render thread: on cache lines of
  // their own (the sets of the other threads are made next to them).
  std::vector<unsigned char, AlignedAllocator<unsigned char, 64>> values_;  // kMaxChannelElementSize bytes per channel
  std::vector<unsigned char, AlignedAllocator<unsigned char, 64>> stored_;
  // Set with any entry of stored_: a sample that stored nothing leaves
  // nothing to clear.
  bool anyStored_ = false;
  Color zero_;
};

// The callback of one render channel. The core calls it from every render
// thread at once; implementations only read their fields (the velocity
// channel's running maximum is the one exception its plug-in allows).
class RegionChannelCallback : public PluginBase {
 public:
  // Fills `count` elements of a fresh buffer with the channel's clear value.
  virtual void initBuffer(void *buffer, int count) = 0;
  // The value of a pixel that no sample reached; `flag` non-zero for the
  // background.
  virtual void getDefaultValue(void *value, int flag) = 0;
  // Converts a sample's raw value into the channel's stored form.
  virtual void convertValue(void *dest, const void *src) = 0;
  // Adds a converted value into a pixel: mode 0 a weighted sum (the core
  // passes flag 0); mode 1 with flag 0 a plain copy.
  virtual void accumulateValue(void *dest, const void *src, const Color &weight, int flag, int mode) = 0;
  // Scales an accumulated pixel by a weight (the core passes the reciprocal
  // of the pixel's weight sum); `word` is 0.
  virtual void scaleValue(void *value, const Color &weight, int word) = 0;
  // Reserved notification; the core does not call it.
  virtual void valueHook(void *value, int word) = 0;
  // Colour channels: maps a finished pixel's colour with the render's colour
  // mapper at image position (x, y).
  virtual void applyColorMapping(Color &color, int word, ColorMapper *mapper, int word2, double x, double y) = 0;
  // The raw value of a sample: `object` may be null (nothing hit), `sample`
  // is the sample's channel set; `channelIndex` the channel's index in the
  // output-channel table. The two leading words and `word3` are 0.
  virtual void getSampleValue(int word1, int word2, void *valueOut, const ChannelObjectInfo *object,
                              RenderChannelSet *sample, int word3, int channelIndex) = 0;
  // ChannelDataType of the elements.
  virtual int getDataType() = 0;
  // The render element id of the channel.
  virtual int getAlias() = 0;
  virtual const char *getChannelName() = 0;
  // Non-zero: the channel's values are not weighted together; a pixel takes
  // the value of its sample nearest the pixel centre.
  virtual int getChannelFlag() = 0;
  // Fills `out` with (0, 0, 0, 0) and answers it.
  virtual AColor *clearAColor(AColor *out, int word);
};

// The render-channel interface of channel plug-ins.
constexpr InterfaceID EXT_RENDER_CHANNEL = 0x0000000077836B59ull;

class RenderChannelInterface : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_RENDER_CHANNEL; }
  // Appends the plug-in's channel to the output-channel table of the
  // sequence data; called once per render by the core.
  virtual void registerChannel(LumoSequenceData *sequenceData) = 0;
  // The channel's index in the table (-1 when registration failed).
  virtual int getChannelIndex() = 0;
};

}  // namespace LmUtils
