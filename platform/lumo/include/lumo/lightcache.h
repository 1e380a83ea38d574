// The light cache: GI gathered along many short camera paths into a cache of
// points in the scene, filtered, and looked up where a GI ray lands.
//
// LightCacheMap is the cache itself: points that each hold the mean of the
// GI samples (the light arriving at a white Lambert surface, before its
// albedo) that camera paths took near them, merged by position, size,
// normal direction and GI surface id; a k-d tree over them answers the
// filtered lookups. LightCacheEngine is the GI engine of the global light
// manager (GI_ENGINE_LIGHT_CACHE) that computes, loads, saves and uses it.
// docs/gi.md ("Light cache") gives the choices and the .lmlmap file layout.
//
// Threads: a map is changed only on the control thread (merge, build,
// prefilter, load); its lookups run on the render threads at once, without
// locks, between build() and the next change.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "lumo/girenderslots.h"
#include "lumo/globallight.h"
#include "lumo/types.h"

namespace LmUtils {

struct LightCachePoint {
  Vector position;          // mean position of the samples
  Vector normal;            // unit mean normal of the samples
  float radius = 0.0f;      // the size the samples asked for (world units)
  int32_t surfaceId = 0;    // the GI surface id of the samples' surfaces
  Color mean;               // mean GI sample
  uint32_t count = 0;       // samples taken
  float meanSquare = 0.0f;  // mean of the squared sample intensities
};

// Filter types of the settings (filter_type).
enum LightCacheFilter { LC_FILTER_NONE = 0, LC_FILTER_NEAREST = 1, LC_FILTER_FIXED = 2 };

class LightCacheMap {
 public:
  // The file's first word, its version word and the bytes of each part.
  static constexpr uint32_t kMagic = 0x434C4D4Cu;    // "LMLC"
  static constexpr uint32_t kVersion = 0x00010000u;  // major 1, minor 0
  static constexpr uint32_t kHeaderBytes = 12;
  static constexpr uint32_t kPointBytes = 52;
  // Most neighbours a nearest-filter lookup blends.
  static constexpr int kMaxFilterSamples = 64;

  int size() const { return int(points_.size()); }
  bool empty() const { return points_.empty(); }
  const std::vector<LightCachePoint> &points() const { return points_; }
  void clear();

  // ---- Control thread
  // Merges a sample into the point of its cell (made on first use): cells
  // are cubes of the power of two nearest above the sample's diameter, one
  // set per dominant axis of the normal and GI surface id.
  void add(const Vector &p, const Vector &n, int surfaceId, float radius, const Color &c);
  // Merges every point of `other` into the point of its cell here, as if
  // its samples had been added one by one (counts, means and normals
  // combine). Leaves the map to be built.
  void merge(const LightCacheMap &other);
  // Makes the map searchable after changes.
  void build();
  // Replaces each point's mean by the count-weighted mean of its `samples`
  // nearest compatible points (itself included). Builds the map.
  void prefilter(int samples);
  // Bytes of the cache in memory (the information the host shows).
  uint32_t memoryBytes() const;

  // ---- Lookups (any thread, after build)
  // The index of the nearest point that is compatible with (normal within
  // 60 degrees, the same surface id) and within `maxDistance`, or -1.
  int nearest(const Vector &p, const Vector &n, int surfaceId, float maxDistance) const;
  // The filtered GI at p: NONE the nearest compatible point within twice
  // its own radius; NEAREST the `samples` nearest compatible points within
  // `maxDistance`, weighted by their counts and a linear falloff to the
  // farthest of them; FIXED every compatible point within `filterRadius`,
  // weighted by counts and a linear falloff. False when no point answers.
  bool lookup(const Vector &p, const Vector &n, int surfaceId, int filter, int samples, float filterRadius,
              float maxDistance, Color &out) const;

  // ---- The .lmlmap file (little-endian, docs/gi.md "Light cache")
  void write(std::vector<uint8_t> &bytes) const;
  // Reads a whole file's bytes; on failure the map is empty and `error`
  // says why. Builds the map. `exact`: the normals are taken as written
  // (the bytes of a map written here, which renders as that map did), else
  // made unit length.
  bool read(const uint8_t *bytes, size_t size, std::string &error, bool exact = false);

 private:
  struct CellKey {
    int32_t level, x, y, z, axis, id;
    bool operator==(const CellKey &o) const {
      return level == o.level && x == o.x && y == o.y && z == o.z && axis == o.axis && id == o.id;
    }
  };
  struct CellHash {
    size_t operator()(const CellKey &k) const;
  };
  static CellKey cellOf(const Vector &p, const Vector &n, int id, float radius);
  // A node of the k-d tree: what a lookup tests of its point (position,
  // GI surface id and normal, copied when the tree is built) and the
  // point's index, so that a visit reads one 32-byte node.
  struct Node {
    float p[3];
    int32_t surfaceId;
    float n[3];
    int32_t index;
  };
  static bool compatible(const Node &o, const Vector &n, int surfaceId) {
    return o.surfaceId == surfaceId && o.n[0] * n.x + o.n[1] * n.y + o.n[2] * n.z > 0.5f;
  }
  template <class F>
  void visitRadius(const Vector &p, float r2, F &fn) const;
  struct KnnState;
  void knn(const Vector &p, const Vector &n, int id, KnnState &s) const;
  bool visitedBefore(int a, int b, const float q[3]) const;

