// The frame buffer's notify callback of the plug-in (LumoLmFBCallback): the
// stop button becomes the render's abort request, the frame buffer gets its
// parent window and option flags, and the seven stamp keywords name facts of
// the system for the caption stamp. The host subclass adds saving and the
// stamp text exchange.
//
// CurrentLmFBChannelPixelBuffer shows the channel a frame buffer currently
// displays as the only channel of a pixel source, so a save through the image
// writer writes what the user sees.
#pragma once
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "lumo/framebuffer.h"
#include "sdk/imagewriter.h"

namespace TavLumoCore {

class ProgressCB;

// Something that lets the host's pending messages run.
class MessageLoop {
 public:
  virtual void processMessages() = 0;

 protected:
  ~MessageLoop() = default;
};

// Writes a keyword's current value into `text` (LmUtils::kStampValueSize
// bytes: at most 127 characters and the zero).
using StampValueFunction = void (*)(char *text);

// One stamp keyword: the record the frame buffer receives, then the value
// function.
struct StampKeywordRecord {
  LmUtils::LumoLmFBStampKeyword keyword;
  StampValueFunction value;
};

class LumoLmFBCallback : public LmUtils::LumoLmFBNotifyCallback, public MessageLoop {
 public:
  // The toolkit's translation of a text (null: the English text).
  using Translator = std::function<std::wstring(const wchar_t *english)>;

  // The flags of values 2 and 4, no parent window, no progress callback and
  // the seven keywords (descriptions through `translate`).
  explicit LumoLmFBCallback(Translator translate = nullptr);
  LumoLmFBCallback(const LumoLmFBCallback &) = delete;
  LumoLmFBCallback &operator=(const LumoLmFBCallback &) = delete;
  ~LumoLmFBCallback() override;

  // ---- The frame buffer's interface ----
  // Aborts the render when a progress callback is set and a render runs.
  void stop() override;
  intptr_t getParentWindow() override;
  int getStampKeywordCount() override { return int(keywords_.size()); }
  // Nothing for an index outside the list.
  void getStampKeyword(int index, LmUtils::LumoLmFBStampKeyword *keyword) override;
  void computeStampKeyword(int index, char *text) override;
  void getFlags(int32_t &flags) override;

  // Nothing here; the host subclass runs its pending messages.
  void processMessages() override {}

  // Flags 2 and 4 set, flag 1 clear, no parent window, no progress callback,
  // then the seven keywords in their order.
  virtual void registerStampKeywords();

  void setParentWindow(intptr_t window);
  void setProgressCallback(ProgressCB *progress);
  // Set or clear the flags of values 1, 2 and 4.
  void setShowWindowFlag(bool on);
  void setKeepChannelsFlag(bool on);
  void setStampFlag(bool on);

  // Appends a keyword; both texts are converted to UTF-8 and cut to 31 and
  // 127 bytes at a character boundary.
  void addStampKeyword(const std::wstring &name, const std::wstring &description, StampValueFunction value);

 protected:
  std::wstring translate(const wchar_t *english) const;

 private:
  void setFlag(int32_t flag, bool on);

  std::mutex lock_;
  ProgressCB *progress_ = nullptr;
  intptr_t parentWindow_ = 0;
  int32_t flags_ = LmUtils::LMFB_FLAG_KEEP_CHANNELS | LmUtils::LMFB_FLAG_STAMP;
  std::vector<StampKeywordRecord> keywords_;
  Translator translate_;
};

// The stamp keyword values (each writes at most 127 characters).
namespace StampValues {
void numProcessors(char *text);
void physicalMemory(char *text);  // "RAM": total physical memory in MiB
void virtualMemory(char *text);   // "virtualRAM": the process's address space in MiB
void processorSpeed(char *text);  // measured for one second, MHz
void dateAndTime(char *text);
void osDescription(char *text);
void versionInfo(char *text);
}  // namespace StampValues

// Copies UTF-8 text into `size` bytes (at most size - 1 and the zero),
// cut at a character boundary.
void copyUtf8Cut(char *dest, size_t size, const std::string &text);

class CurrentLmFBChannelPixelBuffer : public LmUtils::PixelBufferInterface {
 public:
  // Captures the frame buffer's current channel and finds its pixel source.
  explicit CurrentLmFBChannelPixelBuffer(LmUtils::LumoLmFB *frameBuffer);
  ~CurrentLmFBChannelPixelBuffer() override = default;

  PluginBase *getPlugin() override { return nullptr; }
  // The frame buffer's size; -1 without a pixel source.
  int getWidth() override;
  int getHeight() override;
  // Colour channel 0 only: the captured channel with the frame buffer's
  // alpha channel; the other arguments pass unchanged.
  int getPixels(int colorChannel, int alphaChannel, LmUtils::PixelRegion *region, int layout, int stride, void *dest,
                int byteOrder, int reserved1, int reserved2) override;
  // The valid flag: one channel when the frame buffer showed one.
  int getNumChannels() override { return valid_; }
  // Channel 0 only: the frame buffer's RGB channel record.
  int getChannelInfo(int channel, LmUtils::PixelChannelInfo *info) override;
  // 0 when the frame buffer's channel of the type is the captured one, else -1.
  int findChannel(int type) override;

  int getCapturedChannel() const { return channel_; }

 private:
  LmUtils::LumoLmFB *frameBuffer_;
  LmUtils::PixelBufferInterface *pixels_;
  int valid_;
  int channel_;
};

}  // namespace TavLumoCore
