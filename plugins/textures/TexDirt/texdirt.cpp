// lumo_TexDirt: ambient occlusion. At a shading point the texture traces
// rays over the hemisphere around the normal, up to `radius`, through the
// core's adaptive DMC sampler, and blends from the white colour (nothing
// hit) to the black colour (every ray blocked) by the mean occlusion.
//
// Parameters of "TexDirt" (type, default, unit: meaning):
//   white_color                texture  none  -            colour where nothing occludes
//   black_color                texture  none  -            colour where everything occludes
//   radius                     float    10    scene units  how far the occlusion rays reach
//   distribution               float    0     -            spread of the rays: 0 cosine-weighted, higher gathers them
//                                                          towards the normal
//   falloff                    float    0     -            0: a hit occludes fully; above 0 a hit occludes (1 -
//                                                          distance / radius) ^ falloff
//   subdivs                    int      8     -            occlusion rays of a shading point: their square
//   bias_x                     float    0     -            kept; the occlusion does not use it
//   bias_y                     float    0     -            kept; the occlusion does not use it
//   bias_z                     float    0     -            kept; the occlusion does not use it
//   ignore_for_gi              bool     1     -            1: GI rays see the white colour (no occlusion is traced
//                                                          for them)
//   consider_same_object_only  bool     0     -            1: only the shaded object occludes itself
//   invert_normal              bool     0     -            1: the rays go into the surface (the occlusion inside)
#include <cmath>

#include "lumo/dmc.h"
#include "materials/plugindesc.h"
#include "textures/commontexture.h"

using namespace LmUtils;

namespace {

// The DMC sequence of the occlusion rays.
constexpr int kDirtSequence = 0xFA2456;

// The occlusion of one direction per sample: 1 (or the falloff of the hit
// distance) when a ray from the shading point hits something within the
// radius, 0 otherwise.
class DirtSampler : public AdaptiveColorSampler {
 public:
  DirtSampler(float radius, float distribution, float falloff, int sameObjectOnly, float sign, const Vector &u,
              const Vector &v, const Vector &n)
      : radius_(radius), distribution_(distribution), falloff_(falloff), sameObjectOnly_(sameObjectOnly),
        sign_(sign), u_(u), v_(v), n_(n) {}

  Color sampleOnce(LumoContext &rc, LumoContext *sub, float u, int sampleIndex) override {
    float weight = 1.0f;
    return sample(rc, sub, u, sampleIndex, weight);
  }

  // A direction below the geometric surface is rejected (weight 0).
  Color sample(LumoContext &rc, LumoContext *sub, float u, int, float &weight) override {
    const float v = getAdaptiveValue(*sub, 1);
    const double cosTheta = std::pow(double(u), 1.0 / (double(distribution_) + 1.0));
    const double sinTheta = std::sqrt(std::fmax(0.0, 1.0 - cosTheta * cosTheta));
    const float phi = v * 6.2831855f;
    Vector d = u_ * float(sinTheta * std::cos(phi)) + v_ * float(sinTheta * std::sin(phi)) + n_ * float(cosTheta);
    d = normalize(d);
    if (sign_ * dot(d, rc.hit.faceNormal) < 0.0f) {
      weight = 0.0f;
      return Color(0.0f);
    }
    sub->setRayFields(sub->startOrigin, d, 0.0, double(radius_));
    sub->skipFaceId = rc.hit.faceId;
    IntersectionData is;
    if (!sub->core || !sub->core->findIntersection(*sub, &is)) return Color(0.0f);
    if (sameObjectOnly_ && is.object != rc.hit.object) return Color(0.0f);
    float occlusion = 1.0f;
    if (falloff_ > 1e-6f) occlusion = float(std::pow(1.0 - is.distance / double(radius_), double(falloff_)));
    return Color(occlusion);
  }

