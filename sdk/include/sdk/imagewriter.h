// The image writer: writes the channels of a pixel source into image files
// in nine formats (PNG, BMP, TGA, Radiance HDR, SGI, JPEG, OpenEXR,
// Softimage PIC, TIFF), chosen by the file name's extension or by index.
#pragma once
#include <cstdint>

#include "sdk/plugin.h"

namespace LmUtils {

// Result of every image write.
enum ImgErrorCode : int32_t {
  IMGERR_NONE = 0,
  IMGERR_CANNOT_OPEN = 1,
  IMGERR_READ = 2,
  IMGERR_FORMAT = 3,
  IMGERR_NO_MEMORY = 4,
  IMGERR_UNSUPPORTED = 5,
  IMGERR_INTERNAL = 6,
  IMGERR_WRITE = 7,
  // The image is empty or larger than the format's header can hold.
  IMGERR_IMAGE_SIZE = 8,
};

// The static English text of a code; "unknown error" for any other value.
const char *getImageErrorText(ImgErrorCode code);

// Pixel layouts that the encoders ask of PixelBufferInterface::getPixels.
// For the byte and word layouts the byte-order flag picks the channel order
// (1: blue first, 0: red first); the float layouts are always red first.
enum PixelLayout : int {
  PIXEL_LAYOUT_RGB8 = 200,     // 3 unsigned 8-bit values
  PIXEL_LAYOUT_RGBA8 = 300,    // 4 unsigned 8-bit values
  PIXEL_LAYOUT_RGBA16 = 301,   // 4 unsigned 16-bit values, machine byte order
  PIXEL_LAYOUT_RGB_F32 = 203,  // 3 32-bit floats
  PIXEL_LAYOUT_RGBA_F32 = 303  // 4 32-bit floats
};

// Channel types that the writer recognises; other types are further render
// channels written to files of their own.
enum PixelChannelType : int {
  PIXEL_CHANNEL_COLOR = 1,
  PIXEL_CHANNEL_ALPHA = 2,
  PIXEL_CHANNEL_RENDER_ID = 114,
  PIXEL_CHANNEL_ZDEPTH = 117,
  PIXEL_CHANNEL_NORMALS = 123,
  PIXEL_CHANNEL_ALPHA_ELEMENT = 125,
  PIXEL_CHANNEL_COLOR_ELEMENT = 126,
};
inline bool isColorChannelType(int type) { return type == PIXEL_CHANNEL_COLOR_ELEMENT || type == PIXEL_CHANNEL_COLOR; }
inline bool isAlphaChannelType(int type) { return type == PIXEL_CHANNEL_ALPHA_ELEMENT || type == PIXEL_CHANNEL_ALPHA; }

// The rectangle handed to getPixels. The encoders always ask for one whole
// row: left 0, top y, right width, bottom y + 1, width, height 1, 0, 0.
struct PixelRegion {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;   // exclusive
  int32_t bottom = 0;  // exclusive
  int32_t width = 0;
  int32_t height = 0;
  uint8_t flag = 0;
  int32_t value = 0;
};

// What getChannelInfo reports about one channel. The name belongs to the
// pixel source.
struct PixelChannelInfo {
  int32_t reserved = 0;  // not read by the writer
  const char *name = nullptr;
  int32_t type = 0;
};

// One record of the format table: extensions (lower case, alternatives
// separated by ';') and a description, both zero-terminated and zero-padded.
struct ImageFormatInfo {
  char extensions[64];
  char description[128];
};
static_assert(sizeof(ImageFormatInfo) == 192, "format record is 192 bytes");

// The pixel source of the image writer.
class PixelBufferInterface : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_PIXEL_BUFFER_INTERFACE; }
  const char *getInterfaceName() override { return "EXT_PIXEL_BUFFER_INTERFACE"; }

  virtual int getWidth() = 0;
  virtual int getHeight() = 0;
  // Delivers `region` of the colour channel (alpha from `alphaChannel`, -1 for
  // none) in `layout` into `dest`, whose rows are `stride` bytes apart.
  // Non-zero when the region was delivered. The last two values are always 0.
  virtual int getPixels(int colorChannel, int alphaChannel, PixelRegion *region, int layout, int stride, void *dest,
                        int byteOrder, int reserved1, int reserved2) = 0;
  virtual int getNumChannels() = 0;
  // Non-zero when `info` was filled.
  virtual int getChannelInfo(int channel, PixelChannelInfo *info) = 0;
  // The first channel of `type`, -1 when there is none.
  virtual int findChannel(int type) = 0;
};

// writeImage flags.
enum ImageWriteFlags : int {
  IMAGE_WRITE_SKIP_ALPHA = 2,    // the alpha channel gets no file of its own
  IMAGE_WRITE_FRAME_NUMBER = 4,  // every file name carries the frame number
};

