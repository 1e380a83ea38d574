// The core's frame buffer: headless channel buffers, the render output that
// fills them, the pixel source of the image writer and the stamp.
#include "lumo/framebuffer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "lumo/alignedalloc.h"
#include "lumo/channels.h"
#include "lumo/guihandler.h"
#include "lumo/sequencedata.h"
#include "sdk/imageencoders.h"

namespace LmUtils {

const char *getLumoCoreVersion() { return "1.0"; }

namespace {

// What a GUI library installed (lumoInstallGUI).
std::atomic<GUIHandler *> g_guiHandler{nullptr};
// Read once in each frame buffer's constructor, so a factory installed later does not give an
// existing frame buffer a window.
std::atomic<LumoLmFBWindowFactory> g_windowFactory{nullptr};

// One channel of the frame buffer.
struct FBChannel {
  std::string name;
  int type = 0;      // pixel channel type: 126 colour, 125 alpha, else the alias
  int dataType = 0;  // ChannelDataType of the elements
  int size = 0;      // bytes per element
  // On cache-line boundaries: render threads write the pixels of
  // neighbouring buckets at the same time, and where bucket edges fall on
  // line boundaries of the plane no line is written by two of them.
  std::vector<unsigned char, AlignedAllocator<unsigned char, 64>> data;
};

inline uint8_t toByte(float v) {
  // The negated test also sends NaN to 0, which a plain v <= 0 would let through to the rounding.
  // In range, 0.5 gives 127.5 and rounds to 128.
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 255;
  return uint8_t(std::lround(v * 255.0f));
}

inline uint16_t toWord(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 65535;
  return uint16_t(std::lround(v * 65535.0f));
}

class DefaultLmFB;

// The output region of one bucket: it writes straight into the buffers.
class FBOutputRegion : public OutputRegion, public PluginBase {
 public:
  // The region borrows the frame buffer, which must outlive it.
  explicit FBOutputRegion(DefaultLmFB *fb) : fb_(fb) {}
  ImageFragment *newFragment() override { return fragments_.newFragment(); }
  void deleteFragment(ImageFragment *f) override { fragments_.deleteFragment(f); }
  void getRegionInfo(RegionInfo *info) override {
    if (info) *info = info_;
  }
  void setRegionInfo(const RegionInfo *info) override {
    if (info) info_ = *info;
  }
  void writePixel(int x, int y, LayerFragmentList *fragments) override;
  void writeChannelPixel(int x, int y, int channelIndex, const void *value) override;
  void regionStarted(int) override {}
  int compareSamples(LayerFragmentList *a, int countA, LayerFragmentList *b, int countB, float weight) override;
  int queryRegion(int, int) override { return 0; }
  void notifyRegion(int, int) override {}

 private:
  DefaultLmFB *fb_;
  RegionInfo info_;
  DefaultFragmentManager fragments_;
};

// The render output of the frame buffer.
class FBOutput : public RegionDoneCallback {
 public:
  explicit FBOutput(DefaultLmFB *fb) : fb_(fb) {}
  void sequenceBegin(LumoSequenceData *) override {}
  void sequenceEnd(LumoSequenceData *) override {}
  void imageBegin(const ImageOutputInfo *info) override;
  void imageEnd(int aborted) override;
  void regionStarted(const RegionInfo *info) override;
  void passDone(int) override {}
  // The caller owns the region and hands it back through deleteOutputRegion.
  OutputRegion *newOutputRegion() override { return new FBOutputRegion(fb_); }
  void deleteOutputRegion(OutputRegion *region) override { delete region; }
  void progress(int, int) override {}
  void regionDone(OutputRegion *region, int) override;
  void fillRect(const Color &color, int, int x0, int y0, int x1, int y1) override;
  void refreshRect(int, int, int, int) override {}
  void notify2(int, int) override {}
  void notify1(int) override {}
  int query() override { return 0; }

