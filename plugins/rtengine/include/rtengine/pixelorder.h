// The order in which the engine visits the pixels of its image: a Hilbert
// curve over the smallest power-of-two square that holds the image, clipped
// to the image, so that consecutive samples fall on neighbouring pixels.
#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace LmUtils {

// x grows to the right, y downwards (row 0 at the top).
struct PixelPoint {
  uint16_t x;
  uint16_t y;
};

class HilbertCurve {
 public:
  // Resets the curve and generates the 4^levels points of the curve of side
  // 2^levels: it starts at (0, 0), ends at (side - 1, 0) and moves one pixel
  // at a time. Throws std::length_error for more than 14 levels.
  void build(int levels);
  // The generator's recursion: kind 1 expands rule A, kind 2 rule B, kind 0
  // steps in `heading` (0 = -x, 1 = +x, 2 = -y, 3 = +y). Nothing happens at
  // depth 0; the depth is lowered before anything else.
  void walk(std::vector<PixelPoint> &points, int heading, int depth, int kind);

  uint16_t cursorX = 0;
  uint16_t cursorY = 0;
  std::vector<PixelPoint> points;
};

// The most pixels an image may have on a side.
constexpr int kMaxPixelOrderSide = 16384;

// The process-wide curves by side length, filled by getHilbertCurve, and the
// one lock that guards them for the whole process: whoever uses the cache
// (or a curve it answered) holds hilbertCurveCacheLock meanwhile, so the
// images of several engines in one process may set up at once.
std::map<int, HilbertCurve> &hilbertCurveCache();
std::mutex &hilbertCurveCacheLock();

// The points of the cached curve of the given side (a power of two from 1 to
// kMaxPixelOrderSide), built on the first request. Throws
// std::invalid_argument for any other side. The caller holds
// hilbertCurveCacheLock while it uses the answer.
const std::vector<PixelPoint> &getHilbertCurve(int side);

// The pixel order of a width x height image: the curve's points inside the
// image, in curve order, each pixel once. Takes hilbertCurveCacheLock for
// the whole set-up and leaves the cache as it found it.
// False with a message in `error` (and `order` empty) for a side below 1 or
// above kMaxPixelOrderSide, or when the memory cannot be had.
bool makePixelOrder(int width, int height, std::vector<PixelPoint> &order, std::string *error);

}  // namespace LmUtils
