// Small scenes of the render tests that run through the shipped plug-in
// libraries (the renderer host and the preview renderer): plain render
// options, a diffuse layered material, a lit square and the camera view, all
// through the plug-in manager's exports; an environment override of one
// colour.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/alloptions.h"
#include "core/brdf.h"
#include "core/geometry.h"
#include "core/geommapchannel.h"
#include "core/light.h"
#include "core/material.h"
#include "core/meshdata.h"
#include "core/plugman.h"
#include "core/renderview.h"
#include "lumo/environment.h"

namespace renderscene {

using LmUtils::Color;
using LmUtils::Matrix;
using LmUtils::Transform;
using LmUtils::Vector;

// Options of a small, plain render: linear colour mapping, no GI, lights on
// without the default light.
inline void plainOptions(TavLumoCore::AllOptions &o) {
  o.params.colorMapping.type = 0;
  o.params.colorMapping.gamma = 1.0f;
  o.params.colorMapping.clamp_output = 0;
  o.params.colorMapping.affect_background = 1;
  o.frameData.darkMult = 1.0f;
  o.frameData.brightMult = 1.0f;
  o.params.gi.on = 0;
  o.params.options.light_doLights = 1;
  o.params.options.light_doDefaultLights = 0;
  o.params.options.light_doShadows = 1;
}

// A diffuse layered material through the material export: one diffuse layer
// of reflectance `rho` ("BRDFDiffuse" under a "MtlLayeredBRDF"). The options
// leave colours as given (Correct RGB off), so the layer holds rho itself.
inline void addDiffuseMaterial(TavLumoCore::LumoPlugman &m, const std::wstring &name, const Color &rho) {
  ASSERT_TRUE(m.options == nullptr || !m.options->correctRgb);
  auto material = std::make_shared<TavLumoCore::MaterialLayeredBRDF>();
  material->name = name;
  auto layer = TavLumoCore::createBRDF(2);
  ASSERT_NE(layer, nullptr);
  static_cast<TavLumoCore::Diffuse_BRDF &>(*layer).color = rho;
  material->layers.push_back(layer);
  ASSERT_NE(m.exportMaterial(material), nullptr);
}

// A square of half size `half` facing +z, centred at (0, 0, z), through the
// geometry and node exports. A positive `uvRepeat` gives it map channel 1
// running from 0 to uvRepeat along x and y.
inline void addQuad(TavLumoCore::LumoPlugman &m, const std::wstring &name, float z, float half,
                    const std::wstring &material, float uvRepeat = 0.0f) {
  auto geometry = std::make_shared<TavLumoCore::GeomStaticMesh>();
  geometry->name = name + L"_mesh";
  geometry->mesh = std::make_shared<TavLumoCore::LumoMeshData>();
  TavLumoCore::LumoMeshData &mesh = *geometry->mesh;
  mesh.createParams(uvRepeat > 0.0f, false, false, true);
  std::shared_ptr<TavLumoCore::GeomMapChannel> uvs;
  if (uvRepeat > 0.0f) uvs = std::make_shared<TavLumoCore::GeomMapChannel>(1, nullptr, nullptr);
  for (const Vector &v :
       {Vector(-half, -half, 0), Vector(half, -half, 0), Vector(half, half, 0), Vector(-half, half, 0)}) {
    mesh.addVertex(v);
    mesh.addNormal(Vector(0, 0, 1));
    if (uvs) uvs->tverts->addElement(Vector(v.x > 0 ? uvRepeat : 0.0f, v.y > 0 ? uvRepeat : 0.0f, 0.0f));
  }
  mesh.addFace(0, 1, 2);
  mesh.addFace(0, 2, 3);
  if (uvs) {
    for (int i : {0, 1, 2, 0, 2, 3}) uvs->faces->addElement(i);
    mesh.map_channels->addChannel(uvs);
  }
  ASSERT_NE(m.exportGeometry(geometry, false), nullptr);
  ASSERT_TRUE(m.exportNode(name, geometry->name, material, Transform(Matrix::identity(), Vector(0, 0, z))));
}

// An omni point light at `position` with inverse-square decay in the default
// units. In these units the intensity value is the radiant intensity over
// pi.
inline void addOmniLight(TavLumoCore::LumoPlugman &m, const Vector &position, float intensity) {
  auto light = std::make_shared<TavLumoCore::OmniLight>();
  light->transform = Transform(Matrix::identity(), position);
  light->intensity = intensity;
  light->decay = 2.0f;
  light->units = 0;
  light->shadowRadius = 0.0f;
  ASSERT_NE(m.exportLight(light), nullptr);
}

// The camera view: identity transform (looking down -z), width x height.
inline void exportView(TavLumoCore::LumoPlugman &m, int width, int height) {
  TavLumoCore::RenderView view;
  view.imageWidth = width;
  view.imageHeight = height;
  ASSERT_NE(m.exportRenderView(view), nullptr);
}

// An environment override that imposes one colour on every ray.
class ColorOverride : public LmUtils::SequenceDataEnvironment {
 public:
  explicit ColorOverride(const Color &c) : color(c) {}
  PluginBase *getPlugin() override { return nullptr; }
  int overrideEnvironment(LmUtils::LumoContext &, Color &out) override {
    out = color;
    return 1;
  }
  Color color;
};

}  // namespace renderscene
