// Ray tracing throughput of the ray server on a mesh on a ground plane: BVH
// build time, camera rays (640 x 480) and ambient-occlusion rays (8 per
// camera hit, cosine distributed, unlimited length; also those leaving the
// mesh itself, the least coherent), the latter twice: for their closest hit
// ("ao_closest", "ao_mesh_closest") and as occlusion queries that stop at
// any hit ("ao_occlusion", "ao_mesh_occlusion", traceAnyHit against the
// reference's occlusion query), single rays through the public API, on
// one thread and on every processor. When the comparison library is built
// in (Debian's libembree-dev), the very same rays and the same build run
// through it in the same process and the ratios are printed at the end.
//
//   raytrace_bench [mesh.obj] [--benchmark_repetitions=5 ...]
//
// Without a mesh a bumpy sphere of 69,696 triangles is made in code. The
// ratios are medians over the repetitions.
//
// When the real-time engine's library is built (LUMO_BENCH_RTENGINE), the
// camera and occlusion rays also run through the engine's triangle tree in
// packets of 64 (camera rays in 8 x 8 pixel tiles from the shared eye,
// occlusion rays 64 consecutive ones, each from its own origin), and its
// build is timed beside the core's. The engine has no any-hit query: on the
// occlusion sets its closest hits are compared with the core's closest hits
// of the same rays (timed for that), not with the core's any-hit rate.
#include <benchmark/benchmark.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "lumo/rayserver.h"
#include "lumo/threads.h"
#include "sdk/primitivetriangle.h"

#ifdef LUMO_BENCH_TINYOBJ
#include <tiny_obj_loader.h>
#endif
#ifdef LUMO_BENCH_EMBREE
#include <embree3/rtcore.h>
#endif
#ifdef LUMO_BENCH_RTENGINE
#include "rtengine/rtrayserver.h"
#endif

using namespace LmUtils;

namespace {

struct Mesh {
  std::vector<Vector> verts;
  std::vector<uint32_t> index;  // three per triangle
  int meshTriangles = 0;        // the first ones; the ground follows
  std::string name;
  int count() const { return int(index.size() / 3); }
};

Mesh bumpySphere() {
  Mesh m;
  m.name = "generated bumpy sphere";
  const int nu = 264, nv = 132;
  for (int j = 0; j <= nv; ++j)
    for (int i = 0; i <= nu; ++i) {
      double u = 2 * M_PI * i / nu, v = M_PI * j / nv;
      double r = 1.0 + 0.05 * std::sin(12 * u) * std::sin(9 * v);
      m.verts.emplace_back(float(r * std::sin(v) * std::cos(u)), float(r * std::cos(v)),
                           float(r * std::sin(v) * std::sin(u)));
    }
  auto at = [&](int i, int j) { return uint32_t(j * (nu + 1) + i); };
  for (int j = 0; j < nv; ++j)
    for (int i = 0; i < nu; ++i)
      m.index.insert(m.index.end(),
                     {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j), at(i + 1, j + 1), at(i, j + 1)});
  return m;
}

bool loadObj(const char *path, Mesh &m) {
#ifdef LUMO_BENCH_TINYOBJ
  tinyobj::ObjReaderConfig config;
  config.triangulate = true;
  config.vertex_color = false;
  tinyobj::ObjReader reader;
  if (!reader.ParseFromFile(path, config)) {
    std::fprintf(stderr, "raytrace_bench: cannot read \"%s\": %s\n", path, reader.Error().c_str());
    return false;
  }
  const auto &v = reader.GetAttrib().vertices;
  for (size_t i = 0; i + 2 < v.size(); i += 3) m.verts.emplace_back(v[i], v[i + 1], v[i + 2]);
  for (const auto &shape : reader.GetShapes())
    for (const auto &idx : shape.mesh.indices) m.index.push_back(uint32_t(idx.vertex_index));
  m.name = path;
  return !m.index.empty();
#else
  std::fprintf(stderr, "raytrace_bench: built without tinyobjloader, cannot read \"%s\"\n", path);
  (void)m;
  return false;
#endif
}

