// lumo_TestKit.so: the scene types of the plug-in test kit (see
// testkit/testkit.h): analytic geometry shaded by a material plug-in, a
// point light, a constant texture, a counting BRDF wrapper and a camera.
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "lumo/geom.h"
#include "lumo/light.h"
#include "lumo/lumoplugin.h"
#include "lumo/params.h"
#include "lumo/primitive.h"
#include "lumo/rayserver.h"
#include "lumo/renderer.h"
#include "lumo/shade.h"
#include "lumo/shadedata.h"
#include "sdk/plugin.h"
#include "materials/plugindesc.h"
#include "testkit/testkit.h"

using namespace LmUtils;

namespace {

// Supplies the objects a renderer test puts in a scene, each bound to its parameters by name
// through a rows() table and matching setParamCache calls. For geometry, frameBegin resolves the
// material and compileGeometry hands the ray server a primitive and a hit generator; a ray then
// goes through testRay to the shape's intersect, fillHit attaches the shading objects, and Shade
// passes the context to the material. Those helpers are members of the geometry and reach its
// state through a back pointer. The counting BRDF needs renderBegin and frameBegin before samplers
// are taken, since they size its per-thread slots and find the wrapped BRDF.
constexpr float kPi = 3.14159265358979f;
// Defined ahead of the type descriptions and the library description because their constructors
// take it, and globals in one source file are constructed in the order they are written.
PluginDescList gDescs;

// ---------------------------------------------------------------------------
// Geometry: one analytic primitive shaded by the "material" plug-in.
//
// Every hit names a shade data and a shade instance. The shade data maps
// the surface: map channel 1 is the geometry's analytic uv (w 0), channel 2
// the same with u and v swapped, any other channel the identity with a zero
// offset; its material id is the "material_id" parameter and its render id
// the "render_id" parameter (-1: none). The shade
// instance's object space is world space moved so that the geometry's
// centre (the plane's point) is the origin; its reference copy lies
// "reference_offset" away from the surface; it finds the point of a
// channel 1 or 2 uv.

class TestGeometry : public LumoPlugin, public GeomGenInterface {
 public:
  // The cache calls bind parameter names to member addresses, so those names must match the ones
  // in commonRows. The helper objects get a pointer to this geometry, which ties them to its
  // address: a copied or moved geometry would carry helpers pointing at the old one.
  explicit TestGeometry(LumoPluginDesc *desc) : LumoPlugin(desc) {
    if (paramList_) {
      paramList_->setParamCache("material", &material_);
      paramList_->setParamCache("material_id", &materialId_);
      paramList_->setParamCache("render_id", &renderId_);
      paramList_->setParamCache("reference_offset", &referenceOffset_);
    }
    prim_.geometry = this;
    gen_.geometry = this;
    shade_.geometry = this;
    surface_.geometry = this;
    instance_.geometry = this;
  }
  // The rows every test geometry adds after its own.
  static void commonRows(LumoParameterListDesc &d) {
    // The defaults here agree with the member initialisers below, so an instance without a
    // parameter list starts from the same values.
    d.addParamPlugin("material", EXT_MATERIAL_ID);
    d.addParamInt("material_id", 0);
    d.addParamInt("render_id", -1);
    d.addParamVector("reference_offset", Vector(0, 0, 0));
  }
  PluginInterface *getInterface(InterfaceID id) override {
    if (sameInterfaceID(id, EXT_GEOM_GEN_ID)) return static_cast<GeomGenInterface *>(this);
    // Like a scene node, the geometry passes its instance's inverse mapping on.
    if (sameInterfaceID(id, EXT_INVERT_MAPPING)) return static_cast<InvertMappingInterface *>(&instance_);
    return LumoPlugin::getInterface(id);
  }
  PluginBase *getPlugin() override { return this; }
  // Looks the material interface up once per frame so that shading needs no query per hit. The
  // result is null without a material, and Shade::shade then does nothing.
  void frameBegin(LumoRenderer *renderer) override {
    LumoPluginInterface::frameBegin(renderer);
    mtl_ = material_ ? static_cast<MaterialInterface *>(material_->getInterface(EXT_MATERIAL_ID)) : nullptr;
  }
  // The ray server receives the addresses of two members, so the geometry has to outlive its use
  // of them. Registering as an infinite primitive means no bounding box has to be supplied, which
  // also suits the unbounded plane.
  void compileGeometry(LumoRenderer *renderer) override {
    RayServerInterface *rs = getRayServer(renderer);
    if (rs) rs->addInfinitePrimitive(&prim_, &gen_, rs->newId());
  }
  // Nothing to free here: the primitive and its generator are members, not allocations made by
  // compileGeometry.
  void clearGeometry(LumoRenderer *) override {}

