/*
 * Chooses an image encoder and drives it over the channels of a pixel buffer. writeImage builds a
 * distinct file name for each channel it writes and hands it to writeImageFile, which picks the
 * encoder by format index or by file extension through the format table. The format settings are
 * process-wide atomics: the setters and the settings interfaces change them, and encoders read a
 * copy through getImageFormatSettings. The error codes of the encoders come back unchanged and can
 * be turned into text here.
 */
#include "sdk/imagewriter.h"

#include <atomic>
#include <cctype>
#include <cstring>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "sdk/imageencoders.h"
#include "sdk/textutils.h"

namespace LmUtils {

// ------------------------------------------------------- error texts ----

const char *getImageErrorText(ImgErrorCode code) {
  // Switching on the int lets a value outside the listed codes reach the default text.
  switch (int(code)) {
    case IMGERR_NONE:
      return "no error";
    case IMGERR_CANNOT_OPEN:
      return "cannot open file";
    case IMGERR_READ:
      return "error reading file";
    case IMGERR_FORMAT:
      return "error in file format";
    case IMGERR_NO_MEMORY:
      return "cannot allocate memory";
    case IMGERR_UNSUPPORTED:
      return "format is not supported";
    case IMGERR_INTERNAL:
      return "internal error";
    case IMGERR_WRITE:
      return "error writing file";
    case IMGERR_IMAGE_SIZE:
      return "image size is not supported by the format";
    default:
      return "unknown error";
  }
}

// ------------------------------------------------------ format table ----

namespace {

// The position in this table is the format index that writeImageFile switches on, so the order
// must match the IMAGE_FORMAT constants. Extensions are separated by ';' and carry no dot.
const ImageFormatInfo kFormats[IMAGE_FORMAT_COUNT] = {
    {"png", "Portable Network Graphics (*.png)"},
    {"bmp", "Windows bitmap (*.bmp)"},
    {"tga", "Targa image file (*.tga)"},
    {"hdr", "Radiance High-Dynamic Range image (*.hdr)"},
    {"sgi;rgb;rgba", "Silicon Graphics (*.sgi, *.rgb, *.rgba)"},
    {"jpg;jpeg", "JPEG image file (*.jpg, *.jpeg)"},
    {"exr", "OpenEXR image file (*.exr)"},
    {"pic", "Softimage PICT file (*.pic)"},
    {"tif;tiff", "Tagged image file format (*.tif, *.tiff)"},
};

// Lengths are passed because an entry inside "jpg;jpeg" does not end with a null. The casts to
// unsigned char are needed as tolower is undefined for other negative values.
bool equalNoCase(const char *a, size_t aLen, const char *b, size_t bLen) {
  if (aLen != bLen) return false;
  for (size_t i = 0; i < aLen; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

const ImageFormatInfo *getImageFormatRecord(int index) {
  if (index < 0 || index >= IMAGE_FORMAT_COUNT) return nullptr;
  return &kFormats[index];
}

int findImageFormatByExtension(const char *extension) {
  if (!extension || !*extension) return -1;
  const size_t len = std::strlen(extension);
  for (int i = 0; i < IMAGE_FORMAT_COUNT; ++i) {
    const char *alt = kFormats[i].extensions;
    // Walks the ';' list. For "JPEG" against "jpg;jpeg", the first part has length 3 and fails,
    // then alt moves past the ';' and the second part matches, giving index 5.
    while (*alt) {
      const char *end = std::strchr(alt, ';');
      const size_t altLen = end ? size_t(end - alt) : std::strlen(alt);
      if (equalNoCase(alt, altLen, extension, len)) return i;
      if (!end) break;
      alt = end + 1;
    }
  }
  return -1;
}

int findImageFormatForFile(const char *fileName) {
  if (!fileName) return -1;
  // The search for the dot starts after the last separator, so a dot in a folder name is not taken
  // for an extension: "v1.2/frame" gives -1.
  const char *base = fileName;
  for (const char *p = fileName; *p; ++p)
    if (*p == '/' || *p == '\\') base = p + 1;
  // The last dot counts, so "shot.01.png" is a PNG. A name ending in a dot leaves an empty
  // extension, which the lookup rejects.
  const char *dot = std::strrchr(base, '.');
  if (!dot) return -1;
  return findImageFormatByExtension(dot + 1);
}

// -------------------------------------------------- format settings ----

namespace {

// Each setting is atomic by itself, so threads may read and write them without a lock, but nothing
// ties the six values together.
struct AtomicSettings {
  std::atomic<int> exrCompression{kImageFormatSettingsAtStart.exrCompression};
  std::atomic<int> exrBits{kImageFormatSettingsAtStart.exrBits};
  std::atomic<int> pngCompression{kImageFormatSettingsAtStart.pngCompression};
  std::atomic<int> pngBits{kImageFormatSettingsAtStart.pngBits};
  std::atomic<int> jpegQuality{kImageFormatSettingsAtStart.jpegQuality};
  std::atomic<int> tiffBits{kImageFormatSettingsAtStart.tiffBits};
};
// Constant-initialised, so it is ready before any static constructor runs.
AtomicSettings g_settings;

// Relaxed order is enough because no other data is published through these values.
constexpr auto kRelaxed = std::memory_order_relaxed;

}  // namespace

// The six loads are separate, so a copy taken while another thread changes settings can mix old
// and new values.
ImageFormatSettings getImageFormatSettings() {
  return {g_settings.exrCompression.load(kRelaxed), g_settings.exrBits.load(kRelaxed),
          g_settings.pngCompression.load(kRelaxed), g_settings.pngBits.load(kRelaxed),
          g_settings.jpegQuality.load(kRelaxed),    g_settings.tiffBits.load(kRelaxed)};
}
void setExrCompression(int value) { g_settings.exrCompression.store(value, kRelaxed); }
void setExrBitsPerChannel(int value) { g_settings.exrBits.store(value, kRelaxed); }
void setPngCompression(int value) { g_settings.pngCompression.store(value, kRelaxed); }
void setPngBitsPerChannel(int value) { g_settings.pngBits.store(value, kRelaxed); }
void setJpegQuality(int value) { g_settings.jpegQuality.store(value, kRelaxed); }
void setTiffBitsPerChannel(int value) { g_settings.tiffBits.store(value, kRelaxed); }
// Resets field by field; a reader on another thread may see some settings reset and others not
// yet.
void resetImageFormatSettings() {
  const ImageFormatSettings &s = kImageFormatSettingsAtStart;
  setExrCompression(s.exrCompression);
  setExrBitsPerChannel(s.exrBits);
  setPngCompression(s.pngCompression);
  setPngBitsPerChannel(s.pngBits);
  setJpegQuality(s.jpegQuality);
  setTiffBitsPerChannel(s.tiffBits);
}

// These interface methods work on the shared g_settings, so a value set through one object is seen
// through others and by later encodings.
void DefaultExrSettings::setCompression(int value) { setExrCompression(value); }
void DefaultExrSettings::setBitsPerChannel(int value) { setExrBitsPerChannel(value); }
int DefaultExrSettings::getCompression() { return g_settings.exrCompression.load(kRelaxed); }
int DefaultExrSettings::getBitsPerChannel() { return g_settings.exrBits.load(kRelaxed); }

void DefaultPngSettings::setCompression(int level) { setPngCompression(level); }
void DefaultPngSettings::setBitsPerChannel(int value) { setPngBitsPerChannel(value); }
int DefaultPngSettings::getCompression() { return g_settings.pngCompression.load(kRelaxed); }
int DefaultPngSettings::getBitsPerChannel() { return g_settings.pngBits.load(kRelaxed); }

void DefaultJpegSettings::setQuality(int value) { setJpegQuality(value); }
int DefaultJpegSettings::getQuality() { return g_settings.jpegQuality.load(kRelaxed); }

void DefaultTiffSettings::setBitsPerChannel(int value) { setTiffBitsPerChannel(value); }
int DefaultTiffSettings::getBitsPerChannel() { return g_settings.tiffBits.load(kRelaxed); }

// ------------------------------------------------ choice of encoder ----

ImgErrorCode writeImageFile(const char *fileName, PixelBufferInterface *pixels, int colorChannel, int alphaChannel,
                            int formatIndex) {
  int index = formatIndex;
  // An extension that is not in the table gives -1, which falls to the default case below. With an
  // explicit index the name is not looked at here; the encoder deals with it.
  if (formatIndex == IMAGE_FORMAT_BY_EXTENSION) {
    if (!fileName || !*fileName) return IMGERR_UNSUPPORTED;
    index = findImageFormatForFile(fileName);
  }
  switch (index) {
    case IMAGE_FORMAT_PNG:
      return writePNG(fileName, pixels, colorChannel, alphaChannel);
    case IMAGE_FORMAT_BMP:
      return writeBMP(fileName, pixels, colorChannel, alphaChannel);
    case IMAGE_FORMAT_TGA:
      return writeTGA(fileName, pixels, colorChannel, alphaChannel);
    case IMAGE_FORMAT_HDR:
      return writeHDR(fileName, pixels, colorChannel, alphaChannel);
    case IMAGE_FORMAT_SGI:
      return writeSGI(fileName, pixels, colorChannel, alphaChannel);
    case IMAGE_FORMAT_JPEG:
      return writeJPEG(fileName, pixels, colorChannel, alphaChannel);
    case IMAGE_FORMAT_EXR:
      return writeEXR(fileName, pixels, colorChannel, alphaChannel);
    case IMAGE_FORMAT_PIC:
      return writePIC(fileName, pixels, colorChannel, alphaChannel);
    case IMAGE_FORMAT_TIFF:
      return writeTIFF(fileName, pixels, colorChannel, alphaChannel);
    default:
      return IMGERR_UNSUPPORTED;
  }
}

// ------------------------------------------------------------ writer ----

namespace {

// `name` with `text` put before its extension (no dot added).
std::string withInsert(const std::string &name, const std::string &text) {
  // Room for both texts and the terminator, with one character to spare.
  std::vector<char> buf(name.size() + text.size() + 2);
  insertBeforeExtension(name.c_str(), text.c_str(), buf.data(), buf.size(), false);
  return buf.data();
}

// `name` with the frame number put in (every '#', else before the extension).
std::string withFrame(const std::string &name, int digits, int frame) {
  size_t hashes = 0;
  for (char c : name)
    if (c == '#') ++hashes;
  // Sized for every '#' growing to kMaxFrameDigits + 1 characters, plus one more such number for a
  // name without '#'. "a##.png" has 7 characters and 2 hashes, so it gets room for 3 numbers.
  std::vector<char> buf(name.size() + (hashes + 1) * (kMaxFrameDigits + 1) + 2);
  makeFrameFileName(name.c_str(), digits, frame, buf.data(), buf.size(), true);
  return buf.data();
}

}  // namespace

PluginInterface *DefaultImageWriter::getInterface(InterfaceID id) {
  if (sameInterfaceID(id, EXT_IMAGE_WRITER_INTERFACE)) return static_cast<ImageWriterInterface *>(this);
  if (sameInterfaceID(id, EXT_EXRSETTINGS)) return static_cast<ExrSettingsInterface *>(this);
  if (sameInterfaceID(id, EXT_PNGSETTINGS)) return static_cast<PngSettingsInterface *>(this);
  if (sameInterfaceID(id, EXT_JPEGSETTINGS)) return static_cast<JpegSettingsInterface *>(this);
  if (sameInterfaceID(id, EXT_TIFFSETTINGS)) return static_cast<TiffSettingsInterface *>(this);
  if (sameInterfaceID(id, EXT_IMAGE_WRITER_FILENAME_FORMAT)) return static_cast<FileNameFormatInterface *>(this);
  return PluginBase::getInterface(id);
}

int DefaultImageWriter::getNumFormats() { return IMAGE_FORMAT_COUNT; }

int DefaultImageWriter::getFormatInfo(int index, ImageFormatInfo *info) {
  const ImageFormatInfo *record = getImageFormatRecord(index);
  // Returns 0 and leaves *info alone for an index outside the table.
  if (!record || !info) return 0;
  std::memcpy(info, record, sizeof *record);
  return 1;
}

ImgErrorCode DefaultImageWriter::writeImage(const char *fileName, int formatIndex, PixelBufferInterface *pixels,
                                            int flags, int frame) {
  if (!pixels) return IMGERR_INTERNAL;
  const int count = pixels->getNumChannels();
  // A buffer without channels is a success that writes no file.
  if (count <= 0) return IMGERR_NONE;
  const std::string base = fileName ? fileName : "";

  // The first alpha channel found is passed along with each channel written, and -1 stands for
  // none. This needs its own pass because alpha may come after the colour channel.
  int alpha = -1;
  for (int i = 0; i < count && alpha < 0; ++i) {
    PixelChannelInfo info;
    if (pixels->getChannelInfo(i, &info) && isAlphaChannelType(info.type)) alpha = i;
  }

  ImgErrorCode result = IMGERR_NONE;
  std::set<std::string> used;
  for (int i = 0; i < count; ++i) {
    PixelChannelInfo info;
    // A channel that gives no information is skipped without setting an error.
    if (!pixels->getChannelInfo(i, &info)) continue;
    if ((flags & IMAGE_WRITE_SKIP_ALPHA) && isAlphaChannelType(info.type)) continue;

    // The colour channel takes the given name, every other channel the name
    // with its separator and sanitised channel name before the extension.
    std::string suffix;
    if (!isColorChannelType(info.type)) {
      const char *channelName = info.name ? info.name : "";
      std::vector<char> clean(std::strlen(channelName) + 1);
      sanitizeName(channelName, clean.data(), clean.size());
      suffix = std::string(1, separator_) + clean.data();
    }
    // Two channels never share a file: a repeated name gets "_2", "_3" ...
    std::string name;
    // Tries names until one is new. With two colour channels and "out.png", the first takes
    // "out.png"; the second finds it used, and n = 2 gives "out_2.png".
    for (int n = 1;; ++n) {
      std::string text = n == 1 ? suffix : suffix + "_" + std::to_string(n);
      name = text.empty() ? base : withInsert(base, text);
      // The frame number goes in before the check against used, so the names compared are the
      // final ones.
      if (flags & IMAGE_WRITE_FRAME_NUMBER) name = withFrame(name, frameDigits_, frame);
      // insert().second is true just when the name was not in the set. An empty base ends the loop
      // at once, with no uniqueness check.
      if (base.empty() || used.insert(name).second) break;
    }

    const ImgErrorCode code = writeImageFile(name.c_str(), pixels, i, alpha, formatIndex);
    // Keeps the first error but goes on, so one failing channel does not stop the others from
    // being written.
    if (code != IMGERR_NONE && result == IMGERR_NONE) result = code;
  }
  return result;
}

ImageWriterInterface *createDefaultImageWriter() {
  DefaultImageWriter *writer = new (std::nothrow) DefaultImageWriter();
  return writer ? static_cast<ImageWriterInterface *>(writer) : nullptr;
}

void destroyDefaultImageWriter(ImageWriterInterface *writer) {
  if (!writer) return;
  // Casts back from the interface to the whole object before deleting, so the pointer must belong
  // to a DefaultImageWriter, such as one from createDefaultImageWriter.
  delete static_cast<DefaultImageWriter *>(writer);
}

}  // namespace LmUtils
