// Fragment lists, the ready-made fragment and its recycling manager.
#include "lumo/regionoutput.h"

#include "lumo/colormap.h"

namespace LmUtils {

// Keeps fragments in singly linked lists, one per layer as getFragment builds them, and does the
// arithmetic on a fragment's colour, background, transparency and alpha. A list takes a fragment
// from its manager when a layer is first asked for and hands them all back on release. The manager
// chains returned fragments into a free list through the same next pointer the layer list uses, so
// a fragment can belong to just one list at a time.
ImageFragment *LayerFragmentList::findFragment(int layer) const {
  for (ImageFragment *f = first; f; f = f->next)
    if (f->getLayer() == layer) return f;
  return nullptr;
}

ImageFragment *LayerFragmentList::getFragment(int layer) {
  if (ImageFragment *f = findFragment(layer)) return f;
  if (!manager) return nullptr;
  ImageFragment *f = manager->newFragment();
  if (!f) return nullptr;
  f->next = nullptr;
  // A recycled fragment still holds the values of its last use. It starts fully transparent, so
  // that the first fragment composited behind it comes through whole.
  f->reset(1);
  f->setLayer(layer);
  if (!first) {
    first = f;
  } else {
    ImageFragment *last = first;
    while (last->next) last = last->next;
    last->next = f;
  }
  return f;
}

void LayerFragmentList::release() {
  ImageFragment *f = first;
  first = nullptr;
  while (f) {
    // The successor is read first because the manager reuses next for its free list.
    ImageFragment *next = f->next;
    f->next = nullptr;
    if (manager) manager->deleteFragment(f);
    f = next;
  }
}

void DefaultFragment::add(ImageFragment *other, const Color &weight, int compose) {
  if (!other) return;
  Color oc, ob, ot, oa;
  other->getValue(FRAGMENT_COLOR, oc);
  other->getValue(FRAGMENT_BACKGROUND, ob);
  other->getValue(FRAGMENT_TRANSPARENCY, ot);
  other->getValue(FRAGMENT_ALPHA, oa);
  if (compose) {
    // `other` lies behind: it is seen through this fragment's transparency.
    color += oc * transparency;
    background += ob * transparency;
    alpha += oa * transparency;
    // Transparency changes last, since the three sums above need its old value. With 0.25 here, a
    // colour of 0.8 behind adds 0.2, and a transparency of 0.5 behind leaves 0.125.
    transparency *= ot;
  } else {
    color += oc * weight;
    background += ob * weight;
    // Transparency is summed as well, so a fragment accumulating from reset(1) carries that
    // initial 1 into its total.
    transparency += ot * weight;
    alpha += oa * weight;
  }
}

void DefaultFragment::scale(const Color &w) {
  color *= w;
  background *= w;
  transparency *= w;
  alpha *= w;
}

void DefaultFragment::getChannelColor(int kind, Color &out) {
  if (kind == FRAGMENT_COLOR) out = color;
}

void DefaultFragment::setChannelColor(int kind, const Color &c) {
  if (kind == FRAGMENT_COLOR) color = c;
}

Color *DefaultFragment::getChannelAddress(int kind) { return kind == FRAGMENT_COLOR ? &color : nullptr; }

void DefaultFragment::getValue(int kind, Color &out) {
  if (Color *p = getValueAddress(kind)) out = *p;
}

void DefaultFragment::setValue(int kind, const Color &value) {
  if (Color *p = getValueAddress(kind)) *p = value;
}

// The null for an unknown kind makes getValue leave its output untouched and setValue drop the
// value.
Color *DefaultFragment::getValueAddress(int kind) {
  switch (kind) {
    case FRAGMENT_COLOR:
      return &color;
    case FRAGMENT_ALPHA:
      return &alpha;
    case FRAGMENT_TRANSPARENCY:
      return &transparency;
    case FRAGMENT_BACKGROUND:
      return &background;
    default:
      return nullptr;
  }
}

void DefaultFragment::reset(int transparent) {
  color = background = alpha = Color();
  transparency = transparent ? Color(1, 1, 1) : Color();
}

void DefaultFragment::mapColors(ColorMapper *mapper, int, double x, double y) {
  if (!mapper) return;
  // The colour is premultiplied by the opacity: map the colour of the
  // opaque part and premultiply again.
  Color o = Color::whiteComplement(transparency);
  if (o.r * o.r + o.g * o.g + o.b * o.b > 1e-12f) {
    // At transparency 0.75 the opacity is 0.25, so a stored 0.2 is mapped as 0.8 and the result
    // scaled by 0.25 again. A channel without opacity maps as 0 instead of dividing by zero.
    Color unit(o.r > 0 ? color.r / o.r : 0.0f, o.g > 0 ? color.g / o.g : 0.0f, o.b > 0 ? color.b / o.b : 0.0f);
    Color mapped;
    mapper->map(mapped, unit, x, y, 0);
    color = mapped * o;
  }
  if (mapper->affectsBackground()) {
    const Color &t = transparency;
    if (t.r * t.r + t.g * t.g + t.b * t.b > 1e-12f) {
      // The background is weighted by transparency rather than opacity, so that is what is divided
      // out here.
      Color unit(t.r > 0 ? background.r / t.r : 0.0f, t.g > 0 ? background.g / t.g : 0.0f,
                 t.b > 0 ? background.b / t.b : 0.0f);
      Color mapped;
      mapper->map(mapped, unit, x, y, 0);
      background = mapped * t;
    }
  }
}

AColor DefaultFragment::getAColor() {
  // The opacity comes from transparency; the alpha member plays no part.
  return AColor(color + background, Color::whiteComplement(transparency).intensity());
}

// Frees just the fragments on the free list, so layer lists must release theirs before the manager
// goes.
DefaultFragmentManager::~DefaultFragmentManager() {
  while (free_) {
    ImageFragment *next = free_->next;
    delete free_;
    free_ = next;
  }
}

ImageFragment *DefaultFragmentManager::newFragment() {
  ImageFragment *f = free_;
  if (f) {
    free_ = f->next;
    f->next = nullptr;
    return f;
  }
  return new DefaultFragment();
}

void DefaultFragmentManager::deleteFragment(ImageFragment *fragment) {
  if (!fragment) return;
  fragment->next = free_;
  free_ = fragment;
}

}  // namespace LmUtils
