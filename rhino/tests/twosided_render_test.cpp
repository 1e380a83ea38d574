// Both sides of a surface rendered by the host program through the plug-in,
// each lit by the light that reaches that side.
// - A plane whose front faces up, under a point light on one side and seen
//   from either side, with the host's own material (double-sided) and with a
//   layered material record of the plug-in, double-sided or not: the side
//   the camera sees shows rho E / pi with E the light's irradiance there
//   (computed here by the cosine law), or nothing when the light is on the
//   other side; the back of a single-sided surface is black.
// - The plane's underside with each GI engine: the light below it and
//   nothing else, as with GI off.
// - examples/closedroom.json, whose ceiling and right wall face out of the
//   room, against the same room with those two turned inwards, with every
//   GI engine pair: the two renders agree block by block and every wall is
//   lit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/brdf.h"
#include "core/material.h"
#include "core/textutils.h"
#include "exrread.h"
#include "hostrun.h"
#include "lumoforrhino/materialdata.h"
#include "lumoforrhino/plugin.h"
#include "rhino/host.h"
#include "rhino/sdk.h"

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

constexpr double kRho = 0.6;  // 153 / 255, and the record's diffuse colour
constexpr int kWidth = 32, kHeight = 24;

struct Image {
  int width = 0, height = 0;
  std::vector<float> green;
  float at(int x, int y) const { return green[size_t(y) * size_t(width) + size_t(x)]; }
  double mean(int x0, int y0, int x1, int y1) const {
    double s = 0;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) s += at(x, y);
    return s / ((x1 - x0 + 1) * (y1 - y0 + 1));
  }
};

bool ReadExr(const fs::path &path, Image &image) {
  std::vector<float> rgb;
  if (!fs::exists(path) || !exrread::readRgb(path.string(), image.width, image.height, rgb)) return false;
  image.green.clear();
  for (size_t i = 1; i < rgb.size(); i += 3) image.green.push_back(rgb[i]);
  return true;
}

// The render settings of every run: linear output, no default lights.
const std::vector<std::string> kLinear = {"-c", "ScriptCall SetDefaultLightsOn false",
                                          "-c", "ScriptCall SetCorrectRGBOn false",
                                          "-c", "ScriptCall SetColorMappingLinear 1 1",
                                          "-c", "ScriptCall SetGammaCorrectionOutput 1",
                                          "-c", "ScriptCall SetColorMappingClampOutputOn false"};

class TwoSided : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("twosided_render_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // Runs the host on the document with the commands; the images named in
  // `images` (saved by the commands into the scratch folder) are read back.
  bool Run(const fs::path &document, const std::vector<std::string> &commands, const std::vector<std::string> &images,
           std::vector<Image> &out, std::string &log) {
    std::vector<std::string> args = {"-p", LUMOFORRHINO_PLUGIN, document.string()};
    args.insert(args.end(), kLinear.begin(), kLinear.end());
    args.insert(args.end(), commands.begin(), commands.end());
    for (const std::string &name : images) fs::remove(dir / name);
    const hostrun::Outcome run = hostrun::Run(RHINOHOST_PROGRAM, args, dir);
    log = run.out + run.err;
    if (run.status != 0) return false;
    out.assign(images.size(), Image());
    for (size_t i = 0; i < images.size(); ++i)
      if (!ReadExr(dir / images[i], out[i])) return false;
    return true;
  }

  fs::path dir;
};

// ---------------------------------------------------------------------------
// The plane