  // The nearest hit distance of the ray inside (lo, hi), or a negative value.
  // fromSurface: the ray leaves this geometry's own surface (a flat one
  // cannot hit itself again; a sphere can, on its far side).
  virtual double intersect(const RayRecord &rr, double lo, double hi, bool fromSurface) = 0;
  // Implementations return a unit normal that depends on the surface alone; it is not turned
  // towards the ray.
  virtual Vector normalAt(const Vector &p) = 0;
  // Map channel 1 at a surface point: offset the uvw, matrix d(u,v,w)/d(x,y,z).
  virtual Transform uvTransform(const Vector &p) = 0;
  // The surface point of a channel 1 uv; false when the surface has none.
  virtual bool pointAtUV(float u, float v, Vector &p) = 0;
  // The origin of object space in world space.
  virtual Vector objectOrigin() = 0;

 private:
  struct Prim : GenericPrimitive {
    TestGeometry *geometry = nullptr;
    int testRay(RayRecord &rr) override {
      // The interval ends are sorted, so a ray given with tMin and tMax exchanged still works, and
      // the far end is cut at the nearest hit so far. With tMin 0, tMax 10 and rr.t 4 the interval
      // is (0, 4), so a crossing at 6 is refused.
      const double lo = std::min(rr.tMin, rr.tMax), hi = std::min(std::max(rr.tMin, rr.tMax), rr.t);
      // A skipId equal to this primitive's id marks a ray that starts on this very surface; the
      // shape decides what that means for its own hits.
      const double t = geometry->intersect(rr, lo, hi, id == rr.skipId);
      // Written as a negated test so that a NaN distance counts as a miss as well. The record is
      // changed only after this point, so a miss leaves an earlier hit intact.
      if (!(t > lo && t < hi)) return 0;
      rr.t = t;
      rr.hitPrimitive = this;
      rr.weights[0] = 1;
      rr.weights[1] = rr.weights[2] = 0;
      rr.hitId = id;
      return 1;
    }
  };
  struct Gen : GeometryGenerator {
    TestGeometry *geometry = nullptr;
    // Reads is->point for the normal, so the point must be filled in beforehand. The shading and
    // face normals are equal because these surfaces are exact, with no interpolated normals. Keep
    // the fields in step with invertMapping, which promises the same record.
    void fillHit(const RayRecord &, IntersectionData *is) override {
      is->shadeable = &geometry->shade_;
      is->shadeData = &geometry->surface_;
      is->shadeInstance = &geometry->instance_;
      is->object = geometry;
      is->normal = is->faceNormal = geometry->normalAt(is->point);
    }
    void fillHitInPacket(const RayPacketRecord &rp, IntersectionData *is) override { fillHit(rp.currentRay(), is); }
  };
  struct Shade : Shadeable {
    TestGeometry *geometry = nullptr;
    void shade(LumoContext &rc) override {
      if (geometry->mtl_) geometry->mtl_->shade(rc);
    }
  };

