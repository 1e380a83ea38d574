// Bump and normal mapping over any BSDF: the bump record (what a bump
// plug-in reads per hit: a height texture and its amount, or a normal map in
// one of four spaces), the bump sampler that wraps the base BSDF's sampler
// and shows it the changed shading normal, and the per-render-thread pool of
// those samplers with the record of who made every sampler handed out.
//
// Used by the bump BRDF, the bumped material, the round-edges material and
// the shader-engine BRDF.
#pragma once
#include "lumo/bsdf.h"
#include "lumo/context.h"
#include "lumo/params.h"
#include "materials/samplermakers.h"
#include "materials/samplerpool.h"

namespace LmUtils {

// Map types of the bump record.
enum BumpMapType {
  BUMP_MAP_HEIGHT = 0,          // a height texture tilts the normal
  BUMP_MAP_NORMAL_TANGENT = 1,  // normal map in the tangent space of a UVW generator
  BUMP_MAP_NORMAL_OBJECT = 2,   // normal map in the hit object's space
  BUMP_MAP_NORMAL_CAMERA = 3,   // normal map in camera space
  // any other value: a normal map in world space
};

// The context state that bump code changes for the length of a call (the
// shading normal and point, the hit's point and normals, the flip flag);
// put back when the object goes, on every path out.
class SavedSurface {
 public:
  explicit SavedSurface(LumoContext &rc)
      : rc_(rc),
        N_(rc.N),
        P_(rc.P),
        point_(rc.hit.point),
        normal_(rc.hit.normal),
        faceNormal_(rc.hit.faceNormal),
        secondSide_(rc.secondSide) {}
  SavedSurface(const SavedSurface &) = delete;
  SavedSurface &operator=(const SavedSurface &) = delete;
  ~SavedSurface() {
    rc_.N = N_;
    rc_.P = P_;
    rc_.hit.point = point_;
    rc_.hit.normal = normal_;
    rc_.hit.faceNormal = faceNormal_;
    rc_.secondSide = secondSide_;
  }
  // Moves the shading point and the hit point by o.
  void offset(const Vector &o) {
    rc_.P = rc_.P + o;
    rc_.hit.point = rc_.hit.point + o;
  }

 private:
  LumoContext &rc_;
  Vector N_, P_, point_, normal_, faceNormal_;
  int secondSide_;
};

// What the shading path of a bump reads; fixed for a frame.
struct BumpRecord {
  float amount = 1.0f;
  int offsetFlag = 0;  // move the shading point by the height as well (height bumps only)
  int mapType = BUMP_MAP_HEIGHT;
  BSDFInterface *baseBSDF = nullptr;
  TextureInterface *colorTex = nullptr;
  TextureFloatInterface *floatTex = nullptr;
  TextureFloatInterface *amountTex = nullptr;
  PluginBase *uvwgen = nullptr;

  // No texture, or a height bump whose amount is below 1e-12 (negative
  // amounts too): the base BSDF's own samplers are handed out.
  bool isBypassed() const { return (!colorTex && !floatTex) || (mapType == BUMP_MAP_HEIGHT && !(amount >= 1e-12f)); }
  // The bump vector V of the hit (a height bump: the tilt of the normal; a
  // normal map: the new normal in world space) and the shading-point offset
  // O. False when the hit takes no bump: a normal map without a colour
  // texture, an object-space map on a hit without object space, or a
  // normal that decodes to nothing.
  bool compute(LumoContext &rc, Vector &V, Vector &O) const;
};

// The sampler that wraps a base BSDF's sampler: the base sees the bumped
// shading normal (and moved shading point) whenever it works with the
// context; everything else is forwarded.
class BumpBRDFSampler : public BRDFSampler, public BSDFSampler {
 public:
  Vector vector;  // the tilt (height bump) or the normal (normal map), world space
  Vector offset;  // the shading-point offset
  int backSideAtCreation = 0;
  int normalMap = 0;
  BRDFSampler *baseBRDF = nullptr;     // set by getBRDF
  BSDFSampler *baseBSDF = nullptr;     // the wrapped sampler
  BSDFInterface *baseMaker = nullptr;  // the interface that made it

  // The shading normal the base sees at the context: the normal map's
  // normal, or the context's normal tilted by the vector (both turned for a
  // back-side hit).
  Vector bumpedNormal(const LumoContext &rc) const;

  Color getDiffuseColor(Color &lightMult) override;
  Vector getDiffuseNormal(LumoContext &rc) override;
  Color getLightMult(Color &lightMult) override;
  Color eval(LumoContext &rc, const Vector &dir, Color &light, Color &lightUnshadowed, float lightDensity,
             int flags) override;
  void multiplyLight(float k) override;
  void lightFinished(int lightIndex) override;
  int wantsLight() override;
  void traceForward(LumoContext &rc, int doDiffuse) override;
  int getNumSamples(LumoContext &rc, int doDiffuse) override;
  Color getTransparency(LumoContext &rc) override;
  LumoContext *getNewContext(LumoContext &rc, int &samplerId, int doDiffuse) override;
  float setupContext(LumoContext &rc, LumoContext &nrc, float u, int sampleIndex) override;
  int getNumSubBRDFs() override;
  BRDFSampler *getSubBRDF(int index, Color &weight) override;
  BRDFSampler *getBRDF(BSDFSide side) override;
  int shadesOwnBackSide() override { return baseBSDF ? baseBSDF->shadesOwnBackSide() : 0; }
};

// The screen-space value of the bump-normal render element for the normal
// n at the context: n = -(a X + b Y + c d) in the frame of the pixel's x
// and y steps (X, Y) and the ray direction d, so (0, 0, 1) for a normal
// facing the viewer.
Vector bumpNormalChannelValue(const LumoContext &rc, const Vector &n);

// The bump samplers of one plug-in, pooled per render thread for one frame,
// and the maker of every sampler it handed out (the base's own samplers it
// passed on included), so each goes back where it came from.
class BumpSamplers {
 public:
  // owner: the plug-in's own BSDF interface (marks the bump samplers).
  explicit BumpSamplers(BSDFInterface *owner) : owner_(owner) {}

  // One empty list per render thread (frame begin); frees what was pooled.
  void setThreadCount(int n) {
    pool_.setThreadCount(n);
    makers_.setThreadCount(n);
  }
  // Frees every pooled sampler (frame end).
  void freeAll() {
    pool_.freeAll();
    makers_.clear();
  }
  // Hands out the base's own sampler s, made by `maker`.
  BSDFSampler *passOn(LumoContext &rc, BSDFSampler *s, BSDFInterface *maker) {
    if (s) makers_.add(rc, s, maker);
    return s;
  }
  // A bump sampler around s (made by `maker`); without a pooled sampler for
  // the thread s goes back and the answer is null.
  BSDFSampler *wrap(LumoContext &rc, BSDFSampler *s, BSDFInterface *maker, const Vector &vector, const Vector &offset,
                    bool normalMap);
  // Gives back a sampler handed out by passOn or wrap on this thread;
  // anything else is ignored.
  void giveBack(LumoContext &rc, BSDFSampler *s);

  // The full bump BSDF over a record: newBSDF and deleteBSDF.
  BSDFSampler *newBSDF(LumoContext &rc, int flags, const BumpRecord &record);
  void deleteBSDF(LumoContext &rc, BSDFSampler *s) { giveBack(rc, s); }

  const SamplerPool<BumpBRDFSampler> &pool() const { return pool_; }

 private:
  BSDFInterface *owner_;
  SamplerPool<BumpBRDFSampler> pool_;
  SamplerMakers makers_;
};

}  // namespace LmUtils
