// The image output of a render: where finished pixels go. The core asks the
// sequence data's image output (a RegionDoneCallback: the frame buffer, a
// preview picture) for one output region per bucket it renders, writes every
// finished pixel of the bucket into it as a fragment list, and hands it back
// with regionDone. Fragments carry one pixel (or sample) of one layer: the
// main image is layer -2. A fragment's colour is premultiplied by its
// opacity; its background is what the sample sees through its transparency
// (the environment); the pixel's colour is colour + background.
#pragma once
#include <cstdint>

#include "lumo/context.h"
#include "lumo/types.h"
#include "sdk/plugin.h"

namespace LmUtils {

class ColorMapper;
class FragmentManager;
class LumoSequenceData;
class SequenceDataOutputChannels;

// The layer of the main image.
constexpr int kMainFragmentLayer = -2;

// Value kinds of Fragment::getValue / setValue.
enum FragmentValueKind {
  FRAGMENT_COLOR = 1,         // the colour (premultiplied by the opacity)
  FRAGMENT_ALPHA = 2,         // the opacity per component
  FRAGMENT_TRANSPARENCY = 3,  // 1 - opacity
  FRAGMENT_BACKGROUND = 4,    // the background seen through the transparency
};

// A fragment of the image output. The base, Fragment (with reset), is
// declared with the shading context (lumo/context.h); the image output's
// fragments add the operations below.
// TODO(context.h): the full operation list belongs in Fragment itself; until
// the shading context's declaration carries it, image fragments derive from
// ImageFragment.
class ImageFragment : public Fragment {
 public:
  virtual int getLayer() = 0;
  virtual void setLayer(int layer) = 0;
  // compose non-zero: `other` lies behind this fragment and is seen through
  // its transparency; zero: this += other x weight.
  virtual void add(ImageFragment *other, const Color &weight, int compose) = 0;
  virtual void scale(const Color &weight) = 0;
  virtual void setColor(const Color &color) = 0;
  // Render-element values by kind (FRAGMENT_COLOR = the colour; other kinds
  // are the fragment class's own).
  virtual void getChannelColor(int kind, Color &out) = 0;
  virtual void setChannelColor(int kind, const Color &color) = 0;
  // The address of a stored channel colour, or null.
  virtual Color *getChannelAddress(int kind) = 0;
  virtual void getValue(int kind, Color &out) = 0;
  virtual void setValue(int kind, const Color &value) = 0;
  // The address of a stored value, or null.
  virtual Color *getValueAddress(int kind) = 0;
  // (reset(int transparent), inherited: colours zero; transparency 1 when
  // `transparent` is non-zero, else 0.)
  // Colour-maps the fragment for image position (x, y).
  virtual void mapColors(ColorMapper *mapper, int word, double x, double y) = 0;
  // The colour and the mean opacity.
  virtual AColor getAColor() = 0;

  // The next fragment of a list.
  ImageFragment *next = nullptr;
};

// Makes and takes back fragments.
class FragmentManager {
 public:
  virtual ImageFragment *newFragment() = 0;
  virtual void deleteFragment(ImageFragment *fragment) = 0;

 protected:
  ~FragmentManager() = default;
};

// The fragments of one sample or pixel, one per layer, from one manager. As
// the shading context's FragmentList, its current fragment is the main
// layer's.
class LayerFragmentList : public FragmentList {
 public:
  LayerFragmentList() = default;
  explicit LayerFragmentList(FragmentManager *m) : manager(m) {}
  LayerFragmentList(const LayerFragmentList &) = delete;
  LayerFragmentList &operator=(const LayerFragmentList &) = delete;
  ~LayerFragmentList() override { release(); }

  Fragment *current() override { return getFragment(kMainFragmentLayer); }
  void releaseAll() override { release(); }

  // The fragment of `layer`; without one, a new fragment from the manager
  // (reset transparent) with that layer is appended. Null without a manager.
  ImageFragment *getFragment(int layer);
  // The fragment of `layer`, or null.
  ImageFragment *findFragment(int layer) const;
  // Gives every fragment back to its manager and empties the list.
  void release();

