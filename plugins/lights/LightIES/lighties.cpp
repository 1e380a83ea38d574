// lumo_LightIES: a point light whose intensity over directions comes from an
// LM-63 photometric file. Its colour only tints (normalised to an average of
// 1, times the scene's photometric units scale); the brightness is the
// file's. Soft shadows are taken over the luminaire's luminous opening.
//
// The profile is read at render begin and cleared at render end; a file that
// cannot be used is reported through the renderer's progress callback and
// the light then shines with intensity 1 / distance^2.
//
// Parameters of "LightIES" (type, default, unit: meaning):
//   enabled          bool       1          -            0: the light gives no light (and no photons)
//   transform        transform  identity   -            the light's frame: its position and the photometric web's
//                                                       orientation (the web's nadir along -Z)
//   color            colour     (1, 1, 1)  -            colour of the light: it only tints (normalised to an average
//                                                       of 1)
//   shadows          bool       1          -            1: the light casts shadows
//   shadowColor      colour     (0, 0, 0)  -            colour of light blocked by objects (black is the physical
//                                                       value)
//   shadowBias       float      0          scene units  shadow rays start this far from the surface, along its normal
//   photonSubdivs    int        500        -            photons for the global photon map: their square is emitted
//   causticSubdivs   int        1000       -            caustic photons: their square is emitted
//   cutoffThreshold  float      0.005      -            a shading point whose light from this light is below this is
//                                                       left unlit (speed)
//   affectDiffuse    bool       1          -            1: the light reaches the diffuse part of the BRDFs
//   affectSpecular   bool       1          -            1: the light gives specular highlights
//   shadowSubdivs    int        8          -            samples of the soft shadows over the luminous opening: their
//                                                       square (0 to 256)
//   ies_file         text       ""         -            the LM-63 photometric file (the candela web); read at render
//                                                       begin
//   filter_color     colour     (1, 1, 1)  -            factor on the light (with the scene's photometric scale)
//   soft_shadows     bool       0          -            1: shadows are sampled over the luminous opening the file
//                                                       gives
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "lights/iesprofile.h"
#include "lights/lightbase.h"
#include "lumo/assetpath.h"
#include "lumo/progress.h"
#include "lumo/renderer.h"
#include "lumo/sequencedata.h"
#include "materials/plugindesc.h"

using namespace LmUtils;

namespace {

// Rays that ask for the cheaper bilinear lookup (besides stored light).
constexpr int RAYFLAG_FAST_LOOKUP = 0x1000;

class IESLight : public PhotoPointLight {
 public:
  explicit IESLight(LumoPluginDesc *desc) : PhotoPointLight(desc, 3) {
    bind("ies_file", &iesFile);
    bind("filter_color", &filterColor);
    bind("soft_shadows", &softShadowsParam);
  }
  static void addParams(LumoParameterListDesc &d) {
    addCommonRows(d);
    d.addParamInt("shadowSubdivs", 8);
    d.addParamString("ies_file", "", kParamSingle, "IES file with luminaire description");
    d.addParamColor("filter_color", Color(1.0f));
    d.addParamBool("soft_shadows", 0);
  }

  float getEmittingArea() override { return 1.0f; }

