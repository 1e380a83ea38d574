// lumo_LightDome: light from an infinitely distant hemisphere (the upper
// half of the light's frame) or sphere, of a plain colour or a texture looked
// up by direction.
//
// Directions: a cell position (u, v) in [0, 1]^2 maps to the local direction
// (s cos phi, s sin phi, z) with z = u (hemisphere) or 2u - 1 (sphere),
// s = sqrt(1 - z^2), phi = 2 pi v, and to the world through the transform's
// matrix. The map keeps areas, so uniform (u, v) give uniform directions and
// the texture's importance table needs no solid-angle weights.
//
// One factor on every road: the colour (or the texture's colour) times the
// units factor of frameBegin, on light samples, on rays that see the dome and
// on photons alike. The dome factor f (1 hemisphere, 2 sphere: the solid angle
// over 2 pi) is the weight of a uniform direction.
//
// The texture's importance table is built once per render, when its first
// frame compiles its geometry, on the core's thread runner; later frames of
// the render keep it: an animated texture is sampled with its first frame's
// cells, while rays that see the dome show the texture of their own frame.
//
// Parameters of "LightDome" (type, default, unit: meaning):
//   enabled                 bool       1          -            0: the light gives no light (and no photons)
//   transform               transform  identity   -            the light's frame: columns X, Y, Z and the offset, the
//                                                              light's position; the light shines along -Z
//   color                   colour     (1, 1, 1)  -            colour of the light (scaled by the units and intensity
//                                                              at frame begin)
//   shadows                 bool       1          -            1: the light casts shadows
//   shadowColor             colour     (0, 0, 0)  -            colour of light blocked by objects (black is the
//                                                              physical value)
//   shadowBias              float      0          scene units  shadow rays start this far from the surface, along its
//                                                              normal
//   photonSubdivs           int        500        -            photons for the global photon map: their square is
//                                                              emitted
//   causticSubdivs          int        1000       -            caustic photons: their square is emitted
//   cutoffThreshold         float      0.005      -            a shading point whose light from this light is below
//                                                              this is left unlit (speed)
//   affectDiffuse           bool       1          -            1: the light reaches the diffuse part of the BRDFs
//   affectSpecular          bool       1          -            1: the light gives specular highlights
//   units                   int        0          -            units of intensity: 0 none (colour times intensity), 1
//                                                              lumens, 2 lm/m²/sr, 3 watts, 4 W/m²/sr
//   intensity               float      1          -            factor on the colour, in the given units
//   subdivs                 int        8          -            light samples of a shading point: their square (0 to
//                                                              256)
//   storeWithIrradianceMap  bool       0          -            1: the light's direct light goes into the irradiance
//                                                              map and is read back from it instead of being sampled
//                                                              at each point
//   invisible               bool       0          -            1: the light's surface is not seen by camera rays (it
//                                                              still shows in reflections when affectReflections)
//   affectReflections       bool       1          -            1: the light's surface appears in reflections
//   dome_tex                texture    none       -            colour of the dome by direction (used when
//                                                              use_dome_tex is on)
//   use_dome_tex            bool       0          -            1: the dome shows dome_tex instead of the plain colour
//   tex_resolution          int        512        -            width and height, in cells, of the dome texture's
//                                                              importance table (1 to 1024)
//   dome_targetRadius       float      100        scene units  radius of the disc around the light's position that
//                                                              photons aim at
//   dome_emitRadius         float      150        scene units  distance from the disc's centre at which photons start
//   dome_spherical          bool       0          -            0: the upper hemisphere of the light's frame; 1: the
//                                                              whole sphere
//   tex_adaptive            float      1          -            share of the texture's brightness in the importance
//                                                              table (0: uniform directions, 1: fully by brightness)
#include <algorithm>
#include <cmath>
#include <vector>

#include "lights/bmptable.h"
#include "lights/lightbase.h"
#include "lumo/progress.h"
#include "lumo/rayserver.h"
#include "lumo/shade.h"
#include "materials/plugindesc.h"
#include "sdk/critsec.h"

using namespace LmUtils;

