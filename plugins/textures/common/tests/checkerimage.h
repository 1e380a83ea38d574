// What the texture render tests share: a file in a temporary folder of its
// own and the checker image they map.
#pragma once
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "../../../../sdk/tests/image_testsource.h"
#include "lumo/types.h"
#include "sdk/imageencoders.h"

namespace TextureTest {

// A file name in a new temporary folder; the file and the folder go with it.
struct TempFile {
  std::string path;
  explicit TempFile(const char *name) {
    char tmpl[] = "/tmp/lumo_textures_XXXXXX";
    char *d = mkdtemp(tmpl);
    dir = d ? d : "/tmp";
    path = dir + "/" + name;
  }
  ~TempFile() {
    std::remove(path.c_str());
    rmdir(dir.c_str());
  }
  std::string dir;
};

// The checker: 8 x 8 squares of 16 x 16 texels; square (i, j) (i along u,
// j along v from the bottom) has one of four colours by the parities of i
// and j, all exact in 8 bits.
constexpr int kChecker = 128, kSquares = 8;
inline LmUtils::Color checkerColor(int i, int j) {
  using LmUtils::Color;
  static const Color palette[4] = {Color(230, 40, 20), Color(20, 200, 60), Color(30, 60, 210), Color(250, 250, 120)};
  return palette[(i & 1) + 2 * (j & 1)] / 255.0f;
}

// Writes the checker as a PNG file.
inline bool writeChecker(const std::string &path) {
  ImageTest::TestPixelSource src(kChecker, kChecker);
  const int channel = src.addChannel("RGB color", LmUtils::PIXEL_CHANNEL_COLOR_ELEMENT, [](int x, int row, int k) {
    if (k == 3) return 1.0f;
    const int j = (kChecker - 1 - row) / (kChecker / kSquares), i = x / (kChecker / kSquares);
    return checkerColor(i, j)[k];
  });
  return LmUtils::writeImageFile(path.c_str(), &src, channel, -1, LmUtils::IMAGE_FORMAT_PNG) == LmUtils::IMGERR_NONE;
}

}  // namespace TextureTest
