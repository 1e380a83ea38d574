// Reads a rendered OpenEXR image back for tests that check its pixels.
#pragma once
#include <ImfArray.h>
#include <ImfRgbaFile.h>

#include <exception>
#include <string>
#include <vector>

namespace exrread {

// The image's size and RGB, row by row from the top (linear, as rendered);
// false when it cannot be read.
inline bool readRgb(const std::string &path, int &width, int &height, std::vector<float> &rgb) {
  try {
    Imf::RgbaInputFile in(path.c_str());
    const Imath::Box2i box = in.dataWindow();
    const int w = box.max.x - box.min.x + 1, h = box.max.y - box.min.y + 1;
    Imf::Array2D<Imf::Rgba> pixels(h, w);
    in.setFrameBuffer(&pixels[0][0] - box.min.x - box.min.y * w, 1, size_t(w));
    in.readPixels(box.min.y, box.max.y);
    rgb.clear();
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (float v : {float(pixels[y][x].r), float(pixels[y][x].g), float(pixels[y][x].b)}) rgb.push_back(v);
    width = w;
    height = h;
    return true;
  } catch (const std::exception &) {
    return false;
  }
}

// The same for an image that must be of the size expected.
inline bool readRgbOfSize(const std::string &path, int width, int height, std::vector<float> &rgb) {
  int w = 0, h = 0;
  return readRgb(path, w, h, rgb) && w == width && h == height;
}

}  // namespace exrread