 private:
  DefaultLmFB *fb_;
};

class DefaultLmFB : public LumoLmFB, public PixelBufferInterface {
 public:
  explicit DefaultLmFB(LumoLmFBNotifyCallback *callback) : callback_(callback), output_(this) {
    // Default stamp; expandStamp replaces the words after each percent sign. The callback may
    // change it just below.
    stampText_ = "Lumo Core %lumocore | Render Time %rendertime |";
    if (callback_) {
      LumoLmFBStampInfo info;
      info.text = stampText_.c_str();
      callback_->getStamp(info);
      takeStamp(info);
    }
    // Made last, since the factory receives this frame buffer and the stamp should be in place by
    // then.
    if (LumoLmFBWindowFactory factory = g_windowFactory.load()) window_ = factory(this);
  }
  // The window goes first, while the lock and the channels it may read still exist.
  ~DefaultLmFB() override { delete window_; }

  // ---- PluginBase
  PluginInterface *getInterface(InterfaceID id) override {
    // The class has two interface bases, so the cast selects the pixel source's part of the
    // object; getPlugin goes the other way.
    if (sameInterfaceID(id, EXT_PIXEL_BUFFER_INTERFACE)) return static_cast<PixelBufferInterface *>(this);
    return PluginBase::getInterface(id);
  }

  // ---- PluginInterface (of the pixel source)
  PluginBase *getPlugin() override { return static_cast<LumoLmFB *>(this); }

  // ---- LumoLmFB
  RegionDoneCallback *getOutput(int) override { return &output_; }
  void releaseOutput(RegionDoneCallback *) override {}
  void *getWindowHandle() override { return window_ ? window_->getHandle() : nullptr; }
  void showWindow(int show) override {
    if (window_) window_->show(show);
  }
  void close() override {
    if (window_) window_->close();
  }
  ImgErrorCode save(const char *fileName) override {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    // Before the first image, or after a failed allocation, there is no channel to write.
    if (current_ < 0 || current_ >= int(channels_.size())) return IMGERR_INTERNAL;
    // Alpha is added only when the RGB channel is the one saved; other channels are written
    // without it.
    const int alpha =
        channels_[size_t(current_)].type == RENDER_ELEMENT_RGB ? findChannelLocked(RENDER_ELEMENT_ALPHA) : -1;
    return writeImageFile(fileName, this, current_, alpha, IMAGE_FORMAT_BY_EXTENSION);
  }
  ImgErrorCode saveAll(const char *fileName, ImageWriterInterface *writer, int flags, int frame) override {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (channels_.empty()) return IMGERR_INTERNAL;
    // The lock stays held during the write, so the next image cannot replace the planes halfway
    // through the file.
    if (writer) return writer->writeImage(fileName, -1, this, flags, frame);
    DefaultImageWriter own;
    return own.writeImage(fileName, -1, this, flags, frame);
  }
  int getCurrentChannel() override {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    return current_;
  }
  // An index out of range is ignored and the current channel stays.
  void setCurrentChannel(int channel) override {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (channel >= 0 && channel < int(channels_.size())) current_ = channel;
  }
  void getStamp(LumoLmFBStampInfo &info) override {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    info = stamp_;
    // The text points into stampText_, so it holds only until the stamp is next changed.
    info.text = stampText_.c_str();
  }
  // The stamp is stored under the lock, but the callback is told after its release, so its code
  // does not run with the lock held by this call.
  void setStamp(const LumoLmFBStampInfo &info) override {
    {
      std::lock_guard<std::recursive_mutex> lock(lock_);
      takeStamp(info);
    }
    if (callback_) callback_->setStamp(info);
  }
  int expandStamp(char *buffer, int size) override;
  LumoLmFBNotifyCallback *getNotifyCallback() override { return callback_; }
  void pressStop() override {
    if (callback_) callback_->stop();
  }
  // Changes only when an image ends; during a render it still gives the time of the image before,
  // or 0 for the first.
  double getRenderTime() override {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    return renderSeconds_;
  }