// The mesh on a ground plane under it (two triangles, ten times its size).
Mesh &mesh() {
  static Mesh m;
  return m;
}

void addGround(Mesh &m) {
  m.meshTriangles = m.count();
  Vector lo(1e30f, 1e30f, 1e30f), hi(-1e30f, -1e30f, -1e30f);
  for (const Vector &p : m.verts) {
    lo = componentMin(lo, p);
    hi = componentMax(hi, p);
  }
  Vector c = (lo + hi) * 0.5f;
  float s = 10 * (hi - lo).length();
  uint32_t b = uint32_t(m.verts.size());
  m.verts.insert(m.verts.end(), {Vector(c.x - s, lo.y, c.z - s), Vector(c.x + s, lo.y, c.z - s),
                                 Vector(c.x + s, lo.y, c.z + s), Vector(c.x - s, lo.y, c.z + s)});
  m.index.insert(m.index.end(), {b, b + 2, b + 1, b, b + 3, b + 2});
}

struct Ray {
  Vector o, d;
  int skipId;  // the face the ray leaves (ids are 1 + triangle index)
};

struct RaySets {
  std::vector<Ray> primary, ao, aoMesh;
};

struct Owner : GeometryGenerator {};

void addMesh(RayServer &rs, Owner &owner) {
  const Mesh &m = mesh();
  int first = rs.reserveIds(m.count());
  for (int k = 0; k < m.count(); ++k)
    rs.addStaticTriangle(&owner, first + k, m.verts[m.index[size_t(k) * 3]], m.verts[m.index[size_t(k) * 3 + 1]],
                         m.verts[m.index[size_t(k) * 3 + 2]]);
}

struct Scene {
  ThreadManager runner{0};
  RayServer rs;
  Owner owner;
  Scene() {
    rs.setThreadManager(&runner);
    rs.beginFrame();
    addMesh(rs, owner);
    rs.build(0);
  }
};

Scene &scene() {
  static Scene s;
  return s;
}

// Camera rays from the front, a little above, and 8 ambient-occlusion rays from each
// hit (found by the ray server), offset along the normal on the ray's side.
const RaySets &raySets() {
  static RaySets sets = [] {
    RaySets r;
    const Mesh &m = mesh();
    Vector lo(1e30f, 1e30f, 1e30f), hi(-1e30f, -1e30f, -1e30f);
    for (size_t i = 0; i < m.index.size() && int(i / 3) < m.meshTriangles; ++i) {
      lo = componentMin(lo, m.verts[m.index[i]]);
      hi = componentMax(hi, m.verts[m.index[i]]);
    }
    Vector c = (lo + hi) * 0.5f;
    float size = (hi - lo).length();
    Vector eye = c + Vector(0, 0.25f * size, 1.3f * size);
    Vector fw = normalize(c - eye), right = normalize(cross(fw, Vector(0, 1, 0))), up = cross(right, fw);
    const int w = 640, h = 480;
    const float tanHalf = std::tan(0.5f * 45.0f * float(M_PI) / 180.0f);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u01(0, 1);
    RayServer &rs = scene().rs;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        float px = (2 * (x + 0.5f) / w - 1) * tanHalf * w / h, py = (1 - 2 * (y + 0.5f) / h) * tanHalf;
        Ray ray{eye, normalize(fw + right * px + up * py), 0};
        r.primary.push_back(ray);
        RayRecord rr;
        rr.origin = ray.o;
        rr.direction = ray.d;
        if (!rs.traceRay(rr)) continue;
        int tri = rr.hitId - 1;
        const Vector &a = m.verts[m.index[size_t(tri) * 3]], &b = m.verts[m.index[size_t(tri) * 3 + 1]],
                     &cc = m.verts[m.index[size_t(tri) * 3 + 2]];
        Vector n = normalize(cross(b - a, cc - a));
        if (dot(n, ray.d) > 0) n = -n;
        Vector p = ray.o + ray.d * float(rr.t) + n * (1e-4f * size);
        Vector t1 = normalize(std::fabs(n.x) > 0.5f ? cross(n, Vector(0, 1, 0)) : cross(n, Vector(1, 0, 0)));
        Vector t2 = cross(n, t1);
        for (int k = 0; k < 8; ++k) {
          float r1 = u01(rng), r2 = u01(rng), rad = std::sqrt(r1), phi = 2 * float(M_PI) * r2;
          Vector d = t1 * (rad * std::cos(phi)) + t2 * (rad * std::sin(phi)) + n * std::sqrt(std::max(0.0f, 1 - r1));
          Ray ao{p, normalize(d), rr.hitId};
          r.ao.push_back(ao);
          if (tri < m.meshTriangles) r.aoMesh.push_back(ao);
        }
      }
    return r;
  }();
  return sets;
}

