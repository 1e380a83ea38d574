// lumo_MtlToon: draws toon lines over a base material. After the base
// material's sampler has been lit, the line test decides whether the hit
// lies on a silhouette (a neighbouring probe ray sees another object, or
// nothing) or on a crease (a neighbouring probe ray sees the same object
// farther away, turned away by more than the normal threshold or bent out
// of the hit's plane); on a line the line colour is blended over the shaded
// colour. Probe rays run in a small rotated grid around the shading ray, in
// pixels through the ray's differentials, and only find intersections (the
// core shades nothing for them).
//
// The line test runs at most once per hit: its answer is kept per render
// thread and trace depth under the context's ray id.
//
// Parameters of "MtlToon" (type, default, unit: meaning):
//   base_mtl          plug-in  none       -       The material that should have toon lines added to it
//   lineWidth         float    1          pixels  width of the lines
//   lineWidthTex      plug-in  none       -       texture of the width: the mean of its colour's channels times
//                                                 lineWidthTexMult scales the width
//   lineWidthTexMult  float    1          -       factor on lineWidthTex
//   opacity           float    1          -       opacity of the lines over the shaded colour
//   opacityTex        plug-in  none       -       texture of the opacity: the mean of its colour's channels times
//                                                 opacityTexMult replaces opacity
//   opacityTexMult    float    1          -       factor on opacityTex
//   distort           float    0          -       kept; the line test does not use it
//   distortTex        plug-in  none       -       kept; the line test does not use it
//   distortTexMult    float    1          -       kept; the line test does not use it
//   lineColor         colour   (0, 0, 0)  -       colour of the lines
//   lineColorTex      plug-in  none       -       texture of the line colour, times lineColorTexMult (replaces
//                                                 lineColor)
//   lineColorTexMult  float    1          -       factor on lineColorTex
//   zThreshold        float    0.01       -       a probe that sees the same object this much farther away (relative)
//                                                 marks a crease
//   traceBias         float    0.01       -       kept; the line test does not use it
//   normalThreshold   float    0.01       -       a probe whose normal turns away by more than this (1 - cosine)
//                                                 marks a crease
//   doSecondary       bool     1          -       1: lines also in reflections and refractions (rays past the first
//                                                 hit)
//   divideByDist      bool     0          -       1: lineWidth is a width in scene units at the hit, turned into
//                                                 pixels by its distance
//   doSilhouetteMult  bool     0          -       1: silhouette lines are silhouetteMult times wider
//   silhouetteMult    float    1.5        -       factor on the width of silhouette lines
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "lumo/framedata.h"
#include "lumo/light.h"
#include "lumo/shade.h"
#include "lumo/shadedata.h"
#include "materials/material.h"
#include "materials/plugindesc.h"
#include "materials/samplermakers.h"

using namespace LmUtils;