  // ---- PixelBufferInterface
  // The pixel source takes the lock: the window reads it from the toolkit's
  // thread while the next image may be set up.
  int getWidth() override {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    return width_;
  }
  int getHeight() override {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    return height_;
  }
  int getPixels(int colorChannel, int alphaChannel, PixelRegion *region, int layout, int stride, void *dest,
                int byteOrder, int reserved1, int reserved2) override;
  int getNumChannels() override {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    return int(channels_.size());
  }
  int getChannelInfo(int channel, PixelChannelInfo *info) override {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (!info || channel < 0 || channel >= int(channels_.size())) return 0;
    // The name is not copied: it points into the channel and is valid until the next image
    // replaces the channels.
    info->name = channels_[size_t(channel)].name.c_str();
    info->type = channels_[size_t(channel)].type;
    return 1;
  }
  int findChannel(int type) override {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    return findChannelLocked(type);
  }

  // ---- The output's side
  void beginImage(const ImageOutputInfo &info);
  // Tells the window of the new image (after beginImage, outside the lock).
  void imageBegun();
  // Takes the time since beginImage under the lock, then tells the window with the lock released.
  void endImage(int aborted) {
    {
      std::lock_guard<std::recursive_mutex> lock(lock_);
      const auto now = std::chrono::steady_clock::now();
      renderSeconds_ = std::chrono::duration<double>(now - start_).count();
      aborted_ = aborted;
    }
    if (window_) window_->imageEnded(aborted);
  }
  LumoLmFBWindow *window() { return window_; }
  // Called for each pixel without taking the lock, as render threads write separate pixels. Points
  // outside the image are dropped, and so is everything while the frame buffer holds no image.
  void writeRGB(int x, int y, const Color &c, float alpha) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_ || channels_.size() < 2) return;
    // Rows are stored top to bottom without padding: in an image 100 wide, pixel (3, 2) is element
    // 203.
    const size_t i = size_t(y) * size_t(width_) + size_t(x);
    std::memcpy(&channels_[0].data[i * sizeof(Color)], &c, sizeof(Color));
    // Alpha is stored as a grey colour, so its plane has the same layout as RGB and can be viewed
    // or saved like any other channel.
    const Color a(alpha, alpha, alpha);
    std::memcpy(&channels_[1].data[i * sizeof(Color)], &a, sizeof(Color));
  }
  // tableIndex counts the channels in the renderer's order, not the frame buffer's. The value must
  // supply as many bytes as the channel's element size.
  void writeChannel(int x, int y, int tableIndex, const void *value) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_ || !value) return;
    if (tableIndex < 0 || tableIndex >= int(tableMap_.size())) return;
    const int c = tableMap_[size_t(tableIndex)];
    // This also catches the -1 of a channel that has no storage.
    if (c < 2) return;  // the RGB and alpha channels come from the pixel's fragments
    FBChannel &ch = channels_[size_t(c)];
    std::memcpy(&ch.data[(size_t(y) * size_t(width_) + size_t(x)) * size_t(ch.size)], value, size_t(ch.size));
  }
  // The right and bottom edges are exclusive and the rectangle is clipped to the image: x from -5
  // to 10 in an image 8 wide fills columns 0 to 7. The filled pixels become fully opaque.
  void fill(const Color &color, int x0, int y0, int x1, int y1) {
    for (int y = std::max(0, y0); y < std::min(y1, height_); ++y)
      for (int x = std::max(0, x0); x < std::min(x1, width_); ++x) writeRGB(x, y, color, 1.0f);
  }

 private:
  // For callers that already hold the lock. The first channel of the type wins; -1 means there is
  // none.
  int findChannelLocked(int type) {
    for (size_t i = 0; i < channels_.size(); ++i)
      if (channels_[i].type == type) return int(i);
    return -1;
  }
  void takeStamp(const LumoLmFBStampInfo &info) {
    stamp_ = info;
    // The text is copied, since the caller's pointer may not outlive the call. A null text keeps
    // the previous one.
    if (info.text) stampText_ = info.text;
    // The stored struct never keeps a text pointer; whoever hands it out sets the pointer from
    // stampText_.
    stamp_.text = nullptr;
  }
  // One element of channel `c` at pixel i as a colour.
  Color valueAt(const FBChannel &ch, size_t i) const;

  LumoLmFBNotifyCallback *callback_;
  FBOutput output_;
  LumoLmFBWindow *window_ = nullptr;  // owned; null without a GUI library
  // Recursive: the save holds it while the image writer reads the pixels.
  std::recursive_mutex lock_;
  std::vector<FBChannel> channels_;
  std::vector<int> tableMap_;  // output-channel index -> frame-buffer channel
  int width_ = 0, height_ = 0;
  // The channel shown and saved by save, -1 until the first image. It is kept from image to image
  // while it is still in range.
  int current_ = -1;
  int frame_ = 0;
  int aborted_ = 0;
  LumoLmFBStampInfo stamp_;
  std::string stampText_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  double renderSeconds_ = 0;
};