// One pass of f over the ray set: runs f(t, i) for every ray on `threads`
// threads, in chunks handed out in turn, and answers the seconds from the moment every thread was up and let
// go to the moment the last one finished its last chunk: the threads' start
// (tens of microseconds each on a virtual machine, of a pass of a few
// milliseconds) and their join are not the tracing's. Each thread works on a
// copy of f of its own, and the calling thread only waits: what every
// thread reads for every ray must not share a cache line with what another
// thread writes for every ray (the caller's own ray records on its stack,
// right below these locals).
template <class F>
double timeRays(int threads, const std::vector<Ray> &rays, const F &f, size_t kChunk = 512) {
  using Clock = std::chrono::steady_clock;
  const size_t n = rays.size();
  // Small enough that the last round of chunks leaves threads idle for a
  // small part of a pass (a pass of camera rays is 600 chunks).
  struct alignas(64) Shared {
    std::atomic<size_t> next{0};
    alignas(64) std::atomic<int> ready{0};
    std::atomic<bool> go{false};
  } shared;
  struct alignas(64) End {
    Clock::time_point at;
  };
  std::vector<End> ends(static_cast<size_t>(threads));
  auto work = [f, &shared, &ends, n, kChunk](int t) {
    shared.ready.fetch_add(1);
    while (!shared.go.load(std::memory_order_acquire)) std::this_thread::yield();
    for (;;) {
      size_t begin = shared.next.fetch_add(kChunk);
      if (begin >= n) break;
      size_t end = std::min(n, begin + kChunk);
      for (size_t i = begin; i < end; ++i) f(t, i);
    }
    ends[size_t(t)].at = Clock::now();
  };
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) pool.emplace_back(work, t);
  while (shared.ready.load() < threads) std::this_thread::yield();
  const Clock::time_point start = Clock::now();
  shared.go.store(true, std::memory_order_release);
  for (auto &th : pool) th.join();
  Clock::time_point last = start;
  for (const End &e : ends) last = std::max(last, e.at);
  return std::chrono::duration<double>(last - start).count();
}

// Medians of the rates each run measured, by name.
std::map<std::string, std::vector<double>> &results() {
  static std::map<std::string, std::vector<double>> r;
  return r;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// Sets 1 and 2 are traced for their closest hit, 3 and 4 (the same rays) as
// occlusion queries: any hit ends the ray.
constexpr int kRaySets = 5;
bool isOcclusion(int set) { return set >= 3; }
const std::vector<Ray> &raySet(int set) {
  const RaySets &r = raySets();
  return set == 0 ? r.primary : set == 1 || set == 3 ? r.ao : r.aoMesh;
}
const char *setName(int set) {
  static const char *names[kRaySets] = {"primary", "ao_closest", "ao_mesh_closest", "ao_occlusion",
                                        "ao_mesh_occlusion"};
  return names[set];
}

// The processors this process may run on (taskset narrows them).
int processors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return int(std::max(1u, std::thread::hardware_concurrency()));
}

int threadCount(int64_t arg) { return arg > 0 ? int(arg) : processors(); }


