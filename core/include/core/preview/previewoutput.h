// The image output of a preview render: the renderer core's fragments,
// output regions and region-done callback, writing into a GenericOutputImage.
//
// The core asks the region-done callback for one output region per bucket,
// writes the bucket's finished pixels into it as fragment lists and hands it
// back with regionDone, from several render threads at once; one region and
// its fragments are used by one thread at a time. Fragments are recycled
// through their region's free list (the core asks for several per sample)
// and deleted with the region.
#pragma once
#include <memory>

#include "core/preview/previewimage.h"
#include "lumo/regionoutput.h"

namespace TavLumoCore {

// One sample of one layer: its colour, the colour seen through it (value kind
// FRAGMENT_BACKGROUND) and its transparency per component. Alpha values
// (FRAGMENT_ALPHA) are not kept. The preview shows the colour of layer -2.
class GenericFragment : public LmUtils::ImageFragment {
 public:
  int getLayer() override;
  void setLayer(int value) override;
  // compose set: `other` lies behind this fragment and is seen through its
  // transparency (colours add the other's times this transparency, the
  // transparencies multiply); clear: a weighted sum of all three.
  void add(LmUtils::ImageFragment *other, const LmUtils::Color &weight, int compose) override;
  void scale(const LmUtils::Color &weight) override;
  void setColor(const LmUtils::Color &value) override;
  // Kind FRAGMENT_COLOR only; other kinds are left alone.
  void getChannelColor(int kind, LmUtils::Color &out) override;
  void setChannelColor(int kind, const LmUtils::Color &value) override;
  LmUtils::Color *getChannelAddress(int kind) override;
  // FRAGMENT_COLOR, FRAGMENT_TRANSPARENCY and FRAGMENT_BACKGROUND; other
  // kinds are left alone.
  void getValue(int kind, LmUtils::Color &out) override;
  void setValue(int kind, const LmUtils::Color &value) override;
  LmUtils::Color *getValueAddress(int kind) override;
  // Colours zero; transparency 1 when `transparent` is set, else 0.
  void reset(int transparent) override;
  // The colour is premultiplied by the opacity: the opaque part is mapped
  // (a fragment without opacity keeps its colour); the background too when
  // the mapper maps backgrounds, divided by the transparency.
  void mapColors(LmUtils::ColorMapper *mapper, int word, double x, double y) override;
  // The colour, with the mean opacity as alpha.
  LmUtils::AColor getAColor() override;

  LmUtils::Color color;
  LmUtils::Color background;
  LmUtils::Color transparency;
  int32_t layer = 0;

 private:
  // The value of a kind, null for the kinds the fragment does not keep.
  LmUtils::Color *storeOf(int kind);
};

// The store of one bucket: pixels go to the image as they are written.
class GenericOutputRegion : public LmUtils::OutputRegion, public PluginBase {
 public:
  explicit GenericOutputRegion(std::shared_ptr<GenericOutputImage> image);
  GenericOutputRegion(const GenericOutputRegion &) = delete;
  GenericOutputRegion &operator=(const GenericOutputRegion &) = delete;
  // Deletes the fragments of the free list.
  ~GenericOutputRegion() override;

  // The head of the free list, or a new fragment; reset with 0 and unlinked.
  LmUtils::ImageFragment *newFragment() override;
  // Back to the head of the free list (not deleted).
  void deleteFragment(LmUtils::ImageFragment *fragment) override;
  void getRegionInfo(LmUtils::RegionInfo *info) override;
  void setRegionInfo(const LmUtils::RegionInfo *info) override;
  // The colour of the list's layer -2 fragment (added when missing) at (x, y).
  void writePixel(int x, int y, LmUtils::LayerFragmentList *fragments) override;
  // Render channels are not shown in a preview.
  void writeChannelPixel(int x, int y, int channelIndex, const void *value) override;
  void regionStarted(int threadIndex) override;
  // The mean colours of the two lists' layer -2 fragments (each colour over
  // its list's sample count) differ when their squared distance times the
  // weight exceeds the single-precision value just above 0.01. A list
  // without samples differs from nothing.
  int compareSamples(LmUtils::LayerFragmentList *a, int countA, LmUtils::LayerFragmentList *b, int countB,
                     float weight) override;
  int queryRegion(int a, int b) override;
  void notifyRegion(int a, int b) override;

 private:
  LmUtils::RegionInfo info;
  std::shared_ptr<GenericOutputImage> image;
  LmUtils::ImageFragment *freeList = nullptr;
};

// The sink of a preview's finished regions: makes the output regions over
// its image and repaints each finished region.
class GenericRegionDoneCallback : public LmUtils::RegionDoneCallback {
 public:
  GenericRegionDoneCallback() = default;
  GenericRegionDoneCallback(const GenericRegionDoneCallback &) = delete;
  GenericRegionDoneCallback &operator=(const GenericRegionDoneCallback &) = delete;
  ~GenericRegionDoneCallback() override = default;

  void sequenceBegin(LmUtils::LumoSequenceData *sequenceData) override;
  void sequenceEnd(LmUtils::LumoSequenceData *sequenceData) override;
  void imageBegin(const LmUtils::ImageOutputInfo *info) override;
  void imageEnd(int aborted) override;
  void regionStarted(const LmUtils::RegionInfo *info) override;
  void passDone(int pass) override;
  // A GenericOutputRegion over this callback's image.
  LmUtils::OutputRegion *newOutputRegion() override;
  void deleteOutputRegion(LmUtils::OutputRegion *region) override;
  void progress(int done, int total) override;
  // Repaints the region's rectangle.
  void regionDone(LmUtils::OutputRegion *region, int threadIndex) override;
  // Sets every pixel x0 <= x < x1, y0 <= y < y1 to the colour.
  void fillRect(const LmUtils::Color &color, int word, int x0, int y0, int x1, int y1) override;
  // The image's refreshRect.
  void refreshRect(int x0, int y0, int x1, int y1) override;
  void notify2(int a, int b) override;
  void notify1(int a) override;
  int query() override;
  // Keeps the image the regions write into (before a render starts).
  virtual void setImage(const std::shared_ptr<GenericOutputImage> &value);

  const std::shared_ptr<GenericOutputImage> &getImage() const { return image; }

 private:
  std::shared_ptr<GenericOutputImage> image;
};

}  // namespace TavLumoCore
