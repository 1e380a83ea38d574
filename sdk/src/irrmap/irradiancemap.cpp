/*
 * Owns the sample store behind one irradiance map and connects it to the file code, the search
 * trees and the streams that work on the map. Samples arrive through addSample, load or merge and
 * go straight to store_; finishPass then builds the tree over them. Parameters and the stream
 * lists are guarded by ownerLock_, while the store has its own locking, which setParameters
 * switches.
 */
#include "sdk/irrmap/irradiancemap.h"

#include <cmath>
#include <cstring>
#include <new>

#include "sdk/irrmap/irrmapfile.h"
#include "sdk/irrmap/mapstream.h"
#include "sdk/irrmap/sampletree.h"

namespace LmUtils {

namespace {

// Holds the section until the scope ends, so early returns such as those in newReadStream release
// it too.
class OwnerLock {
 public:
  explicit OwnerLock(Win32::CriticalSectionImpl &cs) : cs_(cs) { cs_.enter(); }
  ~OwnerLock() { cs_.leave(); }
  // A copy would leave the section a second time for a single enter.
  OwnerLock(const OwnerLock &) = delete;
  OwnerLock &operator=(const OwnerLock &) = delete;

 private:
  Win32::CriticalSectionImpl &cs_;
};

// Appends every visited sample to the target map, up to `remaining` of them:
// the other map's count when the merge started, so that a map merged into
// itself doubles instead of meeting its own appends for ever.
class MergeCallback : public SampleCallback {
 public:
  MergeCallback(IrradianceMap &target, int remaining) : target_(target), remaining_(remaining) {}
  int visit(const IrradianceSample &sample) override {
    target_.addSample(sample);
    // With a count of 3 the calls return 1, 1 and 0, so enumeration stops right after the third
    // append.
    return --remaining_ > 0 ? 1 : 0;
  }

