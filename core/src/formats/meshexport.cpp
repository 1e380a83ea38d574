/*
 * Converts between mesh entries (shared mesh data plus name, strings, box and flags) and voxels,
 * which are sets of typed channels in malloc'd blocks. voxelFromEntry builds a voxel when getVoxel
 * asks for one, and handedOut_ keeps it alive until releaseVoxel. entryFromVoxel goes the other
 * way and serves loadFile, which appends what it reads to entries_. saveFile adds a thinned
 * preview entry for the duration of the write and removes it again. Voxels hold copies of the mesh
 * data, so changing or clearing entries does not affect those handed out.
 */
#include "core/meshexport.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/textutils.h"
#include "sdk/sysinfo.h"

namespace TavLumoCore {

using LmUtils::MeshBox;
using LmUtils::MeshChannel;
using LmUtils::MeshVoxel;
using LmUtils::Vector;

static_assert(sizeof(Vector) == 12, "vectors are copied as 12-byte elements");
static_assert(sizeof(int) == 4, "indices are copied as 4-byte words");

namespace {

const char *const kPreviewName = "preview_voxel";

// Channels under construction; each owns its data until handed to a voxel.
class ChannelList {
 public:
  // Copying is disabled because two lists holding the same data pointers would both free them.
  ChannelList() = default;
  ChannelList(const ChannelList &) = delete;
  ChannelList &operator=(const ChannelList &) = delete;
  // Frees whatever was not handed over, so an early return while building a voxel leaks no channel
  // data. After moveInto the list is empty and nothing is freed here.
  ~ChannelList() {
    for (MeshChannel &c : channels_) std::free(c.data);
  }

  // A new channel whose data is `bytes` copied (elementSize x count bytes);
  // false when the block cannot be allocated.
  bool add(uint16_t id, uint16_t dependent, uint32_t flags, uint32_t elementSize, uint32_t count, const void *bytes) {
    MeshChannel c;
    if (!c.init(elementSize, count, id, dependent, flags, 1)) return false;
    // With null bytes the block is left for the caller to fill, which is how addFilled uses this
    // method.
    if (count > 0 && bytes) std::memcpy(c.data, bytes, size_t(c.dataSize()));
    channels_.push_back(c);
    return true;
  }
  // The same with the data filled by `fill` (which gets the block).
  template <class Fill>
  bool addFilled(uint16_t id, uint16_t dependent, uint32_t flags, uint32_t elementSize, uint32_t count, Fill fill) {
    if (!add(id, dependent, flags, elementSize, count, nullptr)) return false;
    fill(channels_.back().data);
    return true;
  }

  // Moves the channels into the voxel (a malloc'd array, as voxels free them).
  bool moveInto(MeshVoxel &voxel) {
    const size_t n = channels_.size();
    // At least one byte is requested because malloc(0) may return null, which would look like a
    // failed allocation.
    auto *array = static_cast<MeshChannel *>(std::malloc(n ? n * sizeof(MeshChannel) : 1));
    if (!array) return false;
    for (size_t i = 0; i < n; ++i) array[i] = channels_[i];
    // The voxel now holds the data pointers; without this clear the destructor would free them a
    // second time.
    channels_.clear();
    voxel.channels = array;
    voxel.numChannels = int(n);
    return true;
  }

