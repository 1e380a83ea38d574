// Mesh proxy voxels and the writing side of every mesh source.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "meshio.h"
#include "sdk/meshfile.h"
#include "sdk/meshtree.h"
#include "sdk/sysinfo.h"
#include "win32/atomicfile.h"

namespace LmUtils {

namespace {

// zlib's one-shot compress sets up and tears down a deflate state of about
// 270 KB for every call; for the many small channels of a mesh export that
// set-up, and the heap trimming after it, costs more than the compression.
// One state per thread is kept and reset between channels: the output is byte
// for byte what the one-shot call gives (same level, window and memory level).
class ChannelDeflater {
 public:
  ChannelDeflater() = default;
  ChannelDeflater(const ChannelDeflater &) = delete;
  ChannelDeflater &operator=(const ChannelDeflater &) = delete;
  // Runs at the end of the thread that owns the state; ready_ is false if that thread never got a
  // deflate state set up.
  ~ChannelDeflater() {
    if (ready_) deflateEnd(&z_);
  }
  // On entry *destLen is the room in dest, on success the packed size. The return values are
  // zlib's, so a caller can treat this like the one-shot function.
  int compress(Bytef *dest, uLongf *destLen, const Bytef *source, uLong sourceLen) {
    // One call moves at most 4 GB each way; larger data takes zlib's own loop.
    if (sourceLen > 0xFFFFFFFFul || *destLen > 0xFFFFFFFFul) return ::compress(dest, destLen, source, sourceLen);
    // The state is set up at the first use in each thread. If that fails, ready_ stays false, the
    // one-shot call does the work and the next channel tries again.
    if (!ready_) {
      z_ = z_stream();
      if (deflateInit(&z_, Z_DEFAULT_COMPRESSION) != Z_OK) return ::compress(dest, destLen, source, sourceLen);
      ready_ = true;
    } else if (deflateReset(&z_) != Z_OK) {
      return Z_STREAM_ERROR;
    }
    z_.next_in = const_cast<Bytef *>(source);
    z_.avail_in = uInt(sourceLen);
    z_.next_out = dest;
    z_.avail_out = uInt(*destLen);
    const int z = deflate(&z_, Z_FINISH);
    // With Z_FINISH, only Z_STREAM_END means that the whole input was packed. Z_OK means the
    // output room ran out, which is reported as Z_BUF_ERROR.
    if (z != Z_STREAM_END) return z == Z_OK ? Z_BUF_ERROR : z;
    *destLen = z_.total_out;
    return Z_OK;
  }

