// lumo_LightSpot: a point light shining down its local -z axis inside a cone
// with an optional penumbra (linear or smooth), a distance decay of free
// exponent and optional barn doors. Soft shadows sample a disc of radius
// shadowRadius in the light's local xy plane.
//
// Parameters of "LightSpot" (type, default, unit: meaning):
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
//   coneAngle        float      1          radians      full angle of the cone
//   penumbraAngle    float      0          radians      width of the penumbra: positive outside the cone, negative
//                                                       inside
//   falloffType      int        0          -            transition in the penumbra: 0 linear, 1 smooth cubic
//   decay            float      2          -            exponent of the fall-off with distance (2: inverse square)
//   barnDoor         bool       0          -            1: four barn doors cut the beam
//   barnDoorLeft     float      20         radians      angle between the light's direction and the left door
//   barnDoorRight    float      20         radians      angle between the light's direction and the right door
//   barnDoorTop      float      20         radians      angle between the light's direction and the top door
//   barnDoorBottom   float      20         radians      angle between the light's direction and the bottom door
#include <algorithm>
#include <cmath>

#include "lights/lightbase.h"
#include "materials/plugindesc.h"

using namespace LmUtils;

namespace {

// One barn door: full light while the angle is within the door's angle,
// fading to 0 over the penumbra width beyond it (a hard edge without one).
float doorFactor(float angle, float door, float penumbra) {
  if (angle <= door) return 1.0f;
  if (!(penumbra > 0.0f) || angle >= door + penumbra) return 0.0f;
  return (door + penumbra - angle) / penumbra;
}

class SpotLight : public PhotoPointLight {
 public:
  explicit SpotLight(LumoPluginDesc *desc) : PhotoPointLight(desc, 0) {
    photonsFollowIntensity = 1;
    bind("coneAngle", &coneAngle);
    bind("penumbraAngle", &penumbraAngle);
    bind("decay", &decay);
    bind("barnDoor", &barnDoor);
    bind("barnDoorLeft", &barnDoorLeft);
    bind("barnDoorRight", &barnDoorRight);
    bind("barnDoorTop", &barnDoorTop);
    bind("barnDoorBottom", &barnDoorBottom);
    bind("falloffType", &falloffType);
  }
  static void addParams(LumoParameterListDesc &d) {
    addPointRows(d);
    d.addParamFloat("coneAngle", 1.0f, kParamSingle, "The entire spot cone, in radians");
    d.addParamFloat("penumbraAngle", 0.0f, kParamSingle,
                    "The penumbra region, in radians; positive is outside the spot cone; negative is inside");
    d.addParamInt("falloffType", 0, kParamSingle,
                  "The type of transition in the penumbra region; 0 - linear; 1 - smooth cubic");
    d.addParamFloat("decay", 2.0f);
    d.addParamBool("barnDoor", 0, kParamSingle, "true to produce a barn door effect.");
    d.addParamFloat("barnDoorLeft", 20.0f, kParamSingle, "angle between the light direction and the left barn door");
    d.addParamFloat("barnDoorRight", 20.0f, kParamSingle, "angle between the light direction and the right barn door");
    d.addParamFloat("barnDoorTop", 20.0f, kParamSingle, "angle between the light direction and the top barn door");
    d.addParamFloat("barnDoorBottom", 20.0f, kParamSingle,
                    "angle between the light direction and the bottom barn door");
  }

  // Runs inside the base's frameBegin, while coneAngle is the whole cone.
  float getEmittingArea() override {
    auto lim = [](float a) { return a > kLightPi ? kLightPi : (a > 0.0f ? a : 0.0f); };
    const float c1 = lim(coneAngle + penumbraAngle), c2 = lim(coneAngle - penumbraAngle);
    return (1.0f - (std::cos(c1 / 2.0f) + std::cos(c2 / 2.0f)) / 2.0f) * kLightTwoPi * kLightPi;
  }
  void frameBegin(LumoRenderer *r) override {
    PhotoPointLight::frameBegin(r);
    if (penumbraAngle < 0.0f && -penumbraAngle > coneAngle) penumbraAngle = -coneAngle;
    const float half = coneAngle * 0.5f;
    coneAngle = half;
    cosHalfCone = std::cos(half);
    if (penumbraAngle >= 0.0f) {
      innerAngle = half;
      outerAngle = half + penumbraAngle;
    } else {
      innerAngle = half + penumbraAngle;
      outerAngle = half;
    }
    cosInner = std::cos(innerAngle);
    cosOuter = std::cos(outerAngle);
  }