 private:
  float radius_, distribution_, falloff_;
  int sameObjectOnly_;
  float sign_;
  Vector u_, v_, n_;
};

class TexDirt : public LumoTexture {
 public:
  explicit TexDirt(LumoPluginDesc *desc) : LumoTexture(desc) {
    if (!paramList_) return;
    paramList_->setParamCache("white_color", &white_);
    paramList_->setParamCache("black_color", &black_);
    paramList_->setParamCache("radius", &radius_);
    paramList_->setParamCache("distribution", &distribution_);
    paramList_->setParamCache("falloff", &falloff_);
    paramList_->setParamCache("subdivs", &subdivs_);
    paramList_->setParamCache("bias_x", &bias_[0]);
    paramList_->setParamCache("bias_y", &bias_[1]);
    paramList_->setParamCache("bias_z", &bias_[2]);
    paramList_->setParamCache("ignore_for_gi", &ignoreForGI_);
    paramList_->setParamCache("consider_same_object_only", &sameObjectOnly_);
    paramList_->setParamCache("invert_normal", &invertNormal_);
  }
  static void addParams(LumoParameterListDesc &d) {
    d.addParamTexture("white_color");
    d.addParamTexture("black_color");
    d.addParamFloat("radius", 10.0f);
    d.addParamFloat("distribution", 0.0f);
    d.addParamFloat("falloff", 0.0f);
    d.addParamInt("subdivs", 8);
    d.addParamFloat("bias_x", 0.0f);
    d.addParamFloat("bias_y", 0.0f);
    d.addParamFloat("bias_z", 0.0f);
    d.addParamBool("ignore_for_gi", 1);
    d.addParamBool("consider_same_object_only", 0);
    d.addParamBool("invert_normal", 0);
  }

  AColor getTexColor(LumoContext &rc) override {
    const AColor white = texColorOr(white_, rc, AColor(1, 1, 1, 1));
    const AColor black = texColorOr(black_, rc, AColor(0, 0, 0, 0));
    const bool giEvaluation = rc.rayKind == 3 || (rc.rayFlags & RAYFLAG_INDIRECT);
    if (ignoreForGI_ && giEvaluation) return white;
    Vector n = invertNormal_ ? -rc.hit.normal : rc.hit.normal;
    const float len = n.length();
    if (!(len >= 1e-6f)) return AColor(0, 0, 0, 0);
    n = n / len;
    LumoContext *sub = rc.newSpawnContext(2, Color(1.0f), RAYFLAG_SHADOW, n);
    if (!sub) return white;
    sub->rayDiffs.dDdx = Vector(0, 0, 0);
    sub->rayDiffs.dDdy = Vector(0, 0, 0);
    const int samples = (rc.rayFlags & RAYFLAG_INDIRECT) ? 0 : subdivs_ * subdivs_;
    Vector a(0.643782f, 0.98432f, 0.324632f);
    Vector t = cross(n, a);
    if (t.lengthSqr() < 1e-12f) {
      a = Vector(0.432902f, 0.43223f, 0.908953f);
      t = cross(n, a);
    }
    const Vector u = normalize(t);
    const Vector v = normalize(cross(n, u));
    // At or below -1 the distribution's exponent 1 / (distribution + 1) is
    // infinite or negative; such values take -0.99 (directions gathered at
    // the horizon, as the values just above -1 give).
    const float distribution = distribution_ > -1.0f ? distribution_ : -0.99f;
    DirtSampler sampler(radius_, distribution, falloff_, sameObjectOnly_, invertNormal_ ? -1.0f : 1.0f, u, v, n);
    const Color c = sampleAdaptive(sampler, rc, sub, samples, kDirtSequence);
    sub->releaseContext();
    const float o = (c.r + c.g + c.b) / 3.0f;
    return white * (1.0f - o) + black * o;
  }

  void getTexColorBounds(AColor *lower, AColor *upper) override {
    eitherBounds(white_, AColor(1, 1, 1, 1), black_, AColor(0, 0, 0, 1), lower, upper);
  }

 private:
  TextureInterface *white_ = nullptr, *black_ = nullptr;
  float radius_ = 10.0f, distribution_ = 0.0f, falloff_ = 0.0f;
  int subdivs_ = 8;
  float bias_[3] = {0, 0, 0};  // kept for the scene; the colour does not use them
  int ignoreForGI_ = 1, sameObjectOnly_ = 0, invertNormal_ = 0;
};

PluginDescList gDescs;
TypeDesc<TexDirt> gDesc(gDescs, 200602170ull, "TexDirt", EXT_TEXTURE, TexDirt::addParams);
LibDesc gLib("TexDirt", "Dirt Texture plugin for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