#ifdef LUMO_BENCH_RTENGINE
// The engine's ray server over the same mesh, with a traversal stack for
// every processor.
struct EngineScene {
  ThreadManager runner{0};
  RTRayserver rs;
  Owner owner;
  EngineScene() {
    addEngineMesh(rs, owner);
    rs.build(processors(), nullptr, &runner);
  }
  static void addEngineMesh(RTRayserver &rs, Owner &owner) {
    const Mesh &m = mesh();
    for (int k = 0; k < m.count(); ++k)
      rs.addTriangle(&owner, 1 + k, m.verts[m.index[size_t(k) * 3]], m.verts[m.index[size_t(k) * 3 + 1]],
                     m.verts[m.index[size_t(k) * 3 + 2]]);
  }
};

EngineScene &engineScene() {
  static EngineScene s;
  return s;
}

// The rays of a set in packet order: camera rays by 8 x 8 tiles of the
// 640 x 480 image, the others as they come; 64 per packet.
struct PacketSet {
  std::vector<Ray> rays;
  std::vector<Ray> packets;  // one entry per packet (only the count is used)
  bool sharedOrigin = false;
};

const PacketSet &packetSet(int set) {
  static std::map<int, PacketSet> sets;
  auto it = sets.find(set);
  if (it != sets.end()) return it->second;
  PacketSet &ps = sets[set];
  const std::vector<Ray> &rays = raySet(set);
  if (set == 0) {
    const int w = 640, h = 480;
    for (int ty = 0; ty < h; ty += 8)
      for (int tx = 0; tx < w; tx += 8)
        for (int y = ty; y < ty + 8; ++y)
          for (int x = tx; x < tx + 8; ++x) ps.rays.push_back(rays[size_t(y) * w + size_t(x)]);
    ps.sharedOrigin = true;
  } else {
    ps.rays = rays;
  }
  ps.packets.resize((ps.rays.size() + 63) / 64);
  return ps;
}

// Loads packet k of the set into p as the engine's producers do.
void loadPacket(RayPacket64 &p, const PacketSet &ps, size_t k) {
  const size_t first = k * 64, n = std::min<size_t>(64, ps.rays.size() - first);
  p.count = int(n);
  p.ownOrigins = ps.sharedOrigin ? 0 : 1;
  for (size_t i = 0; i < n; ++i) {
    const Ray &r = ps.rays[first + i];
    p.orgX[i] = r.o.x;
    p.orgY[i] = r.o.y;
    p.orgZ[i] = r.o.z;
    p.dirX[i] = r.d.x;
    p.dirY[i] = r.d.y;
    p.dirZ[i] = r.d.z;
    const double d[3] = {r.d.x, r.d.y, r.d.z};
    double rd[3];
    for (int a = 0; a < 3; ++a) {
      double v = d[a] != 0 ? 1.0 / d[a] : 1e18;
      rd[a] = v > 1e18 ? 1e18 : (v < -1e18 ? -1e18 : v);
    }
    p.rdirX[i] = rd[0];
    p.rdirY[i] = rd[1];
    p.rdirZ[i] = rd[2];
    p.signX[i] = r.d.x < 0;
    p.signY[i] = r.d.y < 0;
    p.signZ[i] = r.d.z < 0;
    p.rays[i].tMin = 0;
    p.rays[i].tMax = LUMO_RAY_FAR;
    p.rays[i].skipFaceId = r.skipId;
    p.hitDistance[i] = LUMO_RAY_FAR;
    p.hit[i] = 0;
  }
}
#endif