  struct Surface : LumoShadeData, MappedSurface, SurfaceInfoInterface, DefaultLumoShadeData {
    TestGeometry *geometry = nullptr;
    PluginInterface *getInterface(InterfaceID id) override {
      // With a render id of -1 the interface is not offered from here, so getInstanceID does not
      // have to signal a missing id itself.
      if (sameInterfaceID(id, EXT_DEFAULT_SHADE_DATA) && geometry->renderId_ != -1)
        return static_cast<DefaultLumoShadeData *>(this);
      if (sameInterfaceID(id, EXT_MAPPED_SURFACE)) return static_cast<MappedSurface *>(this);
      if (sameInterfaceID(id, EXT_SURFACE_INFO)) return static_cast<SurfaceInfoInterface *>(this);
      return LumoShadeData::getInterface(id);
    }
    PluginBase *getPlugin() override { return static_cast<LumoShadeData *>(this); }
    // Channel 1 comes straight from the shape, evaluated at the hit point. For channel 2 both the
    // offset and the derivatives have to be swapped, or the gradients would no longer belong to
    // the coordinates: uvw (0.25, 0.75, 0) becomes (0.75, 0.25, 0).
    Transform getMapChannelTransform(LumoContext &rc, int channel) override {
      if (channel != 1 && channel != 2) return Transform();
      Transform t = geometry->uvTransform(rc.hit.point);
      if (channel == 2) {
        std::swap(t.offs.x, t.offs.y);
        // Column k holds the change of uvw along world axis k, so exchanging x and y inside the
        // three columns swaps the u and v rows of the matrix.
        for (int k = 0; k < 3; ++k) std::swap(t.m[k].x, t.m[k].y);
      }
      return t;
    }
    int getMaterialID(LumoContext &) override { return geometry->materialId_; }
    int getInstanceID(LumoContext &) override { return geometry->renderId_; }
  };
  // Object space differs from world space by a translation alone. Points are therefore shifted by
  // objectOrigin() while vectors pass through unchanged, and the two point conversions must stay
  // inverse to each other.
  struct Instance : LumoShadeInstance, ObjectShadeInstance, ReferencedSurface, InvertMappingInterface {
    TestGeometry *geometry = nullptr;
    PluginInterface *getInterface(InterfaceID id) override {
      if (sameInterfaceID(id, EXT_OBJECT_SHADE_INSTANCE)) return static_cast<ObjectShadeInstance *>(this);
      if (sameInterfaceID(id, EXT_REFERENCED_SURFACE)) return static_cast<ReferencedSurface *>(this);
      if (sameInterfaceID(id, EXT_INVERT_MAPPING)) return static_cast<InvertMappingInterface *>(this);
      return LumoShadeInstance::getInterface(id);
    }
    PluginBase *getPlugin() override { return static_cast<LumoShadeInstance *>(this); }
    Vector getObjectPoint(LumoContext &rc) override { return rc.P - geometry->objectOrigin(); }
    Vector worldToObjectVector(LumoContext &, const Vector &v) override { return v; }
    Vector worldToObjectPoint(LumoContext &, const Vector &p) override { return p - geometry->objectOrigin(); }
    Vector objectToWorldVector(LumoContext &, const Vector &v) override { return v; }
    Vector objectToWorldPoint(LumoContext &, const Vector &p) override { return p + geometry->objectOrigin(); }
    Vector getReferencePoint(LumoContext &rc) override { return rc.P + geometry->referenceOffset_; }
    // The point of a uv, or of the nearest uv of the surface when that lies
    // within `radius` (uv units); the record names what a ray hitting the
    // point gets.
    int invertMapping(const Vector &uvw, int channel, IntersectionData *record, float radius) override {
      *record = IntersectionData();
      // Undoes the channel 2 swap, so the rest works in channel 1 coordinates. The record was
      // reset just before, so a return of 0 leaves it in its default state.
      float u = channel == 2 ? uvw.y : uvw.x, v = channel == 2 ? uvw.x : uvw.y;
      if (channel != 1 && channel != 2) return 0;
      Vector p;
      if (!geometry->pointAtUV(u, v, p)) {
        // Reached when the shape has no point at the uv, which for the sphere and quad means
        // outside the unit square. The uv is clamped to the square and the squared distance
        // compared with the squared radius. For uv (1.03, 0.5) the clamped uv is (1, 0.5) and the
        // squared distance 0.0009: radius 0.05 (0.0025) accepts it, radius 0.02 (0.0004) does not.
        const float cu = std::min(1.0f, std::max(0.0f, u)), cv = std::min(1.0f, std::max(0.0f, v));
        if ((cu - u) * (cu - u) + (cv - v) * (cv - v) > radius * radius || !geometry->pointAtUV(cu, cv, p)) return 0;
      }
      record->point = p;
      record->normal = record->faceNormal = geometry->normalAt(p);
      record->shadeable = &geometry->shade_;
      record->shadeData = &geometry->surface_;
      record->shadeInstance = &geometry->instance_;
      record->object = geometry;
      return 1;
    }
  };

