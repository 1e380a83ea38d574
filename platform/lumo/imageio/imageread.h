// The image reader module's one entry point (lumo_imageio.so, opened by the
// core's bitmap plug-in on its first load).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Reads the first image of the file at `path` as straight-alpha RGBA
// floats, top row first, into `out` (w x h pixels); false with the reason
// in `error`. Never throws.
using LumoReadImageFileFn = bool (*)(const char *path, int &w, int &h, std::vector<float> &out, std::string &error);

constexpr const char *kImageReaderModule = "lumo_imageio.so";

// The largest image either side takes: 65536 pixels a side, 2^28 pixels.
constexpr int kMaxSide = 1 << 16;
constexpr int64_t kMaxPixels = int64_t(1) << 28;
inline bool sizeOk(int64_t w, int64_t h) {
  return w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide && w * h <= kMaxPixels;
}