namespace {

constexpr double kDomeFar = 1e16;  // rays shorter than this never reach the dome

// The world direction of a cell position (not normalised).
Vector cellDirection(const Matrix &frame, int spherical, float u, float v) {
  const float z = spherical ? 2.0f * u - 1.0f : u;
  const float s = std::sqrt(std::max(0.0f, 1.0f - z * z));
  const float phi = kLightTwoPi * v;
  return frame * Vector(s * std::cos(phi), s * std::sin(phi), z);
}

class DomeLight;

class DomeSampler : public PhotoAreaLightSampler {
 public:
  float prepare(LumoContext &rc) override;
  bool sampleDirection(LumoContext &rc, float u, float v, AreaLightSample &s) override;
};

// The visible dome: hits filled with the negated ray direction as normal.
class DomeLightGeomGen : public AreaLightGeomGen {
 public:
  using AreaLightGeomGen::AreaLightGeomGen;
  void fillHit(const RayRecord &rr, IntersectionData *is) override {
    is->shadeable = static_cast<Shadeable *>(this);
    is->shadeData = static_cast<LumoShadeData *>(this);
    const float len = rr.direction.length();
    const Vector n = len > 0.0f ? -(rr.direction / len) : Vector(0, 0, 0);
    is->normal = is->faceNormal = n;
    is->faceIndex = 0;
  }
};

// The infinite primitive: takes every unbounded ray that nothing else took.
class DomeLightPrimitive : public GenericPrimitive {
 public:
  Vector getFaceNormal(const RayRecord &rr) override {
    const float len = rr.direction.length();
    return len > 0.0f ? -(rr.direction / len) : Vector(0, 0, 0);
  }
  Vector getFaceNormalInPacket(const RayPacketRecord &rp) override { return getFaceNormal(rp.currentRay()); }
  int testRay(RayRecord &rr) override;

  DomeLight *light = nullptr;
};

// The texture's colour in the direction of a cell, on the runner thread t
// with the shading context of render thread t.
class DomeTexSampler : public BmpSampler {
 public:
  DomeTexSampler(TextureInterface *texture, int spherical, const Matrix &frame, LumoRenderer *renderer);
  ~DomeTexSampler() override;
  DomeTexSampler(const DomeTexSampler &) = delete;
  DomeTexSampler &operator=(const DomeTexSampler &) = delete;
  Color getColor(float u, float v, float, float, int t) override;
  int numContexts() const { return int(contexts_.size()); }

 private:
  TextureInterface *texture_;
  int spherical_;
  const Matrix &frame_;
  std::vector<LumoContext *> contexts_;
};

class DomeLight : public PooledAreaLight<DomeSampler> {
 public:
  // The finest importance table (about 1M cells).
  static constexpr int kMaxTableResolution = 1024;

  explicit DomeLight(LumoPluginDesc *desc) : PooledAreaLight(desc, 0), vis(this) {
    bind("dome_tex", &dome_tex);
    bind("use_dome_tex", &use_dome_tex);
    bind("tex_resolution", &tex_resolution);
    bind("dome_targetRadius", &dome_targetRadius);
    bind("dome_emitRadius", &dome_emitRadius);
    bind("dome_spherical", &dome_spherical);
    bind("tex_adaptive", &tex_adaptive);
    prim.light = this;
  }
  static void addParams(LumoParameterListDesc &d) {
    addAreaRows(d, 0);
    d.addParamTexture("dome_tex");
    d.addParamBool("use_dome_tex", 0);
    d.addParamInt("tex_resolution", 512, kParamSingle,
                  "Resolution of the dome texture's importance table, 1 to 1024: the table holds (resolution + 1) x "
                  "resolution cells, each sampled when the render starts (4096 would take 425 MB and most of a "
                  "minute)");
    d.addParamFloat("dome_targetRadius", 100.0f);
    d.addParamFloat("dome_emitRadius", 150.0f);
    d.addParamBool("dome_spherical", 0);
    d.addParamFloat("tex_adaptive", 1.0f);
  }

  float factor() const { return dome_spherical ? 2.0f : 1.0f; }
  float getEmittingArea() override { return factor(); }
  // The texture counts once the table exists.
  bool textured() const { return dome_tex && tableBuilt; }