namespace {

// What this material's newBSDF writes into a context's mark word
// (derivedWord): a probe that reaches another toon surface carries it.
constexpr int kToonMark = 0x12358765;

// Answers of the line test.
enum LineAnswer { kLine = 0, kNoLine = 1, kNoTest = 2 };

struct PixelOffset {
  float x = 0, y = 0;
};

class MtlToon : public LumoMaterial, public ToonMaterialInterface {
 public:
  explicit MtlToon(LumoPluginDesc *desc) : LumoMaterial(desc) {
    if (!paramList_) return;
    paramList_->setParamCache("normalThreshold", &normalThreshold);
    paramList_->setParamCache("lineWidth", &lineWidth);
    paramList_->setParamCache("zThreshold", &zThreshold);
    paramList_->setParamCache("traceBias", &traceBias);
    paramList_->setParamCache("opacity", &opacity);
    paramList_->setParamCache("distort", &distort);
    paramList_->setParamCache("doSecondary", &doSecondary);
    paramList_->setParamCache("divideByDist", &divideByDist);
    paramList_->setParamCache("lineColor", &lineColor);
    paramList_->setParamCache("doSilhouetteMult", &doSilhouetteMult);
    paramList_->setParamCache("silhouetteMult", &silhouetteMult);
    paramList_->setParamCache("lineColorTexMult", &lineColorTexMult);
    paramList_->setParamCache("opacityTexMult", &opacityTexMult);
    paramList_->setParamCache("distortTexMult", &distortTexMult);
    paramList_->setParamCache("lineWidthTexMult", &lineWidthTexMult);
    paramList_->setParamCache("base_mtl", &base_mtl);
    paramList_->setParamCache("lineColorTex", &lineColorTex);
    paramList_->setParamCache("lineWidthTex", &lineWidthTex);
    paramList_->setParamCache("distortTex", &distortTex);
    paramList_->setParamCache("opacityTex", &opacityTex);
  }
  static void addParams(LumoParameterListDesc &d) {
    d.addParamPlugin("base_mtl", EXT_MATERIAL, kParamSingle, "The material that should have toon lines added to it");
    d.addParamFloat("lineWidth", 1.0f);
    d.addParamPlugin("lineWidthTex", EXT_TEXTURE);
    d.addParamFloat("lineWidthTexMult", 1.0f);
    d.addParamFloat("opacity", 1.0f);
    d.addParamPlugin("opacityTex", EXT_TEXTURE);
    d.addParamFloat("opacityTexMult", 1.0f);
    d.addParamFloat("distort", 0.0f);
    d.addParamPlugin("distortTex", EXT_TEXTURE);
    d.addParamFloat("distortTexMult", 1.0f);
    d.addParamColor("lineColor", Color(0.0f));
    d.addParamPlugin("lineColorTex", EXT_TEXTURE);
    d.addParamFloat("lineColorTexMult", 1.0f);
    d.addParamFloat("zThreshold", 0.01f);
    d.addParamFloat("traceBias", 0.01f);
    d.addParamFloat("normalThreshold", 0.01f);
    d.addParamBool("doSecondary", 1);
    d.addParamBool("divideByDist", 0);
    d.addParamBool("doSilhouetteMult", 0);
    d.addParamFloat("silhouetteMult", 1.5f);
  }

  // The toon interface before the material's own.
  PluginInterface *getInterface(InterfaceID id) override {
    if (sameInterfaceID(id, EXT_TOON_MATERIAL_INTERFACE)) return static_cast<ToonMaterialInterface *>(this);
    return LumoMaterial::getInterface(id);
  }
  PluginBase *getPlugin() override { return static_cast<LumoMaterial *>(this); }

  void renderBegin(LumoRenderer *renderer) override {
    makers.setThreadCount(renderer ? renderer->getNumThreads() : 0);
    results.clear();
  }
  void renderEnd(LumoRenderer *) override {
    makers.clear();
    results.clear();
  }
  // The parameters are read at the frame's time (the core's frameBegin);
  // the result tables get one array per render thread of this frame.
  void frameBegin(LumoRenderer *renderer) override {
    LumoPluginInterface::frameBegin(renderer);
    surfaceTag = newRenderIdentifier(renderer);
    renderer_ = renderer;
    silhouetteFactor = doSilhouetteMult ? silhouetteMult : 1.0f;
    baseMaterial = base_mtl ? static_cast<MaterialInterface *>(base_mtl->getInterface(EXT_MATERIAL)) : nullptr;
    baseBSDF = base_mtl ? static_cast<BSDFInterface *>(base_mtl->getInterface(EXT_BSDF)) : nullptr;
    const int threads = renderer ? std::max(0, renderer->getNumThreads()) : 0;
    results.assign(size_t(threads), ThreadResults());
    for (ThreadResults &t : results) t.entries.reserve(16);
    const LumoFrameData *fd = renderer ? renderer->getFrameData() : nullptr;
    imageWidth = fd ? (fd->imgWidth > 0 ? fd->imgWidth : fd->bufWidth) : 0;
  }
  void frameEnd(LumoRenderer *) override {
    renderer_ = nullptr;
    makers.clear();
  }