namespace {

// The message of a frame buffer that cannot be had.
[[noreturn]] void failAllocation(int width, int height, double bytes, const char *why) {
  char text[256];
  std::snprintf(text, sizeof text, "the frame buffer of %d x %d pixels (%.3g GB) cannot be allocated: %s", width,
                height, bytes / 1e9, why);
  throw std::runtime_error(text);
}

// The machine's memory in bytes (0 when unknown).
double physicalMemory() {
  // Multiplied as doubles, so the product cannot overflow a long.
  const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
  return pages > 0 && pageSize > 0 ? double(pages) * double(pageSize) : 0.0;
}

// Sizes a channel's storage for `npix` elements, cleared.
void allocatePlane(FBChannel &channel, size_t npix, int width, int height, double total) {
  const size_t element = size_t(channel.size);
  try {
    // Dividing first keeps npix * element from wrapping to a small size that would seem to
    // succeed.
    if (element != 0 && npix > channel.data.max_size() / element) throw std::bad_alloc();
    channel.data.assign(npix * element, 0);
  } catch (const std::exception &) {
    failAllocation(width, height, total, "out of memory");
  }
}

}  // namespace

// Sets up the planes in a fixed order: keep the old colour and alpha storage, empty the frame
// buffer, check the total size, allocate into locals, and publish at the end.
void DefaultLmFB::beginImage(const ImageOutputInfo &info) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  start_ = std::chrono::steady_clock::now();
  // A negative size becomes 0 and gives an image without pixels, but with its channels.
  const int width = std::max(0, info.width);
  const int height = std::max(0, info.height);
  frame_ = info.frame;
  const size_t npix = size_t(width) * size_t(height);
  // The colour and alpha storage of the last image is cleared and kept: a
  // new allocation per image costs page faults, and its release unmaps
  // memory under the running threads of the next.
  FBChannel rgb, alpha;
  if (channels_.size() >= 2) {
    // The storage has to be taken out before channels_ is cleared, which would free it.
    rgb.data.swap(channels_[0].data);
    alpha.data.swap(channels_[1].data);
  }
  // Until every plane of the new image exists the frame buffer holds no
  // image: a failed allocation leaves it empty, never sized for planes it
  // does not have.
  channels_.clear();
  tableMap_.clear();
  width_ = height_ = 0;
  rgb.name = "RGB color";
  rgb.type = RENDER_ELEMENT_RGB;
  rgb.dataType = CHANNEL_TYPE_COLOR;
  rgb.size = int(sizeof(Color));
  alpha.name = "Alpha";
  alpha.type = RENDER_ELEMENT_ALPHA;
  alpha.dataType = rgb.dataType;
  alpha.size = rgb.size;
  // An image whose planes together exceed the machine's memory fails before
  // anything is touched (with overcommitted memory the allocation itself
  // could succeed and the process be killed while the planes are cleared).
  double total = 2.0 * double(npix) * double(sizeof(Color));
  if (info.channels)
    for (int i = 0; i < info.channels->getCount(); ++i)
      if (RegionChannelCallback *cb = info.channels->getChannel(i))
        if (cb->getAlias() != RENDER_ELEMENT_RGB && cb->getAlias() != RENDER_ELEMENT_ALPHA)
          total += double(npix) * double(getChannelElementSize(cb->getDataType()));
  const double memory = physicalMemory();
  // When the memory size is unknown the check is skipped, and only the allocation itself can fail.
  if (memory > 0 && total > memory) failAllocation(width, height, total, "more than the machine's memory");
  allocatePlane(rgb, npix, width, height, total);
  allocatePlane(alpha, npix, width, height, total);
  // Each output channel adds exactly one entry to tableMap, so its index stays the renderer's.
  // Channels in the order RGB, a float element, alpha give {0, 2, 1}.
  std::vector<FBChannel> channels;
  std::vector<int> tableMap;
  channels.push_back(std::move(rgb));
  channels.push_back(std::move(alpha));
  if (info.channels) {
    for (int i = 0; i < info.channels->getCount(); ++i) {
      RegionChannelCallback *cb = info.channels->getChannel(i);
      const int alias = cb ? cb->getAlias() : 0;
      if (alias == RENDER_ELEMENT_RGB) {
        tableMap.push_back(0);
        continue;
      }
      if (alias == RENDER_ELEMENT_ALPHA) {
        tableMap.push_back(1);
        continue;
      }
      FBChannel ch;
      const char *name = cb ? cb->getChannelName() : nullptr;
      ch.name = name ? name : "channel";
      ch.type = alias;
      ch.dataType = cb ? cb->getDataType() : 0;
      ch.size = getChannelElementSize(ch.dataType);
      if (ch.size == 0) {
        // A type without a size gets no plane, but still needs its entry or the later channels
        // would shift.
        tableMap.push_back(-1);
        continue;
      }
      allocatePlane(ch, npix, width, height, total);
      // The plane is already zeroed; the callback can put other start values in it. It is not
      // called for an image without pixels.
      if (cb && npix > 0) cb->initBuffer(ch.data.data(), int(npix));
      // The size before the push is the index the new channel will have, so these two lines must
      // keep their order.
      tableMap.push_back(int(channels.size()));
      channels.push_back(std::move(ch));
    }
  }
  // Every plane exists by now. The size is set together with the channels, as the pixel writers
  // check their bounds against it.
  channels_ = std::move(channels);
  tableMap_ = std::move(tableMap);
  width_ = width;
  height_ = height;
  if (current_ < 0 || current_ >= int(channels_.size())) current_ = 0;
  // The callback sees the current stamp and may change it for each image.
  if (callback_) {
    LumoLmFBStampInfo s = stamp_;
    s.text = stampText_.c_str();
    callback_->getStamp(s);
    takeStamp(s);
  }
}

