// The mesh proxy reader: voxel records and the DefMeshFile source.
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "meshio.h"
#include "sdk/meshfile.h"
#include "sdk/meshtree.h"
#include "sdk/sysinfo.h"

namespace LmUtils {

using namespace meshio;

namespace {

// zlib cannot inflate more than about 1032 bytes from one compressed byte: a
// channel that claims more than that is refused before anything is allocated.
constexpr uint64_t kMaxInflateRatio = 1032;
// A flat allowance on top of the ratio: a stream of 10 bytes may claim up to 10 * 1032 + 1024 =
// 11344 bytes.
constexpr uint64_t kInflateSlack = 1024;

std::string channelText(const MeshChannel &ch) { return "channel " + std::to_string(ch.id); }

bool isFaceChannel(uint16_t id) {
  return id == MESH_CHANNEL_FACES || id == MESH_CHANNEL_NORMAL_FACES ||
         (id >= MESH_CHANNEL_MAP_FACES && id < MESH_CHANNEL_MAP_FACES + kMeshMaxMapChannels);
}

// The channel whose elements the face channel's indices name.
uint16_t indexedChannel(uint16_t faceId) {
  // Map channels keep their number: the third map face channel indexes the third map vertex
  // channel.
  if (faceId == MESH_CHANNEL_FACES) return MESH_CHANNEL_VERTICES;
  if (faceId == MESH_CHANNEL_NORMAL_FACES) return MESH_CHANNEL_NORMALS;
  return uint16_t(faceId - MESH_CHANNEL_MAP_FACES + MESH_CHANNEL_MAP_VERTICES);
}

}  // namespace

// Reads one record in file order: channel count, headers, channel data, checksums. It then tests
// the channels against each other and moves the vertices. The answer is 1 only if nothing went
// wrong; otherwise error holds the first problem, and channels that passed may still have data. A
// channel without usable data has a null data pointer, so users must test it.
int MeshVoxel::read(PStream *stream, float frameOffset, std::string *error) {
  std::string firstProblem;
  auto problem = [&firstProblem](const std::string &text) {
    if (firstProblem.empty()) firstProblem = text;
  };
  auto finish = [&]() -> int {
    if (error) *error = firstProblem;
    return firstProblem.empty() ? 1 : 0;
  };

  freeData();
  int64_t size = stream ? stream->getSize() : -1;
  int64_t pos = stream ? stream->tell() : -1;
  if (size < 0 || pos < 0 || pos > size) {
    problem("the voxel record cannot be reached");
    return finish();
  }
  // Counts the bytes left in the file, so that sizes the file claims can be compared with it
  // before memory is allocated.
  uint64_t remaining = uint64_t(size - pos);

  // Channel count and headers.
  unsigned char word[4];
  if (remaining < 4 || !readAll(stream, word, 4)) {
    problem("the voxel record is cut short");
    return finish();
  }
  remaining -= 4;
  uint32_t count = getU32(word);
  // Each channel takes at least its header and a checksum of 4 bytes. The product is formed in 64
  // bits, so a huge count cannot wrap round, and the second test keeps the count within
  // numChannels, an int.
  if (uint64_t(count) * (kMeshChannelHeaderSize + 4) > remaining || count > uint32_t(std::numeric_limits<int>::max())) {
    problem("the channel count " + std::to_string(count) + " does not fit in the file");
    return finish();
  }
  if (count > 0) {
    channels = static_cast<MeshChannel *>(std::calloc(count, sizeof(MeshChannel)));
    if (!channels) {
      problem("out of memory");
      return finish();
    }
  }
  numChannels = int(count);
  std::vector<unsigned char> headers(size_t(count) * kMeshChannelHeaderSize);
  if (count > 0 && !readAll(stream, headers.data(), headers.size())) {
    problem("the channel headers are cut short");
    // No channel has been initialised yet, so none may be visited.
    numChannels = 0;
    return finish();
  }
  remaining -= headers.size();
  for (uint32_t i = 0; i < count; ++i) {
    const unsigned char *h = headers.data() + size_t(i) * kMeshChannelHeaderSize;
    channels[i].init(getU32(h), getU32(h + 4), getU16(h + 8), getU16(h + 10), getU32(h + 12), 0);
  }

  // Channel data; the first channel that cannot be read ends the reading, and
  // it and every later channel stay without data.
  uint64_t checksumBytes = uint64_t(count) * 4;
  bool dataComplete = true;
  for (uint32_t i = 0; i < count && dataComplete; ++i) {
    MeshChannel &ch = channels[i];
    uint64_t n = ch.dataSize();
    // The checksums at the end are kept out of reach: with 100 bytes left and 3 channels, a
    // channel may use at most 88.
    uint64_t available = remaining > checksumBytes ? remaining - checksumBytes : 0;
    // Stays false on every break below; only a channel read in full sets it again.
    dataComplete = false;
    if (!(ch.flags & MESH_CHANNEL_COMPRESSED)) {
      if (n > available) {
        problem(channelText(ch) + " is longer than the file");
        break;
      }
      // At least one byte is requested, so null can only mean failure and an empty channel still
      // counts as having data.
      void *data = std::malloc(n ? size_t(n) : 1);
      if (!data) {
        problem("out of memory reading " + channelText(ch));
        break;
      }
      if (!readAll(stream, data, n)) {
        std::free(data);
        problem(channelText(ch) + " cannot be read");
        break;
      }
      remaining -= n;
      ch.data = data;
      dataComplete = true;
      continue;
    }
    if (available < 4 || !readAll(stream, word, 4)) {
      problem(channelText(ch) + " is cut short");
      break;
    }
    remaining -= 4;
    available -= 4;
    // A compressed channel starts with the size of its stream, which also counts against the bytes
    // left.
    uint64_t packedSize = getU32(word);
    if (packedSize > available) {
      problem(channelText(ch) + " is longer than the file");
      break;
    }
    // The second test matters where uLong has 32 bits, as on Windows: the size passed to zlib
    // would otherwise be cut off.
    if (n > packedSize * kMaxInflateRatio + kInflateSlack || n > std::numeric_limits<uLong>::max()) {
      problem(channelText(ch) + " claims more data than its stream can hold");
      break;
    }
    unsigned char *packed = static_cast<unsigned char *>(std::malloc(packedSize ? size_t(packedSize) : 1));
    void *data = packed ? std::malloc(n ? size_t(n) : 1) : nullptr;
    if (!data) {
      std::free(packed);
      problem("out of memory reading " + channelText(ch));
      break;
    }
    if (!readAll(stream, packed, packedSize)) {
      std::free(packed);
      std::free(data);
      problem(channelText(ch) + " cannot be read");
      break;
    }
    remaining -= packedSize;
    uLongf inflated = uLongf(n);
    // inflated goes in as the room in the buffer and comes back as the bytes written, so a stream
    // that ends early is caught by the comparison below.
    int z = uncompress(static_cast<Bytef *>(data), &inflated, packed, uLong(packedSize));
    std::free(packed);
    if (z != Z_OK || inflated != n) {
      std::free(data);
      problem(channelText(ch) + " does not inflate to its size");
      break;
    }
    ch.data = data;
    dataComplete = true;
  }

  // Stored checksums: a channel whose data disagrees with its checksum, or
  // whose checksum cannot be read, keeps no data.
  if (dataComplete) {
    // The checksums follow the data of the last channel, so they can be reached only after all
    // channels have been read.
    std::vector<unsigned char> sums(static_cast<size_t>(checksumBytes));
    if (count > 0 && !readAll(stream, sums.data(), sums.size())) {
      problem("the checksums are cut short");
      for (uint32_t i = 0; i < count; ++i) {
        std::free(channels[i].data);
        channels[i].data = nullptr;
      }
    } else {
      for (uint32_t i = 0; i < count; ++i) {
        MeshChannel &ch = channels[i];
        uint32_t stored = getU32(sums.data() + size_t(i) * 4);
        if (meshChannelChecksum(ch.elementSize, ch.numElements, ch.id, ch.depChannelId, ch.flags, ch.data) !=
            stored) {
          problem(channelText(ch) + " does not match its checksum");
          std::free(ch.data);
          ch.data = nullptr;
        }
      }
    }
  }

  // Must come after the checksums, which are matched to channels by their place in the file, and
  // before the pointers below are taken, which name places in the sorted array.
  sortChannels();

  // Checks of what the users index with: fixed element sizes, one velocity
  // per vertex, face indices inside their channel, one record per triangle.
  auto drop = [&](MeshChannel *ch, const std::string &why) {
    // The header stays in the list and only the data goes. A channel already without data adds no
    // further problem.
    if (!ch || !ch->data) return;
    problem(channelText(*ch) + " " + why);
    std::free(ch->data);
    ch->data = nullptr;
  };
  for (int i = 0; i < numChannels; ++i) {
    MeshChannel &ch = channels[i];
    uint32_t need = meshChannelElementSize(ch.id);
    // A needed size of 0 means the channel has no fixed element size. This test runs before the
    // loops below, which step through the data with fixed strides.
    if (need && ch.elementSize != need)
      drop(&ch, "has elements of " + std::to_string(ch.elementSize) + " bytes instead of " + std::to_string(need));
  }
  MeshChannel *vertices = findChannel(MESH_CHANNEL_VERTICES);
  MeshChannel *velocities = findChannel(MESH_CHANNEL_VELOCITIES);
  // More velocities than vertices are accepted, as the surplus is never read.
  if (velocities && velocities->data && (!vertices || !vertices->data || velocities->numElements < vertices->numElements))
    drop(velocities, "does not have one velocity per vertex");
  for (int i = 0; i < numChannels; ++i) {
    MeshChannel &ch = channels[i];
    if (!ch.data || !isFaceChannel(ch.id)) continue;
    const MeshChannel *target = findChannel(indexedChannel(ch.id));
    // Without target data the limit is 0 and every index fails, so only an empty face channel
    // survives. With 4 vertices the indices 0 to 3 pass.
    uint32_t limit = target && target->data ? target->numElements : 0;
    const unsigned char *p = static_cast<const unsigned char *>(ch.data);
    // Three times a 32-bit count can exceed 32 bits.
    uint64_t indices = uint64_t(ch.numElements) * 3;
    for (uint64_t k = 0; k < indices; ++k) {
      if (getU32(p + 4 * k) >= limit) {
        drop(&ch, "has an index outside channel " + std::to_string(indexedChannel(ch.id)));
        break;
      }
    }
  }
  // The count comes from the header, so it is compared even when the face data itself has been
  // dropped.
  if (const MeshChannel *faces = findChannel(MESH_CHANNEL_FACES)) {
    for (int i = 0; i < numChannels; ++i) {
      MeshChannel &ch = channels[i];
      bool perFace = ch.id == MESH_CHANNEL_NORMAL_FACES || ch.id == MESH_CHANNEL_FACE_INFO ||
                     (ch.id >= MESH_CHANNEL_MAP_FACES && ch.id < MESH_CHANNEL_MAP_FACES + kMeshMaxMapChannels);
      if (perFace && ch.numElements != faces->numElements) drop(&ch, "does not have one element per triangle");
    }
  }

  // Vertices move along their velocities by the fraction of the frame.
  if (vertices && vertices->data && velocities && velocities->data && std::fabs(frameOffset) > 1e-6f) {
    // Positions are changed in place: with an offset of 0.25 and a velocity of 4, a coordinate
    // grows by 1. The check above made sure that there are enough velocities for this loop.
    float *v = static_cast<float *>(vertices->data);
    const float *d = static_cast<const float *>(velocities->data);
    uint64_t n = uint64_t(vertices->numElements) * 3;
    for (uint64_t k = 0; k < n; ++k) v[k] += frameOffset * d[k];
  }
  return finish();
}

// ---------------------------------------------------------------------------
// DefMeshFile

DefMeshFile::DefMeshFile() = default;

DefMeshFile::~DefMeshFile() { close(); }

DefMeshFile *newMeshFile() { return new DefMeshFile; }

void destroyMeshFile(DefMeshFile *file) { delete file; }

// Takes no lock itself, since getVoxel and releaseVoxel call it while they hold lock_.
void DefMeshFile::setError(const std::string &text) {
  error_ = text;
  debugPrintf("[DefMeshFile] - %s\n", text.c_str());
}

// Returns a copy made under the lock, because getVoxel on another thread may replace the text.
std::string DefMeshFile::getErrorText() const {
  CriticalSectionLock guard(const_cast<CriticalSection &>(lock_));
  return error_;
}

int DefMeshFile::getNumBadVoxels() const {
  CriticalSectionLock guard(const_cast<CriticalSection &>(lock_));
  return badVoxels_;
}

// Releases voxel data whatever the use counts say, so every pointer from getVoxel is invalid after
// this.
void DefMeshFile::freeFrames() {
  for (auto &frame : frames_)
    for (auto &e : frame) e.voxel.freeData();
  frames_.clear();
  currentFrame_ = 0;
  frameOffset_ = 0.0f;
}

// Leaves the error text alone, so the reason set by a failed open can still be read. Closing a
// file that is not open answers 0.
int DefMeshFile::close() {
  freeFrames();
  fileSize_ = 0;
  if (!stream_.isOpen()) return 0;
  return stream_.close();
}

// Checks the header, follows its offset to the voxel table and reads the entries of every frame;
// the voxel records themselves wait for getVoxel. Any file opened before is closed first.
int DefMeshFile::open(const char *fileName) {
  close();
  {
    CriticalSectionLock guard(lock_);
    error_.clear();
    badVoxels_ = 0;
  }
  auto fail = [this](const std::string &why) {
    setError(why);
    close();
    return 0;
  };
  if (!fileName || !*fileName) return fail("no file name given");
  const std::string name = fileName;
  if (stream_.openFile(fileName, Win32::kGenericRead, Win32::kFileShareRead, PFileStream::kOpenExisting) != 0)
    return fail("cannot open " + name);
  fileSize_ = stream_.getSize();
  if (fileSize_ < 0) return fail("cannot read the size of " + name);

  unsigned char head[11];
  // Only 4 bytes are read at first, because one form of the header is just those 4, while the
  // other has a signature of 7 bytes and a version of 4.
  if (!readAll(&stream_, head, 4)) return fail(name + " is too short for a mesh proxy file");
  if (std::memcmp(head, "lumo", 4) != 0) {
    static const unsigned char kMagic[7] = {'l', 'm', 'm', 'e', 's', 'h', 0};
    if (!readAll(&stream_, head + 4, 7)) return fail(name + " is too short for a mesh proxy file");
    if (std::memcmp(head, kMagic, 7) != 0) return fail(name + " is not a mesh proxy file");
    uint32_t version = getU32(head + 7);
    if (version > kMeshFileVersion)
      return fail(name + " has format version " + std::to_string(version) + ", newer than this reader");
  }
  unsigned char w[8];
  // Position after the table offset: 4 + 8 = 12 for the short header, 11 + 8 = 19 for the long
  // one. A failed tell gives less than 8 and is caught below.
  int64_t headerEnd = stream_.tell() + 8;
  if (headerEnd < 8 || !readAll(&stream_, w, 8)) return fail(name + ": the voxel table offset cannot be read");
  uint64_t tableOffset = getU64(w);
  if (tableOffset < uint64_t(headerEnd) || tableOffset > uint64_t(fileSize_))
    return fail(name + ": the voxel table offset lies outside the file");
  if (stream_.seekSet(int64_t(tableOffset)) != 0) return fail(name + ": cannot seek to the voxel table");

  int64_t pos = int64_t(tableOffset);
  std::vector<unsigned char> bytes;
  // A table cut short or naming a record outside the file keeps the entries
  // read before the problem (damaged entries get flags 0 and the empty box,
  // so they are never rendered) and ends the list: open then reports the
  // problem and answers 0, but the file stays open for those entries.
  std::string damage;
  for (;;) {
    unsigned char c[4];
    uint32_t done = 0;
    // The list of frames may end with the file itself or with a count of 0; neither is a problem.
    if (stream_.read(c, 4, &done) != 0 || done != 4) break;
    pos += 4;
    uint32_t count = getU32(c);
    if (count == 0) break;
    const std::string tableName = name + ": frame table " + std::to_string(frames_.size());
    uint64_t readable = count;
    // Limits the count to the whole entries that still fit, so the buffer below cannot grow beyond
    // the size of the file.
    const uint64_t fits = uint64_t(fileSize_ - pos) / kMeshTableEntrySize;
    if (readable > fits) {
      readable = fits;
      damage = tableName + " is longer than the file";
    }
    bytes.resize(size_t(readable) * kMeshTableEntrySize);
    if (readable > 0 && !readAll(&stream_, bytes.data(), bytes.size())) {
      readable = 0;
      damage = tableName + " cannot be read";
    }
    pos += int64_t(bytes.size());
    int frameIndex = int(frames_.size());
    FrameTable table{};
    table.resize(size_t(readable));
    for (uint32_t i = 0; i < uint32_t(readable); ++i) {
      const unsigned char *e = bytes.data() + size_t(i) * kMeshTableEntrySize;
      VoxelEntry &entry = table[i];
      // An entry holds the record's offset in 8 bytes, the box as six floats from byte 8, and the
      // flags at byte 32.
      entry.offset = getU64(e);
      for (int k = 0; k < 6; ++k) entry.box[k] = getF32(e + 8 + 4 * k);
      entry.flags = getU32(e + 32);
      entry.voxel.init();
      // releaseVoxel uses index and frame to find this entry again, so they must match its place
      // in frames_.
      entry.voxel.index = int(i);
      entry.voxel.frame = frameIndex;
      // A record needs at least its channel count, and lies between the header and the table.
      if (entry.offset < uint64_t(headerEnd) || entry.offset + 4 > uint64_t(fileSize_)) {
        if (damage.empty())
          damage = name + ": voxel " + std::to_string(i) + " of frame " + std::to_string(frameIndex) +
                   " lies outside the file";
        entry.flags = 0;
        entry.box = MeshBox();
      }
    }
    // A table of which nothing could be read is not added, so a frame in the list has at least one
    // entry.
    if (readable > 0) frames_.push_back(std::move(table));
    if (!damage.empty()) break;
  }
  if (frames_.empty()) return fail(damage.empty() ? name + " holds no voxel table" : damage);
  currentFrame_ = 0;
  frameOffset_ = 0.0f;
  if (!damage.empty()) {
    setError(damage);
    return 0;
  }
  return 1;
}

int DefMeshFile::getNumFrames() { return int(frames_.size()); }

// Time wraps round the number of frames, and its fraction becomes the offset that moves vertices.
// With 10 frames, 12.25 gives frame 2 and offset 0.25, while -0.5 becomes 9.5, frame 9 and offset
// 0.5. Voxels already loaded are not touched.
void DefMeshFile::setCurrentFrame(float time) {
  int n = int(frames_.size());
  if (n <= 0 || !std::isfinite(time)) {
    currentFrame_ = 0;
    frameOffset_ = 0.0f;
    return;
  }
  double t = std::fmod(double(time), double(n));
  // fmod keeps the sign of the time, so a negative remainder is moved up by one cycle.
  if (t < 0) t += n;
  double whole = std::floor(t);
  int frame = int(whole);
  float offset = float(t - whole);
  if (frame >= n) {  // a negative time a hair below a whole number of cycles
    frame = 0;
    offset = 0.0f;
  }
  currentFrame_ = frame;
  frameOffset_ = offset;
}

int DefMeshFile::getNumVoxels() {
  if (currentFrame_ < 0 || currentFrame_ >= int(frames_.size())) return 0;
  return int(frames_[size_t(currentFrame_)].size());
}

// Looks only in the current frame and answers null for an index outside it, which the callers turn
// into an empty box, no flags or no voxel.
DefMeshFile::VoxelEntry *DefMeshFile::entry(int index) {
  if (currentFrame_ < 0 || currentFrame_ >= int(frames_.size())) return nullptr;
  FrameTable &table = frames_[size_t(currentFrame_)];
  if (index < 0 || index >= int(table.size())) return nullptr;
  return &table[size_t(index)];
}

MeshBox DefMeshFile::getVoxelBBox(int index) {
  VoxelEntry *e = entry(index);
  return e ? e->box : MeshBox();
}

uint32_t DefMeshFile::getVoxelFlags(int index) {
  VoxelEntry *e = entry(index);
  return e ? e->flags : 0;
}

// The first user loads the voxel and later ones share it, counted by useCount. A voxel that failed
// to load is handed out and counted as well, so each pointer returned needs its own releaseVoxel.
// memUsage is set only by the call that loads, which lets a caller add up memory without counting
// a voxel twice.
MeshVoxel *DefMeshFile::getVoxel(int index, uint64_t *memUsage) {
  if (memUsage) *memUsage = 0;
  VoxelEntry *e = entry(index);
  if (!e) return nullptr;
  CriticalSectionLock guard(lock_);
  if (e->useCount == 0) {
    std::string why;
    bool ok = false;
    if (stream_.seekSet(int64_t(e->offset)) == 0) {
      // The offset of the moment of loading is built into the vertices. Users who share the voxel
      // get those positions even if setCurrentFrame has been called since.
      ok = e->voxel.read(&stream_, frameOffset_, &why) != 0;
    } else {
      e->voxel.freeData();
      why = "cannot seek to the record";
    }
    if (!ok) {
      // Counts failed loads, so a damaged voxel that is released and fetched again is counted
      // again.
      ++badVoxels_;
      setError("voxel " + std::to_string(index) + " of frame " + std::to_string(currentFrame_) + ": " + why);
    }
    if (memUsage) *memUsage = e->voxel.getMemUsage();
  }
  ++e->useCount;
  return &e->voxel;
}

// Undoes one getVoxel call. The entry is found through the voxel's own frame and index, so it
// works after the current frame has changed.
void DefMeshFile::releaseVoxel(MeshVoxel *voxel, uint64_t *memFreed) {
  if (memFreed) *memFreed = 0;
  if (!voxel) return;
  CriticalSectionLock guard(lock_);
  int f = voxel->frame, i = voxel->index;
  // The numbers alone are not enough: the address must also match, which rejects a voxel of
  // another file with the same frame and index.
  if (f < 0 || f >= int(frames_.size()) || i < 0 || i >= int(frames_[size_t(f)].size()) ||
      &frames_[size_t(f)][size_t(i)].voxel != voxel) {
    setError("a voxel that this file did not hand out was released");
    return;
  }
  VoxelEntry &e = frames_[size_t(f)][size_t(i)];
  if (e.useCount <= 0) {
    setError("voxel " + std::to_string(i) + " of frame " + std::to_string(f) + " was released once too often");
    return;
  }
  // The last user frees the data, and the next getVoxel reads the record again. The size is asked
  // for first, while the data is still there.
  if (--e.useCount == 0) {
    if (memFreed) *memFreed = e.voxel.getMemUsage();
    e.voxel.freeData();
  }
}

}  // namespace LmUtils