  // Written through the parameter cache; shading uses mtl_, which frameBegin derives from it, so a
  // change takes effect at the next frameBegin.
  PluginBase *material_ = nullptr;
  MaterialInterface *mtl_ = nullptr;
  int materialId_ = 0;
  int renderId_ = -1;
  Vector referenceOffset_;
  Prim prim_;
  Gen gen_;
  Shade shade_;
  Surface surface_;
  Instance instance_;
};

// Widens the float components before multiplying, so the products and sums in the intersection
// tests do not pick up float rounding.
double dotd(const Vector &a, const Vector &b) { return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z; }

class TestSphere : public TestGeometry {
 public:
  explicit TestSphere(LumoPluginDesc *desc) : TestGeometry(desc) {
    if (!paramList_) return;
    paramList_->setParamCache("center", &center_);
    paramList_->setParamCache("radius", &radius_);
  }
  static void rows(LumoParameterListDesc &d) {
    d.addParamVector("center", Vector(0, 0, 0));
    d.addParamFloat("radius", 1.0f);
    commonRows(d);
  }
  // Solves a t^2 + 2 b t + c = 0, where b is half the usual linear coefficient, hence no factors 2
  // and 4 below. The direction need not be unit length; t counts in multiples of it. From (0, -5,
  // 0) along +y at a unit sphere on the origin: a = 1, b = -5, c = 24, disc = 1, giving t1 = 4 and
  // t2 = 6.
  double intersect(const RayRecord &rr, double lo, double hi, bool fromSurface) override {
    const Vector oc = rr.origin - center_;
    const double a = dotd(rr.direction, rr.direction), b = dotd(oc, rr.direction);
    const double c = dotd(oc, oc) - double(radius_) * radius_;
    const double disc = b * b - a * c;
    // Refuses a ray that passes the sphere, a zero direction, which would divide by zero, and NaN
    // input. A grazing ray with disc 0 is kept.
    if (!(disc >= 0.0) || !(a > 0.0)) return -1.0;
    const double sq = std::sqrt(disc);
    const double t1 = (-b - sq) / a, t2 = (-b + sq) / a;
    if (fromSurface) {
      // One root is the point the ray leaves; only the other one counts.
      const double t = std::fabs(t1) > std::fabs(t2) ? t1 : t2;
      return t > lo && t < hi ? t : -1.0;
    }
    // As a is positive, t1 is not above t2, so the nearer crossing is tried first. A ray starting
    // inside has a negative t1 and gets the exit point t2.
    if (t1 > lo && t1 < hi) return t1;
    if (t2 > lo && t2 < hi) return t2;
    return -1.0;
  }
  Vector normalAt(const Vector &p) override { return normalize(p - center_); }
  // u = 0.5 + atan2(y, x) / 2 pi, v = 1 - acos(z) / pi of the unit direction
  // from the centre.
  Transform uvTransform(const Vector &p) override {
    const Vector d = normalize(p - center_);
    const float rho2 = d.x * d.x + d.y * d.y;
    // The clamp keeps acos within its domain, since rounding in normalize can leave d.z slightly
    // beyond 1 and acos would return NaN.
    const Vector uvw(0.5f + std::atan2(d.y, d.x) / (2.0f * kPi),
                     1.0f - std::acos(std::max(-1.0f, std::min(1.0f, d.z))) / kPi, 0.0f);
    Vector gu, gv;
    // At the poles longitude has no direction and rho2 goes to 0, so the division is skipped and
    // both gradients stay zero.
    if (rho2 > 1e-12f) {
      gu = Vector(-d.y, d.x, 0.0f) / (2.0f * kPi * radius_ * rho2);
      gv = (Vector(0, 0, 1) - d * d.z) / (kPi * radius_ * std::sqrt(rho2));
    }
    // The matrix is built from columns per world axis, so the gradients gu and gv end up as its
    // rows.
    return Transform(Matrix(Vector(gu.x, gv.x, 0), Vector(gu.y, gv.y, 0), Vector(gu.z, gv.z, 0)), uvw);
  }
  bool pointAtUV(float u, float v, Vector &p) override {
    if (u < 0.0f || u > 1.0f || v < 0.0f || v > 1.0f) return false;
    // Inverts uvTransform, so the two must change together. For uv (0.75, 0.5) phi and theta are
    // both pi / 2 and the point is center + (0, radius, 0). u = 0 and u = 1 meet at the same seam,
    // v = 0 is the -z pole and v = 1 the +z pole.
    const float phi = (u - 0.5f) * 2.0f * kPi, theta = (1.0f - v) * kPi;
    p = center_ + Vector(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)) * radius_;
    return true;
  }
  Vector objectOrigin() override { return center_; }

