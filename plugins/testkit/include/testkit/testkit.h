// The plug-in test kit: what the tests of the light, BRDF and material
// libraries share.
//
//   Kit kit;                                  // a plug-in manager and host
//   kit.load("BRDFDiffuse");                  // <build>/LumoPlugins/lumo_BRDFDiffuse.so
//   kit.loadTestPlugins();                    // the kit's scene types (below)
//   auto *brdf = kit.create("BRDFDiffuse");
//   kit.setColor(brdf, "color", Color(0.5f));
//   auto *mtl = kit.create("MtlSingleBRDF");
//   kit.setPlugin(mtl, "brdf", brdf);
//   auto *sphere = kit.create("TestSphere");
//   kit.setPlugin(sphere, "material", mtl);
//   TestRender r(kit);
//   r.setEnvironment(Color(1.0f));
//   r.lookAt(Vector(0, -5, 0), Vector(0, 0, 0));
//   r.render(16, 16);                         // through LumoPluginRenderer
//   Color c = r.pixel(8, 8);
//
// Single rays: r.begin() (sequence and frame begin), r.trace(origin, dir,
// flags) as often as needed, r.end().
//
// The kit's plug-in library (lumo_TestKit.so, outside the plug-in folder):
//   "TestSphere"   center (vector), radius (float), material (plug-in); a ray
//                  leaving it can hit its far side (glass)
//   "TestQuad"     center, u, v (vectors: half extents; the normal is u x v),
//                  material
//   "TestPlane"    point, normal (vectors), material
//   Each geometry also has material_id (int), render_id (int, -1: the hits
//   have no render id) and reference_offset (vector).
//   Its hits name a shade data (MappedSurface: map channel 1 is the analytic
//   uv with w 0 (quad: (0, 0) at center - u - v to (1, 1) at center + u + v;
//   sphere: 0.5 + atan2(y, x) / 2 pi, 1 - acos(z) / pi of the direction from
//   the centre; plane: coordinates along two tangents, x and y for the
//   normal +z), channel 2 the same with u and v swapped, other channels the
//   identity; SurfaceInfoInterface: material_id; DefaultLumoShadeData:
//   render_id, when set) and a shade instance
//   (ObjectShadeInstance: object space is world space with the centre, or
//   the plane's point, at the origin; ReferencedSurface: the shading point
//   plus reference_offset; InvertMappingInterface for channels 1 and 2,
//   also answered by the geometry plug-in as a scene node does: the point of
//   the uv as given (a mesh's query runs opposite to v), else of the nearest
//   surface uv within the search radius; the record names the shade data,
//   shade instance and geometry a ray hitting the point gets).
//   "TestPointLight" position (vector), color (colour), intensity (float,
//                  radiant intensity per steradian), shadows (bool): the light
//                  colour it hands a BRDF is color x intensity / (pi d^2)
//   "TestTexture"  color (AColor): a constant colour texture
//   "TestCountingBRDF" brdf (plug-in): forwards to the BRDF and counts the
//                  samplers per render thread (TestCounterInterface)
//   "TestCameraView" transform (Transform), fov (float, radians): a render
//                  view that sets the frame's camera transform and field
//                  of view from them at every frame set-up
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "lumo/framebuffer.h"
#include "lumo/lumoplugin.h"
#include "lumo/params.h"
#include "lumo/progress.h"
#include "lumo/renderer.h"
#include "lumo/sequencedata.h"
#include "lumo/uvwgen.h"
#include "sdk/pluginmanager.h"

namespace TestKit {

using namespace LmUtils;

// The build's plug-in folder and the folder of the kit's own library.
std::string pluginDir();
std::string testPluginDir();

// The counters of "TestCountingBRDF".
constexpr InterfaceID EXT_TEST_COUNTER = 0x0000000077FE0C01ull;
class TestCounterInterface : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_TEST_COUNTER; }
  // Samplers taken and given back since the last reset.
  virtual long taken() = 0;
  virtual long returned() = 0;
  // Samplers given back to this interface that it did not make on that
  // thread (or gave back twice).
  virtual long strayReturns() = 0;
  // Samplers still out at the frame ends seen so far.
  virtual long outAtFrameEnd() = 0;
  // Render threads that took samplers.
  virtual int threadsUsed() = 0;
  virtual void resetCounts() = 0;
};

// A UVW generator (an object, not a plug-in type: hand it over with a
// DefPluginParam) whose local map is fixed: `map` (columns: the change of
// uvw along world x, y and z; the identity by default), at `uvw` (0 by
// default) with the footprint `filter` (0 by default), valid as `valid`
// says.
class FixedUVWGen : public Plugin, public UVWGenInterface {
 public:
  PluginInterface *getInterface(InterfaceID id) override {
    if (sameInterfaceID(id, EXT_UVWGEN)) return static_cast<UVWGenInterface *>(this);
    return Plugin::getInterface(id);
  }
  PluginBase *getPlugin() override { return this; }
  Vector getUVW(LumoContext &, uint8_t &v) override {
    v = valid;
    return uvw;
  }
  Vector getUVWFilterSize(LumoContext &, uint8_t &v) override {
    v = valid;
    return filter;
  }
  Transform getUVWTransform(LumoContext &, uint8_t &v) override {
    v = valid;
    return Transform(map, uvw);
  }
  Matrix map;
  Vector uvw, filter;
  uint8_t valid = 1;
};

class Kit {
 public:
  Kit();
  ~Kit();
  Kit(const Kit &) = delete;
  Kit &operator=(const Kit &) = delete;

