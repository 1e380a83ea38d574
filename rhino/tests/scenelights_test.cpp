// The light pass: the default light, the lights and hidden-lights switches,
// renderer light data before host kinds, and the host-kind fallbacks.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/light.h"
#include "lumoforrhino/lights.h"
#include "scenewalk_support.h"

using namespace LumoForRhino;
using scenewalk::kView;
using scenewalk::SceneWalk;

namespace {

void ExpectNear(const LmUtils::Vector &v, double x, double y, double z, const char *what) {
  EXPECT_NEAR(v.x, x, 1e-5) << what;
  EXPECT_NEAR(v.y, y, 1e-5) << what;
  EXPECT_NEAR(v.z, z, 1e-5) << what;
}

ON_Light HostLight(ON::light_style style, ON_Color diffuse = ON_Color(255, 255, 255)) {
  ON_Light light;
  light.SetStyle(style);
  light.SetLocation(ON_3dPoint(1, 2, 3));
  light.SetDirection(ON_3dVector(0, 0, -1));
  light.SetDiffuse(diffuse);
  return light;
}

}  // namespace

class SceneLights : public SceneWalk {
 protected:
  std::vector<int> ExportedKinds() const {
    std::vector<int> kinds;
    for (const auto &light : manager.lights) kinds.push_back(light->getKind());
    return kinds;
  }
  // Runs the light pass of a request over the active document.
  bool LightPass() {
    manager.reset();
    CLumoForRhinoRender render(Doc(), plugin);
    return render.exportLights();
  }
};

// The host's default light (a world light here, and a camera light that
// follows the active view) becomes the scene's default directional light
// and the default sun's direction: both along minus the light direction.
TEST_F(SceneLights, DefaultLight) {
  Open(kView);
  const ON_Light saved = RhinoApp().AppSettings().DefaultLight();

  ON_Light world = HostLight(ON::world_directional_light);
  world.SetDirection(ON_3dVector(0, 0, -2));
  RhinoApp().AppSettings().SetDefaultLight(world);
  manager.reset();
  exportDefaultLight();
  auto direct = std::dynamic_pointer_cast<TavLumoCore::MayaDirectLight>(manager.getDefaultLight());
  ASSERT_TRUE(direct);
  ExpectNear(direct->transform.getValue(0.0).m.f[2], 0, 0, 1, "world light");
  ExpectNear(TavLumoCore::getDefaultSun()->transform.getValue(0.0).m.f[2], 0, 0, 1, "default sun");

  // A camera light shining along the view: minus the view direction, which
  // goes from (0, -10, 5) to the origin.
  ON_Light camera = HostLight(ON::camera_directional_light);
  RhinoApp().AppSettings().SetDefaultLight(camera);
  manager.reset();
  exportDefaultLight();
  direct = std::dynamic_pointer_cast<TavLumoCore::MayaDirectLight>(manager.getDefaultLight());
  ASSERT_TRUE(direct);
  const double len = std::sqrt(125.0);
  ExpectNear(direct->transform.getValue(0.0).m.f[2], 0, 10 / len * -1, 5 / len, "camera light");

  // Not directional: no default light.
  RhinoApp().AppSettings().SetDefaultLight(HostLight(ON::world_point_light));
  manager.reset();
  exportDefaultLight();
  EXPECT_FALSE(manager.getDefaultLight());
  RhinoApp().AppSettings().SetDefaultLight(saved);
}

