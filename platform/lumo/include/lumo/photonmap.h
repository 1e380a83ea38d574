// Photon maps: light traced from the lights into the scene and stored where
// it meets diffuse surfaces, then read back by density estimates.
//
// Two maps, each a cache of the global light manager (lumo/globallight.h):
//   - the global photon map (GI_ENGINE_PHOTON_MAP), a GI engine: photons of
//     every light (getNumPhotons each), bounced diffusely up to `bounces`
//     times and through specular surfaces; its estimate is the indirect
//     light of a hit (the photons that bounced at least once off a diffuse
//     surface), so it can answer the primary or the secondary bounces;
//   - the caustics map (GI_CACHE_CAUSTICS): photons of every light
//     (getNumCausticPhotons each) along light -> specular -> diffuse paths,
//     stored at their first diffuse hit; its estimate is added to the GI of
//     every diffuse hit while caustics are on, whether GI is on or not.
//
// Photon power is in the core's photon units: the powers of one light's
// photons sum to its flux over 2 pi^2 (the lights scale their photons by
// the power scale 1 / count). An estimate answers what the core's GI answers
// for a hit: the irradiance over pi (docs/gi.md "Photon maps").
//
// Photons are traced by the shading core: a photon is a ray carrying
// RAYFLAG_PHOTON; the hit's material shades it as usual and the core's
// direct-light call (ShadeEngine::evalLight) hands its BRDF to photonHit,
// which stores the photon and scatters it (diffuse or specular, by Russian
// roulette). Secondary rays and GI are not traced for photon rays.
//
// Files (.lmpmap): docs/gi.md "Photon map files" gives the layout.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lumo/girenderslots.h"
#include "lumo/globallight.h"
#include "lumo/types.h"

namespace LmUtils {

class BRDFSampler;
class LightInterface;
class LumoContext;
class LumoCore;
class LumoRenderer;
class ProgressCallback;
class ThreadManager;
struct LumoParams;

// A stored photon. `direction` is the way it travelled (unit), `normal` the
// surface normal on the side it arrived from.
struct Photon {
  Vector position;
  Color power;
  Vector direction;
  Vector normal;
  uint32_t flags = 0;  // PHOTON_* bits
};

// The photon's first diffuse hit (direct light, or a caustic): no diffuse
// bounce before it.
constexpr uint32_t PHOTON_DIRECT = 1;

// One found neighbour of a density estimate (the convex hull estimate
// keeps 2D points, x and y, in the same scratch).
struct PhotonNeighbor {
  float distSqr;  // x of a point
  union {
    uint32_t index;
    float y;
  };
};

// How a map is read.
struct PhotonEstimateSettings {
  int maxPhotons = 30;            // photons per estimate (at least 1)
  float searchDistance = 1e18f;   // the farthest photon an estimate takes
  int autoSearchDistance = 0;     // the map picks the search distance itself
  float multiplier = 1.0f;        // scales every estimate
  int convexHull = 0;             // the area of an estimate is the photons' convex hull
  int excludeDirect = 0;          // photons of first diffuse hits do not count
  int prefilter = 0;              // estimates read the nearest photon's prefiltered value
  int prefilterSamples = 10;      // photons of a prefiltered value
  float retraceCorners = 0.0f;    // > 0: hits near corners are computed by brute force
  int retraceBounces = 10;        // GI depths below which corners are retraced
};

// A photon map: the photons in a balanced kd-tree, with density estimates.
// Built on the control thread, read by the render threads at once.
class PhotonMap {
 public:
  // Takes the photons (merging those closer than maxDensity, when above 0)
  // and builds the tree.
  void build(std::vector<Photon> &&photons, float maxDensity);
  size_t size() const { return photons_.size(); }
  const std::vector<Photon> &photons() const { return photons_; }
  // Bytes the map takes in memory.
  uint32_t memoryBytes() const;

  // The search distance the map picks (auto search distance): twice the
  // median distance of some photons to their k-th neighbour.
  float autoSearchDistance(int k) const;
  // Prefiltered values (the estimate at every photon); `threads` may be null.
  void prefilter(const PhotonEstimateSettings &s, ThreadManager *threads, int numThreads);
  bool hasPrefilter() const { return !prefiltered_.empty(); }

  // The up to k photons nearest to p within sqrt(maxDistSqr) whose normal
  // faces along n (excluding first-hit photons when asked), into scratch
  // (capacity at least k), as a max-heap on the distance. Answers the count.
  int gather(const Vector &p, const Vector &n, float maxDistSqr, int k, int excludeDirect,
             PhotonNeighbor *scratch) const;
  // The estimate at p for a surface facing along n: the irradiance over pi
  // of the photons found, times the multiplier. `scratch` holds
  // scratchSize(s) neighbours. With `corner` (may be null) and a retrace
  // distance, a photon of a surface facing elsewhere within that distance
  // sets *corner and the answer is black.
  Color estimate(const Vector &p, const Vector &n, const PhotonEstimateSettings &s, float searchDistance,
                 PhotonNeighbor *scratch, int *corner = nullptr) const;
  // Neighbours of scratch an estimate needs.
  static size_t scratchSize(const PhotonEstimateSettings &s);

  // The file (docs/gi.md "Photon map files"): appends the file's bytes.
  void write(std::vector<uint8_t> &out, uint32_t kind) const;
  // Reads the photons of a file of the given kind; false with the reason.
  static bool read(const uint8_t *data, size_t size, uint32_t kind, std::vector<Photon> &photons,
                   std::string &error);

