// lumo_LightOmni: a point light that shines equally in all directions with
// a distance decay of free exponent. Its soft shadows sample a disc of
// radius shadowRadius that faces the shading point, on both roads.
//
// Parameters of "LightOmni" (type, default, unit: meaning):
//   enabled          bool       1          -            0: the light gives no light (and no photons)
//   transform        transform  identity   -            the light's frame: columns X, Y, Z and the offset, the
//                                                       light's position; the light shines along -Z
//   color            colour     (1, 1, 1)  -            colour of the light (scaled by the units and intensity at
//                                                       frame begin)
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
//   units            int        0          -            units of intensity: 0 none (colour times intensity), 1
//                                                       lumens, 2 lm/m²/sr, 3 watts, 4 W/m²/sr
//   intensity        float      1          -            factor on the colour, in the given units
//   shadowRadius     float      0          scene units  radius of the disc the soft shadows are sampled over (0: hard
//                                                       shadows)
//   shadowSubdivs    int        8          -            samples of the soft shadows of a shading point: their square
//                                                       (0 to 256)
//   decay            float      2          -            exponent of the fall-off with distance (2: inverse square)
#include <cmath>

#include "lights/lightbase.h"
#include "materials/plugindesc.h"

using namespace LmUtils;

namespace {

class OmniLight : public PhotoPointLight {
 public:
  explicit OmniLight(LumoPluginDesc *desc) : PhotoPointLight(desc, 0) {
    bind("decay", &decay);
    photonsFollowIntensity = 1;
  }
  static void addParams(LumoParameterListDesc &d) {
    addPointRows(d);
    d.addParamFloat("decay", 2.0f);
  }

  float getEmittingArea() override { return 39.47842f; }
  Vector samplePoint(LumoContext &, const Vector &p, float u0, float u1, float &t, const DiskFrame *disk) override {
    t = 1.0f;
    Vector point = transform.offs;
    if (disk) {
      const float rho = std::sqrt(u0) * shadowRadius, phi = kLightTwoPi * u1;
      point += disk->U * (rho * std::cos(phi)) + disk->W * (rho * std::sin(phi));
    }
    return point - p;
  }
  Vector getLightVector(LumoContext &rc) override { return transform.offs - rc.hit.point; }
  float getIntensityAt(LumoContext &rc) override {
    const float d2 = (transform.offs - rc.hit.point).lengthSqr();
    // A point at the light itself receives nothing.
    if (!(d2 > 0.0f)) return 0.0f;
    return 1.0f / std::pow(d2, decay / 2.0f);
  }
  bool getDiskFrame(LumoContext &rc, DiskFrame &f) override {
    const Vector v = transform.offs - rc.hit.point;
    const float len = v.length();
    if (!(len > 0.0f)) return false;
    const Vector d = v / len;
    Vector U = cross(d, Vector(0.643782f, 0.98432f, 0.324632f));
    if (U.lengthSqr() < 1e-12f) U = cross(d, Vector(0.432902f, 0.43223f, 0.908953f));
    f.U = normalize(U);
    f.W = normalize(cross(d, f.U));
    return true;
  }
  Color &getLight(Color &out, LumoContext &rc, BRDFSampler *brdf, IrradSample *is) override {
    DiskFrame f;
    const bool disk = softShadows && getDiskFrame(rc, f);
    return pointLight(out, rc, brdf, is, disk ? &f : nullptr);
  }
  void emitPhoton(PhotonContext &pc, float x) override {
    const float r1 = pc.getRandom(), r2 = pc.getRandom();
    const double time = photonTime(pc);
    const float z = 1.0f - 2.0f * r1, phi = kLightTwoPi * r2, rz = std::sqrt(std::max(0.0f, 1.0f - z * z));
    startPhoton(pc, transform.offs, Vector(std::cos(phi) * rz, std::sin(phi) * rz, z), color * (2.0f * x), time);
  }

  float decay = 2.0f;
};

PluginDescList gDescs;
TypeDesc<OmniLight> gDesc(gDescs, 2004102150, "LightOmni", EXT_LIGHT, OmniLight::addParams);
LibDesc gLib("LightOmni", "Omni light plugin for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