// Which lights a render exports: the lights switch, enabled lights, and
// hidden ones only when asked and when the table and cache differ.
TEST_F(SceneLights, LightsAndHiddenLights) {
  Open(std::string(R"("objects": [
      {"type": "mesh", "name": "A", "vertices": [[0,0,0],[1,0,0],[0,1,0]], "faces": [[0,1,2]]},
      {"type": "light", "name": "Shown", "style": "point", "on": true, "location": [0,0,5]},
      {"type": "light", "name": "Off", "style": "point", "on": false, "location": [1,0,5]},
      {"type": "light", "name": "Hidden", "style": "spot", "on": true, "mode": "hidden", "location": [2,0,5],
       "direction": [0,0,-1]},
      {"type": "light", "name": "Hidden off", "style": "spot", "on": false, "mode": "hidden", "location": [3,0,5],
       "direction": [0,0,-1]}],
    )") +
       kView);
  options.params.options.light_doHiddenLights = 0;
  ASSERT_EQ(Render(), CRhinoSdkRender::render_ok);
  EXPECT_EQ(cachedLightCount(), 2);  // the visible ones, on or off
  EXPECT_EQ(ExportedKinds(), std::vector<int>{TavLumoCore::LightKind::Omni});
  EXPECT_TRUE(manager.getDefaultLight());

  options.params.options.light_doHiddenLights = 1;
  ASSERT_TRUE(LightPass());
  EXPECT_EQ(ExportedKinds(), (std::vector<int>{TavLumoCore::LightKind::Spot, TavLumoCore::LightKind::Omni}));

  // As many lights in the cache as in the table (four copies of the point
  // light): no search for hidden ones.
  clearLightCache();
  for (int i = 0; i < 4; ++i) request->collectLight(Doc().m_light_table[0]);
  ASSERT_TRUE(LightPass());
  EXPECT_EQ(ExportedKinds(), std::vector<int>(4, TavLumoCore::LightKind::Omni));

  options.params.options.light_doLights = 0;
  ASSERT_TRUE(LightPass());
  EXPECT_TRUE(manager.lights.empty());
  EXPECT_FALSE(manager.getDefaultLight());
}

// Renderer light data decides before the host kind; the first kind in the
// search order wins.
TEST_F(SceneLights, LightDataBeforeHostKind) {
  Open(kView);
  ON_Light light = HostLight(ON::world_point_light);
  light.AttachUserData(new LumoForRhinoIESLight());
  light.AttachUserData(new LumoForRhinoSpotLight());
  manager.reset();
  EXPECT_EQ(exportLight(light), 1);
  EXPECT_EQ(ExportedKinds(), std::vector<int>{TavLumoCore::LightKind::Spot});

  // Disabled data exports nothing and still answers 1.
  ON_Light disabled = HostLight(ON::world_spot_light);
  auto *omni = new LumoForRhinoOmniLight();
  omni->enabled = false;
  disabled.AttachUserData(omni);
  manager.reset();
  EXPECT_EQ(exportLight(disabled), 1);
  EXPECT_TRUE(manager.lights.empty());
}

// Plain host lights by kind, with the host colour.
TEST_F(SceneLights, HostKindFallbacks) {
  Open(kView);
  const ON_Color color(255, 128, 0);
  struct Case {
    ON::light_style style;
    int kind;
  } const cases[] = {
      {ON::world_point_light, TavLumoCore::LightKind::Omni},
      {ON::world_spot_light, TavLumoCore::LightKind::Spot},
      {ON::world_rectangular_light, TavLumoCore::LightKind::Rectangle},
      {ON::world_directional_light, TavLumoCore::LightKind::MayaDirect},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(int(c.style));
    manager.reset();
    ON_Light light = HostLight(c.style, color);
    light.SetLength(ON_3dVector(2, 0, 0));
    light.SetWidth(ON_3dVector(0, 1, 0));
    EXPECT_EQ(exportLight(light), 1);
    ASSERT_EQ(ExportedKinds(), std::vector<int>{c.kind});
    LmUtils::Color sent;
    if (auto omni = std::dynamic_pointer_cast<TavLumoCore::OmniLight>(manager.lights[0])) {
      sent = omni->color;
      ExpectNear(omni->transform.offs, 1, 2, 3, "omni at the light");
    } else if (auto spot = std::dynamic_pointer_cast<TavLumoCore::SpotLight>(manager.lights[0])) {
      sent = spot->color;
    } else if (auto rect = std::dynamic_pointer_cast<TavLumoCore::RectangleLight>(manager.lights[0])) {
      sent = rect->color;
    } else if (auto direct = std::dynamic_pointer_cast<TavLumoCore::MayaDirectLight>(manager.lights[0])) {
      sent = direct->color;
    }
    EXPECT_FLOAT_EQ(sent.r, 1.0f);
    EXPECT_NEAR(sent.g, 128 / 255.0f, 1e-6f);
    EXPECT_FLOAT_EQ(sent.b, 0.0f);
  }
  // An ambient light is of no kind: nothing, answer 1.
  manager.reset();
  EXPECT_EQ(exportLight(HostLight(ON::ambient_light)), 1);
  EXPECT_TRUE(manager.lights.empty());
}

