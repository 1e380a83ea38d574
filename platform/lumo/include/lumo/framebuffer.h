// The frame buffer: the channel buffers of the image a render produces (the
// RGB colour, the alpha and one buffer per render channel), the image output
// that the render writes into, the pixel source the image writer saves from,
// the caption stamp and the notify callback to the frame buffer's owner.
//
// newDefaultLumoLmFB makes one; deleteDefaultLumoLmFB deletes it. The render
// reaches it through getOutput(1) (hand the answer to the renderer with
// setImageOutput or put it into the sequence data's imageOutput) and gives it
// back with releaseOutput. Channel types as the pixel source reports them:
// the RGB colour is 126, the alpha 125, every render channel its alias.
//
// The buffers are headless. The window comes from a GUI library installed
// through lumo/guihandler.h; without one getWindowHandle answers null and
// showWindow and close do nothing. deleteDefaultLumoLmFB closes an open
// window first.
#pragma once
#include <cstdint>

#include "lumo/regionoutput.h"
#include "sdk/imagewriter.h"
#include "sdk/plugin.h"

namespace LmUtils {

class LumoLmFB;
class ProgressCallback;

// The font block of the stamp (the layout of a Windows LOGFONTA record,
// 60 bytes).
struct LumoLmFBFont {
  int32_t height = 0;
  int32_t width = 0;
  int32_t escapement = 0;
  int32_t orientation = 0;
  int32_t weight = 0;
  uint8_t italic = 0, underline = 0, strikeOut = 0, charSet = 0;
  uint8_t outPrecision = 0, clipPrecision = 0, quality = 0, pitchAndFamily = 0;
  char faceName[32] = {0};
};
static_assert(sizeof(LumoLmFBFont) == 60, "the font block has the LOGFONTA layout");

// The caption stamp of the frame buffer. `text` is the stamp text with its
// keywords (%name); the record does not own it: the frame buffer copies the
// text when it takes a record and lends its own copy when it fills one.
struct LumoLmFBStampInfo {
  int32_t enabled = 0;
  const char *text = nullptr;
  int32_t position = 0;  // 0 bottom, 1 top
  int32_t color = 0;     // 0x00BBGGRR
  LumoLmFBFont font;
};

// One stamp keyword as the frame buffer receives it (160 bytes).
struct LumoLmFBStampKeyword {
  char name[32];
  char description[128];
};
static_assert(sizeof(LumoLmFBStampKeyword) == 160, "a stamp keyword is 160 bytes");

// Size of the buffer a keyword's value is written into (127 characters).
constexpr int kStampValueSize = 128;

// Flags of the notify callback's getFlags (the core's meanings).
enum LumoLmFBFlags {
  LMFB_FLAG_SHOW_WINDOW = 1,    // show the window when a render starts
  LMFB_FLAG_KEEP_CHANNELS = 2,  // keep the render channels between renders
  LMFB_FLAG_STAMP = 4,          // allow the stamp
  LMFB_FLAG_TOPMOST = 8,
};

// What the frame buffer reports to its owner. The frame buffer may call it
// from any thread.
class LumoLmFBNotifyCallback : public PluginBase {
 public:
  // The stop button: the owner should abort the render.
  virtual void stop() {}
  // The save button: the owner saves the frame buffer (the default saves
  // nothing).
  virtual void save(LumoLmFB *frameBuffer) {}
  virtual void notify(int what) {}
  // The native parent window (0 for none).
  virtual intptr_t getParentWindow() { return 0; }
  // The owner's stamp settings (the default leaves the record unchanged).
  virtual void getStamp(LumoLmFBStampInfo &info) {}
  virtual void setStamp(const LumoLmFBStampInfo &info) {}
  virtual int getStampKeywordCount() { return 0; }
  // Copies keyword `index`'s name and description; nothing for a bad index.
  virtual void getStampKeyword(int index, LumoLmFBStampKeyword *keyword) {}
  // Writes keyword `index`'s current value into `text` (kStampValueSize
  // bytes); nothing for a bad index.
  virtual void computeStampKeyword(int index, char *text) {}
  // The owner's option flags (LumoLmFBFlags).
  virtual void getFlags(int32_t &flags) { flags = LMFB_FLAG_KEEP_CHANNELS | LMFB_FLAG_STAMP; }
  virtual bool query(int what) { return false; }
  virtual void notifyA(int what) {}
  virtual void notifyB(int what) {}
};

class LumoLmFB : public PluginBase {
 public:
  // The render output of the frame buffer (create non-zero: made on first
  // use). Give it back with releaseOutput.
  virtual RegionDoneCallback *getOutput(int create) = 0;
  virtual void releaseOutput(RegionDoneCallback *output) = 0;
  // The native window, or null when there is none.
  virtual void *getWindowHandle() = 0;
  virtual void showWindow(int show) = 0;
  virtual void close() = 0;
  // Saves the current channel (and, for the colour channel, the alpha and
  // the other channels as the writer does) to `fileName` (UTF-8); the format
  // comes from the extension.
  virtual ImgErrorCode save(const char *fileName) = 0;
  // Saves every channel through `writer` (null: a writer of the frame
  // buffer's own).
  virtual ImgErrorCode saveAll(const char *fileName, ImageWriterInterface *writer, int flags, int frame) = 0;
  // The channel shown (-1 when there is no image).
  virtual int getCurrentChannel() = 0;
  virtual void setCurrentChannel(int channel) = 0;
  // The stamp of the frame buffer.
  virtual void getStamp(LumoLmFBStampInfo &info) = 0;
  virtual void setStamp(const LumoLmFBStampInfo &info) = 0;
  // The stamp text with every keyword replaced by its value (%lumocore,
  // %rendertime, %frame, %width, %height and the notify callback's
  // keywords), into `buffer` of `size` bytes. Answers the length written.
  virtual int expandStamp(char *buffer, int size) = 0;
  // The notify callback (not owned), or null.
  virtual LumoLmFBNotifyCallback *getNotifyCallback() = 0;
  // The stop button: asks the notify callback to stop the render.
  virtual void pressStop() = 0;
  // Seconds the last render took (0 before any).
  virtual double getRenderTime() = 0;
};

// A new frame buffer with its notify callback (not owned; may be null);
// `flags` is 0.
LumoLmFB *newDefaultLumoLmFB(LumoLmFBNotifyCallback *callback, int flags);
// Deletes a frame buffer made by newDefaultLumoLmFB (null is ignored).
void deleteDefaultLumoLmFB(LumoLmFB *frameBuffer);

// The text of the core's version, for %lumocore.
const char *getLumoCoreVersion();

}  // namespace LmUtils