#ifdef LUMO_BENCH_EMBREE
struct Reference {
  RTCDevice device = nullptr;
  RTCScene scene = nullptr;
  explicit Reference(int threads) {
    std::string config = threads > 0 ? "threads=" + std::to_string(threads) : "";
    device = rtcNewDevice(config.c_str());
  }
  ~Reference() {
    if (scene) rtcReleaseScene(scene);
    rtcReleaseDevice(device);
  }
  void build() {
    if (scene) rtcReleaseScene(scene);
    const Mesh &m = mesh();
    scene = rtcNewScene(device);
    RTCGeometry g = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
    float *v = static_cast<float *>(
        rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), m.verts.size()));
    for (size_t i = 0; i < m.verts.size(); ++i) {
      v[i * 3] = m.verts[i].x;
      v[i * 3 + 1] = m.verts[i].y;
      v[i * 3 + 2] = m.verts[i].z;
    }
    uint32_t *ix = static_cast<uint32_t *>(rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                                                                   3 * sizeof(uint32_t), size_t(m.count())));
    std::memcpy(ix, m.index.data(), m.index.size() * sizeof(uint32_t));
    rtcCommitGeometry(g);
    rtcAttachGeometry(scene, g);
    rtcReleaseGeometry(g);
    rtcCommitScene(scene);
  }
};

Reference &reference() {
  static Reference r(0);
  static bool built = (r.build(), true);
  (void)built;
  return r;
}
#endif

// Each iteration traces the set through the ray server and then, when the
// reference is built in, through it: the ratio of each iteration compares
// runs made moments apart, which keeps the machine's changing load out of it.
void BM_Rays(benchmark::State &state) {
  const int set = int(state.range(0)), threads = threadCount(state.range(1));
  const std::vector<Ray> &rays = raySet(set);
  const bool occlusion = isOcclusion(set);
  RayServer &rs = scene().rs;
  const std::string what = std::string(setName(set)) + "/" + std::to_string(threads);
  // Hits counted per thread, each count on a cache line of its own: one
  // shared counter would be written by every thread for every hit and make
  // the count, not the tracing, what limits the threads.
  struct alignas(64) Count {
    int64_t n = 0;
  };
  std::vector<Count> hits(static_cast<size_t>(threads)), refHits(static_cast<size_t>(threads)),
      engineHits(static_cast<size_t>(threads)), coreClosestHits(static_cast<size_t>(threads));
  (void)coreClosestHits;
  double engineSeconds = 0;
  (void)engineSeconds;
  const auto total = [](const std::vector<Count> &counts) {
    int64_t n = 0;
    for (const Count &c : counts) n += c.n;
    return n;
  };
  double seconds = 0;
#ifdef LUMO_BENCH_EMBREE
  double refSeconds = 0;
#endif
  for (auto _ : state) {
    double s = timeRays(threads, rays, [&](int t, size_t i) {
      RayRecord rr;
      rr.origin = rays[i].o;
      rr.direction = rays[i].d;
      rr.skipId = rays[i].skipId;
      rr.threadIndex = t;
      if (occlusion ? rs.traceAnyHit(rr) : rs.traceRay(rr)) ++hits[size_t(t)].n;
    });
    seconds += s;
    results()["lumo/" + what].push_back(double(rays.size()) / s);
#ifdef LUMO_BENCH_EMBREE
    RTCScene sc = reference().scene;
    double r = timeRays(threads, rays, [&](int t, size_t i) {
      RTCIntersectContext ctx;
      rtcInitIntersectContext(&ctx);
      RTCRayHit rh;
      rh.ray.org_x = rays[i].o.x;
      rh.ray.org_y = rays[i].o.y;
      rh.ray.org_z = rays[i].o.z;
      rh.ray.dir_x = rays[i].d.x;
      rh.ray.dir_y = rays[i].d.y;
      rh.ray.dir_z = rays[i].d.z;
      rh.ray.tnear = 0;
      rh.ray.tfar = std::numeric_limits<float>::infinity();
      rh.ray.time = 0;
      rh.ray.mask = ~0u;
      rh.ray.id = 0;
      rh.ray.flags = 0;
      rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
      rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
      if (occlusion) {
        rtcOccluded1(sc, &ctx, &rh.ray);
        if (rh.ray.tfar < 0) ++refHits[size_t(t)].n;
        return;
      }
      rtcIntersect1(sc, &ctx, &rh);
      if (rh.hit.geomID != RTC_INVALID_GEOMETRY_ID) ++refHits[size_t(t)].n;
    });
    refSeconds += r;
    results()["ref/" + what].push_back(double(rays.size()) / r);
    results()["ratio/" + what].push_back(r / s);
#endif
#ifdef LUMO_BENCH_RTENGINE
    {
      // The engine answers closest hits only: its occlusion rows compare
      // them with the core's closest hits of the same rays, timed here.
      double core = s;
      if (occlusion)
        core = timeRays(threads, rays, [&](int t, size_t i) {
          RayRecord rr;
          rr.origin = rays[i].o;
          rr.direction = rays[i].d;
          rr.skipId = rays[i].skipId;
          rr.threadIndex = t;
          if (rs.traceRay(rr)) ++coreClosestHits[size_t(t)].n;
        });
      const PacketSet &ps = packetSet(set);
      SDTree &tree = engineScene().rs.tree();
      std::vector<std::unique_ptr<RayPacket64>> packets;
      for (int t = 0; t < threads; ++t) packets.emplace_back(new RayPacket64);
      double e = timeRays(
          threads, ps.packets,
          [&](int t, size_t k) {
            RayPacket64 &p = *packets[size_t(t)];
            loadPacket(p, ps, k);
            tree.intersectPacket(p, t);
            int64_t h = 0;
            for (int i = 0; i < p.count; ++i) h += p.hit[i];
            engineHits[size_t(t)].n += h;
          },
          8);
      engineSeconds += e;
      results()["engine/" + what].push_back(double(rays.size()) / e);
      results()["ecore/" + what].push_back(double(rays.size()) / core);
      results()["eratio/" + what].push_back(core / e);
    }
#endif
  }
  double n = double(state.iterations()) * double(rays.size());
  state.counters["Mrays/s"] = n / seconds * 1e-6;
#ifdef LUMO_BENCH_RTENGINE
  state.counters["engine Mrays/s"] = n / engineSeconds * 1e-6;
  state.counters["engine hit fraction"] = double(total(engineHits)) / n;
  if (occlusion) state.counters["core closest-hit fraction"] = double(total(coreClosestHits)) / n;
#endif
  state.counters["hit fraction"] = double(total(hits)) / n;
  state.counters["rays"] = double(rays.size());
#ifdef LUMO_BENCH_EMBREE
  state.counters["ref Mrays/s"] = n / refSeconds * 1e-6;
  state.counters["ref hit fraction"] = double(total(refHits)) / n;
#endif
}