// A plain light's record keeps the kind's photometric units (0, the
// intensity as given) in any document; the document's unit index and custom
// scale go to the record's own unit fields, as the property pages set them.
// A light that carries a record exports that record's units unchanged.
TEST_F(SceneLights, FallbackRecordsKeepTheirPhotometricUnits) {
  const struct {
    const char *system;
    int index;
  } documents[] = {{"meters", 3}, {"millimeters", 1}, {"feet", 8}};
  for (const auto &d : documents) {
    SCOPED_TRACE(d.system);
    Open(std::string(R"("units": {"system": ")") + d.system + R"(", "absolute_tolerance": 0.001}, )" + kView);
    for (ON::light_style style : {ON::world_point_light, ON::world_spot_light, ON::world_rectangular_light}) {
      manager.reset();
      ON_Light light = HostLight(style);
      light.SetLength(ON_3dVector(1, 0, 0));
      light.SetWidth(ON_3dVector(0, 1, 0));
      light.SetIntensity(0.25);
      ASSERT_EQ(exportLight(light), 1);
      ASSERT_EQ(manager.lights.size(), 1u);
      int units = -1, unitIndex = -1;
      float intensity = 0, customScale = 0;
      if (auto omni = std::dynamic_pointer_cast<TavLumoCore::OmniLight>(manager.lights[0])) {
        units = omni->units, unitIndex = omni->spareInt, intensity = omni->intensity, customScale = omni->spareFloat;
        EXPECT_EQ(omni->decay, 0.0f);
      } else if (auto spot = std::dynamic_pointer_cast<TavLumoCore::SpotLight>(manager.lights[0])) {
        units = spot->units, unitIndex = spot->spareInt, intensity = spot->intensity, customScale = spot->spareFloat;
        EXPECT_EQ(spot->decay, 0.0f);
      } else if (auto rect = std::dynamic_pointer_cast<TavLumoCore::RectangleLight>(manager.lights[0])) {
        units = rect->units, unitIndex = rect->spareInt, intensity = rect->intensity, customScale = rect->spareFloat;
      }
      EXPECT_EQ(units, 0) << int(style);
      EXPECT_EQ(intensity, 1.0f) << int(style) << ": the record's, not the host light's";
      EXPECT_EQ(unitIndex, d.index) << int(style);
      EXPECT_EQ(customScale, 1.0f) << int(style);
    }
    // Renderer data: its own units.
    manager.reset();
    ON_Light carrying = HostLight(ON::world_point_light);
    auto *omni = new LumoForRhinoOmniLight();
    omni->units = 2;
    omni->intensity = 7.0f;
    carrying.AttachUserData(omni);
    ASSERT_EQ(exportLight(carrying), 1);
    auto sent = std::dynamic_pointer_cast<TavLumoCore::OmniLight>(manager.lights.at(0));
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->units, 2);
    EXPECT_EQ(sent->intensity, 7.0f);
  }
}

// A linear light of length 4 becomes a rectangle 2 by 0.5 m along its
// length (half sizes; its width a metre in the document's units), 30 times
// its colour.
TEST_F(SceneLights, LinearLightBecomesRectangle) {
  ON_Light light = HostLight(ON::world_linear_light, ON_Color(51, 102, 255));
  light.SetLocation(ON_3dPoint(1, 1, 2));
  light.SetLength(ON_3dVector(0, 4, 0));
  struct Units {
    const char *system;
    float halfWidth;
  } const units[] = {{"meters", 0.5f}, {"millimeters", 500.0f}, {"feet", float(0.5 / 0.3048)}};
  for (const Units &u : units) {
    SCOPED_TRACE(u.system);
    Open(std::string(R"("units": {"system": ")") + u.system + R"(", "absolute_tolerance": 0.001}, )" + kView);
    manager.reset();
    EXPECT_EQ(exportHostLinearLight(light), 1);
    ASSERT_EQ(manager.lights.size(), 1u);
    auto rect = std::dynamic_pointer_cast<TavLumoCore::RectangleLight>(manager.lights[0]);
    ASSERT_TRUE(rect);
    EXPECT_FLOAT_EQ(rect->u_size, 2.0f);
    EXPECT_NEAR(rect->v_size, u.halfWidth, 1e-6f * u.halfWidth);
    EXPECT_NEAR(rect->color.r, 6.0f, 1e-5f);
    EXPECT_NEAR(rect->color.g, 12.0f, 1e-5f);
    EXPECT_NEAR(rect->color.b, 30.0f, 1e-5f);
    // The source rectangle's x axis turns onto the length direction.
    ExpectNear(rect->transform.m.f[0], 0, 1, 0, "x along the length");
  }

  // Refused by the renderer: 0.
  control->refuseType("LightRectangle");
  manager.reset();
  EXPECT_EQ(exportLight(light), 0);
}
