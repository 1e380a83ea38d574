/*
 * Answers a frame buffer's questions about flags, parent window and stop requests, and offers a
 * list of stamp keywords whose values are worked out on demand. The constructor resets the flags
 * and fills the list; computeStampKeyword then calls the function registered at an index, which
 * formats its value into the caller's buffer. lock_ guards the flags, the parent window and the
 * progress pointer, but not the keyword list. A separate adapter presents the frame buffer's
 * current channel, picked once at construction, as a pixel buffer whose one channel is number 0.
 */
#include "core/render/lmfbcallback.h"

#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <time.h>
#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

#include <cstdio>
#include <cstring>

#include "core/render/progresscb.h"
#include "core/textutils.h"
#include "sdk/sysinfo.h"

namespace TavLumoCore {

// ---------------------------------------------------------------------------
// Texts

void copyUtf8Cut(char *dest, size_t size, const std::string &text) {
  if (!dest || size == 0) return;
  // One byte is kept for the terminator. With size 4 and the text "ab" plus a two-byte character,
  // n starts at 3; text[3] is a continuation byte, so n drops to 2, where the lead byte stops the
  // loop, and "ab" is copied.
  size_t n = text.size() < size - 1 ? text.size() : size - 1;
  // Step back over continuation bytes so no character is cut in two.
  if (n < text.size())
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  std::memcpy(dest, text.data(), n);
  dest[n] = 0;
}

// ---------------------------------------------------------------------------
// Keyword values

namespace StampValues {

namespace {

// The user address space of a process on a 64-bit system without a limit.
constexpr unsigned long long kUserAddressSpace = 1ull << 47;

uint64_t monotonicNanoseconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // The seconds are widened before the multiplication, so the product is formed in 64 bits
  // whatever the width of time_t.
  return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

uint64_t timeStampCounter() {
#if defined(__x86_64__) || defined(__i386__)
  return __rdtsc();
#else
  // Without a time-stamp counter the clock itself is counted (1000 MHz).
  return monotonicNanoseconds();
#endif
}

}  // namespace

// Like each value function here, this writes at most kStampValueSize bytes including the
// terminator, so text must point to a buffer of at least that size.
void numProcessors(char *text) { std::snprintf(text, LmUtils::kStampValueSize, "%d", LmUtils::getNumProcessors()); }

void physicalMemory(char *text) {
  struct sysinfo info;
  long mib = 0;
  // totalram counts units of mem_unit bytes, so the product is taken in 64 bits before the shift
  // to MiB: 4194304 units of 4096 bytes give 16384. If sysinfo fails the text is "0".
  if (sysinfo(&info) == 0) mib = long((unsigned long long)info.totalram * info.mem_unit >> 20);
  std::snprintf(text, LmUtils::kStampValueSize, "%ld", mib);
}

void virtualMemory(char *text) {
  struct rlimit limit;
  unsigned long long bytes = kUserAddressSpace;
  // The limit replaces the default only when it is set and smaller. A limit of 4 GiB gives "4096";
  // without one, 2^47 bytes give "134217728".
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < bytes)
    bytes = limit.rlim_cur;
  std::snprintf(text, LmUtils::kStampValueSize, "%ld", long(bytes >> 20));
}

void processorSpeed(char *text) {
  // The counter's ticks over one second of the monotonic clock, measured
  // once per process: the speed does not change, the second of waiting would.
  static const float mhz = [] {
    // The first caller waits the full second inside the static's initialisation, and other threads
    // that arrive meanwhile block until it is done. The loop spins because the division below
    // takes the interval to be one second; a sleep that overran would raise the result.
    const uint64_t target = monotonicNanoseconds() + 1000000000ull;
    const uint64_t t0 = timeStampCounter();
    while (monotonicNanoseconds() < target) {
    }
    const uint64_t t1 = timeStampCounter();
    // Ticks in one second divided by a million are MHz: 3000000000 ticks give 3000.
    return float(double(t1 - t0) / 1000000.0);
  }();
  std::snprintf(text, LmUtils::kStampValueSize, "%f", double(mhz));
}

void dateAndTime(char *text) {
  char buffer[LmUtils::kStampValueSize] = {0};
  const time_t now = time(nullptr);
  struct tm local;
  // strftime returns 0 when the text does not fit and then leaves the buffer's content undefined,
  // so it is emptied. If localtime_r fails, the buffer is still the empty string it started as.
  if (localtime_r(&now, &local) && strftime(buffer, sizeof buffer, "%c", &local) == 0) buffer[0] = 0;
  copyUtf8Cut(text, LmUtils::kStampValueSize, buffer);
  debugPrintf("%s", text);
}

void osDescription(char *text) {
  struct utsname name;
  std::string description;
  // If uname fails the description stays empty. The version comes last, so it is the first part
  // lost when the text is cut to the buffer size.
  if (uname(&name) == 0) description = std::string(name.sysname) + " " + name.release + " " + name.version;
  copyUtf8Cut(text, LmUtils::kStampValueSize, description);
  debugPrintf("%s", text);
}

// 8 stands for the NT family and 4 for the 95 family; every other system is 0.
void versionInfo(char *text) { std::snprintf(text, LmUtils::kStampValueSize, "%d", 0); }

}  // namespace StampValues

