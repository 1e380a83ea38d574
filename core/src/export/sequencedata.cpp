// The renderer host's sequence data and its parts.
#include "core/sequencedata.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "lumo/context.h"
#include "lumo/renderer.h"

namespace TavLumoCore {

namespace {

// High word of this system's own interface ids.
constexpr uint32_t kOwnHighWord = 46;

// An id is split into two 32-bit halves. For example, (46 << 32) + 7 gives a high word of 46 and a
// low word of 7, while a plain 7 gives 0 and 7, so equal low words in the two groups stay
// distinct.
uint32_t lowWord(InterfaceID id) { return uint32_t(id & 0xFFFFFFFFu); }
uint32_t highWord(InterfaceID id) { return uint32_t(id >> 32); }

// One static instance serves all sequence data objects. reset() hands out its address, so nobody
// may delete it.
OrvaneIntersectionShader g_intersectionShader;

}  // namespace

OrvaneIntersectionShader *getIntersectionShader() { return &g_intersectionShader; }

void OrvaneIntersectionShader::shade(LmUtils::LumoContext &rc) { LmUtils::LumoIntersectionShader::shade(rc); }

// ---------------------------------------------------------------------------
// Output options

OrvaneSequenceDataOutputOptions::OrvaneSequenceDataOutputOptions(const OrvaneSequenceDataOutputOptions &other)
    : OrvaneOptionsBase(other), LmUtils::SequenceDataOutputOptions() {
  *this = other;
}

OrvaneSequenceDataOutputOptions &OrvaneSequenceDataOutputOptions::operator=(
    const OrvaneSequenceDataOutputOptions &other) {
  // Without this check, setFrames and the path setters below would be given the object's own data
  // as their source.
  if (this == &other) return *this;
  width = other.width;
  height = other.height;
  pixelAspect = other.pixelAspect;
  frameStart = other.frameStart;
  framesPerSecond = other.framesPerSecond;
  setFrames(other.frameCount, other.frames);
  // setFrames keeps at least one entry; a stored count of 0 stays 0.
  frameCount = other.frameCount;
  // The writer is assigned as it stands, so both objects then refer to the same one.
  imageWriter = other.imageWriter;
  flags = other.flags;
  rawFile = other.rawFile;
  rawFileLmFB = other.rawFileLmFB;
  setImageFile(other.imageFile);
  setImageDir(other.imageDir);
  return *this;
}

// The write order is the format: Deserialize reads the same fields in the same order, so change
// both together and raise kVersion. The image folder, the writer and the raw file members are not
// stored.
bool OrvaneSequenceDataOutputOptions::Serialize(QuickArchive &archive) const {
  archive.writeInt(kVersion);
  archive.writeInt(width);
  archive.writeInt(height);
  archive.writeInt(frameStart);
  archive.writeInt(flags);
  archive.writeFloat(pixelAspect);
  archive.writeFloat(framesPerSecond);
  archive.writeString(imageFile ? std::string(imageFile) : std::string());
  // With no list the count is written as 0 whatever frameCount says, so the count matches the
  // number of entries that follow.
  const int32_t count = frames ? frameCount : 0;
  archive.writeInt(count);
  for (int32_t i = 0; i < count; ++i) archive.writeInt(frames[i]);
  return true;
}

// Everything is read into locals first and assigned only after the last read succeeds, so a short
// or mismatched archive leaves the options unchanged.
bool OrvaneSequenceDataOutputOptions::Deserialize(QuickArchive &archive) {
  uint32_t version = 0;
  if (!archive.readInt(version) || version != kVersion) return false;
  int32_t w = 0, h = 0, start = 0, fl = 0;
  float aspect = 0.0f, fps = 0.0f;
  std::string file;
  if (!archive.readInt(w) || !archive.readInt(h) || !archive.readInt(start) || !archive.readInt(fl) ||
      !archive.readFloat(aspect) || !archive.readFloat(fps) || !archive.readString(file))
    return false;
  uint32_t count = 0;
  // The upper limit matters because the count is narrowed to int below, where a larger value would
  // not fit.
  if (!archive.readCount(count, 4) || count > uint32_t(INT32_MAX)) return false;
  std::vector<int32_t> list(count);
  for (uint32_t i = 0; i < count; ++i)
    if (!archive.readInt(list[i])) return false;
  width = w;
  height = h;
  frameStart = start;
  flags = fl;
  pixelAspect = aspect;
  framesPerSecond = fps;
  setImageFile(file.c_str());
  setFrames(int(count), list.data());
  frameCount = int32_t(count);
  return true;
}

void OrvaneSequenceDataOutputOptions::reset() {
  width = 640;
  height = 480;
  pixelAspect = 1.0f;
  frameStart = 0;
  framesPerSecond = 30.0f;
  setFrames(0, nullptr);
  setImageFile(nullptr);
  imageWriter = nullptr;
  flags = 0;
}

// ---------------------------------------------------------------------------
// Units

bool OrvaneSequenceDataUnitsInfo::Serialize(QuickArchive &archive) const {
  archive.writeInt(kVersion);
  archive.writeDouble(meters_scale);
  archive.writeDouble(photometric_scale);
  archive.writeVector(scene_upDir);
  return true;
}

// Major version 1 holds only the metre scale, and loading it leaves the photometric scale and up
// direction as they were. Major version 2 holds all three. A minor version other than 0 is
// refused.
bool OrvaneSequenceDataUnitsInfo::Deserialize(QuickArchive &archive) {
  uint32_t version = 0;
  if (!archive.readInt(version) || versionMinor(version) != 0) return false;
  const uint32_t major = versionMajor(version);
  if (major != 1 && major != 2) return false;
  double meters = meters_scale;
  if (!archive.readDouble(meters)) return false;
  if (major == 1) {
    meters_scale = meters;
    return true;
  }
  double photometric = photometric_scale;
  // readVector reports no failure here, so the 12 bytes of its three floats are checked
  // beforehand, while no member has been changed yet.
  if (!archive.readDouble(photometric) || archive.bytesRemaining() < 12) return false;
  meters_scale = meters;
  photometric_scale = photometric;
  scene_upDir = archive.readVector();
  return true;
}

void OrvaneSequenceDataUnitsInfo::reset() {
  meters_scale = 1.0;
  photometric_scale = 0.001;
  scene_upDir = LmUtils::Vector(0.0f, 0.0f, 1.0f);
}

// ---------------------------------------------------------------------------
// OrvSequenceData

OrvSequenceData::OrvSequenceData() { reset(); }

OrvSequenceData::~OrvSequenceData() { freeExclusionTables(); }

// The high word selects the group of ids and the low word the interface within it. Each cast picks
// the base whose interface pointer is returned, so a new interface needs its own cast. Unmatched
// ids go on to the attached interfaces.
PluginInterface *OrvSequenceData::getInterface(InterfaceID id) {
  const uint32_t low = lowWord(id);
  if (highWord(id) == 0) {
    if (low == lowWord(EXT_ENVIRONMENT_OVERRIDABLE)) return static_cast<LmUtils::EnvironmentOverrideStack *>(this);
    if (low == lowWord(EXT_SDATA_UNITSINFO)) return static_cast<LmUtils::SequenceDataUnitsInfo *>(this);
    if (low == lowWord(EXT_SDATA_OUTPUT_CHANNELS)) return static_cast<LmUtils::SequenceDataOutputChannels *>(this);
    if (low == lowWord(LmUtils::EXT_SDATA_BGMAP)) return static_cast<LmUtils::SequenceDataBgMap *>(this);
    if (low == lowWord(EXT_SDATA_OUTPUT_OPTIONS)) return static_cast<LmUtils::SequenceDataOutputOptions *>(this);
  } else if (highWord(id) == kOwnHighWord) {
    if (low == lowWord(EXT_ORV_SEQUENCE_ENV)) return static_cast<LmUtils::SequenceDataBgMap *>(this);
    if (low == lowWord(EXT_OBJECT_EXCLUSION_HOST)) return static_cast<LmUtils::ObjectExclusionHost *>(this);
    if (low == lowWord(EXT_PLUGIN_LOOKUP_HOST)) return static_cast<PluginLookupHostInterface *>(this);
  }
  return findAttachedInterface(id);
}

// Several bases have their own reset, so each is called by its qualified name. The intersection
// shader is set after them, replacing whatever they left there.
void OrvSequenceData::reset() {
  OrvaneSequenceDataOutputOptions::reset();
  OrvaneSequenceDataUnitsInfo::reset();
  LmUtils::LumoSequenceData::reset();
  resetSlots();
  clearChannels();
  intersectionShader = getIntersectionShader();
}

// The renderer's own sequence data takes precedence over this object. A negative thread count
// becomes 0, because renderBegin converts the result to size_t, where -1 would turn into an
// enormous size.
int OrvSequenceData::threadCountOf(LmUtils::LumoRenderer *renderer) {
  LmUtils::LumoSequenceData *sd = renderer ? renderer->getSequenceData() : nullptr;
  if (!sd) sd = this;
  return sd->numThreads > 0 ? sd->numThreads : 0;
}

// Old tables are released first, so repeated calls do not leak. The members are set only after the
// allocation succeeds; if it throws, they still describe an empty set.
void OrvSequenceData::makeExclusionTables(int count) {
  freeExclusionTables();
  if (count <= 0) return;
  auto *made = new LmUtils::ObjectExclusionTable[size_t(count)];
  tables = made;
  numTables = count;
}

// Each table's contents are released before the array itself. Clearing both members makes a second
// call harmless, as when the destructor runs after renderEnd.
void OrvSequenceData::freeExclusionTables() {
  for (int i = 0; i < numTables && tables; ++i) LmUtils::freeExclusionTable(tables[i]);
  delete[] tables;
  tables = nullptr;
  numTables = 0;
}

// Sets up one exclusion table and one override stack per render thread. Stacks are indexed by
// thread, so threads with different indices never touch the same one and no lock is taken.
void OrvSequenceData::renderBegin(LmUtils::LumoRenderer *renderer) {
  const int count = threadCountOf(renderer);
  makeExclusionTables(count);
  overrideStacks_.resize(size_t(count));
  // Room for nested overrides, so that pushing on a render thread does not
  // allocate.
  for (auto &stack : overrideStacks_) stack.reserve(16);
}

void OrvSequenceData::renderEnd(LmUtils::LumoRenderer *) {
  freeExclusionTables();
  overrideStacks_.clear();
}

void OrvSequenceData::frameBegin(LmUtils::LumoRenderer *renderer) {
  // Covers a frame that starts without tables from renderBegin. If the thread count is still 0,
  // none are made and the loop below does nothing.
  if (!tables) makeExclusionTables(threadCountOf(renderer));
  for (int t = 0; t < numTables; ++t)
    for (int i = 0; i < tables[t].count; ++i) tables[t].entries[i].key = 0;
}

// Empties each stack but keeps one per thread, so an override that was never popped does not reach
// the next frame.
void OrvSequenceData::frameEnd(LmUtils::LumoRenderer *) {
  for (auto &stack : overrideStacks_) stack.clear();
}

// Only the pointer is stored and it is never deleted here, so the environment must outlive its
// time on the stack. A thread index without a stack, as before renderBegin or after renderEnd, is
// ignored.
void OrvSequenceData::push(LmUtils::LumoContext &rc, LmUtils::SequenceDataEnvironment *environment) {
  const int t = rc.getThreadIndex();
  if (t < 0 || size_t(t) >= overrideStacks_.size()) return;
  overrideStacks_[size_t(t)].push_back(environment);
}

void OrvSequenceData::pop(LmUtils::LumoContext &rc) {
  const int t = rc.getThreadIndex();
  if (t < 0 || size_t(t) >= overrideStacks_.size() || overrideStacks_[size_t(t)].empty()) return;
  overrideStacks_[size_t(t)].pop_back();
}

// Null means that no override is active for this thread, or that null itself was pushed last.
LmUtils::SequenceDataEnvironment *OrvSequenceData::top(LmUtils::LumoContext &rc) {
  const int t = rc.getThreadIndex();
  if (t < 0 || size_t(t) >= overrideStacks_.size() || overrideStacks_[size_t(t)].empty()) return nullptr;
  return overrideStacks_[size_t(t)].back();
}

// Tells a missing stack (-1) from an empty one (0). With four stacks, thread 3 gives its depth and
// thread 4 gives -1.
int OrvSequenceData::overrideStackDepth(int thread) const {
  if (thread < 0 || size_t(thread) >= overrideStacks_.size()) return -1;
  return int(overrideStacks_[size_t(thread)].size());
}

}  // namespace TavLumoCore