 private:
  z_stream z_{};
  bool ready_ = false;
};

thread_local ChannelDeflater t_deflater;

}  // namespace

namespace meshio {

// The stream takes 32-bit counts, so the data goes out in pieces of at most 1 GB: 2.5 GB become
// pieces of 1, 1 and 0.5 GB. A short write counts as a failure, and a size of 0 succeeds without
// touching the stream.
bool writeAll(PStream *stream, const void *data, uint64_t size) {
  const unsigned char *p = static_cast<const unsigned char *>(data);
  while (size > 0) {
    uint32_t piece = uint32_t(std::min<uint64_t>(size, 1u << 30));
    uint32_t done = 0;
    if (stream->write(p, piece, &done) != 0 || done != piece) return false;
    p += piece;
    size -= piece;
  }
  return true;
}

// Needs exactly size bytes; an early end of the stream fails, with the buffer partly filled and
// the position moved on.
bool readAll(PStream *stream, void *data, uint64_t size) {
  unsigned char *p = static_cast<unsigned char *>(data);
  while (size > 0) {
    uint32_t piece = uint32_t(std::min<uint64_t>(size, 1u << 30));
    uint32_t done = 0;
    if (stream->read(p, piece, &done) != 0 || done != piece) return false;
    p += piece;
    size -= piece;
  }
  return true;
}

}  // namespace meshio

using namespace meshio;

// A sum modulo 2^32 of the header fields and the uncompressed data. The data is added as 32-bit
// words and the rest as single bytes: 6 bytes give one word plus the bytes at 4 and 5. As flags
// are part of the sum, they must have their final value before this is called.
uint32_t meshChannelChecksum(uint32_t elementSize, uint32_t numElements, uint16_t id, uint16_t depChannelId,
                             uint32_t flags, const void *data) {
  uint32_t sum = elementSize + numElements + uint32_t(id) + uint32_t(depChannelId) + flags;
  // Widened before multiplying, since the product of two 32-bit values can exceed 32 bits.
  uint64_t n = uint64_t(elementSize) * numElements;
  if (!data || n == 0) return sum;
  const unsigned char *p = static_cast<const unsigned char *>(data);
  uint64_t words = n / 4;
  for (uint64_t i = 0; i < words; ++i) sum += getU32(p + 4 * i);
  for (uint64_t i = words * 4; i < n; ++i) sum += p[i];
  return sum;
}

// Returns 0 for an id with no fixed element size here. Map channels take two id ranges, each
// kMeshMaxMapChannels long.
uint32_t meshChannelElementSize(uint16_t id) {
  switch (id) {
    case MESH_CHANNEL_VERTICES:
    case MESH_CHANNEL_FACES:
    case MESH_CHANNEL_NORMALS:
    case MESH_CHANNEL_NORMAL_FACES:
    case MESH_CHANNEL_FACE_INFO:
    case MESH_CHANNEL_VELOCITIES:
      return 12;
    default:
      break;
  }
  if (id >= MESH_CHANNEL_MAP_VERTICES && id < MESH_CHANNEL_MAP_VERTICES + kMeshMaxMapChannels) return 12;
  if (id >= MESH_CHANNEL_MAP_FACES && id < MESH_CHANNEL_MAP_FACES + kMeshMaxMapChannels) return 12;
  return 0;
}

// ---------------------------------------------------------------------------
// MeshChannel, MeshVoxel

int MeshChannel::init(uint32_t elementSize_, uint32_t numElements_, uint16_t id_, uint16_t depChannelId_,
                      uint32_t flags_, int allocate) {
  elementSize = elementSize_;
  numElements = numElements_;
  id = id_;
  depChannelId = depChannelId_;
  flags = flags_;
  // Earlier data is not freed, so a channel that still owns a buffer must release it before being
  // initialised again.
  data = nullptr;
  if (!allocate) return 1;
  uint64_t n = dataSize();
  if (n > std::numeric_limits<size_t>::max()) return 0;
  // At least one byte is requested, so a null result means failure even for an empty channel. The
  // buffer comes from malloc because freeData() releases it with free.
  data = std::malloc(n ? size_t(n) : 1);
  return data ? 1 : 0;
}

// Only resets the fields and frees nothing; a voxel that holds data goes through freeData()
// instead.
void MeshVoxel::init() {
  accel = nullptr;
  accelWord = 0;
  numChannels = 0;
  channels = nullptr;
  sorted = 0;
}

MeshChannel *MeshVoxel::findChannel(uint16_t id) const {
  if (!channels || numChannels <= 0) return nullptr;
  if (sorted) {
    // Keeps lo at an entry whose id is not above the wanted one (or -1) and hi at one above it (or
    // the end). For ids 1, 5, 9 and a search for 5, mid = 1 sets lo to 1, mid = 2 sets hi to 2,
    // and entry 1 matches.
    int lo = -1, hi = numChannels;
    while (hi - lo > 1) {
      int mid = (lo + hi) / 2;
      if (id < channels[mid].id)
        hi = mid;
      else
        lo = mid;
    }
    return lo != -1 && channels[lo].id == id ? &channels[lo] : nullptr;
  }
  for (int i = 0; i < numChannels; ++i)
    if (channels[i].id == id) return &channels[i];
  return nullptr;
}

// Sorting moves the channels, so pointers from findChannel() may then refer to a different one.
// Code that later adds a channel or changes an id has to clear sorted, or the binary search can
// miss entries.
void MeshVoxel::sortChannels() {
  if (channels && numChannels > 1)
    std::sort(channels, channels + numChannels,
              [](const MeshChannel &a, const MeshChannel &b) { return a.id < b.id; });
  sorted = 1;
}

uint64_t MeshVoxel::getMemUsage() const {
  uint64_t bytes = sizeof(MeshVoxel);
  for (int i = 0; channels && i < numChannels; ++i) {
    bytes += sizeof(MeshChannel);
    if (channels[i].data) bytes += channels[i].dataSize();
  }
  if (accel) bytes += accel->getMemUsage();
  return bytes;
}

// The channel array itself is released with free, so it must come from malloc, like the data
// buffers. All fields end up cleared, so a second call does no harm.
void MeshVoxel::freeData() {
  for (int i = 0; channels && i < numChannels; ++i) {
    std::free(channels[i].data);
    channels[i].data = nullptr;
  }
  std::free(channels);
  channels = nullptr;
  numChannels = 0;
  sorted = 0;
  if (accel) accel->destroy();
  accel = nullptr;
  accelWord = 0;
}

// Writes the channel count, all headers, then for each channel its packed size and zlib stream,
// and finally all checksums. Missing data is detected before the first byte goes out; a later
// failure leaves a partial voxel in the stream, which the caller has to deal with.
int MeshVoxel::write(PStream *stream) {
  if (!stream) return 0;
  int count = channels ? std::max(numChannels, 0) : 0;
  for (int i = 0; i < count; ++i) {
    if (!channels[i].data && channels[i].dataSize() > 0) {
      debugPrintf("[MeshVoxel::write] - channel %d of voxel %d has no data\n", channels[i].id, index);
      return 0;
    }
  }
  unsigned char word[4];
  putU32(word, uint32_t(count));
  if (!writeAll(stream, word, 4)) return 0;

  for (int i = 0; i < count; ++i) {
    MeshChannel &ch = channels[i];
    // Set before both the header and the checksum, which must agree on the flags. It stays set on
    // the channel in memory after the call.
    ch.flags |= MESH_CHANNEL_COMPRESSED;
    unsigned char header[kMeshChannelHeaderSize];
    putU32(header, ch.elementSize);
    putU32(header + 4, ch.numElements);
    putU16(header + 8, ch.id);
    putU16(header + 10, ch.depChannelId);
    putU32(header + 12, ch.flags);
    if (!writeAll(stream, header, sizeof header)) return 0;
  }

  for (int i = 0; i < count; ++i) {
    const MeshChannel &ch = channels[i];
    uint64_t n = ch.dataSize();
    // Half the range leaves room for the additions in the capacity below, so that sum cannot
    // overflow uLong. For n = 1000 its first term is 1000 + 2 + 12 = 1014.
    if (n > std::numeric_limits<uLong>::max() / 2) {
      debugPrintf("[MeshVoxel::write] - channel %d is too large to compress\n", ch.id);
      return 0;
    }
    // The buffer the format asks for, or zlib's own bound when that is larger.
    uLong capacity = std::max<uLong>(uLong(n + (2 * n) / 1000 + 12), compressBound(uLong(n)));
    unsigned char *buffer = static_cast<unsigned char *>(std::malloc(capacity));
    if (!buffer) {
      debugPrintf("[MeshVoxel::write] - out of memory compressing channel %d\n", ch.id);
      return 0;
    }
    // Stands in as the source of an empty channel, whose data may be null. Such a channel still
    // gets a size and a short zlib stream, so the layout is the same for each channel.
    static const Bytef kEmpty = 0;
    uLongf packed = capacity;
    int z = t_deflater.compress(buffer, &packed, n ? static_cast<const Bytef *>(ch.data) : &kEmpty, uLong(n));
    // The packed size is stored in 32 bits, so a larger result cannot be written.
    bool ok = z == Z_OK && packed <= std::numeric_limits<uint32_t>::max();
    if (!ok) {
      debugPrintf("[MeshVoxel::write] - zlib error %d compressing channel %d\n", z, ch.id);
    } else {
      putU32(word, uint32_t(packed));
      ok = writeAll(stream, word, 4) && writeAll(stream, buffer, packed);
    }
    std::free(buffer);
    if (!ok) return 0;
  }

  for (int i = 0; i < count; ++i) {
    const MeshChannel &ch = channels[i];
    // Taken over the uncompressed data, so a reader can check it only after unpacking.
    putU32(word, meshChannelChecksum(ch.elementSize, ch.numElements, ch.id, ch.depChannelId, ch.flags, ch.data));
    if (!writeAll(stream, word, 4)) return 0;
  }
  return 1;
}

// ---------------------------------------------------------------------------
// MeshInterface: writing

namespace {

const unsigned char kMagic[7] = {'l', 'm', 'm', 'e', 's', 'h', 0};

// Writes the table offset as 0, to be patched once the table's place is known. The field's
// position is taken from the stream, so the header need not start at position 0.
bool writeHeader(PStream *stream, int64_t *tableFieldPos) {
  unsigned char header[kMeshHeaderSize];
  std::memcpy(header, kMagic, 7);
  putU32(header + 7, kMeshFileVersion);
  putU64(header + 11, 0);
  if (!writeAll(stream, header, 11)) return false;
  *tableFieldPos = stream->tell();
  return *tableFieldPos >= 0 && writeAll(stream, header + 11, 8);
}

// An entry is 8 bytes of offset, six floats up to byte 32 and 4 bytes of flags, 36 bytes of data.
// beginFrames() reads the same layout and has to change along with it.
bool writeTableEntry(PStream *stream, uint64_t offset, const MeshBox &box, uint32_t flags) {
  unsigned char e[kMeshTableEntrySize];
  putU64(e, offset);
  for (int k = 0; k < 6; ++k) putF32(e + 8 + 4 * k, box[k]);
  putU32(e + 32, flags);
  return writeAll(stream, e, sizeof e);
}

// Leaves the stream just behind the field; a caller that wants to go on writing elsewhere must
// seek back.
bool writeOffsetAt(PStream *stream, int64_t fieldPos, uint64_t value) {
  unsigned char w[8];
  putU64(w, value);
  return stream->seekSet(fieldPos) == 0 && writeAll(stream, w, 8);
}

}  // namespace

// Voxels come first, then the table with their offsets, and the header's offset last. Until that
// last step the field holds 0, which beginFrames() refuses as lying outside the file. The single
// frame has no closing count of 0; the end of the file ends its table.
int MeshInterface::save(PStream *stream) {
  if (!stream) return 0;
  int64_t fieldPos = 0;
  if (!writeHeader(stream, &fieldPos)) {
    debugPrintf("[MeshInterface::save] - could not write the header\n");
    return 0;
  }
  int n = std::max(getNumVoxels(), 0);
  std::vector<uint64_t> offsets(size_t(n), 0);
  for (int i = 0; i < n; ++i) {
    int64_t pos = stream->tell();
    // Voxels are fetched and released one by one, so a source that loads on demand need not hold
    // them all at once.
    MeshVoxel *voxel = pos >= 0 ? getVoxel(i, nullptr) : nullptr;
    if (!voxel) {
      debugPrintf("[MeshInterface::save] - voxel %d is not available\n", i);
      return 0;
    }
    offsets[size_t(i)] = uint64_t(pos);
    int ok = voxel->write(stream);
    // Released before the result is looked at, so a failed write does not keep the voxel held.
    releaseVoxel(voxel, nullptr);
    if (!ok) {
      debugPrintf("[MeshInterface::save] - could not write voxel %d\n", i);
      return 0;
    }
  }
  int64_t tablePos = stream->tell();
  unsigned char word[4];
  putU32(word, uint32_t(n));
  bool ok = tablePos >= 0 && writeAll(stream, word, 4);
  for (int i = 0; ok && i < n; ++i) ok = writeTableEntry(stream, offsets[size_t(i)], getVoxelBBox(i), getVoxelFlags(i));
  ok = ok && writeOffsetAt(stream, fieldPos, uint64_t(tablePos));
  if (!ok) {
    debugPrintf("[MeshInterface::save] - could not write the voxel table\n");
    return 0;
  }
  return 1;
}

int MeshInterface::saveFile(const char *fileName) {
  if (!fileName || !*fileName) return 0;
  // Written whole to a temporary file beside the target, which replaces the
  // target once complete. The stream seeks, so it opens that file by name.
  Win32::AtomicFile file;
  int err = file.create(fileName);
  // Closed at once, because the stream opens the file again under its temporary name.
  if (err == 0) err = file.closeFile();
  int result = 0;
  if (err == 0) {
    PFileStream stream;
    err = stream.setFileName(file.tempPath().c_str(), Win32::kGenericRead | Win32::kGenericWrite,
                             Win32::kFileShareRead, PFileStream::kOpenExisting);
    if (err == 0) err = stream.open();
    if (err == 0) {
      const int saved = save(&stream);
      // Closed whether or not save() worked, and its result counts too, since an error may only
      // show up when the file is closed.
      const int closed = stream.close();
      result = saved && closed == 0 ? 1 : 0;
    }
  }
  // The target is replaced only after a complete save; on failure commit() is not called.
  if (result) {
    err = file.commit();
    result = err == 0 ? 1 : 0;
  }
  if (!result) debugPrintf("[MeshInterface::saveFile] - cannot write %s (errno %d)\n", fileName, err);
  return result;
}

MeshBox MeshInterface::getBBox() {
  MeshBox box;
  for (int i = getNumVoxels() - 1; i >= 0; --i) box.addBox(getVoxelBBox(i));
  return box;
}

// The writer returned belongs to the caller until endFrames() deletes it. When appending, the
// existing frame tables are read into it and the stream is placed at the old table, so new voxels
// overwrite that table.
MeshFrameWriter *MeshInterface::beginFrames(PStream *stream, int append) {
  if (!stream) return nullptr;
  auto *writer = new MeshFrameWriter;
  writer->stream = stream;
  if (!append) {
    if (!writeHeader(stream, &writer->tableFieldPos)) {
      debugPrintf("[MeshInterface::beginFrames] - could not write the header\n");
      delete writer;
      return nullptr;
    }
    writer->frames.emplace_back();
    return writer;
  }

  auto fail = [writer](const char *why) -> MeshFrameWriter * {
    debugPrintf("[MeshInterface::beginFrames] - %s\n", why);
    delete writer;
    return nullptr;
  };
  int64_t fileSize = stream->getSize();
  unsigned char head[11];
  if (fileSize < 0 || stream->seekSet(0) != 0 || !readAll(stream, head, 4)) return fail("cannot read the header");
  // Two headers are accepted: after "lumo" the table offset follows directly at position 4,
  // otherwise the magic and a version put it at 11. The field's position is kept so that
  // endFrames() patches the right place.
  if (std::memcmp(head, "lumo", 4) != 0) {
    if (!readAll(stream, head + 4, 7)) return fail("cannot read the header");
    if (std::memcmp(head, kMagic, 7) != 0) return fail("not a mesh proxy file");
    if (getU32(head + 7) > kMeshFileVersion) return fail("the file's format version is too new");
  }
  writer->tableFieldPos = stream->tell();
  unsigned char w[8];
  if (writer->tableFieldPos < 0 || !readAll(stream, w, 8)) return fail("cannot read the table offset");
  uint64_t tableOffset = getU64(w);
  // The table must start behind the offset field, at 12 or 19 at the earliest, which also rejects
  // the 0 of a file that was never finished.
  if (tableOffset < uint64_t(writer->tableFieldPos + 8) || tableOffset > uint64_t(fileSize))
    return fail("the table offset lies outside the file");
  if (stream->seekSet(int64_t(tableOffset)) != 0) return fail("cannot seek to the voxel table");

  writer->frames.emplace_back();
  int64_t pos = int64_t(tableOffset);
  for (;;) {
    unsigned char c[4];
    uint32_t done = 0;
    if (stream->read(c, 4, &done) != 0 || done != 4) break;  // the end of a file written in one piece
    pos += 4;
    // A frame is opened only when the last one has entries, so no empty frame arises between two
    // tables.
    if (!writer->frames.back().empty()) writer->frames.emplace_back();
    uint32_t count = getU32(c);
    if (count == 0) break;
    // Compared with the bytes left in the file before anything is allocated, so a damaged count
    // cannot ask for a huge buffer.
    if (uint64_t(count) * kMeshTableEntrySize > uint64_t(fileSize - pos))
      return fail("a frame table is longer than the file");
    std::vector<unsigned char> bytes(size_t(count) * kMeshTableEntrySize);
    if (!readAll(stream, bytes.data(), bytes.size())) return fail("cannot read a frame table");
    pos += int64_t(bytes.size());
    auto &frame = writer->frames.back();
    frame.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
      const unsigned char *e = bytes.data() + size_t(i) * kMeshTableEntrySize;
      frame[i].offset = getU64(e);
      for (int k = 0; k < 6; ++k) frame[i].box[k] = getF32(e + 8 + 4 * k);
      frame[i].flags = getU32(e + 32);
    }
  }
  // From here on the old frames' entries are kept only in the writer; endFrames() writes them back
  // together with the new ones.
  if (stream->seekSet(int64_t(tableOffset)) != 0) return fail("cannot seek to the voxel table");
  return writer;
}