  // The world direction of a cell position (not normalised).
  Vector direction(float u, float v) const { return cellDirection(transform.m, dome_spherical, u, v); }

  void renderBegin(LumoRenderer *r) override {
    PooledAreaLight::renderBegin(r);
    tableBuilt = false;
  }
  void renderEnd(LumoRenderer *r) override {
    PooledAreaLight::renderEnd(r);
    table.clear();
    tableBuilt = false;
  }
  void frameBegin(LumoRenderer *r) override {
    PooledAreaLight::frameBegin(r);
    if (!use_dome_tex) dome_tex = nullptr;
  }

  // The table of the render, built at its first frame's geometry compile:
  // by then every plug-in (the texture too, whatever the order the scene
  // made them in) has refreshed its parameters for the frame.
  void buildTable(LumoRenderer *r) {
    if (tableBuilt) return;
    CriticalSectionLock lock(buildLock);
    if (tableBuilt) return;
    DomeTexSampler source(dome_tex, dome_spherical, transform.m, r);
    ThreadManager *runner = r ? r->getThreadManager() : nullptr;
    ProgressCallback *progress = r ? r->getProgressCallback() : nullptr;
    const int resolution = std::min(tex_resolution, kMaxTableResolution);
    if (resolution != tex_resolution && progress)
      progress->logWarning("[LightDome] \"%s\": tex_resolution %d is above %d; %d is used\n", getName() ? getName() : "",
                           tex_resolution, kMaxTableResolution, resolution);
    table.build(&source, resolution, resolution, tex_adaptive, runner, std::max(1, source.numContexts()), progress);
    tableBuilt = true;
  }

  float getDirectionDensity(LumoContext &rc, Color &c) override {
    c = color;
    float k = factor();
    if (textured()) {
      float u = rc.hit.bary.x;
      if (dome_spherical) u = std::min(1.0f, std::max(0.0f, 0.5f * u + 0.5f));
      Color cell;
      k *= table.lookup(u, rc.hit.bary.y, cell);
      c = dome_tex->getTexColor(rc).color * unitScale;
    }
    return k > 1e-12f ? 1.0f / k : DENSITY_CERTAIN;
  }

  int getNumPhotons() override { return singular ? 0 : PooledAreaLight::getNumPhotons(); }
  int getNumCausticPhotons() override { return singular ? 0 : PooledAreaLight::getNumCausticPhotons(); }

  void emitPhoton(PhotonContext &pc, float x) override {
    float u = pc.getRandom(), v = pc.getRandom();
    float w = factor();
    Color c = color;
    if (textured()) {
      float q = 1.0f;
      table.sample(u, v, u, v, q, c);
      w *= q;
      c *= unitScale;
    }
    const Vector d = direction(u, v);
    Vector e1, e2;
    lightFrame(d, e1, e2);
    const float rho = std::sqrt(pc.getRandom()), theta = kLightTwoPi * pc.getRandom();
    const float R = dome_targetRadius;
    const Vector P = position + (e1 * (rho * std::cos(theta)) + e2 * (rho * std::sin(theta))) * R;
    const double time = photonTime(pc);
    startPhoton(pc, P + d * dome_emitRadius, -d, c * (w * R * R * x), time);
  }

  void compileGeometry(LumoRenderer *r) override {
    buildTable(r);
    if (!enabled || singular) return;
    RayServerInterface *rs = getRayServer(r);
    if (!rs) return;
    vis.owner = nullptr;
    vis.baseId = rs->newId();
    prim.light = this;
    rs->addInfinitePrimitive(&prim, &vis, rs->newId());
  }