class ImageWriterInterface : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_IMAGE_WRITER_INTERFACE; }
  const char *getInterfaceName() override { return "EXT_IMAGE_WRITER_INTERFACE"; }

  // Writes every channel of `pixels` (format -1: by the name's extension).
  virtual ImgErrorCode writeImage(const char *fileName, int formatIndex, PixelBufferInterface *pixels, int flags,
                                  int frame) = 0;
  virtual int getNumFormats() = 0;
  // 1 after copying record `index`; 0 and nothing copied for a bad index.
  virtual int getFormatInfo(int index, ImageFormatInfo *info) = 0;
};

class ExrSettingsInterface : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_EXRSETTINGS; }
  const char *getInterfaceName() override { return "EXT_EXRSETTINGS"; }

  virtual void setCompression(int value) = 0;
  virtual void setBitsPerChannel(int value) = 0;
  virtual int getCompression() = 0;
  virtual int getBitsPerChannel() = 0;
};

class FileNameFormatInterface : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_IMAGE_WRITER_FILENAME_FORMAT; }
  const char *getInterfaceName() override { return "EXT_IMAGE_WRITER_FILENAME_FORMAT"; }

  virtual void setSeparator(char separator) = 0;
  virtual void setFrameDigits(int digits) = 0;
};

class PngSettingsInterface : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_PNGSETTINGS; }
  const char *getInterfaceName() override { return "EXT_PNGSETTINGS"; }

  virtual void setCompression(int level) = 0;
  virtual void setBitsPerChannel(int value) = 0;
  virtual int getCompression() = 0;
  virtual int getBitsPerChannel() = 0;
};

class JpegSettingsInterface : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_JPEGSETTINGS; }
  const char *getInterfaceName() override { return "EXT_JPEGSETTINGS"; }

  virtual void setQuality(int value) = 0;
  virtual int getQuality() = 0;
};

class TiffSettingsInterface : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_TIFFSETTINGS; }
  const char *getInterfaceName() override { return "EXT_TIFFSETTINGS"; }

  virtual void setBitsPerChannel(int value) = 0;
  virtual int getBitsPerChannel() = 0;
};

// The settings interfaces store into the process-wide format settings
// (imageencoders.h), shared by every writer.
class DefaultExrSettings : public ExrSettingsInterface {
 public:
  void setCompression(int value) override;
  void setBitsPerChannel(int value) override;
  int getCompression() override;
  int getBitsPerChannel() override;
};
class DefaultPngSettings : public PngSettingsInterface {
 public:
  void setCompression(int level) override;
  void setBitsPerChannel(int value) override;
  int getCompression() override;
  int getBitsPerChannel() override;
};
class DefaultJpegSettings : public JpegSettingsInterface {
 public:
  void setQuality(int value) override;
  int getQuality() override;
};
class DefaultTiffSettings : public TiffSettingsInterface {
 public:
  void setBitsPerChannel(int value) override;
  int getBitsPerChannel() override;
};

// The writer object: a plug-in base offering the image writer interface, the
// four format settings interfaces and the file-name format interface.
class DefaultImageWriter : public PluginBase,
                           public ImageWriterInterface,
                           public DefaultExrSettings,
                           public FileNameFormatInterface,
                           public DefaultPngSettings,
                           public DefaultJpegSettings,
                           public DefaultTiffSettings {
 public:
  static constexpr char kDefaultSeparator = '.';
  static constexpr int kDefaultFrameDigits = 4;

  DefaultImageWriter() = default;
  ~DefaultImageWriter() override = default;
  DefaultImageWriter(const DefaultImageWriter &) = delete;
  DefaultImageWriter &operator=(const DefaultImageWriter &) = delete;

  // PluginBase
  PluginInterface *getInterface(InterfaceID id) override;

  // Every interface of the writer answers the writer itself.
  PluginBase *getPlugin() override { return this; }

  // ImageWriterInterface
  ImgErrorCode writeImage(const char *fileName, int formatIndex, PixelBufferInterface *pixels, int flags,
                          int frame) override;
  int getNumFormats() override;
  int getFormatInfo(int index, ImageFormatInfo *info) override;

  // FileNameFormatInterface (this writer only)
  void setSeparator(char separator) override { separator_ = separator; }
  void setFrameDigits(int digits) override { frameDigits_ = digits; }

  char getSeparator() const { return separator_; }
  int getFrameDigits() const { return frameDigits_; }

 private:
  char separator_ = kDefaultSeparator;
  int32_t frameDigits_ = kDefaultFrameDigits;
};

// A new writer (separator '.', frame digits 4); null when it cannot be made.
ImageWriterInterface *createDefaultImageWriter();
// Destroys a writer made by createDefaultImageWriter; null is ignored.
void destroyDefaultImageWriter(ImageWriterInterface *writer);

}  // namespace LmUtils