// The voxel goes to the stream's current position, so nothing else may move the stream between
// calls. Only offset, box and flags are kept, so the caller may free the voxel afterwards. The
// entry is added after a successful write, so a failed voxel never reaches the table.
int MeshInterface::addFrameVoxel(MeshVoxel *voxel, const MeshBox &box, uint32_t flags, MeshFrameWriter *writer) {
  if (!voxel || !writer || !writer->stream) return 0;
  int64_t pos = writer->stream->tell();
  if (pos < 0 || !voxel->write(writer->stream)) {
    debugPrintf("[MeshInterface::addFrameVoxel] - could not write voxel %d\n", voxel->index);
    // Whatever was written of the voxel is overwritten by the next one.
    if (pos >= 0) writer->stream->seekSet(pos);
    return 0;
  }
  if (writer->frames.empty()) writer->frames.emplace_back();
  MeshFrameWriter::Entry entry;
  entry.box = box;
  entry.flags = flags;
  entry.offset = uint64_t(pos);
  writer->frames.back().push_back(entry);
  return 1;
}

// Repeated calls without a voxel in between do not pile up empty frames.
int MeshInterface::newFrame(MeshFrameWriter *writer) {
  if (!writer) return 0;
  if (writer->frames.empty() || !writer->frames.back().empty()) writer->frames.emplace_back();
  return 1;
}