// A 20 x 20 plane at z = 0 whose front faces +z, a point light straight
// above or below the middle and the camera looking at the plane from 5 above
// or below (a 50 mm lens, y up in the image).
std::string PlaneDocument(double lightZ, double eyeZ) {
  return std::string(R"({"format": "rhinohost-document", "version": 1,
  "units": {"system": "meters", "absolute_tolerance": 0.001},
  "render": {"custom_size": true, "width": 32, "height": 24, "use_hidden_lights": false, "shadows": true,
    "ambient": [0, 0, 0], "background": [0, 0, 0]},
  "layers": [{"name": "Default", "color": [0, 0, 0], "visible": true, "locked": false, "material": 0}],
  "current_layer": 0,
  "materials": [{"name": "Plane", "diffuse": [153, 153, 153], "specular": [0, 0, 0], "shine": 0, "transparency": 0}],
  "objects": [
    {"type": "plane_surface", "name": "Plane", "layer": 0, "material_source": "layer",
      "origin": [-10, -10, 0], "x_axis": [1, 0, 0], "y_axis": [0, 1, 0], "x_extents": [0, 20], "y_extents": [0, 20]},
    {"type": "light", "name": "Lamp", "layer": 0, "on": true, "intensity": 0.25, "diffuse": [255, 255, 255],
      "style": "point", "location": [0, 0.3, )") +
         std::to_string(lightZ) + R"(]}],
  "views": [{"name": "View", "projection": "perspective", "camera_location": [0, 0, )" +
         std::to_string(eyeZ) + R"(], "target": [0, 0, 0],
    "camera_up": [0, 1, 0], "lens": 50, "screen": [32, 24]}],
  "active_view": "View"})";
}

// The plane point a pixel centre sees: the smaller half extent of the view
// is 12 / 50 of the distance; seen from below the image's x runs along -x
// (the light sits on x = 0, so only y matters).
struct P3 {
  double x, y, z;
};
P3 PlanePoint(int x, int y) {
  const double half = 5.0 * 12.0 / 50.0, pixel = 2 * half / kHeight;
  return {(x + 0.5 - kWidth / 2.0) * pixel, (kHeight / 2.0 - y - 0.5) * pixel, 0};
}

enum class PlaneMaterial { Host, RecordDoubleSided, RecordSingleSided };

TEST_F(TwoSided, EachSideOfAPlaneShowsTheLightOnItsOwnSide) {
  struct Case {
    const char *what;
    PlaneMaterial material;
    double lightZ, eyeZ;
    bool lit;
  };
  const std::vector<Case> cases = {
      {"front, light above", PlaneMaterial::Host, 2, 5, true},
      {"underside, light above: nothing below", PlaneMaterial::Host, 2, -5, false},
      {"underside, light below", PlaneMaterial::Host, -2, -5, true},
      {"double-sided record: underside, light above", PlaneMaterial::RecordDoubleSided, 2, -5, false},
      {"double-sided record: underside, light below", PlaneMaterial::RecordDoubleSided, -2, -5, true},
      {"single-sided record: front, light above", PlaneMaterial::RecordSingleSided, 2, 5, true},
      {"single-sided record: underside, light below, black", PlaneMaterial::RecordSingleSided, -2, -5, false},
      {"single-sided record: underside, light above, black", PlaneMaterial::RecordSingleSided, 2, -5, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path document = dir / "plane.json";
    std::ofstream(document) << PlaneDocument(c.lightZ, c.eyeZ);
    if (c.material != PlaneMaterial::Host) {
      // The layer's material becomes the plug-in's layered material: one
      // diffuse layer, double-sided or not.
      std::string error;
      ASSERT_TRUE(RhinoHost::OpenDocument(TavLumoCore::utf8ToWide(document.string()), error)) << error;
      CRhinoDoc &doc = *RhinoApp().ActiveDoc();
      ON_Material host = doc.m_material_table[0];
      auto diffuse = std::make_shared<TavLumoCore::Diffuse_BRDF>();
      diffuse->name = L"Plane diffuse";
      diffuse->color = LmUtils::Color(float(kRho));
      auto layered = std::make_shared<TavLumoCore::MaterialLayeredBRDF>();
      layered->name = L"Plane";
      layered->layers.push_back(diffuse);
      layered->doubleSided = c.material == PlaneMaterial::RecordDoubleSided ? 1 : 0;
      auto *data = new LumoForRhino::LumoForRhinoMaterial();
      data->material = layered;
      ASSERT_TRUE(host.AttachUserData(data));
      host.SetMaterialPlugInUuid(LumoForRhino::LumoForRhinoPlugInId());
      ASSERT_TRUE(doc.m_material_table.ModifyMaterial(host, 0));
      ASSERT_TRUE(RhinoHost::SaveDocument(TavLumoCore::utf8ToWide(document.string()), error)) << error;
    }
    std::vector<Image> images;
    std::string log;
    ASSERT_TRUE(Run(document,
                    {"-c", "ScriptCall SetGIOn false", "-c", "ScriptCall SetFixedRateSubdivs 2", "-c", "Render", "-c",
                     "SaveRenderWindowAs " + (dir / "plane.exr").string()},
                    {"plane.exr"}, images, log))
        << log;
    const Image &image = images[0];
    ASSERT_EQ(image.width, kWidth);
    ASSERT_EQ(image.height, kHeight);
    // Away from the image border (the filter reaches one pixel). The host's
    // point light without decay gives E = pi cos(theta) at this intensity
    // (its value in the default units is the radiant intensity over pi), so
    // the plane shows rho cos(theta).
    int checked = 0;
    for (int y = 2; y < kHeight - 2; y += 2)
      for (int x = 2; x < kWidth - 2; x += 2) {
        const P3 p = PlanePoint(x, y);
        const double dx = -p.x, dy = 0.3 - p.y, dz = c.lightZ;
        const double cosine = std::fabs(dz) / std::sqrt(dx * dx + dy * dy + dz * dz);
        const double expected = c.lit ? kRho * cosine : 0.0;
        EXPECT_NEAR(image.at(x, y), expected, 0.04 * expected + 1e-4) << "pixel " << x << ", " << y;
        ++checked;
      }
    ASSERT_GE(checked, 50);
  }
}

// ---------------------------------------------------------------------------
// The closed room

// The GI engine pairs: irradiance map, brute force and light cache as
// primary engine with each secondary engine, and the photon map (which
// answers every bounce itself).
struct EnginePair {
  int primary, secondary;
};
const EnginePair kPairs[] = {{0, 1}, {0, 2}, {0, 3}, {2, 1}, {2, 2}, {2, 3}, {3, 1}, {3, 2}, {3, 3}, {1, 2}};

// The room's commands: a small image, modest GI settings, then every engine
// pair rendered and saved as pair<i>.exr.
std::vector<std::string> RoomCommands(const fs::path &dir, const std::string &stem, std::vector<std::string> &images,
                                      const std::vector<EnginePair> &pairs = {std::begin(kPairs), std::end(kPairs)}) {
  std::vector<std::string> c = {"-c", "ScriptCall SetRenderOutputSize 32 24",
                                "-c", "ScriptCall SetFixedRateSubdivs 1",
                                "-c", "ScriptCall SetGIOn true",
                                "-c", "ScriptCall SetDMCGISubdivisions 4",
                                "-c", "ScriptCall SetIrradianceMapMinMaxRate -3 -1",
                                "-c", "ScriptCall SetIrradianceMapHSubdivisions 20",
                                "-c", "ScriptCall SetLightMapSubdivisions 80"};
  images.clear();
  for (size_t i = 0; i < pairs.size(); ++i) {
    const std::string name = stem + std::to_string(i) + ".exr";
    images.push_back(name);
    for (const std::string &s :
         {"ScriptCall SetPrimaryEngine 1 " + std::to_string(pairs[i].primary),
          "ScriptCall SetSecondaryEngine 1 " + std::to_string(pairs[i].secondary), std::string("Render"),
          "SaveRenderWindowAs " + (dir / name).string()}) {
      c.push_back("-c");
      c.push_back(s);
    }
  }
  return c;
}

// The plane's underside with the host's material and each GI engine as
// primary engine: lit by the light below it as with GI off, black with the
// light above it (nothing is below the plane to light its underside, and
// the black environment gives no light). With nothing to bounce between, a
// pair's secondary engine adds nothing, so these pairs stand for all of
// them (the photon map's 250,000 photons cost a quarter of a second a
// render, so it is there once).
const std::vector<EnginePair> kUndersidePairs = {{0, 2}, {1, 2}, {2, 3}, {3, 3}};

TEST_F(TwoSided, TheUndersideShowsOnlyTheLightBelowItWithEachEngine) {
  for (const double lightZ : {2.0, -2.0}) {
    SCOPED_TRACE(lightZ > 0 ? "light above" : "light below");
    const fs::path document = dir / "plane.json";
    std::ofstream(document) << PlaneDocument(lightZ, -5);
    std::vector<std::string> names;
    std::vector<std::string> commands = RoomCommands(dir, "plane", names, kUndersidePairs);
    // Two by two camera samples, as the plane with GI off.
    for (std::string &command : commands)
      if (command == "ScriptCall SetFixedRateSubdivs 1") command = "ScriptCall SetFixedRateSubdivs 2";
    std::vector<Image> images;
    std::string log;
    ASSERT_TRUE(Run(document, commands, names, images, log)) << log;
    for (size_t i = 0; i < kUndersidePairs.size(); ++i) {
      SCOPED_TRACE("primary " + std::to_string(kUndersidePairs[i].primary) + ", secondary " +
                   std::to_string(kUndersidePairs[i].secondary));
      const Image &image = images[i];
      ASSERT_EQ(image.width, kWidth);
      ASSERT_EQ(image.height, kHeight);
      for (int y = 2; y < kHeight - 2; y += 3)
        for (int x = 2; x < kWidth - 2; x += 3) {
          const P3 p = PlanePoint(x, y);
          const double dx = -p.x, dy = 0.3 - p.y, dz = lightZ;
          const double expected = lightZ < 0 ? kRho * std::fabs(dz) / std::sqrt(dx * dx + dy * dy + dz * dz) : 0.0;
          EXPECT_NEAR(image.at(x, y), expected, 0.04 * expected + 1e-4) << "pixel " << x << ", " << y;
        }
    }
  }
}

// The room with its outward walls (front u x v pointing out of the room)
// turned inwards: the two axes of a plane and their extents swapped give
// the same rectangle with the other front. Answers how many it turned.
int TurnWallsInwards(Json &doc) {
  // The room's inside, for the direction a wall should face.
  const double inside[3] = {0, 3, 1.5};
  int turned = 0;
  for (Json &o : doc["objects"]) {
    if (o.value("type", "") != "plane_surface") continue;
    const std::vector<double> a = o["x_axis"], b = o["y_axis"], origin = o["origin"];
    const double n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    double facing = 0;
    for (int k = 0; k < 3; ++k) facing += n[k] * (inside[k] - origin[size_t(k)]);
    if (facing >= 0) continue;
    std::swap(o["x_axis"], o["y_axis"]);
    std::swap(o["x_extents"], o["y_extents"]);
    ++turned;
  }
  return turned;
}

TEST_F(TwoSided, TheClosedRoomLightsItsOutwardWallsLikeInwardOnesWithEveryEnginePair) {
  std::ifstream in(fs::path(EXAMPLES_DIR) / "closedroom.json");
  ASSERT_TRUE(in) << EXAMPLES_DIR;
  Json shipped = Json::parse(in);
  Json inward = shipped;
  // The ceiling and the right wall.
  ASSERT_EQ(TurnWallsInwards(inward), 2);
  ASSERT_EQ(TurnWallsInwards(inward), 0);
  const fs::path shippedDoc = dir / "shipped.json", inwardDoc = dir / "inward.json";
  std::ofstream(shippedDoc) << shipped.dump();
  std::ofstream(inwardDoc) << inward.dump();

  std::vector<std::string> names;
  std::vector<Image> asShipped, turned;
  std::string log;
  ASSERT_TRUE(Run(shippedDoc, RoomCommands(dir, "shipped", names), names, asShipped, log)) << log;
  ASSERT_TRUE(Run(inwardDoc, RoomCommands(dir, "inward", names), names, turned, log)) << log;

  // Regions of the 32 x 24 view that show one wall each (the camera stands
  // in the open front, looking along +y at the back wall; the ball hides
  // the right of the middle, the spot's pool lies on the floor).
  struct Region {
    const char *wall;
    int x0, y0, x1, y1;
  };
  const Region walls[] = {{"ceiling", 4, 0, 24, 2},    {"floor", 8, 21, 16, 23}, {"left wall", 0, 4, 2, 18},
                          {"right wall", 28, 3, 31, 13}, {"back wall", 8, 8, 17, 14}};
  for (size_t i = 0; i < std::size(kPairs); ++i) {
    SCOPED_TRACE("primary " + std::to_string(kPairs[i].primary) + ", secondary " +
                 std::to_string(kPairs[i].secondary));
    const Image &a = asShipped[i], &b = turned[i];
    ASSERT_EQ(a.width, kWidth);
    ASSERT_EQ(a.height, kHeight);
    for (const Region &r : walls) {
      SCOPED_TRACE(r.wall);
      const double ma = a.mean(r.x0, r.y0, r.x1, r.y1), mb = b.mean(r.x0, r.y0, r.x1, r.y1);
      // Lit (an outward wall used to render exactly 0), and as the wall
      // turned inwards within the renders' noise.
      EXPECT_GT(mb, 1e-4);
      EXPECT_GT(ma, 1e-4);
      EXPECT_NEAR(ma, mb, 0.05 * mb + 5e-4);
    }
  }
}

}  // namespace