void DefaultLmFB::imageBegun() {
  if (!window_) return;
  // Default flags, which the callback may change before the window gets them.
  int32_t flags = LMFB_FLAG_KEEP_CHANNELS | LMFB_FLAG_STAMP;
  if (callback_) callback_->getFlags(flags);
  window_->imageBegun(width_, height_, flags);
}

// Turns any data type into a colour, so that getPixels can show every channel. One float becomes
// grey and two floats become red and green. The elements are copied out with memcpy because the
// plane is plain bytes.
Color DefaultLmFB::valueAt(const FBChannel &ch, size_t i) const {
  const unsigned char *p = &ch.data[i * size_t(ch.size)];
  switch (ch.dataType) {
    case CHANNEL_TYPE_COLOR:
    case CHANNEL_TYPE_VECTOR: {
      Color c;
      std::memcpy(&c, p, sizeof c);
      return c;
    }
    case CHANNEL_TYPE_FLOAT: {
      float v;
      std::memcpy(&v, p, sizeof v);
      return Color(v);
    }
    case CHANNEL_TYPE_FLOAT2: {
      float v[2];
      std::memcpy(v, p, sizeof v);
      return Color(v[0], v[1], 0.0f);
    }
    case CHANNEL_TYPE_INT: {
      int32_t id;
      std::memcpy(&id, p, sizeof id);
      // Negative ids all get the default colour.
      if (id < 0) return Color();
      // A distinct colour per id.
      uint32_t h = uint32_t(id) * 2654435761u;
      // Uses the top three bytes of the product: id 1 gives bytes 158, 55 and 121, that is about
      // (0.62, 0.22, 0.47).
      return Color(float((h >> 24) & 255) / 255.0f, float((h >> 16) & 255) / 255.0f, float((h >> 8) & 255) / 255.0f);
    }
    default:
      return Color();
  }
}

