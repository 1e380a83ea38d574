// The light exports: each record placed from its host light and its copy
// handed to the plug-in's renderer, read back through the recording plug-in
// library; and the document's unit index.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/alloptions.h"
#include "core/plugman.h"
#include "core/textutils.h"
#include "lumoforrhino/lights.h"
#include "lumoforrhino/plugin.h"
#include "plugmantest_support.h"
#include "rhino/host.h"

using namespace LumoForRhino;
using LmUtils::Vector;

namespace {

constexpr float kEps = 1e-5f;

void ExpectVector(const Vector& v, const Vector& expected, const char* what) {
  EXPECT_NEAR(v.x, expected.x, kEps) << what;
  EXPECT_NEAR(v.y, expected.y, kEps) << what;
  EXPECT_NEAR(v.z, expected.z, kEps) << what;
}

float Length(const Vector& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
float Dot(const Vector& a, const Vector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

ON_Light HostLight(ON::light_style style, const ON_3dPoint& location, const ON_3dVector& direction) {
  ON_Light light;
  light.SetStyle(style);
  light.SetLocation(location);
  light.SetDirection(direction);
  return light;
}

class LightExport : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(manager.loadPlugins(TavLumoCore::utf8ToWide(TEST_RECORDER_DIR)));
    control = plugmantest::controlOf(manager);
    ASSERT_NE(control, nullptr);
    control->clearRefusals();
    SetPlugInRenderer(&manager);
    ASSERT_TRUE(RhinoHost::NewDocument());
  }
  void TearDown() override {
    SetPlugInRenderer(nullptr);
    if (control) control->clearRefusals();
  }

  // What the renderer received: "Type#id" lines, each followed by its
  // parameters ("  name kind value").
  std::vector<std::string> Sent() { return plugmantest::recordedScene(manager); }
  // The value sent for one parameter of the only plug-in.
  std::string SentValue(const std::string& name) {
    for (const std::string& line : Sent())
      if (line.rfind("  " + name + " ", 0) == 0) return line.substr(name.size() + 3);
    return "(not sent)";
  }

  // Opens a document from its text; the folder is not used.
  void OpenText(const std::string& text) {
    std::string error;
    ASSERT_TRUE(RhinoHost::ReadDocumentText(RhinoApp().ActiveDoc()[0], text, false, L".", error)) << error;
  }

  TavLumoCore::AllOptions options;
  TavLumoCore::LumoPlugman manager{&options};
  TestRecorderControl* control = nullptr;
};

// The direction frame of the directional and sun lights (origin 0) and of the
// IES and spot lights (origin at the light).
TEST_F(LightExport, DirectionFrames) {
  struct Case {
    ON_3dVector direction;
    Vector z, x, y;  // expected axes; x and y unchecked when z is along Y
  } const cases[] = {
      {{0, 0, -1}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
      {{1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
      {{0, 0, -5}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
      {{0, 1, 0}, {0, -1, 0}, {}, {}},
      {{0, -3, 0}, {0, 1, 0}, {}, {}},
  };
  const ON_3dPoint at(1, -2, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "direction " << c.direction.x << "," << c.direction.y << "," << c.direction.z);
    const bool alongY = c.z.y != 0.0f;
    std::vector<std::pair<std::string, LmUtils::Transform>> frames;
    const ON_Light light = HostLight(ON::world_directional_light, at, c.direction);
    LumoForRhinoMayaDirectLight directional;
    ASSERT_EQ(ExportMayaDirectLight(&light, &directional), 1);
    frames.emplace_back("directional", directional.transform.getValue(0.0));
    LumoForRhinoSunLight sun;
    ASSERT_EQ(ExportSunLight(&light, &sun), 1);
    frames.emplace_back("sun", sun.transform.getValue(0.0));
    LumoForRhinoIESLight ies;
    ASSERT_EQ(ExportIESLight(&light, &ies), 1);
    frames.emplace_back("IES", ies.transform);
    LumoForRhinoSpotLight spot;
    ASSERT_EQ(ExportSpotLight(&light, &spot), 1);
    frames.emplace_back("spot", spot.transform);
    for (const auto& [kind, tm] : frames) {
      SCOPED_TRACE(kind);
      ExpectVector(tm.m.f[2], c.z, "z");
      if (!alongY) {
        ExpectVector(tm.m.f[0], c.x, "x");
        ExpectVector(tm.m.f[1], c.y, "y");
      }
      // Always a finite right-handed orthonormal frame.
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(Length(tm.m.f[i]), 1.0f, kEps) << i;
      EXPECT_NEAR(Dot(tm.m.f[0], tm.m.f[1]), 0.0f, kEps);
      EXPECT_NEAR(Dot(tm.m.f[0], tm.m.f[2]), 0.0f, kEps);
      const Vector cross(tm.m.f[0].y * tm.m.f[1].z - tm.m.f[0].z * tm.m.f[1].y,
                         tm.m.f[0].z * tm.m.f[1].x - tm.m.f[0].x * tm.m.f[1].z,
                         tm.m.f[0].x * tm.m.f[1].y - tm.m.f[0].y * tm.m.f[1].x);
      ExpectVector(cross, tm.m.f[2], "x cross y");
      const bool atLight = kind == "IES" || kind == "spot";
      ExpectVector(tm.offs, atLight ? Vector(1, -2, 3) : Vector(0, 0, 0), "origin");
    }
    // The bridge made one light of each kind.
    size_t made = 0;
    for (const std::string& line : Sent()) made += line.rfind("  ", 0) != 0;
    EXPECT_EQ(made, 4u);
    manager.clear();
  }
}

TEST_F(LightExport, RectangleFromLengthAndWidth) {
  ON_Light light = HostLight(ON::world_rectangular_light, ON_3dPoint(0, 0, 0), ON_3dVector(0, 0, -1));
  light.SetLength(ON_3dVector(4, 0, 0));
  light.SetWidth(ON_3dVector(0, 2, 0));
  LumoForRhinoRectangleLight record;
  ASSERT_EQ(ExportRectangleLight(&light, &record), 1);
  EXPECT_FLOAT_EQ(record.u_size, 2.0f);
  EXPECT_FLOAT_EQ(record.v_size, 1.0f);
  ExpectVector(record.transform.offs, Vector(2, 1, 0), "origin");
  ExpectVector(record.transform.m.f[0], Vector(1, 0, 0), "x");
  ExpectVector(record.transform.m.f[1], Vector(0, 1, 0), "y");
  ExpectVector(record.transform.m.f[2], Vector(0, 0, 1), "z");
  EXPECT_EQ(SentValue("u_size"), "float 2");
  EXPECT_EQ(SentValue("v_size"), "float 1");

  // A moved, turned rectangle: the centre is the corner plus half of each
  // side; the z axis is the reversed direction with its length kept.
  manager.clear();
  light.SetLocation(ON_3dPoint(1, 1, 1));
  light.SetLength(ON_3dVector(0, 6, 0));
  light.SetWidth(ON_3dVector(0, 0, 2));
  light.SetDirection(ON_3dVector(-3, 0, 0));
  ASSERT_EQ(ExportRectangleLight(&light, &record), 1);
  EXPECT_FLOAT_EQ(record.u_size, 3.0f);
  EXPECT_FLOAT_EQ(record.v_size, 1.0f);
  ExpectVector(record.transform.offs, Vector(1, 4, 2), "origin");
  ExpectVector(record.transform.m.f[0], Vector(0, 1, 0), "x");
  ExpectVector(record.transform.m.f[1], Vector(0, 0, 1), "y");
  ExpectVector(record.transform.m.f[2], Vector(3, 0, 0), "z");
}

TEST_F(LightExport, SpotConeFromSpotAngleAndHotSpot) {
  ON_Light light = HostLight(ON::world_spot_light, ON_3dPoint(0, 0, 5), ON_3dVector(0, 0, -1));
  light.SetSpotAngleRadians(0.5);
  light.SetHotSpot(0.8);
  LumoForRhinoSpotLight record;
  EXPECT_FLOAT_EQ(record.m_hotSpot, 0.5f);
  ASSERT_EQ(ExportSpotLight(&light, &record), 1);
  EXPECT_NEAR(record.coneAngle, 0.4f, kEps);
  EXPECT_NEAR(record.penumbraAngle, 0.05f, kEps);
  EXPECT_NEAR(record.m_hotSpot, 0.8f, kEps);
  EXPECT_EQ(SentValue("coneAngle"), "float 0.4");
  EXPECT_EQ(SentValue("penumbraAngle"), "float 0.05");
}

TEST_F(LightExport, OmniAtTheLightsLocation) {
  const ON_Light light = HostLight(ON::world_point_light, ON_3dPoint(1, 2, 3), ON_3dVector(0, 0, -1));
  LumoForRhinoOmniLight record;
  record.transform.m.f[0] = Vector(5, 5, 5);
  ASSERT_EQ(ExportOmniLight(&light, &record), 1);
  EXPECT_EQ(record.transform, LmUtils::Transform(LmUtils::Matrix::identity(), Vector(1, 2, 3)));
  EXPECT_EQ(SentValue("transform"), "transform 1,0,0,0,1,0,0,0,1,1,2,3");
  // The creation defaults of the record, not the core light's.
  EXPECT_EQ(SentValue("intensity"), "float 1");
  EXPECT_EQ(SentValue("decay"), "float 0");
}

// An omni or spot record's intensity in the default units with a distance
// decay counts per metre: the renderer gets it times (metres per unit)^-decay,
// so a millimetre document lights as a metre one; the record keeps its value.
// The photometric units are the renderer's to scale; an intensity the
// conversion would make infinite is sent as it stands.
TEST_F(LightExport, DecayedIntensityPerMetreWhateverTheDocumentsUnits) {
  struct Case {
    ON::unit_system system;
    int units;
    float decay;
    double sent;  // for a record intensity of 2
  } const cases[] = {
      {ON::meters, 0, 2, 2},
      {ON::no_unit_system, 0, 2, 2},
      {ON::millimeters, 0, 2, 2e6},
      {ON::millimeters, 0, 1, 2e3},
      {ON::millimeters, 0, 0, 2},
      {ON::feet, 0, 2, 2 / (0.3048 * 0.3048)},
      {ON::custom_unit_system, 0, 2, 2 / (0.25 * 0.25)},
      {ON::kilometers, 0, 1, 2e-3},
      {ON::millimeters, 7, 2, 2e6},  // the renderer takes it as 0
      {ON::millimeters, 2, 2, 2},
      {ON::millimeters, 4, 1, 2},
      {ON::microns, 0, 8, 2},  // 2e48 is no float
  };
  CRhinoDoc& doc = *RhinoApp().ActiveDoc();
  const ON_Light light = HostLight(ON::world_spot_light, ON_3dPoint(0, 0, 2000), ON_3dVector(0, 0, -1));
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "unit system " << static_cast<int>(c.system) << ", units " << c.units
                                    << ", decay " << c.decay);
    ON_3dmUnitsAndTolerances units = doc.Properties().ModelUnitsAndTolerances();
    units.m_unit_system = c.system;
    units.m_custom_unit_scale = 0.25;
    doc.Properties().SetModelUnitsAndTolerances(units);
    LumoForRhinoOmniLight omni;
    LumoForRhinoSpotLight spot;
    omni.intensity = spot.intensity = 2.0f;
    omni.units = spot.units = c.units;
    omni.decay = spot.decay = c.decay;
    for (const char* kind : {"omni", "spot"}) {
      SCOPED_TRACE(kind);
      const bool isOmni = kind[0] == 'o';
      ASSERT_EQ(isOmni ? ExportOmniLight(&light, &omni) : ExportSpotLight(&light, &spot), 1);
      const std::string sent = SentValue("intensity");
      ASSERT_EQ(sent.rfind("float ", 0), 0u) << sent;
      EXPECT_NEAR(std::stod(sent.substr(6)), c.sent, c.sent * 1e-6);
      EXPECT_EQ(isOmni ? omni.intensity : spot.intensity, 2.0f);
      manager.clear();
    }
  }
}

TEST_F(LightExport, DirectionalColourTimesIntensityOnTheCopyOnly) {
  const ON_Light light = HostLight(ON::world_directional_light, ON_3dPoint(0, 0, 0), ON_3dVector(0, 0, -1));
  LumoForRhinoMayaDirectLight record;
  record.color = LmUtils::Color(1.0f, 0.5f, 0.0f);
  record.SetIntensity(2.0f);
  ASSERT_EQ(ExportMayaDirectLight(&light, &record), 1);
  EXPECT_EQ(SentValue("color"), "color 2,1,0");
  EXPECT_EQ(record.color, LmUtils::Color(1.0f, 0.5f, 0.0f));
  EXPECT_FLOAT_EQ(record.Intensity(), 2.0f);
  // The sun keeps its own values.
  LumoForRhinoSunLight sun;
  ASSERT_EQ(ExportSunLight(&light, &sun), 1);
  EXPECT_EQ(sun.transform.getKeyCount(), 1);
}

// Every kind: no renderer, no host light or no record answers 0 and sends
// nothing; a disabled record answers 1 and sends nothing; a refused light 0.
TEST_F(LightExport, AnswersWithoutExporting) {
  struct Kind {
    const char* name;
    const char* type;
    std::function<int(const ON_Light*, bool withRecord, bool enabled)> run;
  };
  auto kind = [](auto tag, auto exporter) {
    return [exporter](const ON_Light* light, bool withRecord, bool enabled) {
      using R = typename decltype(tag)::type;
      R record;
      record.enabled = enabled;
      return exporter(light, withRecord ? &record : nullptr);
    };
  };
  const std::vector<Kind> kinds = {
      {"IES", "LightIES", kind(std::common_type<LumoForRhinoIESLight>{}, ExportIESLight)},
      {"directional", "MayaLightDirect", kind(std::common_type<LumoForRhinoMayaDirectLight>{}, ExportMayaDirectLight)},
      {"omni", "LightOmni", kind(std::common_type<LumoForRhinoOmniLight>{}, ExportOmniLight)},
      {"rectangle", "LightRectangle", kind(std::common_type<LumoForRhinoRectangleLight>{}, ExportRectangleLight)},
      {"sphere", "LightSphere", kind(std::common_type<LumoForRhinoSphereLight>{}, ExportSphereLight)},
      {"spot", "LightSpot", kind(std::common_type<LumoForRhinoSpotLight>{}, ExportSpotLight)},
      {"sun", "SunLight", kind(std::common_type<LumoForRhinoSunLight>{}, ExportSunLight)},
  };
  ON_Light light = HostLight(ON::world_spot_light, ON_3dPoint(0, 0, 1), ON_3dVector(0, 0, -1));
  light.SetLength(ON_3dVector(1, 0, 0));
  light.SetWidth(ON_3dVector(0, 1, 0));
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(k.run(&light, true, false), 1);
    EXPECT_EQ(k.run(nullptr, true, true), 0);
    EXPECT_EQ(k.run(&light, false, true), 0);
    SetPlugInRenderer(nullptr);
    EXPECT_EQ(k.run(&light, true, true), 0);
    SetPlugInRenderer(&manager);
    EXPECT_TRUE(Sent().empty());
    control->refuseType(k.type);
    EXPECT_EQ(k.run(&light, true, true), 0);
    control->clearRefusals();
    EXPECT_EQ(k.run(&light, true, true), 1);
    ASSERT_FALSE(Sent().empty());
    EXPECT_EQ(Sent()[0].substr(0, Sent()[0].find('#')), k.type);
    manager.clear();
  }
}

// The sphere's radius from its surface: the sphere's own (the size formula
// for other surfaces made it 3.9 times the sphere's); its transform from
// the active view, centred on the light.
TEST_F(LightExport, SphereRadiusFromItsSurface) {
  OpenText(R"({"format": "rhinohost-document", "version": 1,
    "objects": [{"type": "sphere", "name": "Ball", "center": [1, 2, 3], "radius": 2}],
    "views": [{"name": "Top", "projection": "parallel", "camera_location": [0, 0, 10], "target": [0, 0, 0],
               "camera_up": [0, 1, 0], "width": 10, "screen": [100, 100]}],
    "active_view": "Top"})");
  CRhinoDoc& doc = *RhinoApp().ActiveDoc();
  CRhinoObjectIterator it(doc, CRhinoObjectIterator::normal_or_locked_objects, CRhinoObjectIterator::active_objects);
  CRhinoObject* ball = it.First();
  ASSERT_NE(ball, nullptr);
  ASSERT_NE(RhinoApp().ActiveView(), nullptr);