// ---------------------------------------------------------------------------
// LumoLmFBCallback

LumoLmFBCallback::LumoLmFBCallback(Translator translate) : translate_(std::move(translate)) {
  // translate_ must be set before this call, because the keyword descriptions are translated while
  // they are registered; the initialiser list sees to that.
  registerStampKeywords();
}

LumoLmFBCallback::~LumoLmFBCallback() = default;

std::wstring LumoLmFBCallback::translate(const wchar_t *english) const {
  // Without a translator the English text itself is returned, so callers need no check of their
  // own.
  return translate_ ? translate_(english) : std::wstring(english);
}

void LumoLmFBCallback::registerStampKeywords() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Channel keeping and stamping start switched on and the window flag off; other bits of flags_
    // keep their value.
    flags_ = (flags_ | LmUtils::LMFB_FLAG_KEEP_CHANNELS | LmUtils::LMFB_FLAG_STAMP) & ~LmUtils::LMFB_FLAG_SHOW_WINDOW;
    parentWindow_ = 0;
    progress_ = nullptr;
  }
  // The order of these calls fixes the index by which a keyword is later asked for, from 0 for
  // numProcessors to 6 for versionInfo on a fresh list. A second run would append the entries
  // again, since nothing clears the list.
  addStampKeyword(L"numProcessors", translate(L"How many logical CPUs are on this system"),
                  StampValues::numProcessors);
  addStampKeyword(L"RAM", translate(L"Total MB of physical RAM on this system"), StampValues::physicalMemory);
  addStampKeyword(L"virtualRAM", translate(L"Total MB of virtual RAM available to this process"),
                  StampValues::virtualMemory);
  addStampKeyword(L"processorSpeed", L"Processor Speed in MHz of this system", StampValues::processorSpeed);
  addStampKeyword(L"dateAndTime", translate(L"Current Date and Time of this system"), StampValues::dateAndTime);
  addStampKeyword(L"osDescription", translate(L"Operating System on this system"), StampValues::osDescription);
  addStampKeyword(L"versionInfo", translate(L"Version of the OS on this system"), StampValues::versionInfo);
}

void LumoLmFBCallback::addStampKeyword(const std::wstring &name, const std::wstring &description,
                                       StampValueFunction value) {
  StampKeywordRecord record;
  // Name and description are cut to their fixed arrays here, once, so that getStampKeyword can
  // copy whole arrays with their terminators.
  copyUtf8Cut(record.keyword.name, sizeof record.keyword.name, wideToUtf8(name));
  copyUtf8Cut(record.keyword.description, sizeof record.keyword.description, wideToUtf8(description));
  record.value = value;
  // The list is changed without lock_, so no keyword may be added while another thread reads the
  // list.
  keywords_.push_back(record);
}

void LumoLmFBCallback::stop() {
  std::lock_guard<std::mutex> guard(lock_);
  // Only a render still under way is aborted; a stop that comes after its end must not mark a
  // finished render as cancelled.
  if (progress_ && progress_->isDone() == 0) progress_->setAborted(1);
}

intptr_t LumoLmFBCallback::getParentWindow() {
  std::lock_guard<std::mutex> guard(lock_);
  return parentWindow_;
}

void LumoLmFBCallback::getStampKeyword(int index, LmUtils::LumoLmFBStampKeyword *keyword) {
  // A bad index or a null target leaves the caller's data as it was, with no error reported.
  if (!keyword || index < 0 || index >= int(keywords_.size())) return;
  std::memcpy(keyword->name, keywords_[size_t(index)].keyword.name, sizeof keyword->name);
  std::memcpy(keyword->description, keywords_[size_t(index)].keyword.description, sizeof keyword->description);
}