// Converts a rectangle of one channel to the layout asked for, with right and bottom exclusive.
// All arguments are checked before the first write, so a return of 0 leaves dest untouched.
int DefaultLmFB::getPixels(int colorChannel, int alphaChannel, PixelRegion *region, int layout, int stride, void *dest,
                           int byteOrder, int, int) {
  if (!region || !dest) return 0;
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (colorChannel < 0 || colorChannel >= int(channels_.size())) return 0;
  // A negative alpha channel is allowed and means opaque; only an index past the end fails.
  if (alphaChannel >= int(channels_.size())) return 0;
  if (region->left < 0 || region->top < 0 || region->right > width_ || region->bottom > height_ ||
      region->left >= region->right || region->top >= region->bottom)
    return 0;
  size_t bpp = 0;
  switch (layout) {
    case PIXEL_LAYOUT_RGB8:
      bpp = 3;
      break;
    case PIXEL_LAYOUT_RGBA8:
      bpp = 4;
      break;
    case PIXEL_LAYOUT_RGBA16:
      bpp = 8;
      break;
    case PIXEL_LAYOUT_RGB_F32:
      bpp = 12;
      break;
    case PIXEL_LAYOUT_RGBA_F32:
      bpp = 16;
      break;
    default:
      return 0;
  }
  const int w = region->right - region->left;
  // The stride counts bytes, not pixels: 10 pixels of RGBA8 need at least 40. A larger stride
  // leaves the padding between rows unwritten.
  if (stride < 0 || size_t(stride) < bpp * size_t(w)) return 0;
  const FBChannel &ch = channels_[size_t(colorChannel)];
  const FBChannel *ach = alphaChannel >= 0 ? &channels_[size_t(alphaChannel)] : nullptr;
  for (int y = region->top; y < region->bottom; ++y) {
    // Rows in dest count from the top of the region, not of the image.
    unsigned char *row = static_cast<unsigned char *>(dest) + size_t(y - region->top) * size_t(stride);
    for (int x = region->left; x < region->right; ++x) {
      const size_t i = size_t(y) * size_t(width_) + size_t(x);
      const Color c = valueAt(ch, i);
      const float a = ach ? valueAt(*ach, i).intensity() : 1.0f;
      unsigned char *px = row + size_t(x - region->left) * bpp;
      // A non-zero byteOrder swaps red and blue in the 8-bit and 16-bit layouts; the float layouts
      // are always red first.
      const int r = byteOrder ? 2 : 0, b = byteOrder ? 0 : 2;
      switch (layout) {
        case PIXEL_LAYOUT_RGB8:
          px[r] = toByte(c.r), px[1] = toByte(c.g), px[b] = toByte(c.b);
          break;
        case PIXEL_LAYOUT_RGBA8:
          px[r] = toByte(c.r), px[1] = toByte(c.g), px[b] = toByte(c.b), px[3] = toByte(a);
          break;
        case PIXEL_LAYOUT_RGBA16: {
          uint16_t v[4];
          v[r] = toWord(c.r), v[1] = toWord(c.g), v[b] = toWord(c.b), v[3] = toWord(a);
          // Copied as bytes, since dest need not be aligned for 16-bit values. The float layouts
          // do the same.
          std::memcpy(px, v, sizeof v);
          break;
        }
        case PIXEL_LAYOUT_RGB_F32: {
          const float v[3] = {c.r, c.g, c.b};
          std::memcpy(px, v, sizeof v);
          break;
        }
        case PIXEL_LAYOUT_RGBA_F32: {
          const float v[4] = {c.r, c.g, c.b, a};
          std::memcpy(px, v, sizeof v);
          break;
        }
        default:
          break;
      }
    }
  }
  return 1;
}