  // The cone, penumbra and barn-door factor of a vector from a point to the light.
  float spotFalloff(const Vector &v) const {
    Vector l = inverse.m * v;
    const float len = l.length();
    if (len > 1e-12f) l = l / len;
    const float c = std::max(-1.0f, std::min(1.0f, l.z));
    float factor;
    if (falloffType == 0) {
      const float a = std::acos(c);
      if (a > outerAngle)
        factor = 0.0f;
      else if (a < innerAngle || !(outerAngle > innerAngle))
        factor = 1.0f;
      else
        factor = (outerAngle - a) / (outerAngle - innerAngle);
    } else {
      if (c < cosOuter)
        factor = 0.0f;
      else if (c > cosInner || !(cosInner > cosOuter))
        factor = 1.0f;
      else {
        const float t = (cosOuter - c) / (cosOuter - cosInner);
        factor = t * t * (3.0f - 2.0f * t);
      }
    }
    if (!barnDoor) return factor;
    const float P = std::max(0.0f, penumbraAngle);
    float m = 0.0f;
    if (l.x * l.x + l.z * l.z >= 1e-6f) {
      const float A = std::atan2(l.x, l.z);
      m = std::min(doorFactor(-A, barnDoorRight, P), doorFactor(A, barnDoorLeft, P));
    }
    if (l.y * l.y + l.z * l.z < 1e-6f) return 0.0f;
    const float B = std::atan2(l.y, l.z);
    const float n = std::min(doorFactor(-B, barnDoorTop, P), doorFactor(B, barnDoorBottom, P));
    return factor * m * n;
  }

  Vector samplePoint(LumoContext &, const Vector &p, float u0, float u1, float &t, const DiskFrame *) override {
    t = 1.0f;
    const float rho = std::sqrt(u0) * shadowRadius, phi = kLightTwoPi * u1;
    const Vector point =
        transform.offs + transform.m.f[0] * (rho * std::cos(phi)) + transform.m.f[1] * (rho * std::sin(phi));
    return point - p;
  }
  Vector getLightVector(LumoContext &rc) override { return transform.offs - rc.hit.point; }
  float getIntensityAt(LumoContext &rc) override {
    const Vector v = transform.offs - rc.hit.point;
    const float d2 = v.lengthSqr();
    // No light at the light's own position or through a singular frame.
    if (!(d2 > 0.0f) || singular) return 0.0f;
    return spotFalloff(v) / std::pow(d2, decay / 2.0f);
  }
  // Evenly over the cone out to the penumbra's outer edge; the first hit
  // gives each photon the falloff, the barn doors and the decay there.
  void emitPhoton(PhotonContext &pc, float f) override {
    const float r1 = pc.getRandom(), r2 = pc.getRandom();
    const double time = photonTime(pc);
    const float c0 = outerAngle < kLightPi ? cosOuter : -1.0f;
    const float ct = r1 * c0 + (1.0f - r1), st = std::sqrt(std::max(0.0f, 1.0f - ct * ct));
    const float phi = kLightTwoPi * r2;
    const Vector d = -(transform.m * Vector(std::cos(phi) * st, std::sin(phi) * st, ct));
    startPhoton(pc, transform.offs, d, color * ((1.0f - c0) * f), time);
  }

  float coneAngle = 1.0f;
  float penumbraAngle = 0.0f;
  float decay = 2.0f;
  float cosHalfCone = 1.0f;
  int barnDoor = 0;
  float barnDoorLeft = 20.0f, barnDoorRight = 20.0f, barnDoorTop = 20.0f, barnDoorBottom = 20.0f;
  int falloffType = 0;
  float innerAngle = 0.5f, outerAngle = 0.5f;
  float cosInner = 1.0f, cosOuter = 1.0f;
};

PluginDescList gDescs;
TypeDesc<SpotLight> gDesc(gDescs, 2005040411, "LightSpot", EXT_LIGHT, SpotLight::addParams);
LibDesc gLib("LightSpot", "Spot light plugin for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