  const ON_Light light = HostLight(ON::world_point_light, ON_3dPoint(1, 2, 3), ON_3dVector(0, 0, -1));
  LumoForRhinoSphereLight record;
  ASSERT_TRUE(record.SetSphereObject(ball->ModelObjectId()));
  record.transform.offs = Vector(7, 7, 7);
  ASSERT_EQ(ExportSphereLight(&light, &record), 1);
  EXPECT_FLOAT_EQ(record.radius, 2.0f);
  EXPECT_EQ(SentValue("radius"), "float " + [&] {
    char b[32];
    std::snprintf(b, sizeof b, "%g", record.radius);
    return std::string(b);
  }());
  // A world light in a world viewport: identity axes, centred on the light.
  EXPECT_EQ(record.transform, LmUtils::Transform(LmUtils::Matrix::identity(), Vector(1, 2, 3)));
  // A camera light's location is in the camera's frame: its origin lies
  // where that puts it in the world (the Top view looks down from z = 10).
  manager.clear();
  LumoForRhinoSphereLight headlamp;
  const ON_Light camera = HostLight(ON::camera_point_light, ON_3dPoint(1, 2, -4), ON_3dVector(0, 0, -1));
  ASSERT_EQ(ExportSphereLight(&camera, &headlamp), 1);
  ExpectVector(headlamp.transform.offs, Vector(1, 2, 6), "camera light origin");