 private:
  Vector center_;
  float radius_ = 1.0f;
};

class TestQuad : public TestGeometry {
 public:
  explicit TestQuad(LumoPluginDesc *desc) : TestGeometry(desc) {
    if (!paramList_) return;
    paramList_->setParamCache("center", &center_);
    paramList_->setParamCache("u", &u_);
    paramList_->setParamCache("v", &v_);
  }
  static void rows(LumoParameterListDesc &d) {
    d.addParamVector("center", Vector(0, 0, 0));
    d.addParamVector("u", Vector(1, 0, 0));
    d.addParamVector("v", Vector(0, 1, 0));
    commonRows(d);
  }
  // A flat surface cannot be met again by a ray leaving it. Otherwise the plane is intersected
  // first and the hit then checked against the half extents.
  double intersect(const RayRecord &rr, double lo, double hi, bool fromSurface) override {
    if (fromSurface) return -1.0;
    // Left unnormalised because its length cancels in the quotient for t. If u and v are parallel
    // it is zero, den is 0 and the quad is not hit.
    const Vector n = cross(u_, v_);
    const double den = dotd(n, rr.direction);
    if (!(den != 0.0)) return -1.0;
    const double t = dotd(n, center_ - rr.origin) / den;
    if (!(t > lo && t < hi)) return -1.0;
    const Vector p(float(rr.origin.x + rr.direction.x * t) - center_.x,
                   float(rr.origin.y + rr.direction.y * t) - center_.y,
                   float(rr.origin.z + rr.direction.z * t) - center_.z);
    // Projects the hit onto both half extents, in units of their own lengths, so the edges lie at
    // -1 and 1. With u = (2, 0, 0) an offset of x = 1 gives s = 0.5 and x = 3 gives 1.5, a miss.
    // The two projections are independent, which presumes that u and v are perpendicular.
    const double s = dotd(p, u_) / dotd(u_, u_), r = dotd(p, v_) / dotd(v_, v_);
    return std::fabs(s) <= 1.0 && std::fabs(r) <= 1.0 ? t : -1.0;
  }
  Vector normalAt(const Vector &) override { return normalize(cross(u_, v_)); }
  // uv runs from (0, 0) at center - u - v to (1, 1) at center + u + v.
  Transform uvTransform(const Vector &p) override {
    // Dividing by twice the squared length maps the full width to one uv unit. For u = (2, 0, 0)
    // gu is (0.25, 0, 0), so offsets of -2, 0 and 2 along x give 0, 0.5 and 1.
    const Vector gu = u_ / (2.0f * u_.lengthSqr()), gv = v_ / (2.0f * v_.lengthSqr());
    const Vector d = p - center_;
    const Vector uvw(0.5f + dot(d, gu), 0.5f + dot(d, gv), 0.0f);
    return Transform(Matrix(Vector(gu.x, gv.x, 0), Vector(gu.y, gv.y, 0), Vector(gu.z, gv.z, 0)), uvw);
  }
  bool pointAtUV(float u, float v, Vector &p) override {
    if (u < 0.0f || u > 1.0f || v < 0.0f || v > 1.0f) return false;
    // The inverse of uvTransform: 0..1 is stretched to -1..1 half extents, so u = 0.75 lands half
    // of u_ away from the centre.
    p = center_ + u_ * (2.0f * u - 1.0f) + v_ * (2.0f * v - 1.0f);
    return true;
  }
  Vector objectOrigin() override { return center_; }

 private:
  Vector center_, u_{1, 0, 0}, v_{0, 1, 0};
};