  BSDFSampler *newBSDF(LumoContext &rc, int flags) override {
    if (!baseBSDF) return nullptr;
    rc.derivedWord = kToonMark;
    return makers.newFrom(rc, baseBSDF, flags);
  }
  // Every sampler goes back to the base that made it.
  void deleteBSDF(LumoContext &rc, BSDFSampler *sampler) override {
    makers.giveBack(rc, sampler, [&] { return baseBSDF; });
  }

  // The standard shading through the material's own BSDF, with the lines
  // added once the light is in and before the sampler goes back.
  void shade(LumoContext &rc) override { shadeStandard(rc, 0); }
  int getSurfaceTag(LumoContext &) override { return surfaceTag; }

  void finishShade(LumoContext &rc) override { addLines(rc); }
  void addLines(LumoContext &rc) override {
    if (lineTest(rc) != kLine) return;
    const float a = textureFactor(rc, opacityTex, opacityTexMult, opacity);
    rc.result.transparency = Color(1.0f - a);
    Color line = lineColor;
    if (lineColorTex && lineColorTexMult != 0.0f) line = lineColorTex->getTexColor(rc).color * lineColorTexMult;
    rc.result.color = rc.result.color * (1.0f - a) + line * a;
  }

  // Bound parameters.
  float normalThreshold = 0.01f;
  float lineWidth = 1.0f;
  float zThreshold = 0.01f;
  float traceBias = 0.01f;
  float opacity = 1.0f;
  float distort = 0.0f;
  int doSecondary = 1;
  int divideByDist = 0;
  Color lineColor{0.0f};
  int doSilhouetteMult = 0;
  float silhouetteMult = 1.5f;
  float lineColorTexMult = 1.0f;
  float opacityTexMult = 1.0f;
  float distortTexMult = 1.0f;
  float lineWidthTexMult = 1.0f;
  PluginBase *base_mtl = nullptr;
  TextureInterface *lineColorTex = nullptr;
  TextureInterface *lineWidthTex = nullptr;
  TextureInterface *distortTex = nullptr;
  TextureInterface *opacityTex = nullptr;

  // Per frame.
  MaterialInterface *baseMaterial = nullptr;
  BSDFInterface *baseBSDF = nullptr;
  float silhouetteFactor = 1.0f;
  float worldWidthFactor = 1.0f;
  int surfaceTag = 0;
  int imageWidth = 0;
  LumoRenderer *renderer_ = nullptr;
  SamplerMakers makers;

 private:
  struct ResultEntry {
    uint32_t serial = 0;
    int answer = kNoTest;
  };
  // One render thread's answers by trace depth, on cache lines of its own.
  struct alignas(64) ThreadResults {
    std::vector<ResultEntry> entries;
  };

  // The texture's mean colour (clamped to [0, 1]) times its multiplier;
  // `otherwise` without the texture or with a zero multiplier.
  static float textureFactor(LumoContext &rc, TextureInterface *tex, float mult, float otherwise) {
    if (!tex || mult == 0.0f) return otherwise;
    const Color c = tex->getTexColor(rc).color;
    float v = (c.r + c.g + c.b) / 3.0f;
    if (v > 1.0f) v = 1.0f;
    if (!(v > 0.0f)) v = 0.0f;
    return mult * v;
  }

  ResultEntry *cachedResult(const LumoContext &rc) {
    const int t = rc.getThreadIndex();
    if (t < 0 || size_t(t) >= results.size() || rc.rayDepth < 0) return nullptr;
    std::vector<ResultEntry> &e = results[size_t(t)].entries;
    if (size_t(rc.rayDepth) >= e.size()) e.resize(size_t(rc.rayDepth) + 1);
    return &e[size_t(rc.rayDepth)];
  }

