// The bounding-box material and generator with the real core: the box a
// material publishes for a ray reaches the generator on that ray only; the
// first material of a render owns the cache; the generator normalises the
// object-space point (and its derivative) into the box.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "lumo/shadedata.h"
#include "texmaxtest.h"
#include "texmaxtypes.h"

using namespace LmUtils;
using namespace TestKit;
using namespace TexMaxTest;

namespace {

const Vector kCentre(3, 0, 0);

// An object space rotated about z by 30 degrees and scaled by (2, 1, 0.5)
// around kCentre: object = A (p - centre), A = S^-1 R^T.
struct TiltedInstance : LumoShadeInstance, ObjectShadeInstance {
  PluginInterface *getInterface(InterfaceID id) override {
    if (sameInterfaceID(id, EXT_OBJECT_SHADE_INSTANCE)) return static_cast<ObjectShadeInstance *>(this);
    return LumoShadeInstance::getInterface(id);
  }
  PluginBase *getPlugin() override { return static_cast<LumoShadeInstance *>(this); }
  static Vector toObject(const Vector &v) {
    const float c = std::cos(0.5235988f), s = std::sin(0.5235988f);
    return Vector((c * v.x + s * v.y) / 2.0f, (-s * v.x + c * v.y) / 1.0f, v.z / 0.5f);
  }
  Vector getObjectPoint(LumoContext &rc) override { return toObject(rc.P - kCentre); }
  Vector worldToObjectVector(LumoContext &, const Vector &v) override { return toObject(v); }
  Vector worldToObjectPoint(LumoContext &, const Vector &p) override { return toObject(p - kCentre); }
  Vector objectToWorldVector(LumoContext &, const Vector &v) override { return v; }
  Vector objectToWorldPoint(LumoContext &, const Vector &p) override { return p; }
};

class ObjBBox : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char *lib : {"TexMax", "BRDFLight", "MtlSingleBRDF"}) ASSERT_TRUE(kit.load(lib)) << lib;
    ASSERT_TRUE(kit.loadTestPlugins());
    gen = createById(kit, kObjBBoxUVWId);
    uvw = part<UVWGenInterface>(gen, EXT_UVWGEN);
  }
  // A bounding-box material over a self-lit base (or none).
  LumoPluginInterface *boxMaterial(const Vector &lo, const Vector &hi, bool withBase = true) {
    LumoPluginInterface *m = createById(kit, kObjBBoxMtlId);
    kit.setVector(m, "bbox_min", lo);
    kit.setVector(m, "bbox_max", hi);
    if (withBase) {
      LumoPluginInterface *base = kit.create("MtlSingleBRDF");
      kit.setPlugin(base, "brdf", kit.create("BRDFLight"));
      kit.setPlugin(m, "base_mtl", base);
    }
    return m;
  }
  LumoPluginInterface *sphere(const Vector &centre, LumoPluginInterface *material) {
    LumoPluginInterface *s = kit.create("TestSphere");
    kit.setVector(s, "center", centre);
    kit.setFloat(s, "radius", 1.0f);
    if (material) kit.setPlugin(s, "material", material);
    return s;
  }
  static MaterialInterface *material(LumoPluginInterface *m) { return part<MaterialInterface>(m, EXT_MATERIAL); }
  static MtlObjBBox *instance(LumoPluginInterface *m) { return static_cast<MtlObjBBox *>(Kit::pluginOf(m)); }
  // A context of a new ray from the side of -x towards the sphere at kCentre.
  LumoContext *hit(TestRender &r) {
    LumoContext *c = r.hitContext(Vector(-5, 0, 0), Vector(1, 0, 0));
    EXPECT_NE(c->hitKind, 0);
    return c;
  }
  Vector at(LumoContext &c) {
    uint8_t valid = 0;
    const Vector p = uvw->getUVW(c, valid);
    EXPECT_TRUE(valid);
    return p;
  }
  Kit kit;
  LumoPluginInterface *gen = nullptr;
  UVWGenInterface *uvw = nullptr;
};

TEST_F(ObjBBox, ThePublishedBoxNormalisesTheObjectPointOfItsRayOnly) {
  LumoPluginInterface *m = boxMaterial(Vector(-1, -1, -1), Vector(1, 1, 1));
  sphere(kCentre, m);
  TestRender r(kit);
  ASSERT_EQ(r.begin(), 1);

  // No box yet: the object-space point itself (the hit (2, 0, 0) is -1 on x).
  LumoContext *before = hit(r);
  expectVector(at(*before), -1, 0, 0, "unit box");
  before->releaseContext();

  const struct {
    const char *what;
    Vector objectPoint, want;
  } cases[] = {{"centre", Vector(0, 0, 0), Vector(0.5f, 0.5f, 0.5f)},
               {"corner", Vector(1, 1, 1), Vector(1, 1, 1)},
               {"hit", Vector(-1, 0, 0), Vector(0, 0.5f, 0.5f)}};
  for (const auto &k : cases) {
    LumoContext *c = hit(r);
    c->P = c->hit.point = kCentre + k.objectPoint;
    material(m)->shade(*c);
    expectVector(at(*c), k.want.x, k.want.y, k.want.z, k.what);
    c->releaseContext();
  }
  // A later ray at the same depth that no box material shaded: the stale
  // entry of the earlier ray is not used.
  LumoContext *shaded = hit(r);
  material(m)->shade(*shaded);
  shaded->releaseContext();
  LumoContext *later = hit(r);
  expectVector(at(*later), -1, 0, 0, "stale entry");
  later->releaseContext();
  // A new frame empties the cache.
  LumoContext *old = hit(r);
  material(m)->shade(*old);
  for (LumoPluginInterface *p : {m, gen}) p->frameBegin(&r.renderer);
  expectVector(at(*old), -1, 0, 0, "after frame begin");
  old->releaseContext();
  ASSERT_EQ(r.end(), 1);
  EXPECT_EQ(r.renderer.getInterface(EXT_MTL_OBJ_BBOX_CACHE), nullptr) << "render end takes the cache away";
}

