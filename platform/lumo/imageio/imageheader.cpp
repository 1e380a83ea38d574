#include "imageheader.h"

#include <strings.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "imageread.h"

namespace ImageHeader {

bool Source::read(int64_t at, void *out, size_t n) const {
  if (at < 0 || n > uint64_t(size_)) return false;
  if (at > size_ - int64_t(n)) return false;
  return std::fseek(f_, long(at), SEEK_SET) == 0 && std::fread(out, 1, n, f_) == n;
}

namespace {

uint32_t be16(const unsigned char *p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t be32(const unsigned char *p) { return be16(p) << 16 | be16(p + 2); }
uint32_t le16(const unsigned char *p) { return uint32_t(p[1]) << 8 | p[0]; }
uint32_t le32(const unsigned char *p) { return le16(p + 2) << 16 | le16(p); }
uint64_t le64(const unsigned char *p) { return uint64_t(le32(p + 4)) << 32 | le32(p); }
uint64_t be64(const unsigned char *p) { return uint64_t(be32(p)) << 32 | be32(p + 4); }

bool truncated(std::string &error) {
  error = "the header is cut short";
  return false;
}

// A header of `size` bytes (up to 104) with the 4-byte id at `idAt` and a
// big-endian width and height of `bytes` bytes at `widthAt` and `heightAt`;
// four channels at most.
bool idHeader(const Source &in, size_t size, size_t idAt, const char *id, size_t widthAt, size_t heightAt, int bytes,
              const char *noId, Declared &d, std::string &error) {
  unsigned char h[104];
  if (!in.read(0, h, size)) return truncated(error);
  if (std::memcmp(h + idAt, id, 4) != 0) {
    error = noId;
    return false;
  }
  auto be = [&](size_t at) { return bytes == 4 ? be32(h + at) : be16(h + at); };
  d.width = be(widthAt);
  d.height = be(heightAt);
  d.channels = 4;
  return true;
}

// The bytes the filtered rows of a w x h PNG of `bits` bits a pixel take:
// a filter byte and the packed pixels per row, for each of the seven passes
// of an interlaced image.
int64_t pngRowBytes(int64_t w, int64_t h, int64_t bits, bool interlaced) {
  auto rows = [bits](int64_t pw, int64_t ph) { return pw > 0 && ph > 0 ? ph * (1 + (pw * bits + 7) / 8) : 0; };
  if (!interlaced) return rows(w, h);
  static const int kPass[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                  {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  int64_t total = 0;
  for (const auto &p : kPass) total += rows((w - p[0] + p[2] - 1) / p[2], (h - p[1] + p[3] - 1) / p[3]);
  return total;
}

// Inflates the image data chunks from `at` on into a small buffer it drops,
// counting the bytes, until `needed` are there or the stream ends; false
// when the stream cannot be inflated at all.
bool pngInflatedBytes(const Source &in, int64_t at, int64_t needed, int64_t &got) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  std::vector<unsigned char> input(1 << 16), output(1 << 16);
  got = 0;
  int status = Z_OK;
  for (; status == Z_OK && got < needed;) {
    unsigned char head[8];
    if (!in.read(at, head, 8) || std::memcmp(head + 4, "IDAT", 4) != 0) break;
    int64_t left = be32(head);
    at += 8;
    while (left > 0 && status == Z_OK && got < needed) {
      const size_t n = size_t(std::min<int64_t>(left, int64_t(input.size())));
      if (!in.read(at, input.data(), n)) break;
      at += int64_t(n);
      left -= int64_t(n);
      z.next_in = input.data();
      z.avail_in = unsigned(n);
      while (z.avail_in > 0 && status == Z_OK && got < needed) {
        z.next_out = output.data();
        z.avail_out = unsigned(output.size());
        status = inflate(&z, Z_NO_FLUSH);
        got += int64_t(output.size() - z.avail_out);
        if (status == Z_BUF_ERROR) status = Z_OK;  // more input wanted
        if (z.avail_out != 0 && z.avail_in == 0) break;
      }
    }
    at += left + 4;  // what was not read, and the checksum
  }
  inflateEnd(&z);
  return status == Z_OK || status == Z_STREAM_END;
}

// The header chunk, then every chunk's length (with its type and checksum)
// within the file up to the end chunk: the library allocates what a chunk's
// length says before it reads it. The image data must inflate to the rows
// the header declares (the library allocates them all before it decodes
// the first). Four channels: a palette with transparency reads as four.
bool pngHeader(const Source &in, Declared &d, std::string &error) {
  if (!idHeader(in, 26, 12, "IHDR", 16, 20, 4, "the file does not start with its header chunk", d, error))
    return false;
  unsigned char h[29];
  if (!in.read(0, h, sizeof h)) return truncated(error);
  static const int kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
  const int depth = h[24], type = h[25];
  const int channels = type < 7 ? kChannels[type] : 0;
  if (channels == 0 || (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16)) {
    error = "unknown colour type " + std::to_string(type) + " of " + std::to_string(depth) + " bits";
    return false;
  }
  int64_t at = 8, data = 0, firstData = -1;
  for (;;) {
    unsigned char c[8];
    if (at == in.size()) break;  // no end chunk: the library tells
    if (!in.read(at, c, 8)) return truncated(error);
    const int64_t length = be32(c);
    const std::string kind(reinterpret_cast<const char *>(c + 4), 4);
    if (length > int64_t(0x7FFFFFFF) || length > in.size() - at - 12) {
      error = "the chunk \"" + kind + "\" of " + std::to_string(length) + " bytes at byte " + std::to_string(at) +
              " runs past the end of the file (" + std::to_string(in.size()) + " bytes)";
      return false;
    }
    if (kind == "IDAT") {
      if (firstData < 0) firstData = at;
      data += length;
    }
    at += 12 + length;
    if (kind == "IEND") break;
  }
  // Deflate reaches about 1030 bytes for one; a file whose data cannot hold
  // its rows, or holds them only at a ratio real images seldom reach, is
  // inflated once to count them.
  const int64_t needed = pngRowBytes(d.width, d.height, int64_t(depth) * channels, h[28] == 1);
  int64_t got = 0;
  if (needed > data * 1032 + 64) {
    got = 0;
  } else if (needed > data * 16) {
    if (!pngInflatedBytes(in, firstData, needed, got)) got = 0;
  } else {
    got = needed;
  }
  if (got < needed) {
    error = "the image data (" + std::to_string(data) + " bytes) holds " + std::to_string(got) + " of the " +
            std::to_string(needed) + " bytes of rows " + std::to_string(d.width) + " x " + std::to_string(d.height) +
            " pixels take";
    return false;
  }
  return true;
}

// The frame header (SOFn) of the markers before the first scan.
bool jpegHeader(const Source &in, Declared &d, std::string &error) {
  int64_t at = 2;
  for (int fill = 0;;) {
    unsigned char m[2];
    if (!in.read(at, m, 2)) return truncated(error);
    if (m[0] != 0xFF || fill > 1 << 16) {
      error = "damaged marker before the frame header";
      return false;
    }
    if (m[1] == 0xFF) {  // fill byte
      ++at;
      ++fill;
      continue;
    }
    at += 2;
    const unsigned marker = m[1];
    if (marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
    if (marker == 0xDA || marker == 0xD9) {
      error = "no frame header before the image data";
      return false;
    }
    unsigned char l[2];
    if (!in.read(at, l, 2)) return truncated(error);
    const uint32_t length = be16(l);
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      unsigned char f[6];
      if (length < 8 || !in.read(at + 2, f, sizeof f)) return truncated(error);
      d.height = be16(f + 1);
      d.width = be16(f + 3);
      d.channels = f[5];
      return true;
    }
    if (length < 2) {
      error = "damaged marker before the frame header";
      return false;
    }
    at += length;
  }
}

// Width (256), length (257) and samples per pixel (277) of the first
// directory, classic or big.
bool tiffHeader(const Source &in, Declared &d, std::string &error) {
  unsigned char h[16];
  if (!in.read(0, h, 8)) return truncated(error);
  const bool le = h[0] == 'I';
  auto u16 = [le](const unsigned char *p) { return le ? le16(p) : be16(p); };
  auto u32 = [le](const unsigned char *p) { return le ? le32(p) : be32(p); };
  auto u64 = [le](const unsigned char *p) { return le ? le64(p) : be64(p); };
  const bool big = u16(h + 2) == 43;
  uint64_t directory = 0;
  if (big) {
    if (!in.read(0, h, 16)) return truncated(error);
    if (u16(h + 4) != 8) {
      error = "unknown offset size";
      return false;
    }
    directory = u64(h + 8);
  } else {
    directory = u32(h + 4);
  }
  const int64_t size = in.size();
  const int64_t entryBytes = big ? 20 : 12, countBytes = big ? 8 : 2;
  unsigned char c[8];
  if (directory < 8 || directory > uint64_t(size) || !in.read(int64_t(directory), c, size_t(countBytes))) {
    error = "the first directory lies beyond the end of the file";
    return false;
  }
  const uint64_t count = big ? u64(c) : u16(c);
  const int64_t first = int64_t(directory) + countBytes;
  if (count > uint64_t((size - first) / entryBytes)) {
    error = "the first directory runs past the end of the file";
    return false;
  }
  d.channels = 1;
  bool width = false, height = false;
  int64_t bits = 8, compression = 1, dataBytes = -1;
  for (uint64_t i = 0; i < count; ++i) {
    unsigned char e[20];
    if (!in.read(first + int64_t(i) * entryBytes, e, size_t(entryBytes))) return truncated(error);
    const uint32_t tag = u16(e), type = u16(e + 2);
    const unsigned char *value = e + (big ? 12 : 8);
    int64_t v = -1;
    if (type == 3) v = u16(value);
    else if (type == 4) v = u32(value);
    else if (type == 16 && big) v = int64_t(std::min<uint64_t>(u64(value), uint64_t(1) << 40));
    if (tag == 279 || tag == 325) {
      // The bytes of the strips or tiles: inline, or a table in the file.
      const uint64_t n = big ? u64(e + 4) : u32(e + 4);
      const int64_t size = type == 3 ? 2 : type == 4 ? 4 : type == 16 ? 8 : 0;
      const int64_t room = big ? 8 : 4;
      if (size == 0 || n == 0 || n > uint64_t(in.size() / size + 1)) continue;
      dataBytes = 0;
      std::vector<unsigned char> table(size_t(n) * size_t(size));
      if (int64_t(table.size()) <= room) {
        std::memcpy(table.data(), value, table.size());
      } else {
        const uint64_t at = big ? u64(value) : u32(value);
        if (at > uint64_t(in.size()) || !in.read(int64_t(at), table.data(), table.size())) {
          error = "the table of the image data's sizes lies beyond the end of the file";
          return false;
        }
      }
      for (uint64_t k = 0; k < n; ++k) {
        const unsigned char *c = &table[size_t(k) * size_t(size)];
        dataBytes += std::min<int64_t>(size == 2 ? u16(c) : size == 4 ? u32(c) : int64_t(std::min<uint64_t>(u64(c), 1ull << 40)), in.size());
      }
      continue;
    }
    if (v < 0) continue;
    if (tag == 258 && (big ? u64(e + 4) : u32(e + 4)) == 1) {
      bits = v;
    } else if (tag == 259) {
      compression = v;
    } else if (tag == 256) {
      d.width = v;
      width = true;
    } else if (tag == 257) {
      d.height = v;
      height = true;
    } else if (tag == 277) {
      d.channels = int(std::min<int64_t>(v, 1 << 16));
    }
  }
  if (!width || !height) {
    error = "the first directory has no image size";
    return false;
  }
  // The library answers rows its data does not hold: the pixels must fit
  // in the bytes of the strips (or tiles) uncompressed, and within what
  // deflate reaches (about 1030 bytes for one) compressed.
  if (dataBytes >= 0) {
    const int64_t pixelBits = std::max<int64_t>(1, bits) * std::max(d.channels, 1);
    const int64_t most = std::min<int64_t>(dataBytes, in.size()) * 8 / pixelBits;
    d.mostPixels = compression == 1 ? most : most * 1032;
  }
  return true;
}

// The sizes of the attribute types whose value has one size.
int64_t fixedSize(const std::string &type) {
  static const struct {
    const char *type;
    int64_t size;
  } kSizes[] = {{"int", 4},      {"float", 4},         {"double", 8},        {"compression", 1}, {"lineOrder", 1},
                {"envmap", 1},   {"deepImageState", 1}, {"box2i", 16},       {"box2f", 16},      {"v2i", 8},
                {"v2f", 8},      {"v2d", 16},           {"v3i", 12},         {"v3f", 12},        {"v3d", 24},
                {"m33f", 36},    {"m33d", 72},          {"m44f", 64},        {"m44d", 128},      {"tiledesc", 9},
                {"rational", 8}, {"timecode", 8},       {"chromaticities", 32}, {"keycode", 28}};
  for (const auto &s : kSizes)
    if (type == s.type) return s.size;
  return -1;
}

// One part of an OpenEXR header: its attributes up to the empty name, each
// within the file and of a size its type agrees with; the data window, the
// channel count and the tiles of the part.
struct ExrPart {
  int64_t width = 0, height = 0;
  int channels = 0;
  uint32_t tileX = 0, tileY = 0;
  bool window = false;
};

bool exrString(const Source &in, int64_t &at, size_t longest, std::string &out, std::string &error) {
  char b[257];
  const size_t n = size_t(std::min<int64_t>(int64_t(longest) + 1, in.size() - at));
  if (n == 0 || !in.read(at, b, n)) return truncated(error);
  const void *end = std::memchr(b, 0, n);
  if (!end) {
    error = "a header name is too long";
    return false;
  }
  out.assign(b, size_t(static_cast<const char *>(end) - b));
  at += int64_t(out.size()) + 1;
  return true;
}

bool exrPart(const Source &in, int64_t &at, size_t longest, ExrPart &part, std::string &error) {
  for (;;) {
    std::string name, type;
    if (!exrString(in, at, longest, name, error)) return false;
    if (name.empty()) return true;
    unsigned char s[4];
    if (!exrString(in, at, longest, type, error) || !in.read(at, s, 4)) return truncated(error);
    at += 4;
    const int64_t size = int32_t(le32(s));
    const std::string damaged = "damaged header attribute \"" + name + "\" (" + type + ", " + std::to_string(size) +
                                " bytes)";
    if (size < 0 || size > in.size() - at) {
      error = damaged + " runs past the end of the file";
      return false;
    }
    const int64_t fixed = fixedSize(type);
    std::vector<unsigned char> v;
    if (fixed >= 0 && size != fixed) {
      error = damaged;
      return false;
    }
    if (fixed >= 0 || type == "chlist" || type == "preview" || type == "stringvector") {
      v.resize(size_t(size));
      if (!in.read(at, v.data(), v.size())) return truncated(error);
    }
    if (type == "box2i" && name == "dataWindow") {
      const int64_t x0 = int32_t(le32(&v[0])), y0 = int32_t(le32(&v[4]));
      const int64_t x1 = int32_t(le32(&v[8])), y1 = int32_t(le32(&v[12]));
      part.width = x1 - x0 + 1;
      part.height = y1 - y0 + 1;
      part.window = true;
    } else if (type == "tiledesc" && name == "tiles") {
      part.tileX = le32(&v[0]);
      part.tileY = le32(&v[4]);
    } else if (type == "chlist") {
      // Channels: a name, 16 bytes, ... and an empty name.
      size_t i = 0;
      int channels = 0;
      for (;;) {
        const void *end = i < v.size() ? std::memchr(&v[i], 0, v.size() - i) : nullptr;
        if (!end) {
          error = damaged;
          return false;
        }
        const size_t length = size_t(static_cast<const unsigned char *>(end) - &v[i]);
        if (length == 0) break;
        i += length + 1 + 16;
        ++channels;
      }
      if (name == "channels") part.channels = channels;
    } else if (type == "preview") {
      // Width, height and their RGBA bytes.
      const uint64_t pixels = v.size() < 8 ? 0 : uint64_t(le32(&v[0])) * le32(&v[4]);
      if (v.size() < 8 || pixels > (v.size() - 8) / 4 || pixels * 4 + 8 != v.size()) {
        error = damaged;
        return false;
      }
    } else if (type == "stringvector") {
      for (size_t i = 0; i < v.size();) {
        if (v.size() - i < 4 || le32(&v[i]) > v.size() - i - 4) {
          error = damaged;
          return false;
        }
        i += 4 + le32(&v[i]);
      }
    }
    at += size;
  }
}

bool exrHeader(const Source &in, Declared &d, std::string &error) {
  unsigned char h[8];
  if (!in.read(0, h, sizeof h)) return truncated(error);
  const uint32_t version = le32(h + 4);
  if ((version & 0xFF) != 2) {
    error = "unknown version " + std::to_string(version & 0xFF);
    return false;
  }
  if (version & 0x800) {
    error = "deep data is not read";
    return false;
  }
  const size_t longest = (version & 0x400) ? 255 : 31;
  const bool multipart = (version & 0x1000) != 0;
  int64_t at = 8;
  for (int index = 0;; ++index) {
    ExrPart part;
    if (!exrPart(in, at, longest, part, error)) return false;
    if (!part.window) {
      error = "no data window in the header";
      return false;
    }
    // Every part's chunk table, one offset of 8 bytes per line block or
    // tile of its first level, lies in the file.
    const int64_t w = part.width, h = part.height;
    if (!sizeOk(w, h)) {
      error = "unsupported image size " + std::to_string(w) + " x " + std::to_string(h);
      return false;
    }
    if (part.tileX && part.tileY &&
        ((w + part.tileX - 1) / part.tileX) * ((h + part.tileY - 1) / part.tileY) * 8 > in.size()) {
      error = "the file (" + std::to_string(in.size()) + " bytes) is too small for the tiles of " +
              std::to_string(w) + " x " + std::to_string(h) + " pixels";
      return false;
    }
    if (index == 0) {
      d.width = w;
      d.height = h;
      d.channels = std::max(part.channels, 1);
    }
    if (!multipart) return true;
    // Parts end with an empty header.
    unsigned char next;
    if (!in.read(at, &next, 1)) return truncated(error);
    if (next == 0) return true;
  }
}

// The resolution line after the header lines and the empty line.
bool hdrHeader(const Source &in, Declared &d, std::string &error) {
  std::string text(size_t(std::min<int64_t>(in.size(), 1 << 16)), '\0');
  if (!in.read(0, &text[0], text.size())) return truncated(error);
  const size_t blank = text.find("\n\n");
  const size_t end = blank == std::string::npos ? blank : text.find('\n', blank + 2);
  if (end == std::string::npos) {
    error = "no resolution line in the first 64 KB";
    return false;
  }
  const std::string line = text.substr(blank + 2, end - blank - 2);
  char s1 = 0, a1 = 0, s2 = 0, a2 = 0;
  long n1 = 0, n2 = 0;
  if (std::sscanf(line.c_str(), "%c%c %ld %c%c %ld", &s1, &a1, &n1, &s2, &a2, &n2) != 6 ||
      !((a1 == 'Y' && a2 == 'X') || (a1 == 'X' && a2 == 'Y'))) {
    error = "damaged resolution line";
    return false;
  }
  d.height = a1 == 'Y' ? n1 : n2;
  d.width = a1 == 'Y' ? n2 : n1;
  d.channels = 3;
  return true;
}

// The pixels lie from the offset in the file header on: rows of whole
// 32-bit words when uncompressed, and runs of at most 255 pixels in two
// bytes when run-length coded.
bool bmpHeader(const Source &in, Declared &d, std::string &error) {
  unsigned char h[34] = {0};
  if (!in.read(0, h, 26)) return truncated(error);
  const uint32_t info = le32(h + 14);
  uint32_t bits = 0, compression = 0;
  if (info == 12) {
    d.width = le16(h + 18);
    d.height = le16(h + 20);
    bits = le16(h + 24);
  } else if (info >= 16) {
    if (!in.read(0, h, info >= 20 ? 34 : 30)) return truncated(error);
    d.width = int32_t(le32(h + 18));
    d.height = int32_t(le32(h + 22));
    if (d.height < 0) d.height = -d.height;  // top row first
    bits = le16(h + 28);
    if (info >= 20) compression = le32(h + 30);
  } else {
    error = "unknown information header";
    return false;
  }
  d.channels = 4;
  const int64_t offset = le32(h + 10);
  if (offset > in.size()) {
    error = "the pixels start at byte " + std::to_string(offset) + ", past the end of the file";
    return false;
  }
  const int64_t data = in.size() - offset;
  if (compression == 0 || compression == 3 || compression == 6) {
    if (bits == 0 || bits > 32) {
      error = "unknown pixel size of " + std::to_string(bits) + " bits";
      return false;
    }
    if (d.width > 0 && d.width <= kMaxSide) {
      const int64_t lastRow = (d.width * bits + 7) / 8, row = (d.width * bits + 31) / 32 * 4;
      d.mostPixels = data < lastRow ? 0 : (1 + (data - lastRow) / row) * d.width;
    }
  } else if (compression == 1 || compression == 2) {
    d.mostPixels = data * 128;
  }
  return true;
}

bool sgiHeader(const Source &in, Declared &d, std::string &error) {
  unsigned char h[12];
  if (!in.read(0, h, sizeof h)) return truncated(error);
  const uint32_t dimensions = be16(h + 4);
  if (dimensions < 1 || dimensions > 3) {
    error = "unknown dimension count " + std::to_string(dimensions);
    return false;
  }
  d.width = be16(h + 6);
  d.height = dimensions == 1 ? 1 : be16(h + 8);
  d.channels = dimensions == 3 ? int(be16(h + 10)) : 1;
  // Verbatim pixels follow the 512-byte header channel by channel; a
  // run-length file holds a start and a length for every row of every
  // channel (rows may share their runs).
  const int64_t bytes = h[3], data = in.size() - 512, planes = std::max(d.channels, 1);
  if (h[2] > 1 || (bytes != 1 && bytes != 2)) {
    error = "unknown storage " + std::to_string(h[2]) + " of " + std::to_string(bytes) + " bytes a value";
    return false;
  }
  if (data < 0) return truncated(error);
  if (h[2] == 0) {
    d.mostPixels = data / (bytes * planes);
  } else {
    if (d.height * planes * 8 > data) {
      error = "the row tables of " + std::to_string(d.height) + " rows run past the end of the file";
      return false;
    }
    d.mostPixels = d.width * d.height;
  }
  return true;
}

bool picHeader(const Source &in, Declared &d, std::string &error) {
  return idHeader(in, 104, 88, "PICT", 92, 94, 2, "no picture id in the header", d, error);
}

// The pixels follow the header, the id and the colour map: whole pixels
// when uncompressed, packets of a count byte and at least one pixel for at
// most 128 pixels when run-length coded.
bool tgaHeader(const Source &in, Declared &d, std::string &error) {
  unsigned char h[18];
  if (!in.read(0, h, sizeof h)) return truncated(error);
  d.width = le16(h + 12);
  d.height = le16(h + 14);
  d.channels = 4;
  const int type = h[2];
  const int64_t pixelBytes = (h[16] + 7) / 8, map = h[1] ? int64_t(le16(h + 5)) * ((h[7] + 7) / 8) : 0;
  const int64_t data = in.size() - 18 - h[0] - map;
  if (pixelBytes == 0) {
    error = "pixels of 0 bits";
    return false;
  }
  if (data < 0) return truncated(error);
  if (type == 1 || type == 2 || type == 3) {
    d.mostPixels = data / pixelBytes;
  } else if (type == 9 || type == 10 || type == 11) {
    d.mostPixels = data / (1 + pixelBytes) * 128;
  } else {
    error = "unknown image type " + std::to_string(type);
    return false;
  }
  return true;
}

// The figures of pixels per byte are well above what the formats' best
// compression reaches (deflate about 1000:1 on one-bit pixels, run-length
// codes of 64K pixels in a few bytes; a JPEG spends at least a bit on every
// 8 x 8 block; a run-length Radiance row at least two bytes for 127 values
// of each of its four bytes a pixel). Headers that name their encoding give
// a tighter figure of their own (Targa, BMP, SGI).
const Format kFormats[] = {
    {"png", "PNG", 1 << 14, 8, {"\x89PNG\r\n\x1a\n"}, pngHeader},
    {"jpeg", "JPEG", 1 << 9, 3, {"\xFF\xD8\xFF"}, jpegHeader},
    {"tiff", "TIFF", 1 << 14, 4, {"II*\0", "MM\0*", "II+\0", "MM\0+"}, tiffHeader},
    {"openexr", "EXR", 1 << 14, 4, {"\x76\x2F\x31\x01"}, exrHeader},
    {"hdr", "HDR", 16, 2, {"#?"}, hdrHeader},
    {"bmp", "BMP", 1 << 14, 2, {"BM"}, bmpHeader},
    {"sgi", "SGI", 1 << 14, 2, {"\x01\xDA"}, sgiHeader},
    {nullptr, "PIC", 1 << 14, 4, {"\x53\x80\xF6\x34"}, picHeader},
    {"targa", "TGA", 1 << 14, 0, {}, tgaHeader},
};
const Format &kTarga = kFormats[sizeof kFormats / sizeof kFormats[0] - 1];

bool hasExtension(const char *path, const char *const *extensions) {
  const char *dot = std::strrchr(path, '.');
  const char *slash = std::strrchr(path, '/');
  if (!dot || (slash && dot < slash)) return false;
  for (const char *const *e = extensions; *e; ++e)
    if (strcasecmp(dot + 1, *e) == 0) return true;
  return false;
}

}  // namespace

const Format *sniff(const Source &in, const char *path) {
  unsigned char m[16] = {0};
  const size_t n = size_t(std::min<int64_t>(in.size(), sizeof m));
  if (!in.read(0, m, n)) return nullptr;
  for (const Format &format : kFormats)
    for (const char *signature : format.signatures)
      if (signature && format.signatureLength && n >= format.signatureLength &&
          std::memcmp(m, signature, format.signatureLength) == 0)
        return &format;
  static const char *const kTgaExtensions[] = {"tga", "targa", "icb", "vda", "vst", nullptr};
  if (hasExtension(path, kTgaExtensions)) return &kTarga;
  // A Targa file of the second version ends with its signature.
  char trailer[18];
  if (in.size() >= 44 && in.read(in.size() - 18, trailer, 18) && std::memcmp(trailer, "TRUEVISION-XFILE.", 18) == 0)
    return &kTarga;
  return nullptr;
}

std::string formatList() {
  std::string list;
  for (const Format &format : kFormats) list += std::string(list.empty() ? "" : ", ") + format.display;
  return list;
}

int64_t loadBytes(int64_t w, int64_t h, int channels) {
  const int64_t n = w * h;
  return n * 16 + (channels < 3 ? n * channels * 4 : 0);
}

bool check(const Source &in, const Format &format, Declared &d, std::string &error) {
  if (!format.header(in, d, error)) return false;
  const std::string size = std::to_string(d.width) + " x " + std::to_string(d.height);
  if (!sizeOk(d.width, d.height)) {
    error = "unsupported image size " + size;
    return false;
  }
  const int64_t most = d.mostPixels >= 0 ? d.mostPixels : in.size() * format.pixelsPerByte;
  if (d.width * d.height > most) {
    error = "the file (" + std::to_string(in.size()) + " bytes) is too small for its declared size " + size;
    return false;
  }
  if (loadBytes(d.width, d.height, d.channels) > kMaxLoadBytes) {
    error = "an image of " + size + " pixels and " + std::to_string(d.channels) +
            " channels needs more memory than a texture may take";
    return false;
  }
  return true;
}

namespace {

// Reads a file from an offset on through a buffer.
class Cursor {
 public:
  Cursor(const Source &in, int64_t at) : in_(in), at_(at) {}
  bool take(unsigned char *out, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      if (next_ == end_) {
        const size_t want = size_t(std::min<int64_t>(sizeof buffer_, in_.size() - at_));
        if (want == 0 || !in_.read(at_, buffer_, want)) return false;
        at_ += int64_t(want);
        next_ = 0;
        end_ = want;
      }
      out[i] = buffer_[next_++];
    }
    return true;
  }

 private:
  const Source &in_;
  int64_t at_;
  unsigned char buffer_[1 << 16];
  size_t next_ = 0, end_ = 0;
};

struct Packet {
  int type = 0;           // 0 plain, 1 runs, 2 runs and literals
  int count = 0;          // channels
  int positions[4] = {};  // of R, G, B, A in a pixel
};

enum RowResult { kRowRead, kRowDataEnds, kRowOverrun };

// Decodes one packet's data of one row into `row` (w RGBA pixels).
RowResult picRow(Cursor &data, const Packet &packet, float *row, size_t w) {
  const size_t n = size_t(packet.count);
  unsigned char pixel[4];
  auto put = [&](size_t x, size_t count) {
    for (size_t end = x + count; x < end; ++x)
      for (size_t c = 0; c < n; ++c) row[x * 4 + size_t(packet.positions[c])] = float(pixel[c]) * (1.0f / 255.0f);
  };
  for (size_t x = 0; x < w;) {
    size_t count = 1;
    bool run = false;
    if (packet.type == 1) {
      unsigned char c;
      if (!data.take(&c, 1)) return kRowDataEnds;
      count = c;
      run = true;
    } else if (packet.type == 2) {
      unsigned char c;
      if (!data.take(&c, 1)) return kRowDataEnds;
      run = c >= 128;
      count = c < 128 ? size_t(c) + 1 : size_t(c) - 127;
      if (c == 128) {
        unsigned char wide[2];
        if (!data.take(wide, 2)) return kRowDataEnds;
        count = be16(wide);
      }
    }
    if (count == 0 || count > w - x) return kRowOverrun;
    if (run) {
      if (!data.take(pixel, n)) return kRowDataEnds;
      put(x, count);
    } else {
      for (size_t i = 0; i < count; ++i) {
        if (!data.take(pixel, n)) return kRowDataEnds;
        put(x + i, 1);
      }
    }
    x += count;
  }
  return kRowRead;
}

}  // namespace

bool readPic(const Source &in, const Declared &d, std::vector<float> &out, bool &alpha, std::string &error) {
  // Channel packets: chained, bits per channel, type, channel bits.
  std::vector<Packet> packets;
  int64_t at = 104;
  alpha = false;
  for (bool chained = true; chained;) {
    unsigned char p[4];
    if (!in.read(at, p, 4)) return truncated(error);
    at += 4;
    chained = p[0] != 0;
    if (p[1] != 8 || p[2] > 2 || (p[3] & 0x0F) || !(p[3] & 0xF0)) {
      error = "unknown channel packet";
      return false;
    }
    if (packets.size() == 4) {
      error = "more than four channel packets";
      return false;
    }
    Packet packet;
    packet.type = p[2];
    for (int c = 0; c < 4; ++c)
      if (p[3] & (0x80 >> c)) packet.positions[packet.count++] = c;
    alpha = alpha || (p[3] & 0x10);
    packets.push_back(packet);
  }
  // The rows are laid out as they are decoded: the memory taken follows
  // the rows the file holds, whatever size its header declares.
  const size_t w = size_t(d.width);
  out.clear();
  out.reserve(w * size_t(d.height) * 4);
  Cursor data(in, at);
  for (int64_t y = 0; y < d.height; ++y) {
    out.resize(out.size() + w * 4, 0.0f);
    if (!alpha)
      for (size_t i = out.size() - w * 4 + 3; i < out.size(); i += 4) out[i] = 1.0f;
    for (const Packet &packet : packets) {
      const RowResult r = picRow(data, packet, &out[size_t(y) * w * 4], w);
      if (r == kRowRead) continue;
      error = (r == kRowDataEnds ? "the file ends in row " : "a run passes the end of row ") + std::to_string(y);
      std::vector<float>().swap(out);
      return false;
    }
  }
  return true;
}

}  // namespace ImageHeader
