// A document whose box carries a toon material of the plug-in, rendered by
// the host program through the plug-in with the real renderer libraries:
// the box shows its toon lines. With the toon library taken out of (a copy
// of) the plug-in's folder the box still renders, with the default
// material, and the render names the material and the missing type once.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/brdf.h"
#include "core/material.h"
#include "core/materialcomposite.h"
#include "core/materialwrappers.h"
#include "core/textutils.h"
#include "hostrun.h"
#include "lumoforrhino/materialdata.h"
#include "lumoforrhino/plugin.h"
#include "pngread.h"
#include "rhino/host.h"
#include "rhino/sdk.h"

namespace fs = std::filesystem;

namespace {

// A black world with one box under a spot light, seen over a corner.
const char *const kDocument = R"({
  "format": "rhinohost-document", "version": 1,
  "units": {"system": "meters", "absolute_tolerance": 0.001},
  "render": {"custom_size": true, "width": 64, "height": 48, "use_hidden_lights": false, "shadows": true,
    "ambient": [0, 0, 0], "background": [0, 0, 0]},
  "layers": [{"name": "Default", "color": [0, 0, 0], "visible": true, "locked": false, "material": -1}],
  "current_layer": 0,
  "materials": [{"name": "Toon box", "diffuse": [200, 200, 200], "specular": [0, 0, 0], "shine": 0, "transparency": 0}],
  "objects": [
    {"type": "box", "name": "Box", "layer": 0, "material_source": "object", "material": 0,
      "min": [-1, -1, 0], "max": [1, 1, 2]},
    {"type": "light", "name": "Light", "layer": 0, "style": "spot", "on": true, "location": [4, -6, 7],
      "direction": [-4, 6, -6], "spot_angle": 35, "hotspot": 0.8, "intensity": 1, "diffuse": [255, 255, 255]}
  ],
  "views": [{"name": "Perspective", "projection": "perspective", "camera_location": [5, -6, 4.5],
    "target": [0, 0, 1], "camera_up": [0, 0, 1], "lens": 50, "screen": [64, 48]}],
  "active_view": "Perspective"
})";

// What the render says of a material whose type no library provides.
const char *const kMissing = "is not in the loaded plug-in libraries";

struct Counts {
  int lines = 0;    // pixels where the blue line colour dominates
  int covered = 0;  // pixels the box covers (alpha)
  int lit = 0;      // grey pixels of a lit surface
};

class ToonHostRender : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch = fs::temp_directory_path() / ("toon_render_" + std::to_string(::getpid()));
    fs::remove_all(scratch);
    fs::create_directories(scratch);
  }
  void TearDown() override { fs::remove_all(scratch); }

  // The document with the toon material on the box's material, saved.
  void WriteDocument(const fs::path &path) {
    const fs::path plain = scratch / "plain.json";
    std::ofstream(plain) << kDocument;
    std::string error;
    ASSERT_TRUE(RhinoHost::OpenDocument(TavLumoCore::utf8ToWide(plain.string()), error)) << error;
    CRhinoDoc &doc = *RhinoApp().ActiveDoc();
    ON_Material host = doc.m_material_table[0];
    auto diffuse = std::make_shared<TavLumoCore::Diffuse_BRDF>();
    diffuse->name = L"Toon base diffuse";
    diffuse->color = LmUtils::Color(0.8f, 0.8f, 0.8f);
    auto base = std::make_shared<TavLumoCore::MaterialLayeredBRDF>();
    base->name = L"Toon base";
    base->layers.push_back(diffuse);
    auto toon = std::make_shared<TavLumoCore::MaterialToon>();
    toon->name = L"Toon box";
    toon->baseMaterial = base;
    toon->lineColor = LmUtils::Color(0.0f, 0.0f, 1.0f);
    toon->lineWidth = 2.0f;
    toon->opacity = 1.0f;
    auto *data = new LumoForRhino::LumoForRhinoMaterial();
    data->material = toon;
    ASSERT_TRUE(host.AttachUserData(data));
    host.SetMaterialPlugInUuid(LumoForRhino::LumoForRhinoPlugInId());
    ASSERT_TRUE(doc.m_material_table.ModifyMaterial(host, 0));
    ASSERT_TRUE(RhinoHost::SaveDocument(TavLumoCore::utf8ToWide(path.string()), error)) << error;
  }

  hostrun::Outcome Render(const std::string &plugin, const fs::path &document, const fs::path &image) {
    return hostrun::Run(RHINOHOST_PROGRAM,
                        {"-p", plugin, document.string(), "-c", "Render", "-c", "SaveRenderWindowAs " + image.string()},
                        scratch);
  }

  static Counts Count(const pngread::Png &png) {
    Counts c;
    if (png.colorType != PNG_COLOR_TYPE_RGBA) return c;
    for (size_t y = 0; y < png.height; ++y)
      for (size_t x = 0; x < png.width; ++x) {
        const unsigned char *p = &png.rows[y][x * 4];
        c.lines += p[2] > p[0] + 60;
        c.covered += p[3] > 128;
        c.lit += p[0] > 20 && p[2] <= p[0] + 60;
      }
    return c;
  }

  fs::path scratch;
};

