// The irradiance map as one object: the renderer's interface IrradianceMap
// and its default implementation DefaultIrradianceMap, an in-memory set of
// irradiance samples with a spatial tree, a parameter record, file load and
// save, merging, enumeration and byte-stream views of the samples.
//
// Calling order: create with newDefaultIrradianceMap; setParameters once
// before any search matters (until then the defaults of IrradianceMapParams
// hold, which select the density estimate); fill by load, merge, addSample or
// a write stream; finishPass(kFinalPass) once the samples are in; then read
// by enumerate, save or read streams; clear and fill again as needed; destroy
// with deleteDefaultIrradianceMap.
//
// Threads: any number of neighbour searches (SampleTree) may run together;
// appends (addSample, load, merge, write streams) wait for them and for each
// other, unless `lockingOn` is 0, which makes the map single-threaded.
// A read stream registers as a search for each read, so appends wait for it;
// a read stream whose map was emptied since its open fails. clear,
// finishPass, enumerate and save take no lock: run clear or finishPass only
// while nothing else uses the map, and append nothing while samples are
// enumerated or saved. The lookups touch no state.
#pragma once
#include <cstdint>

#include "lumo/types.h"
#include "sdk/irrmap/irradiancesample.h"
#include "sdk/irrmap/samplestore.h"
#include "win32/sync.h"

namespace LmUtils {

class LumoContext;
class MapReadStream;
class MapWriteStream;

// The map's parameter record: 19 words of 32 bits. The default map reads only
// the named words; the numbered ones are kept, derived and handed back for
// the renderer's own use. A new record holds the defaults of a new map.
struct IrradianceMapParams {
  float word0 = 0.16f;  // setParameters stores (word0 ^ 1.7) ^ 2
  float word1 = 0.5f;   // setParameters stores 1 - word1
  float word2 = 0.1f;   // setParameters stores word2 ^ 0.09
  float word3 = 0.8f;
  int32_t word4 = 0;
  int32_t interpSamples = 20;      // neighbours of each radius estimate
  int32_t calcInterpSamples = 15;  // with interpSamples, sizes the estimate's buffer
  int32_t word7 = 1;
  int32_t lockingOn = 1;  // 0 switches the store's reader and writer protocol off
  int32_t word9 = 0;
  int32_t lookupMode = 3;  // radius estimate of finishPass: 2 quadrant, 3 density, other none
  int32_t word11 = 1;
  int32_t word12 = 0;
  int32_t word13 = 1;
  int32_t minRate = -3;
  int32_t maxRate = 0;
  int32_t word16 = 0;
  float minRateScale = 8.0f;  // setParameters stores 2 ^ -minRate
  float maxRateScale = 1.0f;  // setParameters stores 2 ^ -maxRate
};
static_assert(sizeof(IrradianceMapParams) == 76, "IrradianceMapParams is 19 words of 32 bits");

// Receives the samples of a walk, one call each. A non-zero result asks for
// the next sample, 0 stops the walk.
class SampleCallback {
 public:
  virtual int visit(const IrradianceSample &sample) = 0;

 protected:
  ~SampleCallback() = default;
};

// The renderer's irradiance-map interface; the order of the operations is
// fixed. There is no virtual destructor: a map is destroyed by the delete
// function that matches the function that made it.
class IrradianceMap {
 public:
  // The pass number of finishPass that ends the filling of a map.
  static constexpr int kFinalPass = 32767;

