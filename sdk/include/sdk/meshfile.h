// Mesh proxy files (.lmmesh): triangle meshes cut into voxels of typed,
// zlib-compressed channels, with one voxel table per animation frame.
//
// Layout (little-endian, no padding):
//   0   "lmmesh\0"            7 bytes (old files: "lumo", 4 bytes, no version word)
//   7   u32 format version    4096
//   11  u64 table offset      (old files: at 4)
//   19  voxel records         u32 channel count C, C headers of 16 bytes
//                             (u32 element size, u32 element count, u16 id,
//                             u16 dependent id, u32 flags), the channel data
//                             (compressed: u32 length + zlib stream) and C u32
//                             checksums
//   ... frame tables          u32 count N, N entries of 36 bytes (u64 record
//                             offset, 6 f32 box, u32 flags); a count of 0 or
//                             the end of the file ends the list
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "lumo/types.h"
#include "sdk/critsec.h"
#include "sdk/pstream.h"

namespace LmUtils {

// Voxel flags.
enum : uint32_t {
  MESH_VOXEL_GEOMETRY = 1,
  MESH_VOXEL_PREVIEW = 2,
};

// Channel flags: the kind of data, plus the compressed bit.
enum : uint32_t {
  MESH_CHANNEL_TYPE_VERTICES = 0x1,
  MESH_CHANNEL_TYPE_FACES = 0x2,
  MESH_CHANNEL_TYPE_RAW = 0x4,
  MESH_CHANNEL_TYPE_FACE_DATA = 0x8,
  MESH_CHANNEL_COMPRESSED = 0x10,
};

// Channel ids. Map channel slot k uses MESH_CHANNEL_MAP_VERTICES + k and
// MESH_CHANNEL_MAP_FACES + k (see meshMapChannelId for the host's numbers).
enum : uint16_t {
  MESH_CHANNEL_VERTICES = 0,
  MESH_CHANNEL_FACES = 1,
  MESH_CHANNEL_NORMALS = 4,
  MESH_CHANNEL_NORMAL_FACES = 5,
  MESH_CHANNEL_FACE_INFO = 6,
  MESH_CHANNEL_VELOCITIES = 7,
  MESH_CHANNEL_MAP_VERTICES = 1000,
  MESH_CHANNEL_MAP_FACES = 2000,
  MESH_CHANNEL_NAME = 5000,
  MESH_CHANNEL_SHADER_NAMES = 5001,
};

// Dependent id of channels that depend on no other channel.
constexpr uint16_t kMeshNoDependentChannel = 0xFFFF;
// Highest map channel index the map channel ids leave room for.
constexpr int kMeshMaxMapChannels = 1000;
// The rule that writers and readers share for map channels: the host numbers
// its map channels from 1, and host channel n (1 .. kMeshMaxMapChannels) is
// stored in slot n - 1, that is MESH_CHANNEL_MAP_VERTICES + n - 1 with its
// faces in MESH_CHANNEL_MAP_FACES + n - 1 (so a mesh with channel 1 alone
// keeps it in 1000 / 2000). Answers the vertex channel id of host channel n,
// or -1 for a number that cannot be stored.
inline int meshMapChannelId(int hostChannel) {
  return hostChannel >= 1 && hostChannel <= kMeshMaxMapChannels ? MESH_CHANNEL_MAP_VERTICES + hostChannel - 1 : -1;
}
// The format version that writers put; readers accept it and every lower one.
constexpr uint32_t kMeshFileVersion = 4096;
// Bytes of the current header, of the old header, of a channel header and of a table entry.
constexpr int kMeshHeaderSize = 19;
constexpr int kMeshOldHeaderSize = 12;
constexpr int kMeshChannelHeaderSize = 16;
constexpr int kMeshTableEntrySize = 36;

// Axis-aligned box. The empty box has minima 1e20 and maxima -1e20, so the
// first point or box merged into it replaces it.
struct MeshBox {
  Vector pmin{1e20f, 1e20f, 1e20f};
  Vector pmax{-1e20f, -1e20f, -1e20f};

