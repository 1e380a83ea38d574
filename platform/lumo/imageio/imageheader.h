// The image module's own reading of image files before the image library
// sees them: the formats the core reads, recognised by their first bytes,
// the size each file's header declares (checked against the file's size and
// the memory a load takes), and the Softimage PIC decoder (the format the
// SDK's image writer writes, decoded here).
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace ImageHeader {

// A file opened for reading at any offset.
class Source {
 public:
  Source(FILE *f, int64_t size) : f_(f), size_(size) {}
  int64_t size() const { return size_; }
  // Reads n bytes at `at`; false when they are not all in the file.
  bool read(int64_t at, void *out, size_t n) const;

 private:
  FILE *f_;
  int64_t size_;
};

struct Declared {
  int64_t width = 0, height = 0;
  int channels = 0;  // the most the reader can give for the header
  // The most pixels the file's bytes can hold under the encoding its header
  // names (-1: the format's figure of pixels per byte holds).
  int64_t mostPixels = -1;
};

struct Format {
  const char *name;     // the image library's format name; null: decoded here
  const char *display;  // for messages
  // The most pixels one byte of the file can hold: a file whose header
  // declares more than its size can hold is refused.
  int64_t pixelsPerByte;
  size_t signatureLength;     // 0: none (Targa)
  const char *signatures[4];  // the file starts with one of them
  // Reads the declared size from the header; false with the reason.
  bool (*header)(const Source &in, Declared &d, std::string &error);
};

// The format of the file at `path`, or null: every format is recognised by
// its first bytes except Targa, which is recognised by its extension or the
// trailer of its second version.
const Format *sniff(const Source &in, const char *path);

// The formats read, as a list for messages ("PNG, JPEG, ...").
std::string formatList();

// The bytes a load of a w x h image of `channels` channels holds at once:
// the RGBA floats it answers and, for one or two channels, the floats read
// before they are spread.
int64_t loadBytes(int64_t w, int64_t h, int channels);

// The most a load may hold (4 GiB).
constexpr int64_t kMaxLoadBytes = int64_t(1) << 32;

// Reads the declared size of the file and checks it against the largest
// image, the file's size and the memory limit; false with the reason.
bool check(const Source &in, const Format &format, Declared &d, std::string &error);

// Decodes a Softimage PIC file into RGBA floats, top row first, as stored
// (colours multiplied by alpha); `alpha` tells whether the file holds an
// alpha channel (else alpha is 1). False with the reason.
bool readPic(const Source &in, const Declared &d, std::vector<float> &out, bool &alpha, std::string &error);

}  // namespace ImageHeader