  void renderBegin(LumoRenderer *r) override {
    PhotoPointLight::renderBegin(r);
    if (paramList_) paramList_->cacheParams(0.0);
    char path[512];
    std::snprintf(path, sizeof path, "%s", iesFile ? iesFile : "");
    ProgressCallback *progress = r ? r->getProgressCallback() : nullptr;
    checkAssetPath(path, int(sizeof path), progress);
    ErrorCode error = profile.loadInCLocale(path);
    if (error && progress) progress->logErrorCode(error);
    peak = profile.peakCandela();
  }
  void renderEnd(LumoRenderer *r) override {
    PhotoPointLight::renderEnd(r);
    profile.clear();
  }
  void frameBegin(LumoRenderer *r) override {
    PhotoPointLight::frameBegin(r);
    metersScale = 1.0f;
    softShadows = softShadowsParam ? 1 : 0;
    double k = 1.0;
    LumoSequenceData *sd = r ? r->getSequenceData() : nullptr;
    PluginInterface *i = sd ? sd->getInterface(EXT_SDATA_UNITSINFO) : nullptr;
    if (i && sameInterfaceID(i->getInterfaceID(), EXT_SDATA_UNITSINFO)) {
      auto *u = static_cast<SequenceDataUnitsInfo *>(i);
      // A scale of 0 would divide by 0: such a scene has no usable units.
      if (u->meters_scale != 0.0 && std::isfinite(u->meters_scale)) {
        metersScale = float(u->meters_scale);
        k = u->photometric_scale / (u->meters_scale * u->meters_scale);
      }
    }
    const float avg = (color.r + color.g + color.b) / 3.0f;
    if (avg == 0.0f || !std::isfinite(avg)) {
      // Nothing to normalise: a black light.
      color = Color(0.0f);
      shadowColor = Color(0.0f);
      return;
    }
    const float f = float(k) / avg;
    for (int c = 0; c < 3; ++c) {
      color[c] = color[c] * filterColor[c] * f;
      shadowColor[c] = shadowColor[c] * filterColor[c] * f;
    }
  }

  Vector samplePoint(LumoContext &, const Vector &p, float u0, float u1, float &t, const DiskFrame *) override {
    t = 1.0f;
    Vector point = transform.offs;
    if (softShadows) point = transform.m * profile.sampleOpening(u0, u1, metersScale) + transform.offs;
    return point - p;
  }
  Vector getLightVector(LumoContext &rc) override { return transform.offs - rc.hit.point; }
  // The cut-off skips a point only when the light there is negligible both
  // as the image shows it (the base's test, at the frame's exposure) and
  // against the light's own beam: its intensity in the point's direction at
  // most cutoffThreshold times its peak. A photometric light's values carry
  // the scene's photometric scale, so at the default exposure the base's
  // test alone would cut a real beam well inside its edge, and where it
  // cut would move with the light's power; the beam's part never depends on
  // the power or the exposure.
  bool passesCutoff(const LumoContext &rc, float I) const override {
    if (PhotoPointLight::passesCutoff(rc, I)) return true;
    if (!((color.r + color.g + color.b) > 0.0f)) return false;  // a black light gives nothing
    const float d2 = (rc.hit.point - transform.offs).lengthSqr();
    return I * d2 > cutoffThreshold * peak;
  }
  float getIntensityAt(LumoContext &rc) override {
    const Vector w = rc.hit.point - transform.offs;
    const float d2 = w.lengthSqr();
    // Nothing at the light's own position or through a singular frame.
    if (!(d2 > 0.0f) || singular) return 0.0f;
    const int mode = (rc.storedLight > 0 || (rc.rayFlags & RAYFLAG_FAST_LOOKUP)) ? 1 : 2;
    return profile.getCandela(localDirection(w), mode) / d2;
  }
  void emitPhoton(PhotonContext &pc, float f) override {
    const float r1 = pc.getRandom(), r2 = pc.getRandom();
    const double time = photonTime(pc);
    const float z = 1.0f - 2.0f * r1, phi = kLightTwoPi * r2, rz = std::sqrt(std::max(0.0f, 1.0f - z * z));
    const Vector dir(std::cos(phi) * rz, std::sin(phi) * rz, z);
    const float I = singular ? 0.0f : profile.getCandela(localDirection(dir), 2);
    startPhoton(pc, transform.offs, dir, color * (I * 2.0f * f), time);
  }

  // A world direction in the light's frame, normalised unless it is tiny.
  Vector localDirection(const Vector &w) const {
    Vector l = inverse.m * w;
    const float len = l.length();
    if (len >= 1e-6f) l = l / len;
    return l;
  }

  const char *iesFile = nullptr;
  Color filterColor{1.0f};
  IESProfile profile;
  float peak = 1.0f;  // the profile's peak, on getCandela's scale
  float metersScale = 1.0f;
  int softShadowsParam = 0;
};

PluginDescList gDescs;
TypeDesc<IESLight> gDesc(gDescs, 2007040501, "LightIES", EXT_LIGHT, IESLight::addParams);
LibDesc gLib("LightIES", "IES photometric light plugin for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