  MeshBox() = default;
  MeshBox(const Vector &lo, const Vector &hi) : pmin(lo), pmax(hi) {}
  // Minimum (0..2) and maximum (3..5) by index, in the file's order.
  float &operator[](int i) { return i < 3 ? pmin[i] : pmax[i - 3]; }
  float operator[](int i) const { return i < 3 ? pmin[i] : pmax[i - 3]; }
  void addPoint(const Vector &p) {
    pmin = componentMin(pmin, p);
    pmax = componentMax(pmax, p);
  }
  void addBox(const MeshBox &b) {
    pmin = componentMin(pmin, b.pmin);
    pmax = componentMax(pmax, b.pmax);
  }
  // True when some maximum lies below its minimum.
  bool isEmpty() const { return pmax.x < pmin.x || pmax.y < pmin.y || pmax.z < pmin.z; }
  bool operator==(const MeshBox &b) const { return pmin == b.pmin && pmax == b.pmax; }
  bool operator!=(const MeshBox &b) const { return !(*this == b); }
};

// The checksum that follows a voxel's channel data: the wrapping u32 sum of the
// header fields (flags as written), every whole little-endian u32 word of the
// uncompressed data and every remaining byte.
uint32_t meshChannelChecksum(uint32_t elementSize, uint32_t numElements, uint16_t id, uint16_t depChannelId,
                             uint32_t flags, const void *data);

// Bytes per element that the channel id requires, or 0 when the id does not
// fix it (names, shader names and ids this system does not write).
uint32_t meshChannelElementSize(uint16_t id);

// One typed block of element data. The data is allocated and freed with the C
// library allocator, because sources and readers free each other's voxels.
struct MeshChannel {
  uint32_t elementSize = 0;
  uint32_t numElements = 0;
  uint16_t id = 0;
  uint16_t depChannelId = 0;
  uint32_t flags = 0;
  void *data = nullptr;

  // Sets the fields; with allocate the data becomes a new uninitialised block
  // of elementSize x numElements bytes (at least one byte), else null.
  // Returns 0 when the block cannot be allocated (data then stays null).
  int init(uint32_t elementSize, uint32_t numElements, uint16_t id, uint16_t depChannelId, uint32_t flags,
           int allocate);
  // elementSize x numElements.
  uint64_t dataSize() const { return uint64_t(elementSize) * numElements; }
};

class VoxelAccel;

// One voxel: a list of channels. Sources hand voxels out with getVoxel and take
// them back with releaseVoxel.
struct MeshVoxel {
  VoxelAccel *accel = nullptr;  // ray-tracing structure over the voxel, owned; null until built
  uint32_t accelWord = 0;       // kept and cleared together with accel
  uint32_t reserved[2] = {0, 0};
  int index = 0;                // the voxel's index in its frame table (sources: entry index)
  int numChannels = 0;
  MeshChannel *channels = nullptr;  // malloc'd array, owned
  int sorted = 0;                   // non-zero when the channels are in ascending id order
  int frame = 0;                    // the frame table the voxel belongs to (readers)

  // Zeroes the acceleration pointer and word, the channel count and array and the sorted flag.
  void init();
  // Binary search when sorted (the last channel with the id), else the first in array order.
  MeshChannel *findChannel(uint16_t id) const;
  void sortChannels();
  // Bytes held: the voxel, each channel record and its data, and the acceleration structure.
  uint64_t getMemUsage() const;
  // Writes the voxel record (every channel compressed; sets MESH_CHANNEL_COMPRESSED
  // in each channel's flags). Returns 1 on success, 0 when a channel has no data,
  // compression fails or the stream refuses a write.
  int write(PStream *stream);
  // Reads the voxel record at the stream's position and moves the vertices along
  // their velocities by frameOffset. Channels whose data cannot be read, inflated,
  // verified or validated are kept without data (null). Returns 1 when every
  // channel came through, else 0 with the first problem in *error (when given).
  int read(PStream *stream, float frameOffset, std::string *error = nullptr);
  // Frees every channel's data, the channel array and the acceleration structure.
  void freeData();
};

// The state of a frame-by-frame write (beginFrames .. endFrames).
struct MeshFrameWriter {
  struct Entry {
    MeshBox box;
    uint32_t flags = 0;
    uint64_t offset = 0;
  };
  std::vector<std::vector<Entry>> frames;
  PStream *stream = nullptr;   // not owned
  int64_t tableFieldPos = 0;   // position of the header's table-offset field
};

// A source of mesh proxy voxels. The base class implements writing for every
// source. Every voxel taken with getVoxel goes back with releaseVoxel on the same
// source before the source is destroyed.
class MeshInterface {
 public:
  virtual int getNumFrames() = 0;
  virtual void setCurrentFrame(float time) = 0;
  virtual int getNumVoxels() = 0;
  virtual MeshBox getVoxelBBox(int index) = 0;
  virtual uint32_t getVoxelFlags(int index) = 0;
  // The voxel, or null when the source cannot give it; *memUsage (when given)
  // receives the bytes it loaded.
  virtual MeshVoxel *getVoxel(int index, uint64_t *memUsage = nullptr) = 0;
  virtual void releaseVoxel(MeshVoxel *voxel, uint64_t *memFreed = nullptr) = 0;