class TestPlane : public TestGeometry {
 public:
  explicit TestPlane(LumoPluginDesc *desc) : TestGeometry(desc) {
    if (!paramList_) return;
    paramList_->setParamCache("point", &point_);
    paramList_->setParamCache("normal", &normal_);
  }
  static void rows(LumoParameterListDesc &d) {
    d.addParamVector("point", Vector(0, 0, 0));
    d.addParamVector("normal", Vector(0, 0, 1));
    commonRows(d);
  }
  // The normal may have any nonzero length, as it cancels in t. A ray parallel to the plane has
  // den 0 and misses.
  double intersect(const RayRecord &rr, double lo, double hi, bool fromSurface) override {
    if (fromSurface) return -1.0;
    const double den = dotd(normal_, rr.direction);
    if (!(den != 0.0)) return -1.0;
    const double t = dotd(normal_, point_ - rr.origin) / den;
    return t > lo && t < hi ? t : -1.0;
  }
  Vector normalAt(const Vector &) override { return normalize(normal_); }
  // uv are the coordinates from the point along two tangents (x and y for
  // the normal +z).
  Transform uvTransform(const Vector &p) override {
    // The tangents are unit vectors, so one uv unit is one world unit, and the derivatives are the
    // same all over the plane.
    Vector tu, tv;
    tangents(tu, tv);
    const Vector d = p - point_;
    return Transform(Matrix(Vector(tu.x, tv.x, 0), Vector(tu.y, tv.y, 0), Vector(tu.z, tv.z, 0)),
                     Vector(dot(d, tu), dot(d, tv), 0.0f));
  }
  // The plane is unbounded and accepts whatever uv it is given, so invertMapping does not get to
  // its search radius here.
  bool pointAtUV(float u, float v, Vector &p) override {
    Vector tu, tv;
    tangents(tu, tv);
    p = point_ + tu * u + tv * v;
    return true;
  }
  Vector objectOrigin() override { return point_; }

 private:
  // Shared by uvTransform and pointAtUV so that both use the same axes. The helper vector t must
  // not be parallel to n or the cross product vanishes, hence the switch to the y axis near the
  // poles. For n = +z this gives tu = (1, 0, 0) and tv = (0, 1, 0); for n = +x it gives +y and +z.
  void tangents(Vector &tu, Vector &tv) const {
    const Vector n = normalize(normal_);
    const Vector t = std::fabs(n.z) > 0.999f ? Vector(0, 1, 0) : Vector(0, 0, 1);
    tu = normalize(cross(t, n));
    tv = cross(n, tu);
  }
  Vector point_, normal_{0, 0, 1};
};

// ---------------------------------------------------------------------------
// A point light of radiant intensity color x intensity (per steradian).

class TestPointLight : public LumoPlugin, public LightInterface {
 public:
  explicit TestPointLight(LumoPluginDesc *desc) : LumoPlugin(desc) {
    if (!paramList_) return;
    paramList_->setParamCache("position", &position_);
    paramList_->setParamCache("color", &color_);
    paramList_->setParamCache("intensity", &intensity_);
    paramList_->setParamCache("shadows", &shadows_);
  }
  static void rows(LumoParameterListDesc &d) {
    d.addParamVector("position", Vector(0, 0, 1));
    d.addParamColor("color", Color(1.0f));
    d.addParamFloat("intensity", 1.0f);
    d.addParamBool("shadows", 1);
  }
  PluginInterface *getInterface(InterfaceID id) override {
    if (sameInterfaceID(id, EXT_LIGHT)) return static_cast<LightInterface *>(this);
    return LumoPlugin::getInterface(id);
  }
  PluginBase *getPlugin() override { return this; }
  // Evaluates the BRDF for the single direction to the light, so the sampler must not be null. The
  // result is set to black first, which is what a shading point lying exactly on the light
  // returns.
  Color &getLight(Color &out, LumoContext &rc, BRDFSampler *brdf, IrradSample *) override {
    out = Color(0.0f);
    const Vector n = brdf->getDiffuseNormal(rc);
    const Vector v = position_ - rc.P;
    const float d2 = v.lengthSqr();
    if (!(d2 > 0.0f)) return out;
    // Inverse-square falloff with the 1 / pi folded in: white with intensity 4 at distance 2 gives
    // 4 / (4 pi), about 0.318.
    const Color light = color_ * (intensity_ / (kPi * d2));
    // Both colours start equal and stay so when shadows are off in the light or in the shade
    // settings.
    Color shadowed = light, unshadowed = light;
    if (shadows_ && getShadeSettings(rc).doShadows) {
      LumoContext *sub = rc.newSpawnContext(1, light, RAYFLAG_SHADOW, n);
      // The direction is deliberately the full vector to the light, so the range 0 to 1 ends
      // exactly there and objects behind the light cast no shadow. It is measured from the
      // context's own start point rather than from rc.P.
      sub->traceRay(sub->startOrigin, position_ - sub->startOrigin, 0.0, 1.0);
      shadowed = light * sub->traceResult.transparency;
      // Released after the transparency has been read, since the result lives in the spawned
      // context.
      sub->releaseContext();
    }
    out = brdf->eval(rc, v / std::sqrt(d2), shadowed, unshadowed, DENSITY_CERTAIN,
                     BRDF_COMPONENT_DIFFUSE | BRDF_COMPONENT_SPECULAR);
    return out;
  }