  int lineTest(LumoContext &rc) {
    ResultEntry *entry = cachedResult(rc);
    if (entry && entry->serial == rc.rayId) return entry->answer;
    const int answer = runLineTest(rc);
    if (entry) {
      entry->serial = rc.rayId;
      entry->answer = answer;
    }
    return answer;
  }

  int runLineTest(LumoContext &rc) {
    if (rc.hitKind == HITKIND_NONE || rc.rayKind == RAYMODE_ESTIMATE) return kNoTest;
    if (rc.rayFlags & (RAYFLAG_SHADOW | RAYFLAG_GI | RAYFLAG_INDIRECT)) return kNoTest;
    if (!doSecondary && rc.rayDepth != 0) return kNoTest;
    if (!rc.core) return kNoTest;

    const float rayLength = rc.rayDir.length();
    const float hitDistance = float(rc.hit.distance) * rayLength;
    float width = textureFactor(rc, lineWidthTex, lineWidthTexMult, 1.0f);
    if (divideByDist) {
      width = hitDistance > 0.0f ? width * worldWidthFactor * float(imageWidth) * 0.5f / hitDistance : 0.0f;
    } else {
      width *= lineWidth;
    }
    if (!(width > 0.0f)) return kNoLine;

    LumoContext *probe = rc.newSameContext(RAYFLAG_SHADOW);
    if (!probe) return kNoLine;
    Probes probes(*this, rc, *probe, hitDistance);
    const bool line = probes.silhouette(width * silhouetteFactor) || probes.crease(width);
    probe->releaseContext();
    return line ? kLine : kNoLine;
  }

  // The probe rays of one line test.
  class Probes {
   public:
    Probes(MtlToon &m, LumoContext &rc, LumoContext &probe, float hitDistance)
        : m_(m), rc_(rc), probe_(probe), hitDistance_(hitDistance), shift_(m.distortion(rc)) {}

    // Silhouette: a probe that leaves the hit object for nothing, for a
    // surface that is not a toon surface, or for one behind the hit.
    bool silhouette(float x) {
      const int n = probesPerAxis(x);
      return forEachProbe(x, n, [&](int hit, const IntersectionData &is) {
        if (hit && is.object == rc_.hit.object) return false;
        if (!hit) return true;
        probe_.setRayResult(HITKIND_SURFACE, &is, 0);
        probe_.derivedWord = 0;
        if (BSDFInterface *bsdf = surfaceBSDF(is)) {
          if (BSDFSampler *s = bsdf->newBSDF(probe_, 0)) bsdf->deleteBSDF(probe_, s);
        }
        return probe_.derivedWord != kToonMark || probeDistance_ > hitDistance_;
      });
    }

    // Crease: a probe on the hit object behind the hit whose normal turns
    // away from the hit's, or whose point leaves the hit's plane. A probe
    // that finds the hit itself (the grid's centre) is no farther than the
    // hit but for rounding, and counts not.
    bool crease(float x) {
      const int full = probesPerAxis(x);
      if (full <= 1) return false;
      const float farther = hitDistance_ * (1.0f + 1e-5f);
      return forEachProbe(x, full / 2, [&](int hit, const IntersectionData &is) {
        if (!hit || is.object != rc_.hit.object || !(probeDistance_ > farther)) return false;
        float d = dot(normalize(is.normal), rc_.N);
        if (rc_.secondSide) d = -d;
        if (d < m_.normalThreshold) return true;
        const Vector v = is.point - rc_.hit.point;
        const Vector g = normalize(is.faceNormal);
        return v.lengthSqr() * -m_.zThreshold > dot(v, rc_.hit.faceNormal) * -dot(v, g);
      });
    }

   private:
    static int probesPerAxis(float x) {
      const float n = std::floor(4.0f * x);
      return n > 64.0f ? 64 : int(n);
    }