  std::vector<LightCachePoint> points_;
  std::vector<Vector> normalSums_;  // per point while merging
  std::unordered_map<CellKey, int, CellHash> cells_;
  // The k-d tree in tree order (the median of [lo, hi) at the middle): the
  // nodes and the split axis of each middle.
  std::vector<Node> nodes_;
  std::vector<uint8_t> axis_;
};

// The light-cache GI engine. Modes (lightCache.mode): 0 a new cache every
// frame, 1 fly-through (one cache over the whole sequence; later frames add
// paths only where the camera sees what the cache does not hold yet), 2 the
// cache from a file, 3 progressive path tracing (no cache). Each render that
// uses the engine has its own cache and state in a slot from renderBegin to
// renderEnd (several renders may run at once on one manager); the cache of
// the last render that keeps it ("Don't delete") is the engine's cache
// (save, information, reset), which no render changes once it is kept.
class LightCacheEngine final : public GIEngine {
 public:
  LightCacheEngine();
  ~LightCacheEngine() override;
  const char *getName() const override { return "light cache"; }

  void renderBegin(LumoRenderer *renderer, int uses) override;
  int prepass(LumoRenderer *renderer) override;
  void renderEnd(LumoRenderer *renderer) override;
  Color evalDiffuse(LumoContext &rc, BRDFSampler *brdf, const GIBounce &bounce) override;

  int hasCache() override;
  int writeCache(PStream &stream) override;
  void resetCache() override;
  void getCacheInfo(int32_t &samples, uint32_t &bytes) override;

  // The kept cache (null without one); it does not change while it is held.
  std::shared_ptr<const LightCacheMap> keptCache();
  // Camera paths the last prepass of any render followed beyond their first hit.
  int64_t lastPrepassPaths() const { return lastPaths_.load(); }

  // Renders that may use one engine at once.
  static constexpr int kMaxRenders = 8;

 private:
  struct Sample {
    Vector p, n;
    int id;
    float radius;
    Color c;
  };
  struct Settings {
    int subdivs = 1000, filter = 1, filterSamples = 5, depth = 100, worldScale = 0, mode = 0;
    int dontDelete = 1, autoSave = 0, prefilter = 0, prefilterSamples = 10, passes = 8, adaptive = 0, glossy = 0;
    float sampleSize = 0.02f, filterSize = 0.06f;
    std::string file, autoSaveFile;
  };
  class Prepass;
  // Stands in for the render's primary engine when the cache also answers
  // glossy rays: their hits look up the cache, every other hit goes to the
  // primary engine.
  class GlossyRouter final : public GIEngine {
   public:
    LightCacheEngine *cache = nullptr;
    GIEngine *primary = nullptr;
    const char *getName() const override { return "light cache for glossy rays"; }
    Color evalDiffuse(LumoContext &rc, BRDFSampler *brdf, const GIBounce &bounce) override;
  };
  struct alignas(64) ThreadSlot {
    // The samples of the chunk of paths the thread follows now (its own,
    // so without locks); the prepass folds each chunk in order of chunks.
    std::vector<Sample> samples;
    int64_t paths = 0;  // paths followed beyond their first hit
  };
  // A render's cache and state. Its control thread writes it only while no
  // render thread of the render runs.
  struct Render {
    std::shared_ptr<LightCacheMap> map;
    Settings s;
    int frames = 0;      // frames computed into the cache this render
    int fromFile = 0;    // the cache of this render came from the file
    int collecting = 0;  // a prepass runs
    int skipMode = 0;    // camera hits the cache answers (fly-through, adaptive passes)
    std::vector<ThreadSlot> threads;  // one per render thread
    // Screen scale: the camera's position and the world size of the image
    // width at unit distance.
    Vector eye;
    float widthPerDistance = 1.0f;
  };
  static float worldSize(const Render &r, const Vector &p, float size);
  // The cache's answer at the context's hit (brute force where it has none).
  Color lookup(Render &r, LumoContext &rc, BRDFSampler *brdf, const GIBounce &bounce);
  static bool loadFile(LightCacheMap &map, const char *path, std::string &error);

  GIRenderSlots<Render, kMaxRenders> slots_;
  std::shared_ptr<LightCacheMap> cache_;  // the kept cache (under the slots' mutex)
  GlossyRouter routers_[kMaxRenders];     // the slot's router for glossy rays
  std::atomic<int64_t> lastPaths_{0};
};

}  // namespace LmUtils