  // Copies the record and derives its computed words (see
  // IrradianceMapParams); `flag` is kept for the renderer's use and changes
  // nothing here. Passing back the record of getParameters derives again.
  virtual void setParameters(const IrradianceMapParams &params, int flag) = 0;
  // Removes every sample and the tree.
  virtual void clear() = 0;
  // The irradiance at p for a surface facing n, interpolated from the stored
  // samples; `flags` are the implementation's lookup options. The default map
  // does not interpolate: it answers black and reads nothing.
  virtual Color lookupColor(const LumoContext &rc, const Vector &p, const Vector &n, int flags) = 0;
  // As lookupColor; `found` (may be null) receives the number of samples the
  // answer was made of, 0 when none fitted. The default map answers black and
  // leaves `found` as it is.
  virtual Color lookupColorEx(const LumoContext &rc, const Vector &p, const Vector &n, int flags, int *found) = 0;
  // Rebuilds the tree; for kFinalPass it also re-estimates every sample's
  // radius by `lookupMode` and then rebuilds the tree for that estimate.
  virtual void finishPass(int pass) = 0;
  // File operations: 0 or one of IrradianceMapResult's codes. load replaces
  // the samples and, with `rebuild` non-zero, runs finishPass(kFinalPass)
  // after a complete read.
  virtual int load(const char *fileName, int rebuild) = 0;
  virtual int save(const char *fileName) = 0;
  // Appends every sample of `other` behind this map's samples (no clear, no
  // finishPass); returns 0.
  virtual int merge(IrradianceMap &other) = 0;
  // The fixed text of a result code of load and save.
  virtual const char *errorText(int code) = 0;
  // The map's own record, live: no lock and no copy.
  virtual const IrradianceMapParams *getParameters() = 0;
  // Hands the samples from index `start` on (store order, which is append
  // order) to the callback until it returns 0 or the samples end; returns
  // the number of calls. Without a callback it returns the sample count minus
  // start and calls nothing. A negative start calls nothing and returns 0.
  virtual int enumerate(int start, SampleCallback *callback) = 0;
  // Appends a copy of the sample; it joins the searches after the next
  // finishPass. Throws SequencePoolError when no memory block can be had.
  virtual void addSample(const IrradianceSample &sample) = 0;
  // Byte-stream views of the samples (see mapstream.h). The caller owns a
  // view and gives it back with the matching delete operation; a view that
  // outlives its map is detached and fails from then on. New views are
  // closed; null when memory runs out, and a second write stream while one
  // exists is refused with null.
  virtual MapReadStream *newReadStream() = 0;
  virtual void deleteReadStream(MapReadStream *stream) = 0;
  virtual MapWriteStream *newWriteStream() = 0;
  virtual void deleteWriteStream(MapWriteStream *stream) = 0;

 protected:
  ~IrradianceMap() = default;
};

class DefaultIrradianceMap : public IrradianceMap {
 public:
  DefaultIrradianceMap();
  // Detaches every stream view of the map (they stay alive) and frees the
  // samples and the tree. Virtual, so that a map that builds on this one (the
  // renderer's, whose lookups interpolate) is destroyed whole.
  virtual ~DefaultIrradianceMap();
  DefaultIrradianceMap(const DefaultIrradianceMap &) = delete;
  DefaultIrradianceMap &operator=(const DefaultIrradianceMap &) = delete;

  void setParameters(const IrradianceMapParams &params, int flag) override;
  void clear() override;
  Color lookupColor(const LumoContext &rc, const Vector &p, const Vector &n, int flags) override;
  Color lookupColorEx(const LumoContext &rc, const Vector &p, const Vector &n, int flags, int *found) override;
  void finishPass(int pass) override;
  int load(const char *fileName, int rebuild) override;
  int save(const char *fileName) override;
  int merge(IrradianceMap &other) override;
  const char *errorText(int code) override;
  const IrradianceMapParams *getParameters() override;
  int enumerate(int start, SampleCallback *callback) override;
  void addSample(const IrradianceSample &sample) override;
  MapReadStream *newReadStream() override;
  void deleteReadStream(MapReadStream *stream) override;
  MapWriteStream *newWriteStream() override;
  void deleteWriteStream(MapWriteStream *stream) override;

  // The samples and the tree, for searches (SampleTree) and for the stream
  // views and file operations.
  SampleStore &store() { return store_; }
  const SampleStore &store() const { return store_; }
  int32_t sampleCount() const { return store_.sampleCount(); }

 private:
  SampleStore store_;
  // Guards the parameter record while setParameters writes it, the write
  // stream slot and the read-stream list.
  Win32::CriticalSectionImpl ownerLock_;
  IrradianceMapParams params_;
  MapWriteStream *writeStream_ = nullptr;
  // The live read streams, in an array grown by readStep_ entries.
  int32_t readCount_ = 0;
  int32_t readStep_ = 100;
  int32_t readCapacity_ = 0;
  MapReadStream **readStreams_ = nullptr;
};

// A new, empty map with the default parameters; null when memory runs out.
__attribute__((visibility("default"))) IrradianceMap *newDefaultIrradianceMap();
// Destroys a map made by newDefaultIrradianceMap; null is ignored.
__attribute__((visibility("default"))) void deleteDefaultIrradianceMap(IrradianceMap *map);

}  // namespace LmUtils
