// What the volume tests share: the kit with the volume libraries loaded, a
// fog box (a cube mesh placed by a node whose `volume` is the fog, with a
// fully transparent surface), and the fog's transmission as the fog
// computes it from its parameters.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "lumo/volume.h"
#include "sdk/defparams.h"
#include "testkit/testkit.h"

namespace VolumeTest {

using namespace LmUtils;
using namespace TestKit;

// The transmission of one channel over the distance x for the parameters
// as the host gives them (colour channel, multiplier, bias).
inline double fogTransmission(double color, double mult, double bias, double x) {
  const double unit = std::pow(color, mult);
  const double exponent = bias > 0 ? 1.0 / (1.0 + bias) : 1.0 - bias;
  return std::pow(unit, std::pow(x, exponent));
}

class VolumeScene : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char *lib : {"VolumeFog", "VolumeMulti", "GeomStaticMesh", "Node", "BRDFDiffuse", "MtlSingleBRDF"})
      ASSERT_TRUE(kit.load(lib)) << lib;
    ASSERT_TRUE(kit.loadTestPlugins());
  }

  LumoPluginInterface *fog(const char *type, const Color &color, float mult, float bias = 0.0f) {
    LumoPluginInterface *f = kit.create(type);
    kit.setColor(f, "color", color);
    kit.setFloat(f, "color_mult", mult);
    kit.setFloat(f, "bias", bias);
    return f;
  }

  // A surface that lets everything through; `brdf` may be handed in (a
  // counting wrapper around it, for instance).
  LumoPluginInterface *clearBRDF() {
    LumoPluginInterface *d = kit.create("BRDFDiffuse");
    kit.setColor(d, "color", Color(0.0f));
    kit.setColor(d, "transparency", Color(1.0f));
    return d;
  }
  LumoPluginInterface *material(LumoPluginInterface *brdf) {
    LumoPluginInterface *m = kit.create("MtlSingleBRDF");
    kit.setPlugin(m, "brdf", brdf);
    return m;
  }

  // The box [-h, h]^3 around the origin, its surface clear, filled with
  // `volume`.
  LumoPluginInterface *box(LumoPluginInterface *volume, float h, LumoPluginInterface *mtl = nullptr) {
    LumoPluginInterface *mesh = kit.create("GeomStaticMesh");
    auto *v = new DefVectorListParam("vertices");
    for (int i = 0; i < 8; ++i) v->addElement(Vector(i & 1 ? h : -h, i & 2 ? h : -h, i & 4 ? h : -h));
    kit.setParam(mesh, v);
    auto *f = new DefIntListParam("faces");
    for (int x : {0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4, 2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1,
                  7, 5})
      f->addElement(x);
    kit.setParam(mesh, f);
    LumoPluginInterface *node = kit.create("Node");
    kit.setPlugin(node, "geometry", mesh);
    kit.setPlugin(node, "material", mtl ? mtl : material(clearBRDF()));
    kit.setTransform(node, "transform", Transform::identity());
    if (volume) kit.setPlugin(node, "volume", volume);
    return node;
  }

  static VolumetricInterface *volumeOf(LumoPluginInterface *p) {
    return p ? asVolume(p->getPlugin()->getInterface(EXT_VOLUMETRIC)) : nullptr;
  }

  Kit kit;
};

}  // namespace VolumeTest