 private:
  // What a search reads of a node: the position, the split axis (bits 0-1)
  // and whether it is a first-hit photon (bit 2). Kept apart from the
  // photons so that a walk does not load the whole record of every node.
  struct Node {
    Vector position;
    uint32_t bits;
  };
  static constexpr uint32_t kNodeAxis = 3;
  static constexpr uint32_t kNodeDirect = 4;

  void buildTree(size_t lo, size_t hi);
  // Ranges of up to this many photons (at most 31) are searched as a whole.
  static constexpr uint32_t kBucket = 8;
  template <class Visit>
  void visit(const Vector &p, float &maxDistSqr, Visit &&fn) const;
  template <class Visit>
  void walkBucket(uint32_t first, uint32_t end, const float *dist, uint32_t near, const Vector &p, float &maxDistSqr,
                  Visit &fn) const;

  std::vector<Photon> photons_;  // in tree order: the median of a range is its node
  std::vector<Node> nodes_;      // node i of photon i
  std::vector<Vector> normals_;  // normal of photon i
  std::vector<Color> prefiltered_;
};

// The settings of a photon pass.
struct PhotonPassSettings {
  int caustics = 0;     // 1: caustic photons (light -> specular -> diffuse)
  int bounces = 10;     // diffuse bounces of global photons
  int storeDirect = 1;  // global: keep the photons of first diffuse hits
};

// Traces the photons of the lights through the core's scene (light i sends
// getNumPhotons, or getNumCausticPhotons for caustics) on `numThreads`
// threads of the runner (null: on the calling thread, as thread 0) and
// answers the stored photons in an order that does not depend on the
// threads. 0 when aborted (the runner's or the progress callback's abort).
int tracePhotons(LumoCore &core, const std::vector<LightInterface *> &lights, const PhotonPassSettings &settings,
                 ThreadManager *threads, int numThreads, ProgressCallback *progress, std::vector<Photon> &out);

// The shading core's hook for a photon ray (RAYFLAG_PHOTON) whose hit the
// material shades with `brdf`: stores and scatters the photon.
void photonHit(LumoContext &rc, BRDFSampler *brdf);

// What an engine of a photon map reads from the render parameters.
struct PhotonMapSettings {
  int mode = 0;  // 0 new map, 1 from file
  std::string file;
  int dontDelete = 1;
  int autoSave = 0;
  std::string autoSaveFile;
  float maxDensity = 0.0f;
  PhotonPassSettings pass;
  PhotonEstimateSettings estimate;
  // The photon map group (kind GI_ENGINE_PHOTON_MAP) or the caustics group
  // (GI_CACHE_CAUSTICS) of the parameter block.
  static PhotonMapSettings fromParams(const LumoParams &params, int kind);
};

// The engine of a photon map (kind GI_ENGINE_PHOTON_MAP or
// GI_CACHE_CAUSTICS). Each render that uses it has its own map from its
// prepass to its end (several renders may run at once); the map of the last
// render kept ("Don't delete") is the engine's cache.
class PhotonMapEngine : public GIEngine {
 public:
  explicit PhotonMapEngine(int kind);
  ~PhotonMapEngine() override;
  const char *getName() const override;
  int getKind() const { return kind_; }

  void renderBegin(LumoRenderer *renderer, int uses) override;
  int prepass(LumoRenderer *renderer) override;
  void renderEnd(LumoRenderer *renderer) override;
  Color evalDiffuse(LumoContext &rc, BRDFSampler *brdf, const GIBounce &bounce) override;

  int hasCache() override;
  int writeCache(PStream &stream) override;
  void resetCache() override;
  void getCacheInfo(int32_t &samples, uint32_t &bytes) override;

  // The steps of a render, for hosts and tests that drive a core without a
  // renderer: `key` is the renderer the render's contexts report (null for
  // a bare core). begin takes the settings (a map from file is loaded here;
  // a file that fails is reported and the map computed anew); compute
  // traces the photons when the map is to be made (0 when aborted); end
  // auto-saves and keeps or drops the map.
  void begin(LumoRenderer *key, const PhotonMapSettings &settings, ProgressCallback *progress);
  int compute(LumoRenderer *key, LumoCore &core, const std::vector<LightInterface *> &lights, ThreadManager *threads,
              int numThreads, ProgressCallback *progress);
  void end(LumoRenderer *key, ProgressCallback *progress);
  // The map of a render (null outside it).
  const PhotonMap *renderMap(LumoRenderer *key) const;

  // Renders that may use one engine at once.
  static constexpr int kMaxRenders = 8;

 private:
  struct Render {
    PhotonMapSettings settings;
    std::shared_ptr<PhotonMap> map;
    float searchDistance = 1e18f;
    int loaded = 0;  // the map came from its file
    std::vector<PhotonNeighbor> scratch;
    size_t scratchPerThread = 0;
    int numThreads = 0;
  };

  const int kind_;
  GIRenderSlots<Render, kMaxRenders> slots_;
  std::shared_ptr<PhotonMap> cache_;  // the kept map (under the slots' mutex)
};

// The engine of a kind the photon maps build (GI_ENGINE_PHOTON_MAP or
// GI_CACHE_CAUSTICS), else null.
GIEngine *newPhotonMapEngine(int kind);

}  // namespace LmUtils