// The build, alternating with the reference's in the same way.
void BM_Build(benchmark::State &state) {
  const int threads = threadCount(state.range(0));
  ThreadManager runner(0);
  RayServer rs;
  rs.setThreadManager(&runner);
  Owner owner;
#ifdef LUMO_BENCH_EMBREE
  Reference ref(threads);
#endif
  const std::string what = "build/" + std::to_string(threads);
  double seconds = 0;
#ifdef LUMO_BENCH_RTENGINE
  RTRayserver engine;
  Owner engineOwner;
#endif
  for (auto _ : state) {
    state.PauseTiming();
    rs.beginFrame();
    addMesh(rs, owner);
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    rs.build(threads);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    seconds += s;
    results()["lumo/" + what].push_back(mesh().count() / s);
#ifdef LUMO_BENCH_EMBREE
    state.PauseTiming();
    start = std::chrono::steady_clock::now();
    ref.build();
    double r = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    results()["ref/" + what].push_back(mesh().count() / r);
    results()["ratio/" + what].push_back(r / s);
    state.ResumeTiming();
#endif
#ifdef LUMO_BENCH_RTENGINE
    state.PauseTiming();
    engine.clear();
    EngineScene::addEngineMesh(engine, engineOwner);
    start = std::chrono::steady_clock::now();
    engine.build(threads, nullptr, &runner);
    double e = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    results()["engine/" + what].push_back(mesh().count() / e);
    results()["eratio/" + what].push_back(s / e);
    state.ResumeTiming();
#endif
  }
  state.counters["Mtris/s"] = double(state.iterations()) * mesh().count() / seconds * 1e-6;
  state.counters["nodes"] = double(rs.getStats().numBvhNodes);
}