// Zero extents (the default box) count as 1; the matrix scales the object
// axes by the extents, so under a rotating, scaling object transform it is
// still the derivative of the normalised point.
TEST_F(ObjBBox, ZeroExtentsAndTheDerivativeUnderRotation) {
  LumoPluginInterface *flat = boxMaterial(Vector(0, 0, 0), Vector(0, 0, 0));
  LumoPluginInterface *box = boxMaterial(Vector(-2, -1, 0), Vector(2, 5, 0.5f));
  sphere(kCentre, flat);
  TestRender r(kit);
  ASSERT_EQ(r.begin(), 1);
  LumoContext *c = hit(r);
  material(flat)->shade(*c);
  expectVector(at(*c), -1, 0, 0, "default box: the object point");
  c->releaseContext();

  TiltedInstance tilted;
  LumoContext *h = hit(r);
  h->hit.shadeInstance = &tilted;
  material(box)->shade(*h);
  uint8_t valid = 0;
  const Transform t0 = uvw->getUVWTransform(*h, valid);
  const Vector o = TiltedInstance::toObject(h->P - kCentre);
  const Vector lo(-2, -1, 0), e(4, 6, 0.5f);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(t0.offs[k], (o[k] - lo[k]) / e[k], 1e-5f) << k;
  // Moved shading points of the same ray (as the bump probes move them).
  const float step = 1e-2f;
  for (int axis = 0; axis < 3; ++axis) {
    LumoContext moved = *h;
    moved.rayFlags |= RAYFLAG_NO_EXCLUSION;
    moved.P[axis] += step;
    const Transform t1 = uvw->getUVWTransform(moved, valid);
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR((t1.offs[k] - t0.offs[k]) / step, t0.m[axis][k], 2e-3f) << "axis " << axis << " row " << k;
  }
  h->releaseContext();
  ASSERT_EQ(r.end(), 1);
}

// The first material to begin the render owns the one cache; the others
// publish into it; without a base the material is opaque black.
TEST_F(ObjBBox, MaterialsShareOneCacheAndABaselessOneIsBlack) {
  LumoPluginInterface *a = boxMaterial(Vector(-1, -1, -1), Vector(1, 1, 1));
  LumoPluginInterface *b = boxMaterial(Vector(-2, -2, -2), Vector(2, 2, 2));
  LumoPluginInterface *none = boxMaterial(Vector(-1, -1, -1), Vector(1, 1, 1), false);
  sphere(kCentre, a);
  sphere(Vector(0, 10, 0), b);
  sphere(Vector(0, -10, 0), none);
  TestRender r(kit);
  ASSERT_EQ(r.begin(), 1);
  int owners = 0;
  for (LumoPluginInterface *m : {a, b, none}) owners += instance(m)->ownedCache() != nullptr;
  EXPECT_EQ(owners, 1);
  PluginInterface *shared = r.renderer.getInterface(EXT_MTL_OBJ_BBOX_CACHE);
  ASSERT_NE(shared, nullptr);
  EXPECT_STREQ(shared->getInterfaceName(), "EXT_MTL_OBJ_BBOX_CACHE");
  EXPECT_EQ(shared->getPlugin(), nullptr);
  for (LumoPluginInterface *m : {a, b}) {
    if (instance(m)->ownedCache()) {
      EXPECT_EQ(static_cast<const PluginInterface *>(instance(m)->ownedCache()), shared);
    }
  }

  LumoContext *c = hit(r);
  material(b)->shade(*c);
  expectVector(at(*c), 0.25f, 0.5f, 0.5f, "the second material's box");
  c->releaseContext();

  LumoContext *black = hit(r);
  black->result.color = Color(0.3f);
  black->result.transparency = Color(0.4f);
  material(none)->shade(*black);
  EXPECT_EQ(black->result.color, Color(0.0f));
  EXPECT_EQ(black->result.transparency, Color(0.0f));
  EXPECT_EQ(black->result.alpha, Color(1.0f));
  EXPECT_EQ(black->result.alphaTransparency, Color(0.0f));
  EXPECT_EQ(part<BSDFInterface>(none, EXT_BSDF)->newBSDF(*black, 0), nullptr);
  expectVector(at(*black), -1, 0, 0, "a baseless material publishes nothing");
  black->releaseContext();
  ASSERT_EQ(r.end(), 1);
}

}  // namespace