 private:
  Vector position_{0, 0, 1};
  Color color_{1.0f};
  float intensity_ = 1.0f;
  int shadows_ = 1;
};

// ---------------------------------------------------------------------------

class TestTexture : public LumoPlugin, public TextureInterface {
 public:
  explicit TestTexture(LumoPluginDesc *desc) : LumoPlugin(desc) {
    if (paramList_) paramList_->setParamCache("color", &color_);
  }
  static void rows(LumoParameterListDesc &d) { d.addParamAColor("color", AColor(Color(1.0f), 1.0f)); }
  PluginInterface *getInterface(InterfaceID id) override {
    if (sameInterfaceID(id, EXT_TEXTURE)) return static_cast<TextureInterface *>(this);
    return LumoPlugin::getInterface(id);
  }
  PluginBase *getPlugin() override { return this; }
  AColor getTexColor(LumoContext &) override { return color_; }
  // A constant texture has equal lower and upper bounds; either pointer may be null when the
  // caller does not want it.
  void getTexColorBounds(AColor *lower, AColor *upper) override {
    if (lower) *lower = color_;
    if (upper) *upper = color_;
  }

 private:
  AColor color_{Color(1.0f), 1.0f};
};

// ---------------------------------------------------------------------------
// Forwards to its BRDF and keeps, per render thread, the samplers it made
// and has not had back.

class TestCountingBRDF : public LumoPlugin, public BSDFInterface, public TestKit::TestCounterInterface {
 public:
  explicit TestCountingBRDF(LumoPluginDesc *desc) : LumoPlugin(desc) {
    if (paramList_) paramList_->setParamCache("brdf", &brdf_);
  }
  static void rows(LumoParameterListDesc &d) { d.addParamPlugin("brdf", EXT_BSDF); }
  PluginInterface *getInterface(InterfaceID id) override {
    if (sameInterfaceID(id, EXT_BSDF)) return static_cast<BSDFInterface *>(this);
    if (sameInterfaceID(id, TestKit::EXT_TEST_COUNTER)) return static_cast<TestKit::TestCounterInterface *>(this);
    return LumoPlugin::getInterface(id);
  }
  PluginBase *getPlugin() override { return this; }

  // Makes one fresh slot per render thread, and must run before newBSDF, which indexes the slots
  // by thread. outAtFrameEnd_ is not cleared here: it accumulates over renders until resetCounts.
  void renderBegin(LumoRenderer *renderer) override { threads_.assign(size_t(renderer->getNumThreads()), Thread()); }
  void frameBegin(LumoRenderer *renderer) override {
    LumoPluginInterface::frameBegin(renderer);
    inner_ = brdf_ ? static_cast<BSDFInterface *>(brdf_->getInterface(EXT_BSDF)) : nullptr;
  }
  // Adds the samplers not yet given back to the total, then forgets them, so one returned after
  // this counts as stray.
  void frameEnd(LumoRenderer *) override {
    for (Thread &t : threads_) {
      outAtFrameEnd_ += long(t.out.size());
      t.out.clear();
    }
  }
  // Picks up samplers taken since the last frame end. Those already counted were cleared from the
  // lists, so they do not count twice.
  void renderEnd(LumoRenderer *) override { frameEnd(nullptr); }

  // Works on the calling thread's own slot, so no lock is needed. A null sampler, from the inner
  // BRDF or for lack of one, is not counted.
  BSDFSampler *newBSDF(LumoContext &rc, int flags) override {
    BSDFSampler *s = inner_ ? inner_->newBSDF(rc, flags) : nullptr;
    Thread &t = threads_[size_t(rc.getThreadIndex())];
    if (s) {
      ++t.taken;
      t.out.push_back(s);
    }
    return s;
  }
  // A sampler has to come back on the thread that took it. One not on that thread's list is
  // counted as stray and not forwarded, so the inner BRDF does not receive the same sampler twice.
  void deleteBSDF(LumoContext &rc, BSDFSampler *s) override {
    if (!s) return;
    Thread &t = threads_[size_t(rc.getThreadIndex())];
    auto it = std::find(t.out.begin(), t.out.end(), s);
    if (it == t.out.end()) {
      ++t.stray;
      return;
    }
    t.out.erase(it);
    ++t.returned;
    if (inner_) inner_->deleteBSDF(rc, s);
  }

