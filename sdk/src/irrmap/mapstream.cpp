/*
 * Presents an irradiance map's samples as a flat run of bytes, one packed record of
 * kIrradianceSampleBytes per sample. Reading packs the current sample into record_ and hands out
 * its bytes; writing gathers bytes in buffer_ and adds a sample once a record is full. Both
 * directions need open() first, and after detach() clears map_, further reads, writes and flushes
 * on an open stream return -1.
 */
#include "sdk/irrmap/mapstream.h"

#include "sdk/irrmap/irradiancemap.h"

namespace LmUtils {

// ---- MapReadStream --------------------------------------------------------

void MapReadStream::setCurrent(const IrradianceSample *sample) {
  current_ = sample;
  offset_ = 0;
  if (sample) packIrradianceSample(*sample, record_);
}

int MapReadStream::open() {
  CriticalSectionLock guard(lock_);
  if (!map_) return -1;
  SampleStore &store = map_->store();
  ReadRegistration reader(store);
  const SequencePool<IrradianceSample> &pool = store.samples();
  cursor_ = pool.start();
  generation_ = store.generation();
  // The first record is packed here; an empty map leaves current_ null, which read() reports as
  // success with 0 bytes.
  setCurrent(pool.next(cursor_));
  delivered_ = 0;
  open_ = 1;
  return 0;
}

int MapReadStream::close() {
  if (!open_) return -1;
  current_ = nullptr;
  offset_ = 0;
  delivered_ = 0;
  open_ = 0;
  return 0;
}

int MapReadStream::write(const void *, uint32_t, uint32_t *written) {
  if (written) *written = 0;
  return -1;
}

int MapReadStream::read(void *buffer, uint32_t count, uint32_t *readCount) {
  if (readCount) *readCount = 0;
  if (!open_) return -1;
  if (!current_) return 0;
  CriticalSectionLock guard(lock_);
  if (!map_) return -1;
  SampleStore &store = map_->store();
  // Emptied since open: the cursor points into freed blocks.
  if (store.generation() != generation_) return -1;
  ReadRegistration reader(store);
  const SequencePool<IrradianceSample> &pool = store.samples();
  auto *out = static_cast<unsigned char *>(buffer);
  uint32_t copied = 0;
  while (copied < count) {
    // offset_ survives between calls, so a read may stop inside a record and the next one resumes
    // there. The following sample is fetched only when another byte is wanted.
    if (offset_ == kIrradianceSampleBytes) {
      setCurrent(pool.next(cursor_));
      if (!current_) break;
    }
    out[copied++] = record_[offset_++];
    ++delivered_;
  }
  if (readCount) *readCount = copied;
  return 0;
}

int64_t MapReadStream::getSize() {
  CriticalSectionLock guard(lock_);
  return map_ ? int64_t(kIrradianceSampleBytes) * map_->sampleCount() : 0;
}

void MapReadStream::detach() {
  CriticalSectionLock guard(lock_);
  map_ = nullptr;
}

// ---- MapWriteStream -------------------------------------------------------

void MapWriteStream::appendPending() {
  // A full record waits here until the next byte, a flush or close() pushes it into the map.
  if (fill_ != kIrradianceSampleBytes) return;
  // Emptied first: a record whose append throws is not appended again.
  fill_ = 0;
  map_->addSample(unpackIrradianceSample(buffer_));
}

int MapWriteStream::open() {
  CriticalSectionLock guard(lock_);
  if (!map_) return -1;
  map_->clear();
  fill_ = 0;
  accepted_ = 0;
  open_ = 1;
  return 0;
}

int MapWriteStream::close() {
  if (!open_) return -1;
  // Bytes of an incomplete last record are dropped, and the stream closes even when the flush
  // returns -1.
  const int flushed = flush();
  fill_ = 0;
  open_ = 0;
  return flushed;
}

int MapWriteStream::flush() {
  if (!open_) return -1;
  CriticalSectionLock guard(lock_);
  if (!map_) return -1;
  appendPending();
  return 0;
}

int MapWriteStream::write(const void *buffer, uint32_t count, uint32_t *written) {
  if (written) *written = 0;
  if (!open_) return -1;
  CriticalSectionLock guard(lock_);
  if (!map_) return -1;
  const auto *in = static_cast<const unsigned char *>(buffer);
  for (uint32_t i = 0; i < count; ++i) {
    appendPending();
    buffer_[fill_++] = in[i];
    ++accepted_;
    // Kept current per byte, so the count is right even if a later append throws.
    if (written) *written = i + 1;
  }
  return 0;
}

int MapWriteStream::read(void *, uint32_t, uint32_t *readCount) {
  if (readCount) *readCount = 0;
  return -1;
}

void MapWriteStream::detach() {
  CriticalSectionLock guard(lock_);
  map_ = nullptr;
}

}  // namespace LmUtils