  // Without its surface the radius stays as stored.
  manager.clear();
  LumoForRhinoSphereLight orphan;
  orphan.radius = 0.3f;
  EXPECT_FALSE(orphan.SetSphereObject(ON_UuidFromString("11111111-2222-3333-4444-555555555555")));
  ASSERT_EQ(ExportSphereLight(&light, &orphan), 1);
  EXPECT_FLOAT_EQ(orphan.radius, 0.3f);
}

TEST_F(LightExport, PlacementWithoutAHostLightThrows) {
  LumoForRhinoIESLight ies;
  LumoForRhinoMayaDirectLight directional;
  LumoForRhinoOmniLight omni;
  LumoForRhinoRectangleLight rectangle;
  LumoForRhinoSphereLight sphere;
  LumoForRhinoSpotLight spot;
  LumoForRhinoSunLight sun;
  LmUtils::Transform tm;
  struct Case {
    std::function<void()> call;
    std::string text;
  } const cases[] = {
      {[&] { ies.GetCurrentTM(nullptr); }, "Invalid pParentLight LumoForRhinoIESLight::GetCurrentTM"},
      {[&] { directional.GetCurrentDirection(nullptr); },
       "0 == pParentLight LumoForRhinoMayaDirectLight::GetCurrentDirection"},
      {[&] { omni.GetCurrentTM(nullptr); }, "Invalid pParentLight in GetCurrentTM"},
      {[&] { rectangle.GetCurrentTM(nullptr); }, "pParentLight == 0 in CRectangleLight::GetCurrentTM"},
      {[&] { rectangle.GetCurrentWidth(nullptr); }, "pParentLight == 0 in CRectangleLight::GetCurrentWidth"},
      {[&] { rectangle.GetCurrentLength(nullptr); }, "pParentLight == 0 in CRectangleLight::GetCurrentLength"},
      {[&] { sphere.GetCurrentTM(nullptr, tm); }, "Invalid pParentLight CSphereLight::GetCurrentTM"},
      {[&] { spot.GetCurrentTM(nullptr); }, "Invalid pParentLight CSpotLight::GetCurrentTM"},
      {[&] { sun.GetCurrentTM(nullptr); }, "0 == pParentLight LumoForRhinoSunLight::GetCurrentTM"},
  };
  for (const Case& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << "no exception: " << c.text;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), c.text);
    }
  }
}