  // Writes a whole file (one frame table, no terminating count) to an open
  // stream. Returns 1 on success, 0 on the first failure (reported through
  // debugPrintf).
  virtual int save(PStream *stream);
  // Writes the file through a temporary file in the same folder that replaces
  // the target only when everything was written. 1 on success, else 0 (the
  // target is then untouched).
  virtual int saveFile(const char *fileName);
  // The union of every voxel's box (the empty box without voxels).
  virtual MeshBox getBBox();

  // Frame writer. beginFrames with append = 0 starts a new file at the stream's
  // position; with append != 0 it reads the tables of the file in the stream and
  // continues after them (the new voxels overwrite the old tables). Null on a
  // stream that is not a mesh proxy file or a failed read or write.
  virtual MeshFrameWriter *beginFrames(PStream *stream, int append);
  // Appends the voxel to the last frame and writes it. 1 on success, else 0.
  virtual int addFrameVoxel(MeshVoxel *voxel, const MeshBox &box, uint32_t flags, MeshFrameWriter *writer);
  // Starts a new frame; while the last frame is still empty it does nothing, so
  // no empty frame (which would end the table for readers) is ever written.
  virtual int newFrame(MeshFrameWriter *writer);
  // Writes the tables and the table offset and frees the writer (also on
  // failure). The stream stays open. 1 on success, else 0.
  virtual int endFrames(MeshFrameWriter *writer);

 protected:
  ~MeshInterface() = default;
};

// A mesh proxy file reader.
class MeshFile : public MeshInterface {
 public:
  virtual int open(const char *fileName) = 0;
  virtual int close() = 0;

 protected:
  ~MeshFile() = default;
};

// Reads a mesh proxy file and serves its voxels on demand. getVoxel and
// releaseVoxel may be called from several threads at once; the other
// operations run on one thread while no voxel is being loaded or released.
class DefMeshFile final : public MeshFile {
 public:
  DefMeshFile();
  ~DefMeshFile();
  DefMeshFile(const DefMeshFile &) = delete;
  DefMeshFile &operator=(const DefMeshFile &) = delete;

  int getNumFrames() override;
  // The current frame is the time modulo the frame count (negative times wrap
  // around too); the fraction beyond it is the frame offset.
  void setCurrentFrame(float time) override;
  int getNumVoxels() override;
  MeshBox getVoxelBBox(int index) override;
  uint32_t getVoxelFlags(int index) override;
  MeshVoxel *getVoxel(int index, uint64_t *memUsage = nullptr) override;
  // Finds the voxel's entry by the frame and index kept in the voxel, so a
  // voxel may be released after the current frame changed.
  void releaseVoxel(MeshVoxel *voxel, uint64_t *memFreed = nullptr) override;

  // 1 on success; 0 on failure, with the reason in getErrorText(). A failure
  // before any voxel table closes the reader again; a table cut short or
  // naming records outside the file keeps the tables and entries read before
  // the problem (damaged entries with flags 0 and the empty box) and leaves
  // the file open for them.
  int open(const char *fileName) override;
  // Frees everything loaded and closes the file; the stream's close result (0 on success).
  int close() override;

  int getCurrentFrame() const { return currentFrame_; }
  float getFrameOffset() const { return frameOffset_; }
  // The last problem found by open or by a voxel read ("" when none).
  std::string getErrorText() const;
  // How many voxel reads found a problem since the file was opened.
  int getNumBadVoxels() const;

 private:
  struct VoxelEntry {
    uint64_t offset = 0;
    MeshBox box;
    uint32_t flags = 0;
    int useCount = 0;
    MeshVoxel voxel;
  };
  using FrameTable = std::vector<VoxelEntry>;

  VoxelEntry *entry(int index);
  void setError(const std::string &text);
  void freeFrames();

  std::vector<FrameTable> frames_;
  PFileStream stream_;
  CriticalSection lock_;
  int currentFrame_ = 0;
  float frameOffset_ = 0.0f;
  int64_t fileSize_ = 0;
  std::string error_;  // guarded by lock_
  int badVoxels_ = 0;  // guarded by lock_
};

// A new reader with no frames and a closed stream.
DefMeshFile *newMeshFile();
// Closes and frees a reader (nothing for null).
void destroyMeshFile(DefMeshFile *file);

}  // namespace LmUtils