// Replaces each keyword after a percent sign with its value and returns the length without the
// closing zero.
int DefaultLmFB::expandStamp(char *buffer, int size) {
  if (!buffer || size <= 0) return 0;
  std::string text, out;
  double seconds;
  int frame, width, height;
  {
    // The state is copied under the lock and the lock released, so the callback below is not
    // called with it held.
    std::lock_guard<std::recursive_mutex> lock(lock_);
    text = stampText_;
    seconds = renderSeconds_;
    frame = frame_;
    width = width_;
    height = height_;
  }
  // The keywords: the core's own, then the notify callback's.
  struct Keyword {
    std::string name;
    int index;  // the callback's index, -1 for the core's own
    std::string value;
  };
  std::vector<Keyword> keywords;
  char value[kStampValueSize];
  // For example, 3725.5 seconds gives 1 hour, 2 minutes and 5.5 seconds, written as 1h 02m 05.5s.
  const int hours = int(seconds / 3600.0), minutes = int(std::fmod(seconds, 3600.0) / 60.0);
  std::snprintf(value, sizeof value, "%dh %02dm %04.1fs", hours, minutes, std::fmod(seconds, 60.0));
  keywords.push_back({"rendertime", -1, value});
  keywords.push_back({"lumocore", -1, getLumoCoreVersion()});
  keywords.push_back({"frame", -1, std::to_string(frame)});
  keywords.push_back({"width", -1, std::to_string(width)});
  keywords.push_back({"height", -1, std::to_string(height)});
  if (callback_) {
    const int n = callback_->getStampKeywordCount();
    for (int i = 0; i < n; ++i) {
      LumoLmFBStampKeyword kw;
      std::memset(&kw, 0, sizeof kw);
      callback_->getStampKeyword(i, &kw);
      // Ends the name within its array even if the callback filled it completely. An empty name is
      // dropped, as it would match after every percent sign.
      kw.name[sizeof kw.name - 1] = 0;
      if (kw.name[0]) keywords.push_back({kw.name, i, std::string()});
    }
  }
  // The longest keyword that matches wins (so "RAM" does not take "RAMx").
  std::stable_sort(keywords.begin(), keywords.end(),
                   [](const Keyword &a, const Keyword &b) { return a.name.size() > b.name.size(); });
  for (size_t i = 0; i < text.size();) {
    if (text[i] != '%') {
      out += text[i++];
      continue;
    }
    bool matched = false;
    for (Keyword &k : keywords) {
      // A percent sign at the very end is fine: comparing from the end of the string sees an empty
      // rest, which matches no keyword.
      if (text.compare(i + 1, k.name.size(), k.name) != 0) continue;
      if (k.index >= 0) {
        // The buffer is reused for each keyword, so it is cleared to keep the previous value out
        // of the text. The callback's values are computed only when their keyword occurs.
        std::memset(value, 0, sizeof value);
        callback_->computeStampKeyword(k.index, value);
        value[sizeof value - 1] = 0;
        out += value;
      } else {
        out += k.value;
      }
      // Skips the percent sign and the name. The inserted value is not scanned again, so a percent
      // sign inside it stays plain text.
      i += 1 + k.name.size();
      matched = true;
      break;
    }
    // An unknown keyword stays in the text, starting with its percent sign.
    if (!matched) out += text[i++];
  }
  // Text that is too long is cut to leave room for the closing zero: a size of 5 keeps 4
  // characters.
  const int n = int(std::min(out.size(), size_t(size - 1)));
  std::memcpy(buffer, out.data(), size_t(n));
  buffer[n] = 0;
  return n;
}

