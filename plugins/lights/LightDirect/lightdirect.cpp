// lumo_LightDirect: parallel light along the light's local -z axis, over the
// whole lit side of the light's plane or inside a cylinder of beamRadius.
// Soft shadows move the shadow ray's end within a disc on the light's plane.
//
// Parameters of "LightDirect" (type, default, unit: meaning):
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
//   beamRadius       float      0          scene units  radius of the cylinder of light around the light's axis (0:
//                                                       the whole lit half-space)
#include <cmath>

#include "lights/lightbase.h"
#include "materials/plugindesc.h"

using namespace LmUtils;

namespace {

class DirectLight : public PhotoPointLight {
 public:
  explicit DirectLight(LumoPluginDesc *desc) : PhotoPointLight(desc, 0) { bind("beamRadius", &beamRadius); }
  static void addParams(LumoParameterListDesc &d) {
    addPointRows(d);
    d.addParamFloat("beamRadius", 0.0f, kParamSingle, "0.0 if the light has no beam radius");
  }

  float getEmittingArea() override { return beamRadius >= 1e-6f ? beamRadius * beamRadius * 9.869605f : 1.0f; }
  void frameBegin(LumoRenderer *r) override {
    PhotoPointLight::frameBegin(r);
    const Vector z = transform.m.f[2];
    const float len = z.length();
    axis = len > 0.0f ? z / len : Vector(0, 0, 0);
    beamRadius2 = beamRadius * beamRadius;
  }
  Vector samplePoint(LumoContext &, const Vector &p, float u0, float u1, float &t, const DiskFrame *) override {
    t = beamRadius > 1e-6f ? 1.0f : 1e18f;
    const Vector l = toLocal(p);
    if (singular || l.z > 0.0f) return Vector(0, 0, 0);
    const float rho = std::sqrt(u0) * shadowRadius, phi = kLightTwoPi * u1;
    const Vector q(l.x + rho * std::cos(phi), l.y + rho * std::sin(phi), 0.0f);
    return transform.transformPoint(q) - p;
  }
  Vector getLightVector(LumoContext &) override { return axis; }
  float getIntensityAt(LumoContext &rc) override {
    if (singular) return 0.0f;
    const Vector l = toLocal(rc.hit.point);
    if (l.z > 0.0f) return 0.0f;
    if (beamRadius2 <= 0.0f) return 1.0f;
    return l.x * l.x + l.y * l.y > beamRadius2 ? 0.0f : 1.0f;
  }
  // Without a beam the light sends no photons (they would carry nothing).
  int getNumPhotons() override { return beamRadius > 1e-6f ? PhotoPointLight::getNumPhotons() : 0; }
  int getNumCausticPhotons() override { return beamRadius > 1e-6f ? PhotoPointLight::getNumCausticPhotons() : 0; }
  void emitPhoton(PhotonContext &pc, float f) override {
    const float r1 = pc.getRandom(), r2 = pc.getRandom();
    const double time = photonTime(pc);
    const float rho = std::sqrt(r1) * beamRadius, phi = kLightTwoPi * r2;
    const Vector o = transform.transformPoint(Vector(rho * std::cos(phi), rho * std::sin(phi), 0.0f));
    startPhoton(pc, o, -axis, color * (beamRadius2 * 0.5f * f), time);
  }

  Vector axis;
  float beamRadius = 0.0f;
  float beamRadius2 = 0.0f;
};

PluginDescList gDescs;
TypeDesc<DirectLight> gDesc(gDescs, 2004102100, "LightDirect", EXT_LIGHT, DirectLight::addParams);
LibDesc gLib("LightDirect", "Direct light plugin for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
