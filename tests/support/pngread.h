// Decodes a PNG file for tests that check what an image writer saved.
#pragma once
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <string>
#include <vector>

namespace pngread {

struct Png {
  png_uint_32 width = 0, height = 0;
  int bitDepth = 0, colorType = 0;
  std::vector<std::vector<unsigned char>> rows;  // the raw rows, as stored
};

inline void pngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// False when the file cannot be opened or decoded.
inline bool readPng(const std::string &path, Png &img) {
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, nullptr);
  png_infop info = png_create_info_struct(png);
  bool ok = false;
  if (!setjmp(png_jmpbuf(png))) {
    png_init_io(png, f);
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    int interlace;
    png_get_IHDR(png, info, &img.width, &img.height, &img.bitDepth, &img.colorType, &interlace, nullptr, nullptr);
    png_bytepp rows = png_get_rows(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    for (png_uint_32 y = 0; y < img.height; ++y) img.rows.emplace_back(rows[y], rows[y] + rowBytes);
    ok = true;
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return ok;
}

}  // namespace pngread