  // Loads lumo_<name>.so of the build's plug-in folder; false when it is
  // missing or registered nothing.
  bool load(const char *name);
  bool loadTestPlugins();
  // The library descriptor of a loaded library (null when not loaded).
  PluginLibDesc *library(const char *name) const;

  // A new instance of a type by name (its plug-in interface part), or null.
  LumoPluginInterface *create(const char *type, const char *instanceName = nullptr);
  static Plugin *pluginOf(LumoPluginInterface *p) { return p ? static_cast<Plugin *>(p->getPlugin()) : nullptr; }

  // Parameters through the SDK's holders (kept alive by the kit); each
  // answers what the instance's setParameter answered.
  int setInt(LumoPluginInterface *p, const char *name, int v);
  int setBool(LumoPluginInterface *p, const char *name, bool v);
  int setFloat(LumoPluginInterface *p, const char *name, float v);
  int setColor(LumoPluginInterface *p, const char *name, const Color &v);
  int setAColor(LumoPluginInterface *p, const char *name, const AColor &v);
  int setString(LumoPluginInterface *p, const char *name, const char *v);
  int setVector(LumoPluginInterface *p, const char *name, const Vector &v);
  int setTransform(LumoPluginInterface *p, const char *name, const Transform &v);
  int setPlugin(LumoPluginInterface *p, const char *name, LumoPluginInterface *value);
  int setPluginList(LumoPluginInterface *p, const char *name, const std::vector<LumoPluginInterface *> &values);
  // Any holder (the kit keeps it).
  int setParam(LumoPluginInterface *p, LumoPluginParameter *holder);

  DefaultPluginManager manager;
  LumoPluginHost host;

 private:
  struct Loaded {
    std::string name;
    PluginLibDesc *desc;
  };
  std::vector<Loaded> libs_;
  std::vector<std::unique_ptr<LumoPluginParameter>> holders_;
};

// The progress callback of the kit's renders: keeps warnings and errors
// (error lines and the texts of error records).
class TestProgress : public BasicProgressCallback {
 public:
  std::vector<std::string> warnings;
  std::vector<std::string> errors;
  int countWarnings(const char *containing) const;

 protected:
  void onText(int level, const char *text) override;
};

// The sequence data of the kit's renders: output channels, output options,
// background map (every slot) and units.
class TestSequenceData : public LumoSequenceData,
                         public SequenceDataOutputChannels,
                         public SequenceDataOutputOptions,
                         public SequenceDataBgMap,
                         public SequenceDataUnitsInfo {
 public:
  TestSequenceData();
  PluginInterface *getInterface(InterfaceID id) override;
  PluginBase *getPlugin() override { return static_cast<LumoSequenceData *>(this); }
};

class TestRender {
 public:
  explicit TestRender(Kit &kit);
  ~TestRender();
  TestRender(const TestRender &) = delete;
  TestRender &operator=(const TestRender &) = delete;

  // Camera: from `eye` towards `target` with the horizontal field of view.
  void lookAt(const Vector &eye, const Vector &target, const Vector &up = Vector(0, 0, 1), float fovDegrees = 30.0f);
  // The same colour in every background-map slot (background, GI,
  // reflection, refraction).
  void setEnvironment(const Color &c);
  // One slot (SequenceDataBgMap::kBackground ...).
  void setEnvironment(int slot, const Color &c, TextureInterface *texture = nullptr);
  // GI on with `subdivs` primary subdivisions and `depth` secondary bounces
  // (brute force for both); off for subdivs 0.
  void setGI(int subdivs, int depth = 3);
  // Fixed image sampling: subdivs^2 samples per pixel; no adaptivity in the
  // shading loops (every budget is taken in full).
  void setSampling(int subdivs);
  // One sample per pixel, at the pixel's centre (what a per-pixel reference
  // computed through cameraRay(x + 0.5, y + 0.5) sees).
  void setCentreSampling();
  void setThreads(int n) { sd.maxThreads = n; }

  // One whole render of width x height pixels (sequence, frame, image and
  // their ends); 1 on success.
  int render(int width, int height);
  // The rendered image: RGB (colour + background) and alpha of a pixel;
  // a channel as RGBA floats per pixel.
  Color pixel(int x, int y) const;
  float alpha(int x, int y) const;
  std::vector<float> channel(int index) const;
  // The mean RGB over a pixel rectangle (inclusive).
  Color meanPixel(int x0, int y0, int x1, int y1) const;
  // The camera ray through image position (x, y) (pixels, y down).
  Ray cameraRay(double x, double y) const;

  // Single rays between begin() and end() (on the calling thread, as render
  // thread 0): the traced result of a ray with the flags (RAYFLAG_COLOR for
  // a camera-like ray); sampleIndex picks the ray's sample values.
  int begin(int width = 8, int height = 8);
  ShadeResult trace(const Vector &origin, const Vector &dir, int flags = RAYFLAG_COLOR, int sampleIndex = 0);
  // A context set up for the ray but not traced (its hit found and
  // recorded when there is one); give it back with releaseContext().
  LumoContext *hitContext(const Vector &origin, const Vector &dir, int flags = RAYFLAG_COLOR, int sampleIndex = 0);
  int end();

  Kit &kit;
  TestSequenceData sd;
  LumoFrameData fd;
  TestProgress progress;
  LumoPluginRenderer renderer;

 private:
  // Sequence and frame begin for an image of width x height.
  int startFrame(int width, int height);
  LumoLmFB *fb_ = nullptr;
  std::vector<float> rgba_;
  int width_ = 0, height_ = 0;
  bool begun_ = false;
};

}  // namespace TestKit
