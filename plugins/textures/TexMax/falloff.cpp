/*
 * Computes the blend amount of a falloff texture, which its base class uses to mix the two
 * colours. The amount comes either from the distance between the hit point and the camera, or from
 * the angle between the shading normal and a selectable direction. The angle types first obtain
 * that direction from falloffDirection and then apply a linear, absolute or Fresnel formula to it.
 */
#include <cmath>

#include "lumo/framedata.h"
#include "lumo/renderer.h"
#include "lumo/shadedata.h"
#include "texmaxtypes.h"

namespace LmUtils {

namespace {

// v / |v|, or the zero vector for a zero (or not finite) length.
Vector unitOrZero(const Vector &v) {
  // A squared length that overflows makes len infinite, and a NaN fails the first test, so both
  // end as the zero vector.
  const float len = std::sqrt(dot(v, v));
  return len > 0.0f && std::isfinite(len) ? v / len : Vector(0, 0, 0);
}

}  // namespace

TexFalloffMax::TexFalloffMax(LumoPluginDesc *desc) : BlendingTexture3d(desc) {
  if (!paramList_) return;
  paramList_->setParamCache("type", &type);
  paramList_->setParamCache("direction_type", &direction_type);
  paramList_->setParamCache("fresnel_ior", &fresnel_ior);
  paramList_->setParamCache("dist_extrapolate", &dist_extrapolate);
  paramList_->setParamCache("dist_near", &dist_near);
  paramList_->setParamCache("dist_far", &dist_far);
  paramList_->setParamCache("explicit_dir", &explicit_dir);
}

void TexFalloffMax::addParams(LumoParameterListDesc &d) {
  addBaseParams(d);
  d.addParamInt("type", 0, kParamSingle,
                "Type (0 - towards/away, 1 - perpendicular/parallel, 2 - Fresnel, 3 - shadow/light, 4 - distance "
                "blend)");
  d.addParamInt("direction_type", 0, kParamSingle,
                "Direction type (0 - viewZ, 1 - viewX, 2 - viewY, 3 - explicit, 4 - localX, 5 - localY, 6 - localZ, "
                "7 - worldX, 8 - worldY, 9 - worldZ)");
  d.addParamFloat("fresnel_ior", 1.6f, kParamSingle, "IOR for the Fresnel falloff type");
  d.addParamBool("dist_extrapolate", 0, kParamSingle, "Extrapolate for the distance blend falloff type");
  d.addParamFloat("dist_near", 0.0f, kParamSingle, "Near distance for the distance blend falloff type");
  d.addParamFloat("dist_far", 100.0f, kParamSingle, "Far distance for the distance blend falloff type");
  d.addParamVector("explicit_dir", Vector(0, 0, 1), kParamSingle, "Direction for the explicit direction type");
}

// The zero vector means that no direction is available; getBlendAmount turns it into an amount of
// 0.
Vector TexFalloffMax::falloffDirection(LumoContext &rc) const {
  switch (direction_type) {
    case 0: return -rc.unitDir;
    case 1: return unitOrZero(rc.rayDiffs.dDdx);
    case 2: return -unitOrZero(rc.rayDiffs.dDdy);
    case 3: return unitOrZero(explicit_dir);
    case 4:
    case 5:
    case 6: {
      ObjectShadeInstance *o = getShadeInstanceInterface<ObjectShadeInstance>(rc, EXT_OBJECT_SHADE_INSTANCE);
      if (!o) return Vector(0, 0, 0);
      Vector axis(0, 0, 0);
      // Types 4, 5 and 6 select component 0, 1 and 2, the object's x, y and z axis. The transform
      // may scale the axis, hence the normalisation afterwards.
      axis[direction_type - 4] = 1.0f;
      return unitOrZero(o->objectToWorldVector(rc, axis));
    }
    case 7: return Vector(1, 0, 0);
    case 8: return Vector(0, 1, 0);
    case 9: return Vector(0, 0, 1);
    default: return Vector(0, 0, 0);
  }
}

// Unpolarised reflectance for direction d at a surface with normal N and index ratio n. For n =
// 1.6, head-on gives (0.6 / 2.6)^2 = 0.053, and an angle of 60 degrees gives about 0.105.
float TexFalloffMax::fresnel(const Vector &d, const Vector &N, float n) {
  // V is turned to run against N, so a direction and its opposite give the same result.
  const Vector V = dot(d, N) < 0.0f ? d : -d;
  const Vector C = cross(N, V);
  const float c2 = dot(C, C);
  Vector T = V;
  if (!(c2 < 0.000001f)) {
    const float sinI = std::sqrt(c2);
    const bool leaving = dot(N, V) >= 0.0f;
    float sinT = leaving ? sinI * n : sinI / n;
    bool mirrored = false;
    if (sinT > 1.0f) {
      if (leaving) {
        T = V - N * (2.0f * dot(N, V));
        mirrored = true;
      } else {
        sinT = 0.95f;
      }
    }
    if (!mirrored) {
      float cosT = std::sqrt(1.0f - sinT * sinT);
      if (!leaving) cosT = -cosT;
      // cross(C, N) is the part of V along the surface and has length sinI. Dividing by sinI makes
      // it a unit vector, which is then combined with the normal at the refracted angle.
      T = normalize(cross(C, N) / sinI * sinT + N * cosT);
    }
  }
  if (std::fabs(n - 1.0f) < 0.000001f) return 0.0f;
  const float cI = -dot(V, N), cT = -dot(N, T);
  // Rounding can lift a cosine just above 1; the head-on formula is used then.
  if (cI > 1.0f || cT > 1.0f) {
    const float r = (n - 1.0f) / (n + 1.0f);
    return r * r;
  }
  const float a = n * cT / cI, b = n * cI / cT;
  const float rs = (a - 1.0f) / (a + 1.0f), rp = (b - 1.0f) / (b + 1.0f);
  return (rs * rs + rp * rp) * 0.5f;
}

float TexFalloffMax::getBlendAmount(LumoContext &rc, bool &clamp) const {
  clamp = !(type == 4 && dist_extrapolate);
  if (type == 4) {
    LumoRenderer *renderer = rc.getRenderer();
    LumoFrameData *fd = renderer ? renderer->getFrameData() : nullptr;
    // Without frame data the distance is measured from the origin.
    const Vector eye = fd ? fd->camTransform.offs : Vector(0, 0, 0);
    const Vector off = rc.hit.point - eye;
    const float dist = std::sqrt(dot(off, off));
    // Equal distances: a step from 1 (up to the distance) to 0.
    if (dist_near == dist_far) return dist <= dist_near ? 1.0f : 0.0f;
    // The amount is 1 at the near distance and 0 at the far one. With 0 and 100, a distance of 25
    // gives 0.75; a distance of 150 gives -0.5, which the base class clamps to 0 unless
    // extrapolation is on.
    return (dist - dist_far) / (dist_near - dist_far);
  }
  if (type < 0 || type > 2) return 0.0f;
  const Vector D = falloffDirection(rc);
  // No direction, no angle: the amount is 0 whatever the type.
  if (D == Vector(0, 0, 0)) return 0.0f;
  const float c = dot(D, rc.N);
  // A direction along the normal gives 0, one at a right angle 0.5 and an opposite one 1. Type 1
  // below ignores the sign, so along and opposite both give 0 and a right angle gives 1.
  if (type == 0) return 0.5f - 0.5f * c;
  if (type == 1) return 1.0f - std::fabs(c);
  return fresnel(D, rc.N, fresnel_ior);
}

}  // namespace LmUtils