 private:
  std::vector<MeshChannel> channels_;
};

// Deleter for the shared pointers made in voxelFromEntry: the channel data must be released before
// the voxel that points to it.
void freeVoxel(MeshVoxel *voxel) {
  if (!voxel) return;
  voxel->freeData();
  delete voxel;
}

// Folds only the letters A to Z, independent of the locale. Other bytes, such as those of UTF-8
// sequences, must match exactly.
bool equalsNoCaseBytes(const std::string &a, const std::string &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Compares exactly, without a tolerance; a box with a NaN coordinate equals no box, not even
// itself.
bool sameBox(const MeshBox &a, const MeshBox &b) {
  for (int i = 0; i < 6; ++i) {
    if (!(a[i] == b[i])) return false;
  }
  return true;
}

// A channel of the voxel that has data of the element size; null otherwise.
const MeshChannel *usableChannel(const MeshVoxel &voxel, uint16_t id, uint32_t elementSize) {
  const MeshChannel *c = voxel.findChannel(id);
  if (!c || !c->data || c->elementSize != elementSize) return nullptr;
  return c;
}

// Element counts the lists of a mesh can hold (three integers per element
// for index channels).
bool fitsVectors(const MeshChannel *c) { return c && c->numElements <= uint32_t(INT_MAX); }
// The tighter limit keeps 3 * numElements within an int: INT_MAX / 3 is 715827882, and three times
// that is 2147483646. Both helpers return false for null, so callers need no separate check.
bool fitsTriples(const MeshChannel *c) { return c && c->numElements <= uint32_t(INT_MAX / 3); }

// The count is in list elements, not channel elements: a face channel of 10 elements fills an int
// list with count 30. The caller must keep count times the list's element size within the
// channel's data, since the copy does not check it.
template <class List>
void fillList(List &list, const MeshChannel &c, int count) {
  list.setCount(count, true);
  if (count > 0) std::memcpy(list.getElements(), c.data, sizeof(*list.getElements()) * size_t(count));
}

}  // namespace

// Voxels not yet released are freed here too, so pointers from getVoxel must not be used after
// this object is gone.
LumoMeshFile::~LumoMeshFile() {
  handedOut_.clear();
  entries_.clear();
}

MeshBox LumoMeshFile::getVoxelBBox(int index) {
  // The cast to size_t is reached only for non-negative indices. An index out of range yields a
  // huge box rather than an empty one.
  if (index < 0 || size_t(index) >= entries_.size())
    return MeshBox(Vector(-1e20f, -1e20f, -1e20f), Vector(1e20f, 1e20f, 1e20f));
  return entries_[size_t(index)].box;
}

uint32_t LumoMeshFile::getVoxelFlags(int index) {
  if (index < 0 || size_t(index) >= entries_.size()) return 0xFFFFFFFFu;
  return entries_[size_t(index)].flags;
}

// Builds a new voxel on each call, so two calls for one index give two pointers, each needing its
// own releaseVoxel. The usage is set to 0 first, so it is defined when the call returns null.
MeshVoxel *LumoMeshFile::getVoxel(int index, uint64_t *memUsage) {
  if (memUsage) *memUsage = 0;
  if (index < 0 || size_t(index) >= entries_.size()) return nullptr;
  std::shared_ptr<MeshVoxel> voxel = voxelFromEntry(entries_[size_t(index)]);
  if (!voxel) return nullptr;
  // This entry holds the reference that keeps the returned raw pointer valid.
  handedOut_[voxel.get()] = voxel;
  if (memUsage) *memUsage = voxel->getMemUsage();
  return voxel.get();
}

void LumoMeshFile::releaseVoxel(MeshVoxel *voxel, uint64_t *memFreed) {
  if (!voxel) return;
  auto it = handedOut_.find(voxel);
  if (it == handedOut_.end()) return;
  // The size must be read before the erase, which destroys the voxel. For a pointer not handed out
  // by this object, the method returns early and leaves memFreed unchanged.
  if (memFreed) *memFreed = voxel->getMemUsage();
  handedOut_.erase(it);
}

int LumoMeshFile::addEntry(const VoxelEntry &entry) {
  entries_.push_back(entry);
  return int(entries_.size()) - 1;
}

// Shares the mesh rather than copying it, so later edits to the mesh show in voxels built
// afterwards. A box computed here from the vertices is not updated by such edits. Returns the new
// entry's index, or -1 for a null mesh.
int LumoMeshFile::addVoxel(const std::shared_ptr<LumoMeshData> &mesh, const std::string *name,
                           const std::vector<std::string> *strings, const MeshBox *box) {
  if (!mesh) return -1;
  VoxelEntry entry;
  entry.mesh = mesh;
  if (box) {
    entry.box = *box;
  } else if (mesh->vertices) {
    const Vector *points = mesh->vertices->getElements();
    for (int i = 0; i < mesh->vertices->count(); ++i) entry.box.addPoint(points[i]);
  }
  if (name) entry.name = *name;
  if (strings) entry.strings = *strings;
  entry.flags = LmUtils::MESH_VOXEL_GEOMETRY;
  return addEntry(entry);
}

LumoMeshFile::VoxelEntry LumoMeshFile::getEntry(int index) const {
  if (index < 0 || size_t(index) >= entries_.size()) return VoxelEntry();
  return entries_[size_t(index)];
}

void LumoMeshFile::clearEntries() { entries_.clear(); }

// Meshes are compared by pointer, not by content, while name and strings ignore ASCII case. Of
// several equal entries the first index is returned; -1 means none matches.
int LumoMeshFile::findEntry(const VoxelEntry &entry) const {
  for (size_t i = 0; i < entries_.size(); ++i) {
    const VoxelEntry &e = entries_[i];
    if (e.mesh != entry.mesh || !equalsNoCaseBytes(e.name, entry.name) || !sameBox(e.box, entry.box) ||
        e.flags != entry.flags || e.strings.size() != entry.strings.size())
      continue;
    bool same = true;
    for (size_t s = 0; same && s < e.strings.size(); ++s) same = equalsNoCaseBytes(e.strings[s], entry.strings[s]);
    if (same) return int(i);
  }
  return -1;
}

// ---- Voxels from entries ----

std::shared_ptr<MeshVoxel> LumoMeshFile::voxelFromEntry(const VoxelEntry &entry) const {
  using namespace LmUtils;
  const LumoMeshData *mesh = entry.mesh.get();
  if (!mesh || !mesh->vertices || !mesh->faces) return nullptr;
  const int numVertices = mesh->getNumVertices();
  const int numFaces = mesh->getNumFaces();
  if (numVertices <= 0 || numFaces <= 0) return nullptr;
  const uint32_t V = uint32_t(numVertices), F = uint32_t(numFaces);
  const int *faceIndices = mesh->faces->getElements();

  // Optional lists are used only when long enough for the full copy below: one normal per vertex,
  // and three normal indices and one material id per face. A shorter list would make the copy read
  // past its end.
  const bool withNormals = mesh->normals && mesh->normals->count() >= numVertices;
  const bool withFaceNormals = mesh->face_normals && mesh->face_normals->count() / 3 >= numFaces;
  const bool withMtlIDs = mesh->face_mtlIDs && mesh->face_mtlIDs->count() >= numFaces;

  ChannelList list;
  // The second argument names the channel that indexes this one, so vertices point to the face
  // channel and normals to their own face channel.
  bool ok = list.add(MESH_CHANNEL_VERTICES, MESH_CHANNEL_FACES, MESH_CHANNEL_TYPE_VERTICES, 12, V,
                     mesh->vertices->getElements());
  if (ok && withNormals)
    ok = list.add(MESH_CHANNEL_NORMALS, MESH_CHANNEL_NORMAL_FACES, MESH_CHANNEL_TYPE_VERTICES, 12, V,
                  mesh->normals->getElements());
  if (ok) ok = list.add(MESH_CHANNEL_FACES, 0, MESH_CHANNEL_TYPE_FACES, 12, F, faceIndices);
  // Without separate normal indices the vertex indices serve for both, which fits because there is
  // at least one normal per vertex.
  if (ok && withNormals)
    ok = list.add(MESH_CHANNEL_NORMAL_FACES, 0, MESH_CHANNEL_TYPE_FACES, 12, F,
                  withFaceNormals ? mesh->face_normals->getElements() : faceIndices);
  if (ok && withMtlIDs) {
    const int *ids = mesh->face_mtlIDs->getElements();
    ok =
        list.addFilled(MESH_CHANNEL_FACE_INFO, MESH_CHANNEL_FACES, MESH_CHANNEL_TYPE_FACE_DATA, 12, F, [&](void *data) {
          auto *words = static_cast<uint32_t *>(data);
          for (uint32_t f = 0; f < F; ++f) {
            const uint32_t id = uint32_t(ids[f]);
            // Each face takes three words with the material id in the upper half of the second and
            // whole in the third: id 5 gives 0, 327680, 5. entryFromVoxel reads back the third
            // word, so ids above 16 bits survive there although the shift cuts them.
            words[3 * f] = 0;
            words[3 * f + 1] = id << 16;
            words[3 * f + 2] = id;
          }
        });
  }
  // The size includes the terminating zero.
  if (ok && !mesh->name.empty())
    ok = list.add(MESH_CHANNEL_NAME, kMeshNoDependentChannel, MESH_CHANNEL_TYPE_RAW, 1, uint32_t(mesh->name.size() + 1),
                  mesh->name.c_str());
  if (ok && !entry.strings.empty()) {
    std::string packed;
    // Each string is appended with its terminator, so "a" and "bc" become five bytes: a, 0, b, c,
    // 0. entryFromVoxel splits at these zeros, so a string with a zero inside would come back as
    // two.
    for (const std::string &s : entry.strings) packed.append(s.c_str(), s.size() + 1);
    ok = packed.size() <= UINT32_MAX && list.add(MESH_CHANNEL_SHADER_NAMES, kMeshNoDependentChannel,
                                                 MESH_CHANNEL_TYPE_RAW, 1, uint32_t(packed.size()), packed.data());
  }
  if (ok && mesh->map_channels) {
    std::vector<bool> written(kMeshMaxMapChannels, false);
    for (const auto &channel : mesh->map_channels->channels) {
      if (!channel) return nullptr;  // a listed channel that cannot be obtained
      // Only channels with texture vertices and a face list for every face.
      if (!channel->tverts || !channel->faces || channel->faces->count() / 3 < numFaces) continue;
      // Each host channel in its own slot (meshMapChannelId); numbers that
      // cannot be stored and repeats of a number are left out.
      const int id = meshMapChannelId(channel->channel);
      if (id < 0 || written[size_t(id - MESH_CHANNEL_MAP_VERTICES)]) continue;
      written[size_t(id - MESH_CHANNEL_MAP_VERTICES)] = true;
      const uint16_t vertsId = uint16_t(id);
      // Vertices and faces of one map channel sit at the same offset from their base ids;
      // entryFromVoxel pairs them by that offset.
      const uint16_t facesId = uint16_t(id - MESH_CHANNEL_MAP_VERTICES + MESH_CHANNEL_MAP_FACES);
      ok = list.add(vertsId, facesId, MESH_CHANNEL_TYPE_VERTICES, 12, uint32_t(channel->tverts->count()),
                    channel->tverts->getElements()) &&
           list.add(facesId, 0, MESH_CHANNEL_TYPE_FACES, 12, F, channel->faces->getElements());
      if (!ok) break;
    }
  }
  if (!ok) {
    ::debugPrintf("[LumoMeshFile::voxelFromEntry] - out of memory building a voxel\n");
    return nullptr;
  }

  // The deleter is attached before anything can fail. If moveInto fails, the voxel is freed
  // through it, while the list still owns and frees the channel data.
  std::shared_ptr<MeshVoxel> voxel(new MeshVoxel(), freeVoxel);
  voxel->init();
  if (!list.moveInto(*voxel)) return nullptr;
  // Equal entries share the first one's index, and an entry that is not in the list gets -1.
  voxel->index = findEntry(entry);
  return voxel;
}

// ---- Entries from voxels ----

std::optional<LumoMeshFile::VoxelEntry> LumoMeshFile::entryFromVoxel(const MeshVoxel *voxel, const MeshBox &box,
                                                                     uint32_t flags) const {
  using namespace LmUtils;
  if (!voxel) return std::nullopt;
  // Vertices and faces are required, so a voxel lacking either, or holding them with another
  // element size, gives no entry. The channels further down are optional and are dropped when
  // unusable.
  const MeshChannel *vertexChannel = usableChannel(*voxel, MESH_CHANNEL_VERTICES, 12);
  const MeshChannel *faceChannel = usableChannel(*voxel, MESH_CHANNEL_FACES, 12);
  if (!fitsVectors(vertexChannel) || !fitsTriples(faceChannel)) return std::nullopt;
  const int numFaces = int(faceChannel->numElements);

  const MeshChannel *normalChannel = usableChannel(*voxel, MESH_CHANNEL_NORMALS, 12);
  const MeshChannel *normalFaceChannel = usableChannel(*voxel, MESH_CHANNEL_NORMAL_FACES, 12);
  const MeshChannel *infoChannel = usableChannel(*voxel, MESH_CHANNEL_FACE_INFO, 12);
  if (!fitsVectors(normalChannel)) normalChannel = nullptr;
  if (!fitsTriples(normalFaceChannel)) normalFaceChannel = nullptr;
  // Material ids only when there is one for every face.
  if (infoChannel && infoChannel->numElements < faceChannel->numElements) infoChannel = nullptr;

  // Every map channel slot k with both channels: host channel k + 1.
  struct MapSlot {
    int channel;
    const MeshChannel *verts, *faces;
  };
  std::vector<MapSlot> maps;
  for (int k = 0; k < kMeshMaxMapChannels; ++k) {
    const MeshChannel *verts = usableChannel(*voxel, uint16_t(MESH_CHANNEL_MAP_VERTICES + k), 12);
    const MeshChannel *faces = usableChannel(*voxel, uint16_t(MESH_CHANNEL_MAP_FACES + k), 12);
    if (fitsVectors(verts) && fitsTriples(faces)) maps.push_back({k + 1, verts, faces});
  }

  auto mesh = std::make_shared<LumoMeshData>();
  // The flags must agree with the fills below, which dereference the optional lists without
  // checking them.
  mesh->createParams(!maps.empty(), normalFaceChannel != nullptr, infoChannel != nullptr, normalChannel != nullptr);
  fillList(*mesh->vertices, *vertexChannel, int(vertexChannel->numElements));
  fillList(*mesh->faces, *faceChannel, 3 * numFaces);
  if (normalChannel) fillList(*mesh->normals, *normalChannel, int(normalChannel->numElements));
  if (normalFaceChannel) fillList(*mesh->face_normals, *normalFaceChannel, 3 * int(normalFaceChannel->numElements));
  for (const MapSlot &slot : maps) {
    auto channel = std::make_shared<GeomMapChannel>(slot.channel, nullptr, nullptr);
    fillList(*channel->tverts, *slot.verts, int(slot.verts->numElements));
    fillList(*channel->faces, *slot.faces, 3 * int(slot.faces->numElements));
    mesh->map_channels->addChannel(channel);
  }
  if (infoChannel) {
    const auto *words = static_cast<const uint32_t *>(infoChannel->data);
    mesh->face_mtlIDs->setCount(numFaces, true);
    int *ids = mesh->face_mtlIDs->getElements();
    // The third word holds the whole id, as voxelFromEntry writes it.
    for (int f = 0; f < numFaces; ++f) ids[f] = int(words[3 * size_t(f) + 2]);
  }

  VoxelEntry entry;
  entry.mesh = mesh;
  if (const MeshChannel *c = usableChannel(*voxel, MESH_CHANNEL_SHADER_NAMES, 1)) {
    const char *bytes = static_cast<const char *>(c->data);
    size_t start = 0;
    // A string is taken only when its zero is met: the bytes a, 0, b, c, 0, d give "a" and "bc",
    // and the unterminated d is dropped. Two zeros in a row give an empty string, which keeps
    // later strings at their positions.
    for (size_t i = 0; i < c->numElements; ++i) {
      if (bytes[i] != 0) continue;
      entry.strings.emplace_back(bytes + start, i - start);
      start = i + 1;
    }
  }
  if (const MeshChannel *c = usableChannel(*voxel, MESH_CHANNEL_NAME, 1)) {
    const char *bytes = static_cast<const char *>(c->data);
    // The length is bounded by the channel size because a stored name may lack its terminator.
    entry.name.assign(bytes, strnlen(bytes, c->numElements));
  }
  entry.box = box;
  entry.flags = flags;
  return entry;
}

// ---- Preview ----

int LumoMeshFile::previewFaceCount(int faces) {
  if (faces <= 0) return 0;
  const double magnitude = std::log10(double(faces));
  if (magnitude <= 2.0) return faces;
  const int divisor = int(std::pow(10.0, magnitude / 3.0));
  return divisor > 0 ? faces / divisor : faces;
}

void LumoMeshFile::appendPreviewMesh(const std::shared_ptr<LumoMeshData> &source,
                                     const std::shared_ptr<LumoMeshData> &preview) const {
  if (!source || !preview || !preview->vertices || !preview->faces) return;
  if (!source->vertices || !source->faces) return;
  const int x = source->getNumFaces();
  if (x <= 0) return;
  const int target = previewFaceCount(x);
  const int previewFaces = preview->getNumFaces();
  // A source with under a hundredth of the faces gathered so far is left out: 49 faces against
  // 5000 give 0.0098. The outcome therefore depends on the order of the entries.
  if (previewFaces > 0 && double(x) / double(previewFaces) < 0.01) return;

  const float step = float(target) / float(x);
  const int numVertices = source->getNumVertices();
  const int *faces = source->faces->getElements();
  const Vector *points = source->vertices->getElements();
  int taken = 0;
  for (int j = 0; j < x && taken < target; ++j) {
    // Spreads the picks evenly: a face is taken when the running product passes a whole number.
    // With 101 faces and a target of 25 the step is about 0.2475, so face 4 is the first taken, as
    // 4 steps make 0.99 and 5 make 1.24. With a step of 1 no face is skipped here.
    if (int(float(j) * step) == int(float(j + 1) * step)) continue;
    const int *corner = faces + 3 * size_t(j);
    // A face whose indices lie outside the vertex list is not copied.
    if (corner[0] < 0 || corner[0] >= numVertices || corner[1] < 0 || corner[1] >= numVertices || corner[2] < 0 ||
        corner[2] >= numVertices)
      continue;
    // Each copied face brings three vertices of its own, so no index mapping from the source is
    // needed and shared corners are duplicated.
    const int first = preview->getNumVertices();
    for (int c = 0; c < 3; ++c) preview->addVertex(points[corner[c]]);
    preview->addFace(first, first + 1, first + 2);
    ++taken;
  }
}

// Must run before the preview itself is added to entries_, or the preview would be sampled into
// itself.
std::optional<LumoMeshFile::VoxelEntry> LumoMeshFile::makePreviewEntry() {
  if (entries_.empty()) return std::nullopt;
  VoxelEntry entry;
  entry.box = getBBox();
  entry.mesh = std::make_shared<LumoMeshData>();
  entry.mesh->createParams(false, false, false, false);
  for (const VoxelEntry &e : entries_) appendPreviewMesh(e.mesh, entry.mesh);
  entry.name = kPreviewName;
  entry.flags = LmUtils::MESH_VOXEL_PREVIEW;
  return entry;
}

// ---- Files ----

bool LumoMeshFile::saveFile(const std::wstring &path) {
  if (entries_.empty()) return false;
  std::optional<VoxelEntry> preview = makePreviewEntry();
  if (!preview) return false;
  const int index = addEntry(*preview);
  const std::string narrow = wideToUtf8(path);
  const bool ok = MeshInterface::saveFile(narrow.c_str()) != 0;
  // The preview is removed whether or not the write succeeded, which is why the result is held in
  // a variable first.
  entries_.erase(entries_.begin() + index);
  return ok;
}

// Appends to the entries already present; call clearEntries first to replace them. A voxel that
// cannot be converted is skipped, and the result is still true. Once created, the reader is
// destroyed on both the failing and the normal path.
bool LumoMeshFile::loadFile(const std::wstring &path) {
  LmUtils::DefMeshFile *reader = LmUtils::newMeshFile();
  if (!reader) return false;
  if (!reader->open(wideToUtf8(path).c_str())) {
    ::debugPrintf("[LumoMeshFile::loadFile] - %s\n", reader->getErrorText().c_str());
    LmUtils::destroyMeshFile(reader);
    return false;
  }
  const int count = reader->getNumVoxels();
  for (int i = 0; i < count; ++i) {
    MeshVoxel *voxel = reader->getVoxel(i);
    // A null voxel is passed on as it is and gives no entry. The entry copies the channel data, so
    // the voxel can be released straight after.
    std::optional<VoxelEntry> entry = entryFromVoxel(voxel, reader->getVoxelBBox(i), reader->getVoxelFlags(i));
    if (entry) addEntry(*entry);
    if (voxel) reader->releaseVoxel(voxel);
  }
  LmUtils::destroyMeshFile(reader);
  return true;
}

}  // namespace TavLumoCore
