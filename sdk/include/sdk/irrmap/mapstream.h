// Byte-stream views of an irradiance map's samples: a read stream presents
// the samples in store order as 84-byte records (the file record, without the
// file header) and a write stream turns 84-byte records back into samples, so
// any code that copies a PStream can copy a map.
//
// Results: 0 for success and -1 for failure, also for flush (unlike the file
// stream). A stream is made by its map (DefaultIrradianceMap::newReadStream,
// newWriteStream), starts closed and is given back with the map's matching
// delete operation. When the map is destroyed first, it detaches its streams:
// they stay alive, every operation that needs the map fails with -1 and a
// read stream's size becomes 0; the holder then deletes them directly.
// One stream is for one thread at a time; its lock only keeps the map's
// destructor from detaching it while an operation uses the map.
#pragma once
#include <cstdint>

#include "sdk/critsec.h"
#include "sdk/irrmap/irradiancesample.h"
#include "sdk/irrmap/sequencepool.h"
#include "sdk/pstream.h"

namespace LmUtils {

class DefaultIrradianceMap;

class MapStream : public PStream {
 public:
  // What neither view supports: text writes and seeks.
  int writeString(const char *text) override { return -1; }
  int seekSet(int64_t offset) override { return -1; }
  int seekCur(int64_t offset) override { return -1; }
  int seekEnd(int64_t offset) override { return -1; }
  // Forgets the map; only the map's destructor calls it.
  virtual void detach() = 0;
};

class MapReadStream : public MapStream {
 public:
  explicit MapReadStream(DefaultIrradianceMap *map) : map_(map) {}

  // Starts at the first sample (registered as a reader of the store, as each
  // read is); -1 when detached.
  int open() override;
  // -1 when not open.
  int close() override;
  int flush() override { return -1; }
  int write(const void *buffer, uint32_t count, uint32_t *written) override;
  // Copies up to count bytes; at the end of the samples it delivers what is
  // left (0 bytes past the end) with result 0. -1 when not open, or detached
  // or the map emptied (clear, load, a write stream's open) before the end.
  // Registers as a reader of the store while it copies, so appends from
  // other threads wait.
  int read(void *buffer, uint32_t count, uint32_t *readCount) override;
  // 84 bytes per sample of the map; 0 when detached.
  int64_t getSize() override;
  // Bytes delivered since open.
  int64_t tell() override { return delivered_; }
  // 1 once a read has moved past the last sample (or the map was empty at open).
  int isEOF() override { return current_ ? 0 : 1; }
  int isOpen() override { return open_; }
  void detach() override;

 private:
  // Makes `sample` the record being delivered.
  void setCurrent(const IrradianceSample *sample);

  DefaultIrradianceMap *map_;
  SequencePoolBase::Cursor cursor_;
  uint32_t generation_ = 0;  // the store's generation at open: the cursor's
  const IrradianceSample *current_ = nullptr;
  int32_t offset_ = 0;  // bytes of the current record delivered, 0..84
  int32_t delivered_ = 0;
  int open_ = 0;
  CriticalSection lock_;
  unsigned char record_[kIrradianceSampleBytes] = {};  // the current sample as file bytes
};

class MapWriteStream : public MapStream {
 public:
  explicit MapWriteStream(DefaultIrradianceMap *map) : map_(map) {}

  // Empties the map; -1 when detached.
  int open() override;
  // Appends a complete pending record, drops an incomplete one; closes also
  // when that fails. -1 when not open, or when flush fails (detached).
  int close() override;
  // Appends a complete pending record; -1 when not open or detached.
  int flush() override;
  // Collects records; each complete record is appended to the map once the
  // next byte arrives, or by flush or close. -1 when not open or detached.
  int write(const void *buffer, uint32_t count, uint32_t *written) override;
  int read(void *buffer, uint32_t count, uint32_t *readCount) override;
  // Both: bytes accepted since open.
  int64_t getSize() override { return accepted_; }
  int64_t tell() override { return accepted_; }
  int isEOF() override { return 1; }
  int isOpen() override { return open_; }
  void detach() override;

 private:
  // Appends the buffer when it holds a whole record and empties it; under the lock.
  void appendPending();

  DefaultIrradianceMap *map_;
  unsigned char buffer_[kIrradianceSampleBytes] = {};
  int32_t fill_ = 0;
  int32_t accepted_ = 0;
  int open_ = 0;
  CriticalSection lock_;
};

}  // namespace LmUtils