TEST_F(ToonHostRender, TheBoxShowsItsLinesAndWithoutTheToonLibraryTheDefaultMaterial) {
  const fs::path document = scratch / "toon.json";
  WriteDocument(document);

  // The plug-in as built.
  const fs::path withToon = scratch / "with.png";
  const hostrun::Outcome full = Render(LUMOFORRHINO_PLUGIN, document, withToon);
  ASSERT_EQ(full.status, 0) << full.out << full.err;
  EXPECT_NE(full.out.find("Render completed"), std::string::npos) << full.out;
  EXPECT_EQ(full.out.find(kMissing), std::string::npos) << full.out;
  pngread::Png png;
  ASSERT_TRUE(pngread::readPng(withToon.string(), png)) << full.err;
  ASSERT_EQ(png.width, 64u);
  ASSERT_EQ(png.height, 48u);
  ASSERT_EQ(png.colorType, PNG_COLOR_TYPE_RGBA);
  const Counts lined = Count(png);
  EXPECT_GT(lined.lines, 40);
  EXPECT_GT(lined.covered, 300);
  EXPECT_GT(lined.lit, lined.covered / 2);

  // A copy of the plug-in's folder without the toon library: the plug-in
  // library itself, its data and every renderer library but that one.
  const fs::path built = fs::path(LUMOFORRHINO_PLUGIN).parent_path();
  const fs::path copy = scratch / "plugin";
  fs::create_directories(copy / "LumoPlugins");
  fs::copy_file(LUMOFORRHINO_PLUGIN, copy / fs::path(LUMOFORRHINO_PLUGIN).filename());
  fs::create_directory_symlink(built / "Data", copy / "Data");
  int libraries = 0;
  for (const auto &entry : fs::directory_iterator(built / "LumoPlugins")) {
    if (entry.path().filename() == "lumo_MtlToon.so") continue;
    fs::create_symlink(fs::canonical(entry.path()), copy / "LumoPlugins" / entry.path().filename());
    ++libraries;
  }
  ASSERT_GT(libraries, 20);
  const fs::path withoutToon = scratch / "without.png";
  const hostrun::Outcome partial =
      Render((copy / fs::path(LUMOFORRHINO_PLUGIN).filename()).string(), document, withoutToon);
  ASSERT_EQ(partial.status, 0) << partial.out << partial.err;
  EXPECT_NE(partial.out.find("Render completed"), std::string::npos) << partial.out;
  const auto named = hostrun::LinesWith(partial.out, kMissing);
  ASSERT_EQ(named.size(), 1u) << partial.out;
  EXPECT_NE(named[0].find("MtlToon"), std::string::npos) << named[0];
  EXPECT_NE(named[0].find("\"Toon box\""), std::string::npos) << named[0];
  pngread::Png second;
  ASSERT_TRUE(pngread::readPng(withoutToon.string(), second)) << partial.err;
  const Counts plain = Count(second);
  EXPECT_EQ(plain.lines, 0);
  // The box is all there, as large as with its own material.
  EXPECT_NEAR(plain.covered, lined.covered, lined.covered / 20);
  EXPECT_GT(plain.lit, plain.covered * 3 / 4);
}

}  // namespace