void LumoLmFBCallback::computeStampKeyword(int index, char *text) {
  if (!text || index < 0 || index >= int(keywords_.size())) return;
  // The value is computed at the moment of the call, so the date is current each time, while the
  // first request for the processor speed takes about a second. An entry without a function leaves
  // text untouched.
  if (StampValueFunction value = keywords_[size_t(index)].value) value(text);
}

void LumoLmFBCallback::getFlags(int32_t &flags) {
  std::lock_guard<std::mutex> guard(lock_);
  flags = flags_;
}

void LumoLmFBCallback::setParentWindow(intptr_t window) {
  std::lock_guard<std::mutex> guard(lock_);
  parentWindow_ = window;
}

void LumoLmFBCallback::setProgressCallback(ProgressCB *progress) {
  std::lock_guard<std::mutex> guard(lock_);
  // stop() uses the pointer under the same lock, so once this returns, stop() no longer touches
  // the former object. Clear the pointer here before that object is destroyed.
  progress_ = progress;
}

void LumoLmFBCallback::setFlag(int32_t flag, bool on) {
  std::lock_guard<std::mutex> guard(lock_);
  // Reading and writing flags_ under one lock keeps two concurrent setters from losing each
  // other's bit.
  flags_ = on ? (flags_ | flag) : (flags_ & ~flag);
}

void LumoLmFBCallback::setShowWindowFlag(bool on) { setFlag(LmUtils::LMFB_FLAG_SHOW_WINDOW, on); }
void LumoLmFBCallback::setKeepChannelsFlag(bool on) { setFlag(LmUtils::LMFB_FLAG_KEEP_CHANNELS, on); }
void LumoLmFBCallback::setStampFlag(bool on) { setFlag(LmUtils::LMFB_FLAG_STAMP, on); }

// ---------------------------------------------------------------------------
// CurrentLmFBChannelPixelBuffer

CurrentLmFBChannelPixelBuffer::CurrentLmFBChannelPixelBuffer(LmUtils::LumoLmFB *frameBuffer)
    : frameBuffer_(frameBuffer), pixels_(nullptr), valid_(0), channel_(-1) {
  // Without a frame buffer the members keep their starting values, and the methods below then
  // report -1 or 0.
  if (!frameBuffer_) return;
  // The channel is read once; if the user switches channels later, this object still serves the
  // old one.
  channel_ = frameBuffer_->getCurrentChannel();
  pixels_ = static_cast<LmUtils::PixelBufferInterface *>(frameBuffer_->getInterface(EXT_PIXEL_BUFFER_INTERFACE));
  valid_ = channel_ != -1 ? 1 : 0;
}

int CurrentLmFBChannelPixelBuffer::getWidth() { return pixels_ ? pixels_->getWidth() : -1; }

int CurrentLmFBChannelPixelBuffer::getHeight() { return pixels_ ? pixels_->getHeight() : -1; }

int CurrentLmFBChannelPixelBuffer::getPixels(int colorChannel, int, LmUtils::PixelRegion *region, int layout,
                                             int stride, void *dest, int byteOrder, int reserved1, int reserved2) {
  // Only channel 0 exists to the outside; it is mapped to channel_ below. valid_ and pixels_ are
  // tested separately because a frame buffer can have a current channel without offering the
  // interface.
  if (colorChannel != 0 || !pixels_ || !valid_) return 0;
  const int alpha = pixels_->findChannel(LmUtils::PIXEL_CHANNEL_ALPHA_ELEMENT);
  return pixels_->getPixels(channel_, alpha, region, layout, stride, dest, byteOrder, reserved1, reserved2);
}

int CurrentLmFBChannelPixelBuffer::getChannelInfo(int channel, LmUtils::PixelChannelInfo *info) {
  if (channel != 0 || !pixels_) return 0;
  return pixels_->getChannelInfo(pixels_->findChannel(LmUtils::PIXEL_CHANNEL_COLOR_ELEMENT), info);
}

int CurrentLmFBChannelPixelBuffer::findChannel(int type) {
  if (!pixels_) return -1;
  const int found = pixels_->findChannel(type);
  // With the current channel at 1, a type found at 1 yields 0 and a type found at 0 yields -1. The
  // test against -1 is needed because channel_ can be -1 too, and the two would then match.
  return found != -1 && found == channel_ ? 0 : -1;
}

}  // namespace TavLumoCore