  BmpTable table;
  int tex_resolution = 512;
  TextureInterface *dome_tex = nullptr;
  int use_dome_tex = 0;
  float dome_targetRadius = 100.0f;
  float dome_emitRadius = 150.0f;
  int dome_spherical = 0;
  float tex_adaptive = 1.0f;
  DomeLightGeomGen vis;
  DomeLightPrimitive prim;
  bool tableBuilt = false;
  CriticalSection buildLock{false};
};

// ---------------------------------------------------------------------------

float DomeSampler::prepare(LumoContext &) {
  // Directions, not points: shadow rays run unbounded (on both roads, since
  // every road prepares before it samples).
  finite = 0;
  return light->singular ? 0.0f : 2.0f;
}

bool DomeSampler::sampleDirection(LumoContext &rc, float u, float v, AreaLightSample &s) {
  const DomeLight &l = *static_cast<DomeLight *>(light);
  float w = l.factor();
  Color c = l.color;
  if (l.textured()) {
    if (l.tex_adaptive == 0.0f) {
      l.table.lookup(u, v, c);
    } else {
      float q = 1.0f;
      l.table.sample(u, v, u, v, q, c);
      w *= q;
    }
    c *= l.unitScale;
  }
  const Vector d = normalize(l.direction(u, v));
  const float cosine = dot(d, getDiffuseNormal(rc));
  if (!(cosine >= 1e-6f) || !std::isfinite(cosine)) return false;
  s.toLight = d;
  s.dir = d;
  s.color = c * w;
  s.cosine = cosine;
  s.density = w > 1e-12f ? 1.0f / w : DENSITY_CERTAIN;
  return true;
}

int DomeLightPrimitive::testRay(RayRecord &rr) {
  const DomeLight &l = *light;
  if (!l.dome_spherical && dot(rr.direction, l.normal) > 0.0f) return 0;
  if (rr.skipId == id || rr.hitPrimitive) return 0;
  const LumoContext *rc = rr.context;
  const int flags = rc ? rc->rayFlags : 0;
  if (!(flags & RAYFLAG_GI) &&
      ((rc && getShadeSettings(*rc).hideLights) || (l.invisible && !(flags & RAYFLAG_REFLECT))))
    return 0;
  if (rr.tMax < kDomeFar || (flags & RAYFLAG_SHADOW)) return 0;
  const Vector local = normalize(l.inverse.m * rr.direction);
  float azimuth = std::atan2(local.y, local.x) / kLightTwoPi;
  if (azimuth < 0.0f) azimuth += 1.0f;
  if (!(azimuth < 1.0f)) azimuth = 0.0f;
  rr.hitPrimitive = this;
  rr.weights[0] = local.z;
  rr.weights[1] = azimuth;
  rr.weights[2] = 0.0f;
  rr.hitId = id;
  rr.faceIndex = 0;
  return 1;
}

DomeTexSampler::DomeTexSampler(TextureInterface *texture, int spherical, const Matrix &frame, LumoRenderer *renderer)
    : texture_(texture), spherical_(spherical), frame_(frame) {
  LumoCore *core = renderer ? renderer->getLumoCore() : nullptr;
  if (!core) return;
  const int n = std::min(std::max(1, renderer->getNumThreads()), core->getNumThreads());
  contexts_.reserve(size_t(std::max(0, n)));
  for (int t = 0; t < n; ++t) contexts_.push_back(core->getThreadData(t)->newContext());
}

DomeTexSampler::~DomeTexSampler() {
  for (LumoContext *rc : contexts_)
    if (rc) rc->releaseContext();
}

Color DomeTexSampler::getColor(float u, float v, float, float, int t) {
  if (!texture_ || t < 0 || t >= int(contexts_.size()) || !contexts_[size_t(t)]) return Color(0.0f);
  const Vector d = cellDirection(frame_, spherical_, u, v);
  LumoContext &rc = *contexts_[size_t(t)];
  rc.clear(1, 0, nullptr, 0, nullptr);
  rc.setRay(0.0, 0.0, Ray(Vector(0, 0, 0), d), 0, 0.0, 0.0, LUMO_RAY_FAR, nullptr, Color(1.0f));
  rc.setRayResult(HITKIND_NONE, nullptr, 0);
  return texture_->getTexColor(rc).color;
}

PluginDescList gDescs;
TypeDesc<DomeLight> gDesc(gDescs, 0x77928C00, "LightDome", EXT_LIGHT, DomeLight::addParams);
LibDesc gLib("LightDome", "Dome light plugin for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