TEST_F(LightExport, DocumentUnitIndex) {
  struct Case {
    ON::unit_system system;
    int index;
    bool answer;
  } const cases[] = {
      {ON::no_unit_system, 3, true}, {ON::microns, 0, true},  {ON::millimeters, 1, true}, {ON::centimeters, 2, true},
      {ON::meters, 3, true},         {ON::kilometers, 4, true}, {ON::microinches, 5, true}, {ON::mils, 6, true},
      {ON::inches, 7, true},         {ON::feet, 8, true},     {ON::miles, 9, true},       {ON::custom_unit_system, -1, false},
  };
  CRhinoDoc& doc = *RhinoApp().ActiveDoc();
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.system));
    ON_3dmUnitsAndTolerances units = doc.Properties().ModelUnitsAndTolerances();
    units.m_unit_system = c.system;
    units.m_custom_unit_scale = 0.3048;
    doc.Properties().SetModelUnitsAndTolerances(units);
    int index = 99;
    float scale = 5.0f;
    EXPECT_EQ(GetDocumentUnitIndex(index, scale), c.answer);
    EXPECT_EQ(index, c.index);
    EXPECT_FLOAT_EQ(scale, c.system == ON::custom_unit_system ? 0.3048f : 5.0f);
  }
  // A unit system past the known ones writes nothing.
  ON_3dmUnitsAndTolerances units = doc.Properties().ModelUnitsAndTolerances();
  units.m_unit_system = static_cast<ON::unit_system>(12);
  doc.Properties().SetModelUnitsAndTolerances(units);
  int index = 99;
  float scale = 5.0f;
  EXPECT_TRUE(GetDocumentUnitIndex(index, scale));
  EXPECT_EQ(index, 99);
  EXPECT_FLOAT_EQ(scale, 5.0f);
}

}  // namespace
