// The preview's fragments, output regions and region-done callback.
#include "core/preview/previewoutput.h"

#include <algorithm>
#include <utility>

#include "lumo/colormap.h"

namespace TavLumoCore {

using LmUtils::Color;

// ---------------------------------------------------------------------------
// GenericFragment

namespace {

// Per component 1 - transparency, 0 where that is negative.
Color opacityOf(const Color &transparency) { return Color::whiteComplement(transparency); }

// Left squared to save the root; thresholds compared with it are squared too.
float squaredLength(const Color &c) { return c.r * c.r + c.g * c.g + c.b * c.b; }

// value x map(value / scale), componentwise; a component of `scale` that is
// 0 divides nothing (its part of the colour is 0 before it is mapped).
Color mapScaled(LmUtils::ColorMapper *mapper, const Color &value, const Color &scale, double x, double y) {
  Color unit;
  // The value is already multiplied by its coverage, so the coverage is divided out before mapping
  // and multiplied back after it. Value 0.2 at scale 0.5 is mapped as 0.4; if the mapper makes
  // that 0.6, the result is 0.3.
  for (int k = 0; k < 3; ++k) unit[k] = scale[k] != 0.0f ? value[k] / scale[k] : 0.0f;
  Color mapped;
  mapper->map(mapped, unit, x, y, 0);
  return mapped * scale;
}

// A limit for squared lengths: it stands for a length of 1e-6, under which a weight is too small
// to divide by.
constexpr float kMinSquaredWeight = 1e-12f;

}  // namespace

int GenericFragment::getLayer() { return layer; }

void GenericFragment::setLayer(int value) { layer = value; }

// With compose set, the other fragment is laid behind this one and the weight is ignored;
// otherwise it is added as a weighted sample. The other fragment is read through getValue, so it
// need not be a GenericFragment.
void GenericFragment::add(LmUtils::ImageFragment *other, const Color &weight, int compose) {
  if (!other) return;
  Color otherColor, otherBackground, otherTransparency;
  other->getValue(LmUtils::FRAGMENT_COLOR, otherColor);
  other->getValue(LmUtils::FRAGMENT_BACKGROUND, otherBackground);
  other->getValue(LmUtils::FRAGMENT_TRANSPARENCY, otherTransparency);
  // Each product is a float of its own before it is added.
  if (compose) {
    // Uses this fragment's transparency from before the update below. Colour 0.3 with transparency
    // 0.5 in front of colour 0.4 with transparency 0.2 gives 0.3 + 0.2 = 0.5 and transparency 0.1.
    const Color seenColor = otherColor * transparency;
    const Color seenBackground = otherBackground * transparency;
    color += seenColor;
    background += seenBackground;
    transparency *= otherTransparency;
  } else {
    // Nothing is normalised here, so the weights are the caller's task: two samples at 0.5 each,
    // added to a fragment cleared by reset(0), give their average.
    const Color weightedColor = otherColor * weight;
    const Color weightedBackground = otherBackground * weight;
    const Color weightedTransparency = otherTransparency * weight;
    color += weightedColor;
    background += weightedBackground;
    transparency += weightedTransparency;
  }
}

void GenericFragment::scale(const Color &weight) {
  color *= weight;
  background *= weight;
  transparency *= weight;
}

void GenericFragment::setColor(const Color &value) { color = value; }

void GenericFragment::getChannelColor(int kind, Color &out) {
  // Other kinds leave the caller's colour as it was.
  if (kind == LmUtils::FRAGMENT_COLOR) out = color;
}

void GenericFragment::setChannelColor(int kind, const Color &value) {
  if (kind == LmUtils::FRAGMENT_COLOR) color = value;
}

Color *GenericFragment::getChannelAddress(int) { return nullptr; }

// The one place that ties a kind to a member. For an unknown kind it gives null, which makes
// getValue leave its output alone and setValue drop the value.
Color *GenericFragment::storeOf(int kind) {
  switch (kind) {
    case LmUtils::FRAGMENT_COLOR:
      return &color;
    case LmUtils::FRAGMENT_TRANSPARENCY:
      return &transparency;
    case LmUtils::FRAGMENT_BACKGROUND:
      return &background;
    default:
      return nullptr;
  }
}

void GenericFragment::getValue(int kind, Color &out) {
  if (const Color *stored = storeOf(kind)) out = *stored;
}

void GenericFragment::setValue(int kind, const Color &value) {
  if (Color *stored = storeOf(kind)) *stored = value;
}

// The core reads and writes the values through getValue and setValue only.
Color *GenericFragment::getValueAddress(int) { return nullptr; }

void GenericFragment::reset(int transparent) {
  color = Color(0.0f);
  background = Color(0.0f);
  // Each start is neutral for one mode of add: transparency 1 lets a composed fragment through
  // unchanged, and transparency 0 adds nothing to a weighted sum.
  transparency = Color(transparent ? 1.0f : 0.0f);
}

void GenericFragment::mapColors(LmUtils::ColorMapper *mapper, int, double x, double y) {
  if (!mapper) return;
  const Color opacity = opacityOf(transparency);
  // The colour is weighted by opacity and the background by transparency, so each is mapped with
  // its own weight. A part with almost no weight is left unmapped.
  if (squaredLength(opacity) > kMinSquaredWeight) color = mapScaled(mapper, color, opacity, x, y);
  if (mapper->affectsBackground() && squaredLength(transparency) > kMinSquaredWeight)
    background = mapScaled(mapper, background, transparency, x, y);
}

LmUtils::AColor GenericFragment::getAColor() { return LmUtils::AColor(color, opacityOf(transparency).intensity()); }

// ---------------------------------------------------------------------------
// GenericOutputRegion

GenericOutputRegion::GenericOutputRegion(std::shared_ptr<GenericOutputImage> target) : image(std::move(target)) {}

GenericOutputRegion::~GenericOutputRegion() {
  // Frees the fragments that were given back; one still handed out is not on this list. The next
  // pointer is read before the delete, as it lies inside the fragment.
  while (freeList) {
    LmUtils::ImageFragment *next = freeList->next;
    delete freeList;
    freeList = next;
  }
}

// Reuses the fragment given back last and allocates when the list is empty. The list runs through
// the fragments' own next pointers, so it needs no storage of its own.
LmUtils::ImageFragment *GenericOutputRegion::newFragment() {
  LmUtils::ImageFragment *fragment = freeList;
  if (fragment)
    freeList = fragment->next;
  else
    fragment = new GenericFragment();
  // A reused fragment still links to the free list and holds its old values; both are cleared
  // before it is handed out.
  fragment->next = nullptr;
  fragment->reset(0);
  return fragment;
}

void GenericOutputRegion::deleteFragment(LmUtils::ImageFragment *fragment) {
  if (!fragment) return;
  // Overwrites the fragment's link, so it must be out of any other list by now. Give each fragment
  // back once: a second time would make the list loop.
  fragment->next = freeList;
  freeList = fragment;
}

void GenericOutputRegion::getRegionInfo(LmUtils::RegionInfo *out) {
  if (out) *out = info;
}

void GenericOutputRegion::setRegionInfo(const LmUtils::RegionInfo *value) {
  if (value) info = *value;
}

void GenericOutputRegion::writePixel(int x, int y, LmUtils::LayerFragmentList *fragments) {
  if (!fragments || !image) return;
  LmUtils::ImageFragment *main = fragments->getFragment(LmUtils::kMainFragmentLayer);
  if (!main) return;
  Color c;
  // Transparency and background are not looked at. GenericRenderer::sampleImage has already added
  // the background to the colour.
  main->getValue(LmUtils::FRAGMENT_COLOR, c);
  image->setPixel(x, y, c);
}

void GenericOutputRegion::writeChannelPixel(int, int, int, const void *) {}

void GenericOutputRegion::regionStarted(int) {}

int GenericOutputRegion::compareSamples(LmUtils::LayerFragmentList *a, int countA, LmUtils::LayerFragmentList *b,
                                        int countB, float weight) {
  // Missing samples or fragments count as no difference.
  if (!a || !b || countA <= 0 || countB <= 0) return 0;
  LmUtils::ImageFragment *fa = a->getFragment(LmUtils::kMainFragmentLayer);
  LmUtils::ImageFragment *fb = b->getFragment(LmUtils::kMainFragmentLayer);
  if (!fa || !fb) return 0;
  Color ca, cb;
  fa->getValue(LmUtils::FRAGMENT_COLOR, ca);
  fb->getValue(LmUtils::FRAGMENT_COLOR, cb);
  // The colours are sums over their samples, so each is divided by its count before they are
  // compared.
  const Color d = ca / float(countA) - cb / float(countB);
  // At weight 1, averages that differ by 0.1 in each component give 0.03 and so 1, while a
  // difference of 0.05 gives 0.0075 and so 0.
  return squaredLength(d) * weight > 0.0100000007f ? 1 : 0;
}

int GenericOutputRegion::queryRegion(int, int) { return 0; }

void GenericOutputRegion::notifyRegion(int, int) {}

// ---------------------------------------------------------------------------
// GenericRegionDoneCallback

void GenericRegionDoneCallback::sequenceBegin(LmUtils::LumoSequenceData *) {}
void GenericRegionDoneCallback::sequenceEnd(LmUtils::LumoSequenceData *) {}
void GenericRegionDoneCallback::imageBegin(const LmUtils::ImageOutputInfo *) {}
void GenericRegionDoneCallback::imageEnd(int) {}
void GenericRegionDoneCallback::regionStarted(const LmUtils::RegionInfo *) {}
void GenericRegionDoneCallback::passDone(int) {}

// The caller owns the region until it passes it to deleteOutputRegion. The region keeps its own
// share of the image, so a later setImage does not reach regions already made.
LmUtils::OutputRegion *GenericRegionDoneCallback::newOutputRegion() { return new GenericOutputRegion(image); }

void GenericRegionDoneCallback::deleteOutputRegion(LmUtils::OutputRegion *region) { delete region; }

void GenericRegionDoneCallback::progress(int, int) {}

void GenericRegionDoneCallback::regionDone(LmUtils::OutputRegion *region, int) {
  if (!region) return;
  LmUtils::RegionInfo info;
  region->getRegionInfo(&info);
  // Asks for a repaint and no more; the pixels were stored earlier by writePixel.
  refreshRect(info.x0, info.y0, info.x1, info.y1);
}

// x1 and y1 lie outside the filled area, unlike the corners of refreshRect, which are both inside:
// x from 2 to 5 fills columns 2, 3 and 4.
void GenericRegionDoneCallback::fillRect(const Color &color, int, int x0, int y0, int x1, int y1) {
  if (!image) return;
  // Pixels outside the picture would be dropped: they are not visited.
  const int left = std::max(x0, 0), right = std::min(x1, image->getWidth());
  // An image with no picture bound has size -1, so both ranges come out empty.
  const int top = std::max(y0, 0), bottom = std::min(y1, image->getHeight());
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) image->setPixel(x, y, color);
}

void GenericRegionDoneCallback::refreshRect(int x0, int y0, int x1, int y1) {
  if (image) image->refreshRect(x0, y0, x1, y1);
}

void GenericRegionDoneCallback::notify2(int, int) {}
void GenericRegionDoneCallback::notify1(int) {}
int GenericRegionDoneCallback::query() { return 0; }

void GenericRegionDoneCallback::setImage(const std::shared_ptr<GenericOutputImage> &value) { image = value; }

}  // namespace TavLumoCore
