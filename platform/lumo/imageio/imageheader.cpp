#include "imageheader.h"

#include <strings.h>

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

// Four channels: a palette with transparency reads as four.
bool pngHeader(const Source &in, Declared &d, std::string &error) {
  return idHeader(in, 26, 12, "IHDR", 16, 20, 4, "the file does not start with its header chunk", d, error);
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
  for (uint64_t i = 0; i < count; ++i) {
    unsigned char e[20];
    if (!in.read(first + int64_t(i) * entryBytes, e, size_t(entryBytes))) return truncated(error);
    const uint32_t tag = u16(e), type = u16(e + 2);
    const unsigned char *value = e + (big ? 12 : 8);
    int64_t v = -1;
    if (type == 3) v = u16(value);
    else if (type == 4) v = u32(value);
    else if (type == 16 && big) v = int64_t(std::min<uint64_t>(u64(value), uint64_t(1) << 40));
    if (v < 0) continue;
    if (tag == 256) {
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

bool bmpHeader(const Source &in, Declared &d, std::string &error) {
  unsigned char h[26];
  if (!in.read(0, h, sizeof h)) return truncated(error);
  const uint32_t info = le32(h + 14);
  if (info == 12) {
    d.width = le16(h + 18);
    d.height = le16(h + 20);
  } else if (info >= 16) {
    d.width = int32_t(le32(h + 18));
    d.height = int32_t(le32(h + 22));
    if (d.height < 0) d.height = -d.height;  // top row first
  } else {
    error = "unknown information header";
    return false;
  }
  d.channels = 4;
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
  return true;
}

bool picHeader(const Source &in, Declared &d, std::string &error) {
  return idHeader(in, 104, 88, "PICT", 92, 94, 2, "no picture id in the header", d, error);
}

bool tgaHeader(const Source &in, Declared &d, std::string &error) {
  unsigned char h[18];
  if (!in.read(0, h, sizeof h)) return truncated(error);
  d.width = le16(h + 12);
  d.height = le16(h + 14);
  d.channels = 4;
  return true;
}

// The figures of pixels per byte are well above what the formats' best
// compression reaches (deflate about 1000:1 on one-bit pixels, run-length
// codes of 64K pixels in a few bytes; a JPEG spends at least a bit on every
// 8 x 8 block).
const Format kFormats[] = {
    {"png", "PNG", 1 << 14, 8, {"\x89PNG\r\n\x1a\n"}, pngHeader},
    {"jpeg", "JPEG", 1 << 12, 3, {"\xFF\xD8\xFF"}, jpegHeader},
    {"tiff", "TIFF", 1 << 14, 4, {"II*\0", "MM\0*", "II+\0", "MM\0+"}, tiffHeader},
    {"openexr", "EXR", 1 << 14, 4, {"\x76\x2F\x31\x01"}, exrHeader},
    {"hdr", "HDR", 1 << 14, 2, {"#?"}, hdrHeader},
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
  if (d.width * d.height > in.size() * format.pixelsPerByte) {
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
  const size_t w = size_t(d.width);
  out.assign(w * size_t(d.height) * 4, 0.0f);
  if (!alpha)
    for (size_t i = 3; i < out.size(); i += 4) out[i] = 1.0f;
  Cursor data(in, at);
  for (int64_t y = 0; y < d.height; ++y)
    for (const Packet &packet : packets) {
      const RowResult r = picRow(data, packet, &out[size_t(y) * w * 4], w);
      if (r == kRowRead) continue;
      error = (r == kRowDataEnds ? "the file ends in row " : "a run passes the end of row ") + std::to_string(y);
      out.clear();
      return false;
    }
  return true;
}

}  // namespace ImageHeader