  FragmentManager *manager = nullptr;
  ImageFragment *first = nullptr;
};

// The record of an output region: the bucket's pixels x0..x1, y0..y1 (both
// corners included), its size, the render thread and the frame.
struct RegionInfo {
  int32_t x0 = 0, y0 = 0, x1 = -1, y1 = -1;
  int32_t width = 0, height = 0;
  int32_t threadIndex = 0;
  int32_t frame = 0;
};
static_assert(sizeof(RegionInfo) == 32, "the region record is 32 bytes");

// The store of one bucket's pixels.
class OutputRegion : public FragmentManager {
 public:
  virtual ~OutputRegion() = default;
  virtual void getRegionInfo(RegionInfo *info) = 0;
  virtual void setRegionInfo(const RegionInfo *info) = 0;
  // A finished pixel: its fragments by layer (the main image is layer -2).
  virtual void writePixel(int x, int y, LayerFragmentList *fragments) = 0;
  // A finished pixel of render channel `channelIndex` (an index of the
  // output-channel table): one element of the channel's data type.
  virtual void writeChannelPixel(int x, int y, int channelIndex, const void *value) = 0;
  // Notification before the first pixel of the region is written.
  virtual void regionStarted(int threadIndex) = 0;
  // Adaptive subdivision: non-zero when the mean colours of two sample sets
  // differ enough (squared distance x weight above the threshold).
  virtual int compareSamples(LayerFragmentList *a, int countA, LayerFragmentList *b, int countB, float weight) = 0;
  virtual int queryRegion(int a, int b) = 0;
  virtual void notifyRegion(int a, int b) = 0;
};

// What the output learns at the start of an image.
struct ImageOutputInfo {
  int32_t width = 0, height = 0;  // image size
  // The rendered area (the whole image unless a render region is set).
  int32_t regionLeft = 0, regionTop = 0, regionWidth = 0, regionHeight = 0;
  int32_t frame = 0;
  // The render's output channels (may be null); valid until imageEnd.
  SequenceDataOutputChannels *channels = nullptr;
};

// The sink of finished regions.
class RegionDoneCallback : public PluginBase {
 public:
  // The six notifications of an image's life.
  virtual void sequenceBegin(LumoSequenceData *sequenceData) = 0;
  virtual void sequenceEnd(LumoSequenceData *sequenceData) = 0;
  // A new image of `info`'s size and channels begins.
  virtual void imageBegin(const ImageOutputInfo *info) = 0;
  // The image is complete (aborted non-zero: it was stopped).
  virtual void imageEnd(int aborted) = 0;
  // A bucket was handed to a render thread.
  virtual void regionStarted(const RegionInfo *info) = 0;
  // A pass over the image ended.
  virtual void passDone(int pass) = 0;

  virtual OutputRegion *newOutputRegion() = 0;
  virtual void deleteOutputRegion(OutputRegion *region) = 0;
  virtual void progress(int done, int total) = 0;
  // Every pixel of the region has been written.
  virtual void regionDone(OutputRegion *region, int threadIndex) = 0;
  // Sets the pixels x0 <= x < x1, y0 <= y < y1 to a colour.
  virtual void fillRect(const Color &color, int word, int x0, int y0, int x1, int y1) = 0;
  // Repaint request for the rectangle (both corners included).
  virtual void refreshRect(int x0, int y0, int x1, int y1) = 0;
  virtual void notify2(int a, int b) = 0;
  virtual void notify1(int a) = 0;
  virtual int query() = 0;
};

// A ready-made fragment: colour, background, transparency and alpha.
class DefaultFragment : public ImageFragment {
 public:
  int getLayer() override { return layer; }
  void setLayer(int l) override { layer = l; }
  void add(ImageFragment *other, const Color &weight, int compose) override;
  void scale(const Color &weight) override;
  void setColor(const Color &c) override { color = c; }
  void getChannelColor(int kind, Color &out) override;
  void setChannelColor(int kind, const Color &c) override;
  Color *getChannelAddress(int kind) override;
  void getValue(int kind, Color &out) override;
  void setValue(int kind, const Color &value) override;
  Color *getValueAddress(int kind) override;
  void reset(int transparent) override;
  void mapColors(ColorMapper *mapper, int word, double x, double y) override;
  AColor getAColor() override;

  Color color;
  Color background;
  Color transparency{1, 1, 1};
  Color alpha;
  int layer = kMainFragmentLayer;
};

// A fragment manager that recycles DefaultFragments through a free list.
class DefaultFragmentManager : public FragmentManager {
 public:
  DefaultFragmentManager() = default;
  DefaultFragmentManager(const DefaultFragmentManager &) = delete;
  DefaultFragmentManager &operator=(const DefaultFragmentManager &) = delete;
  virtual ~DefaultFragmentManager();
  ImageFragment *newFragment() override;
  void deleteFragment(ImageFragment *fragment) override;

 private:
  ImageFragment *free_ = nullptr;
};

}  // namespace LmUtils