void threadArgs(benchmark::internal::Benchmark *b) {
  int n = processors();
  b->Arg(1);
  if (n > 1) b->Arg(n);
}

void rayArgs(benchmark::internal::Benchmark *b) {
  int n = processors();
  for (int set = 0; set < kRaySets; ++set) {
    b->Args({set, 1});
    if (n > 1) b->Args({set, n});
  }
}

void registerAll() {
  benchmark::RegisterBenchmark("Build", BM_Build)->Apply(threadArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("Rays", BM_Rays)->Apply(rayArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
}

void printRatios() {
  auto &r = results();
  std::printf("\nmesh: %s, %d triangles + 2 ground; rays: primary %zu, ao %zu, ao_mesh %zu\n", mesh().name.c_str(),
              mesh().meshTriangles, raySets().primary.size(), raySets().ao.size(), raySets().aoMesh.size());
  std::printf("%-20s %12s %12s %8s   (medians over the iterations; the ratio pairs runs made in turn)\n", "what",
              "ours", "reference", "ratio");
  for (const auto &e : r) {
    if (e.first.compare(0, 5, "lumo/") != 0) continue;
    std::string what = e.first.substr(5);
    double ours = median(e.second);
    auto ref = r.find("ref/" + what);
    bool build = what.compare(0, 6, "build/") == 0;
    const char *unit = build ? "Mtri/s" : "Mray/s";
    auto ratio = r.find("ratio/" + what);
    if (ref == r.end() || ratio == r.end()) {
      std::printf("%-20s %9.2f %s %12s %8s\n", what.c_str(), ours * 1e-6, unit, "-", "-");
    } else {
      std::printf("%-20s %9.2f %s %9.2f %s %8.2f\n", what.c_str(), ours * 1e-6, unit, median(ref->second) * 1e-6,
                  unit, median(ratio->second));
    }
  }
#ifdef LUMO_BENCH_RTENGINE
  std::printf("\n%-16s %12s %12s %8s   (engine: packets of 64; ratio engine / core, runs paired in turn;\n"
              "%47s the engine has closest hits only: its occlusion rows are closest hits on both sides)\n",
              "what", "engine", "core", "ratio", "");
  for (const auto &e : r) {
    if (e.first.compare(0, 7, "engine/") != 0) continue;
    std::string what = e.first.substr(7);
    bool build = what.compare(0, 6, "build/") == 0;
    const char *unit = build ? "Mtri/s" : "Mray/s";
    auto core = r.find((build ? "lumo/" : "ecore/") + what);
    auto ratio = r.find("eratio/" + what);
    std::printf("%-16s %9.2f %s %9.2f %s %8.2f\n", what.c_str(), median(e.second) * 1e-6, unit,
                core == r.end() ? 0.0 : median(core->second) * 1e-6, unit,
                ratio == r.end() ? 0.0 : median(ratio->second));
  }
#endif
  // Scaling from one thread to all.
  int n = processors();
  for (const char *what :
       {"build", "primary", "ao_closest", "ao_mesh_closest", "ao_occlusion", "ao_mesh_occlusion"}) {
    auto one = r.find(std::string("lumo/") + what + "/1"), all = r.find(std::string("lumo/") + what + "/" +
                                                                          std::to_string(n));
    if (one != r.end() && all != r.end())
      std::printf("scaling %-17s 1 -> %d threads: %.2fx\n", what, n, median(all->second) / median(one->second));
  }
}

}  // namespace

int main(int argc, char **argv) {
  // The first argument that is not an option names the mesh.
  std::vector<char *> args;
  const char *path = nullptr;
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && !path && argv[i][0] != '-')
      path = argv[i];
    else
      args.push_back(argv[i]);
  }
  if (path) {
    if (!loadObj(path, mesh())) return 1;
  } else {
    mesh() = bumpySphere();
  }
  addGround(mesh());
  int n = int(args.size());
  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
  registerAll();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  printRatios();
  return 0;
}