// Writes the table at the current position, behind the last voxel, and deletes the writer on
// success and failure alike, so it must not be used again.
int MeshInterface::endFrames(MeshFrameWriter *writer) {
  if (!writer) return 0;
  PStream *stream = writer->stream;
  int64_t tablePos = stream ? stream->tell() : -1;
  bool ok = tablePos >= 0;
  // flush() reports success with a nonzero value, while seekSet() does so with 0. The voxels are
  // flushed before the header is changed to point behind them.
  ok = ok && stream->flush() != 0;
  ok = ok && writeOffsetAt(stream, writer->tableFieldPos, uint64_t(tablePos));
  ok = ok && stream->flush() != 0;
  // Patching the header moved the stream, so it has to return to the table's place before the
  // entries are written.
  ok = ok && stream->seekSet(tablePos) == 0;
  unsigned char word[4];
  for (const auto &frame : writer->frames) {
    if (!ok) break;
    if (frame.empty()) continue;  // a count of 0 would end the table for every reader
    putU32(word, uint32_t(frame.size()));
    ok = writeAll(stream, word, 4);
    for (const auto &e : frame) {
      if (!ok) break;
      ok = writeTableEntry(stream, e.offset, e.box, e.flags);
    }
  }
  // A count of 0 closes the list of frames, which lets a reader stop without relying on the end of
  // the file.
  putU32(word, 0);
  ok = ok && writeAll(stream, word, 4);
  ok = ok && stream->flush() != 0;
  if (ok) {
    // Appending may leave bytes of a longer old table behind the new one.
    int64_t end = stream->tell();
    int64_t size = stream->getSize();
    // The result is not checked: beginFrames() stops at the closing 0 and does not read any bytes
    // left behind it.
    if (end >= 0 && size > end) stream->truncate();
  } else {
    debugPrintf("[MeshInterface::endFrames] - could not write the voxel table\n");
  }
  delete writer;
  return ok ? 1 : 0;
}

}  // namespace LmUtils
