// The fixture the material render tests share: a test kit with the
// libraries a test names, the plug-ins most scenes are made of, and the
// point light's irradiance as the kit's light gives it.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

#include "testkit/testkit.h"

namespace TestKit {

// A material part without a BSDF part (no plug-in library makes one): it
// shades opaque in its colour.
class MaterialOnly : public LumoPlugin, public MaterialInterface {
 public:
  explicit MaterialOnly(const Color &c = Color(0.25f)) : LumoPlugin(nullptr), colour(c) {}
  PluginInterface *getInterface(InterfaceID id) override {
    if (sameInterfaceID(id, EXT_MATERIAL)) return static_cast<MaterialInterface *>(this);
    return LumoPlugin::getInterface(id);
  }
  PluginBase *getPlugin() override { return this; }
  void shade(LumoContext &rc) override {
    rc.result.setOpaqueBlack();
    rc.result.color = colour;
  }
  Color colour;
};

class MaterialScene : public ::testing::Test {
 protected:
  static constexpr double kPi = 3.14159265358979;

  // Loads the named libraries and the kit's own plug-ins.
  void loadLibraries(std::initializer_list<const char *> libs) {
    for (const char *lib : libs) ASSERT_TRUE(kit.load(lib)) << lib;
    ASSERT_TRUE(kit.loadTestPlugins());
  }
  LumoPluginInterface *diffuseBRDF(const Color &c, const Color &transparency = Color(0.0f)) {
    LumoPluginInterface *d = kit.create("BRDFDiffuse");
    kit.setColor(d, "color", c);
    kit.setColor(d, "transparency", transparency);
    return d;
  }
  LumoPluginInterface *single(LumoPluginInterface *brdf) {
    LumoPluginInterface *m = kit.create("MtlSingleBRDF");
    kit.setPlugin(m, "brdf", brdf);
    return m;
  }
  // A material that shows `c` whatever the light (letting `transparency`
  // through; seen from behind too when double-sided).
  LumoPluginInterface *glowing(const Color &c, const Color &transparency = Color(0.0f), bool doubleSided = false) {
    LumoPluginInterface *b = kit.create("BRDFLight");
    kit.setColor(b, "color", c);
    if (transparency.maxComponent() > 0.0f) kit.setAColor(b, "transparency", AColor(transparency, 1.0f));
    if (doubleSided) kit.setBool(b, "doubleSided", true);
    return single(b);
  }
  // A perfect white mirror.
  LumoPluginInterface *mirror() {
    LumoPluginInterface *b = kit.create("BRDFMirror");
    kit.setColor(b, "color", Color(1.0f));
    return single(b);
  }
  LumoPluginInterface *sphere(LumoPluginInterface *material, const Vector &c = Vector(0, 0, 0), float r = 1.0f) {
    LumoPluginInterface *s = kit.create("TestSphere");
    kit.setVector(s, "center", c);
    kit.setFloat(s, "radius", r);
    kit.setPlugin(s, "material", material);
    return s;
  }
  // The plane z = 0 (normal +z).
  LumoPluginInterface *plane(LumoPluginInterface *material) {
    LumoPluginInterface *p = kit.create("TestPlane");
    kit.setPlugin(p, "material", material);
    return p;
  }
  LumoPluginInterface *pointLight(const Vector &pos, float intensity) {
    LumoPluginInterface *l = kit.create("TestPointLight");
    kit.setVector(l, "position", pos);
    kit.setFloat(l, "intensity", intensity);
    return l;
  }
  // The core's direct light ("LightDirect", loaded by the test) shining
  // towards -L (L: the direction towards the light), without shadows.
  LumoPluginInterface *directLight(const Vector &L, float intensity) {
    LumoPluginInterface *l = kit.create("LightDirect");
    const Vector z = normalize(L);
    const Vector x = normalize(cross(Vector(0, 1, 0), z));
    kit.setTransform(l, "transform", Transform(Matrix(x, cross(z, x), z), Vector(0, 0, 10)));
    kit.setFloat(l, "intensity", intensity);
    kit.setBool(l, "shadows", false);
    return l;
  }
  // The irradiance over pi at p (normal +z) of the kit's point light: E / pi.
  static double pointE(const Vector &light, const Vector &p, double intensity) {
    const Vector v = light - p;
    const double d2 = v.lengthSqr();
    return intensity * (v.z / std::sqrt(d2)) / d2 / kPi;
  }

  Kit kit;
};

}  // namespace TestKit