void FBOutputRegion::writePixel(int x, int y, LayerFragmentList *fragments) {
  if (!fragments) return;
  ImageFragment *f = fragments->getFragment(kMainFragmentLayer);
  // Without a main fragment the pixel keeps what it had.
  if (!f) return;
  Color c, b, a;
  f->getValue(FRAGMENT_COLOR, c);
  f->getValue(FRAGMENT_BACKGROUND, b);
  f->getValue(FRAGMENT_ALPHA, a);
  // Colour and background are added without weighting by alpha, and alpha is reduced to one
  // number.
  fb_->writeRGB(x, y, c + b, a.intensity());
}

void FBOutputRegion::writeChannelPixel(int x, int y, int channelIndex, const void *value) {
  fb_->writeChannel(x, y, channelIndex, value);
}

// Returns 1 when two sample groups differ visibly, 0 when they are close or cannot be compared.
int FBOutputRegion::compareSamples(LayerFragmentList *a, int countA, LayerFragmentList *b, int countB, float weight) {
  if (!a || !b || countA <= 0 || countB <= 0) return 0;
  ImageFragment *fa = a->getFragment(kMainFragmentLayer), *fb = b->getFragment(kMainFragmentLayer);
  if (!fa || !fb) return 0;
  Color ca, cb;
  fa->getValue(FRAGMENT_COLOR, ca);
  fb->getValue(FRAGMENT_COLOR, cb);
  // Each colour is divided by its sample count, so groups of different size compare fairly. (2, 2,
  // 2) over 4 samples against (1.2, 1.2, 1.2) over 2 gives 0.5 against 0.6; the squared
  // differences sum to 0.03, which at weight 1 is over the limit.
  const Color d = ca / float(countA) - cb / float(countB);
  return (d.r * d.r + d.g * d.g + d.b * d.b) * weight > 0.0100000007f ? 1 : 0;
}


void FBOutput::imageBegin(const ImageOutputInfo *info) {
  if (!info) return;
  // The window is told only after the planes exist; if the allocation throws, it hears nothing of
  // the image.
  fb_->beginImage(*info);
  fb_->imageBegun();
}

void FBOutput::regionStarted(const RegionInfo *info) {
  LumoLmFBWindow *w = fb_->window();
  if (w && info) w->regionStarted(*info);
}

// The pixels are already in the planes, so only the region's position goes to the window.
void FBOutput::regionDone(OutputRegion *region, int) {
  LumoLmFBWindow *w = fb_->window();
  if (!w || !region) return;
  RegionInfo info;
  region->getRegionInfo(&info);
  w->regionDone(info);
}

void FBOutput::imageEnd(int aborted) { fb_->endImage(aborted); }

void FBOutput::fillRect(const Color &color, int, int x0, int y0, int x1, int y1) { fb_->fill(color, x0, y0, x1, y1); }

}  // namespace

// Returns null when the memory for the object cannot be had; an exception from the constructor
// still reaches the caller.
LumoLmFB *newDefaultLumoLmFB(LumoLmFBNotifyCallback *callback, int) { return new (std::nothrow) DefaultLmFB(callback); }

void deleteDefaultLumoLmFB(LumoLmFB *frameBuffer) { delete frameBuffer; }

GUIHandler *lumoGetGUIHandler() { return g_guiHandler.load(); }

// Call this before creating frame buffers that should have a window. Null arguments remove what
// was installed, for frame buffers created afterwards.
void lumoInstallGUI(GUIHandler *handler, LumoLmFBWindowFactory windowFactory) {
  g_guiHandler.store(handler);
  g_windowFactory.store(windowFactory);
}

}  // namespace LmUtils