  long taken() override { return sum(&Thread::taken); }
  long returned() override { return sum(&Thread::returned); }
  long strayReturns() override { return sum(&Thread::stray); }
  long outAtFrameEnd() override { return outAtFrameEnd_; }
  // Like the sums above it reads the slots without synchronisation, so call it while no render
  // thread is using the BRDF.
  int threadsUsed() override {
    int n = 0;
    for (const Thread &t : threads_) n += t.taken > 0 ? 1 : 0;
    return n;
  }
  // Keeps the number of slots but empties their lists, so a sampler still out at this moment will
  // count as stray when it returns.
  void resetCounts() override {
    for (Thread &t : threads_) t = Thread();
    outAtFrameEnd_ = 0;
  }

 private:
  // The alignment puts the counters of different threads on separate 64-byte blocks, so that
  // threads counting at once do not contend for one cache line.
  struct alignas(64) Thread {
    long taken = 0, returned = 0, stray = 0;
    std::vector<BSDFSampler *> out;
  };
  long sum(long Thread::*field) const {
    long n = 0;
    for (const Thread &t : threads_) n += t.*field;
    return n;
  }
  PluginBase *brdf_ = nullptr;
  BSDFInterface *inner_ = nullptr;
  std::vector<Thread> threads_;
  long outAtFrameEnd_ = 0;
};

// ---------------------------------------------------------------------------
// A camera: the frame's camera transform (looking down its minus third
// axis) and horizontal field of view (radians) from the plug-in's
// "transform" and "fov".

class TestCameraView : public RenderViewBase {
 public:
  explicit TestCameraView(LumoPluginDesc *desc) : RenderViewBase(desc) {
    if (!paramList_) return;
    paramList_->setParamCache("transform", &transform_);
    paramList_->setParamCache("fov", &fov_);
  }
  static void rows(LumoParameterListDesc &d) {
    d.addParamTransform("transform", Transform());
    d.addParamFloat("fov", 1.0f);
  }
  void setupSequence(LumoSequenceData *) override {}
  // The parameters are evaluated at the frame's time before they are copied, so an animated camera
  // yields the values of this frame.
  void setupFrame(LumoFrameData *fd) override {
    if (paramList_) paramList_->cacheParams(fd->frameTime);
    fd->camTransform = transform_;
    fd->fov = fov_;
  }

 private:
  Transform transform_;
  float fov_ = 1.0f;
};

// A type is described by its list, id, name, interface and rows function. The ids must be
// distinct, and the name is the one passed to Kit::create.
TypeDesc<TestSphere> gSphere(gDescs, 0x00000C0FFEE00001ull, "TestSphere", EXT_GEOM_GEN_ID, TestSphere::rows);
TypeDesc<TestQuad> gQuad(gDescs, 0x00000C0FFEE00002ull, "TestQuad", EXT_GEOM_GEN_ID, TestQuad::rows);
TypeDesc<TestPlane> gPlane(gDescs, 0x00000C0FFEE00003ull, "TestPlane", EXT_GEOM_GEN_ID, TestPlane::rows);
TypeDesc<TestPointLight> gPointLight(gDescs, 0x00000C0FFEE00004ull, "TestPointLight", EXT_LIGHT, TestPointLight::rows);
TypeDesc<TestTexture> gTexture(gDescs, 0x00000C0FFEE00005ull, "TestTexture", EXT_TEXTURE, TestTexture::rows);
TypeDesc<TestCountingBRDF> gCounting(gDescs, 0x00000C0FFEE00006ull, "TestCountingBRDF", EXT_BSDF,
                                     TestCountingBRDF::rows);
TypeDesc<TestCameraView> gCamera(gDescs, 0x00000C0FFEE00007ull, "TestCameraView", EXT_RENDER_VIEW,
                                 TestCameraView::rows);
// Placed after the type descriptions, which have by then been constructed with the same list.
LibDesc gLib("TestKit", "Scene types of the plug-in test kit", gDescs);

}  // namespace

// Returns the address of a static object, so the caller must not delete it.
PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