 private:
  IrradianceMap &target_;
  int remaining_;
};

// 2 ^ -rate from an integer power of two.
float rateScale(int32_t rate) { return float(std::ldexp(1.0, -rate)); }

}  // namespace

DefaultIrradianceMap::DefaultIrradianceMap() : ownerLock_(0) {}

// Streams still registered are detached, not deleted; just the array of pointers is freed here.
DefaultIrradianceMap::~DefaultIrradianceMap() {
  {
    OwnerLock guard(ownerLock_);
    if (writeStream_) writeStream_->detach();
    for (int32_t i = 0; i < readCount_; ++i) readStreams_[i]->detach();
  }
  readCount_ = 0;
  readCapacity_ = 0;
  delete[] readStreams_;
  readStreams_ = nullptr;
}

// Keeps converted values, not the caller's: word0 becomes word0^3.4 (2 gives about 10.56), word1
// its complement (0.25 gives 0.75) and word2 its 0.09th power. Passing the result of getParameters
// back in would convert them twice.
void DefaultIrradianceMap::setParameters(const IrradianceMapParams &params, int flag) {
  OwnerLock guard(ownerLock_);
  params_ = params;
  params_.word0 = float(std::pow(std::pow(double(params_.word0), double(1.7f)), 2.0));
  params_.word1 = 1.0f - params_.word1;
  params_.word2 = float(std::pow(double(params_.word2), double(0.09f)));
  // A rate of -2 gives a scale of 4, a rate of 1 gives 0.5.
  params_.minRateScale = rateScale(params_.minRate);
  params_.maxRateScale = rateScale(params_.maxRate);
  store_.setLocking(params_.lockingOn);
}

void DefaultIrradianceMap::clear() { store_.clear(); }

Color DefaultIrradianceMap::lookupColor(const LumoContext &, const Vector &, const Vector &, int) {
  return Color(0, 0, 0);
}

Color DefaultIrradianceMap::lookupColorEx(const LumoContext &, const Vector &, const Vector &, int, int *) {
  return Color(0, 0, 0);
}

// The position tree is rebuilt after each pass. On the final pass, modes 2 and 3 also need radii,
// which must be estimated before the last rebuild because that tree is built from the finished
// samples.
void DefaultIrradianceMap::finishPass(int pass) {
  SampleTree::rebuild(store_, TreeBuildMode::Position);
  if (pass != kFinalPass) return;
  const int mode = params_.lookupMode;
  if (mode != 2 && mode != 3) return;
  SampleTree::estimateRadii(store_, mode, params_.interpSamples, params_.calcInterpSamples);
  SampleTree::rebuild(store_, mode == 2 ? TreeBuildMode::Sphere : TreeBuildMode::Density);
}

// The callback runs only after every record has been read and nothing follows them, so a damaged
// file leaves the store without a rebuild. An unknown version leaves the old samples in place;
// later failures come after the store was cleared.
int DefaultIrradianceMap::load(const char *fileName, int rebuild) {
  IrradianceMapFile::Rebuild finish;
  if (rebuild) finish = [this] { finishPass(kFinalPass); };
  return IrradianceMapFile::load(fileName, store_, finish);
}

int DefaultIrradianceMap::save(const char *fileName) { return IrradianceMapFile::save(fileName, store_); }

int DefaultIrradianceMap::merge(IrradianceMap &other) {
  const int count = other.enumerate(0, nullptr);
  // visit appends before it counts down, so the callback must start with at least 1.
  if (count > 0) {
    MergeCallback append(*this, count);
    other.enumerate(0, &append);
  }
  return 0;
}

const char *DefaultIrradianceMap::errorText(int code) { return IrradianceMapFile::errorText(code); }

const IrradianceMapParams *DefaultIrradianceMap::getParameters() { return &params_; }

// Without a callback this just counts: start 10 of 25 samples gives 15. Otherwise the result is
// the number of visits, including the one that returned 0 to stop.
int DefaultIrradianceMap::enumerate(int start, SampleCallback *callback) {
  if (!callback) return store_.sampleCount() - start;
  const SequencePool<IrradianceSample> &pool = store_.samples();
  SequencePoolBase::Cursor cursor = pool.cursorAt(start);
  int calls = 0;
  while (const IrradianceSample *sample = pool.next(cursor)) {
    ++calls;
    if (callback->visit(*sample) == 0) break;
  }
  return calls;
}

void DefaultIrradianceMap::addSample(const IrradianceSample &sample) { store_.append(sample); }

MapReadStream *DefaultIrradianceMap::newReadStream() {
  OwnerLock guard(ownerLock_);
  if (readCount_ == readCapacity_) {
    // The old array stays in place until the larger one exists, so a failed allocation leaves the
    // list intact.
    const int32_t capacity = readCapacity_ + readStep_;
    auto **grown = new (std::nothrow) MapReadStream *[size_t(capacity)];
    if (!grown) return nullptr;
    if (readCount_) std::memcpy(grown, readStreams_, size_t(readCount_) * sizeof(MapReadStream *));
    delete[] readStreams_;
    readStreams_ = grown;
    readCapacity_ = capacity;
  }
  auto *stream = new (std::nothrow) MapReadStream(this);
  if (stream) readStreams_[readCount_++] = stream;
  return stream;
}

// The last entry fills the gap, so order is not kept: removing A from A, B, C leaves C, B. The
// stream is deleted after the lock is released.
void DefaultIrradianceMap::deleteReadStream(MapReadStream *stream) {
  {
    OwnerLock guard(ownerLock_);
    for (int32_t i = 0; i < readCount_; ++i) {
      if (readStreams_[i] == stream) {
        readStreams_[i] = readStreams_[--readCount_];
        break;
      }
    }
  }
  delete stream;
}

// One write stream may exist at a time; null means that one is already registered or that memory
// ran out.
MapWriteStream *DefaultIrradianceMap::newWriteStream() {
  OwnerLock guard(ownerLock_);
  if (writeStream_) return nullptr;
  writeStream_ = new (std::nothrow) MapWriteStream(this);
  return writeStream_;
}

void DefaultIrradianceMap::deleteWriteStream(MapWriteStream *stream) {
  {
    OwnerLock guard(ownerLock_);
    if (writeStream_ == stream) writeStream_ = nullptr;
  }
  delete stream;
}

IrradianceMap *newDefaultIrradianceMap() { return new (std::nothrow) DefaultIrradianceMap(); }

// The cast is unchecked, so the map must really be a DefaultIrradianceMap; null does nothing.
void deleteDefaultIrradianceMap(IrradianceMap *map) { delete static_cast<DefaultIrradianceMap *>(map); }

}  // namespace LmUtils