    // The probes of the rotated n x n grid of side x pixels; `test` answers
    // true on a line, which ends the search. A grid of one probe has it at
    // the centre.
    template <class F>
    bool forEachProbe(float x, int n, F &&test) {
      if (n <= 0) return false;
      const float c = std::cos(0.7853981852531433f), s = std::sin(0.7853981852531433f);
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
          const float u = n > 1 ? float(i) / float(n - 1) - 0.5f : 0.0f;
          const float v = n > 1 ? float(j) / float(n - 1) - 0.5f : 0.0f;
          const float p = u * c - v * s, q = v * c + u * s;
          IntersectionData is;
          const int hit = trace(x * p + shift_.x, x * q + shift_.y, is);
          if (hit < 0) continue;
          if (test(hit, is)) return true;
        }
      return false;
    }

    // Traces the probe `ox`, `oy` pixels off the context's ray: 1 on a hit
    // (is filled, probeDistance_ in units of length), 0 on a miss, -1 for a
    // probe without a direction.
    int trace(float ox, float oy, IntersectionData &is) {
      const RayDifferentials &d = rc_.rayDiffs;
      const Vector origin = rc_.rayOrigin + d.dOdx * ox + d.dOdy * oy;
      const Vector dir = rc_.rayDir + d.dDdx * ox + d.dDdy * oy;
      const float len = dir.length();
      if (!(len > 0.0f)) return -1;
      const double scale = double(rc_.rayDir.length());
      const double start = double(m_.traceBias) * double(len);
      const double end = (rc_.tMax - rc_.tMin) * scale;
      probe_.setRayFields(origin, dir / len, start, end);
      probe_.skipFaceId = rc_.skipFaceId;
      probe_.derivedWord = 0;
      const int hit = rc_.core->findIntersection(probe_, &is);
      probeDistance_ = hit ? float(is.distance) : 0.0f;
      return hit ? 1 : 0;
    }

    // The BSDF of the surface a probe reached: its shade data's, else its
    // shadeable's.
    static BSDFInterface *surfaceBSDF(const IntersectionData &is) {
      PluginInterface *b = is.shadeData ? is.shadeData->getInterface(EXT_BSDF) : nullptr;
      if (!b && is.shadeable) b = is.shadeable->getInterface(EXT_BSDF);
      return static_cast<BSDFInterface *>(b);
    }

    MtlToon &m_;
    LumoContext &rc_;
    LumoContext &probe_;
    float hitDistance_;
    float probeDistance_ = 0.0f;
    PixelOffset shift_;
  };

  // The probes' shift in pixels: `distort` on both axes, or with a
  // distortion texture its gradient across a tenth of a pixel each way.
  PixelOffset distortion(LumoContext &rc) {
    PixelOffset r;
    if (!distortTex) {
      r.x = r.y = distort;
      return r;
    }
    if (distortTexMult == 0.0f) return r;
    LumoContext *c = rc.newSameContext(0);
    if (!c) return r;
    const float k = distortTexMult * 0.01f / 0.2f;
    auto meanAt = [&](int axis, float step) {
      IntersectionData is = rc.hit;
      is.point = rc.hit.point + (axis == 0 ? rc.dPdx : rc.dPdy) * step;
      c->imageX = rc.imageX + (axis == 0 ? step : 0.0f);
      c->imageY = rc.imageY + (axis == 1 ? step : 0.0f);
      c->setRayResult(HITKIND_SURFACE, &is, 0);
      const Color col = distortTex->getTexColor(*c).color;
      return (col.r + col.g + col.b) / 3.0f;
    };
    r.x = k * (meanAt(0, 0.1f) - meanAt(0, -0.1f));
    r.y = k * (meanAt(1, 0.1f) - meanAt(1, -0.1f));
    c->releaseContext();
    return r;
  }

  std::vector<ThreadResults> results;
};

PluginDescList gDescs;
TypeDesc<MtlToon> gDesc(gDescs, (PluginID(46) << 32) + 0xC119D6F1u, "MtlToon", EXT_MATERIAL, MtlToon::addParams);
LibDesc gLib("MtlToon", "A material that applies toon shading to another scene material", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
