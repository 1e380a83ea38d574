/*
 * Lists an image's pixels along a space-filling Hilbert curve, so that pixels close in the list
 * tend to lie close in the image. makePixelOrder picks the smallest power-of-two square that
 * covers the image, has getHilbertCurve build that square's curve in a shared cache, and copies
 * the points that fall inside the image. The cache entry is erased once they are copied, which
 * frees the full square. makePixelOrder holds the cache lock throughout, as getHilbertCurve takes
 * none itself.
 */
#include "rtengine/pixelorder.h"

#include <new>
#include <stdexcept>

namespace LmUtils {

namespace {

enum Heading { kMinusX = 0, kPlusX = 1, kMinusY = 2, kPlusY = 3 };
enum WalkKind { kStep = 0, kRuleA = 1, kRuleB = 2 };

// Turns with y pointing up (on screen, where y points down, R turns
// counter-clockwise).
int turnRight(int h) {
  static const int kRight[4] = {kPlusY, kMinusY, kMinusX, kPlusX};
  return kRight[h];
}
int turnLeft(int h) {
  static const int kLeft[4] = {kMinusY, kPlusY, kPlusX, kMinusX};
  return kLeft[h];
}

int levelsForSide(int side) {
  int levels = 0;
  while ((1 << levels) < side) ++levels;
  return levels;
}

}  // namespace

void HilbertCurve::build(int levels) {
  if (levels < 0 || levels > 14) throw std::length_error("HilbertCurve: too many levels");
  cursorX = 0;
  cursorY = 0;
  points.clear();
  points.reserve(size_t(1) << (2 * levels));
  points.push_back({0, 0});
  // The extra level is used up by the rule itself, since a rule on its last level draws nothing.
  // Levels 1 gives depth 2 and the path (0,0), (0,1), (1,1), (1,0); levels 0 leaves just (0,0).
  walk(points, kPlusX, levels + 1, kRuleB);
}

void HilbertCurve::walk(std::vector<PixelPoint> &pts, int heading, int depth, int kind) {
  if (depth == 0) return;
  --depth;
  if (kind == kStep) {
    switch (heading) {
      case kMinusX: --cursorX; break;
      case kPlusX: ++cursorX; break;
      case kMinusY: --cursorY; break;
      default: ++cursorY; break;
    }
    pts.push_back({cursorX, cursorY});
    return;
  }
  if (depth == 0) return;  // the sub-rules of the deepest level are empty
  // Rule A: R B F L A F A L F B; rule B: L A F R B F B R F A.
  const bool a = kind == kRuleA;
  const int outer = a ? kRuleB : kRuleA;
  const int inner = a ? kRuleA : kRuleB;
  // The heading is passed by value, so turns inside a sub-walk do not come back here and the
  // rule's closing turn can be left out.
  int s = a ? turnRight(heading) : turnLeft(heading);
  walk(pts, s, depth, outer);
  walk(pts, s, 1, kStep);
  s = a ? turnLeft(s) : turnRight(s);
  walk(pts, s, depth, inner);
  walk(pts, s, 1, kStep);
  walk(pts, s, depth, inner);
  s = a ? turnLeft(s) : turnRight(s);
  walk(pts, s, 1, kStep);
  walk(pts, s, depth, outer);
}

std::map<int, HilbertCurve> &hilbertCurveCache() {
  static std::map<int, HilbertCurve> cache;
  return cache;
}

std::mutex &hilbertCurveCacheLock() {
  static std::mutex lock;
  return lock;
}

// The reference points into the cache: hold the lock until its last use, and erase the entry only
// after that.
const std::vector<PixelPoint> &getHilbertCurve(int side) {
  if (side < 1 || side > kMaxPixelOrderSide || (side & (side - 1)) != 0)
    throw std::invalid_argument("getHilbertCurve: side " + std::to_string(side) + " is not a power of two up to " +
                                std::to_string(kMaxPixelOrderSide));
  auto &cache = hilbertCurveCache();
  auto it = cache.find(side);
  if (it == cache.end()) {
    it = cache.emplace(side, HilbertCurve()).first;
    try {
      it->second.build(levelsForSide(side));
    } catch (...) {
      // An entry left behind would be found by the next call and returned with its points
      // incomplete.
      cache.erase(it);
      throw;
    }
  }
  return it->second.points;
}

bool makePixelOrder(int width, int height, std::vector<PixelPoint> &order, std::string *error) {
  order.clear();
  if (width < 1 || height < 1 || width > kMaxPixelOrderSide || height > kMaxPixelOrderSide) {
    if (error)
      *error = "image of " + std::to_string(width) + " x " + std::to_string(height) +
               " pixels: each side must be 1 to " + std::to_string(kMaxPixelOrderSide);
    return false;
  }
  int side = 1;
  while (side < width || side < height) side *= 2;
  std::lock_guard<std::mutex> guard(hilbertCurveCacheLock());
  try {
    const std::vector<PixelPoint> &curve = getHilbertCurve(side);
    order.reserve(size_t(width) * size_t(height));
    // A 5 x 3 image keeps 15 of the 64 points of side 8. Where points are skipped, successive
    // pixels need not touch.
    for (const PixelPoint &p : curve)
      if (p.x < width && p.y < height) order.push_back(p);
  } catch (const std::bad_alloc &) {
    hilbertCurveCache().erase(side);
    order = std::vector<PixelPoint>();
    if (error) *error = "out of memory for the pixel order of " + std::to_string(width) + " x " +
                        std::to_string(height) + " pixels";
    return false;
  }
  hilbertCurveCache().erase(side);
  return true;
}

}  // namespace LmUtils
