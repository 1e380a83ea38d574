// The plug-in's commands, its menu and the scene-file exports of a render,
// through the host program with the plug-in loaded (answers on the command
// line, headless).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/alloptions.h"
#include "core/optionfile.h"
#include "core/textutils.h"
#include "hostrun.h"
#include "lumoforrhino/meshproxy.h"
#include "sdk/meshfile.h"

namespace {

using Json = nlohmann::json;

// A small document: layer 0 "Default" with a quad mesh (two quads) and a
// hidden triangle, layer 1 "Ébauche" with a locked triangle and a normal
// one, layer 2 empty; a spot and a directional light; a 32 x 24 render.
const char* const kDocument = R"({"format": "rhinohost-document", "version": 1,
 "units": {"system": "meters", "absolute_tolerance": 0.001},
 "render": {"custom_size": true, "width": 32, "height": 24, "use_hidden_lights": false, "shadows": true,
            "ambient": [0, 0, 0], "background": [0, 0, 0]},
 "layers": [{"name": "Default", "color": [0, 0, 0], "visible": true, "locked": false, "material": -1},
            {"name": "\u00c9bauche", "color": [0, 0, 0], "visible": true, "locked": false, "material": -1},
            {"name": "Empty", "color": [0, 0, 0], "visible": true, "locked": false, "material": -1}],
 "current_layer": 0, "materials": [],
 "objects": [
  {"type": "mesh", "name": "quads", "layer": 0, "material_source": "layer",
   "vertices": [[0,0,0],[1,0,0],[2,0,0],[0,1,0],[1,1,0],[2,1,0]], "faces": [[0,1,4,3],[1,2,5,4]]},
  {"type": "mesh", "name": "hidden", "layer": 0, "material_source": "layer", "mode": "hidden",
   "vertices": [[0,0,5],[1,0,5],[0,1,5]], "faces": [[0,1,2]]},
  {"type": "mesh", "name": "locked", "layer": 1, "material_source": "layer", "mode": "locked",
   "vertices": [[0,0,-1],[1,0,-1],[0,1,-1]], "faces": [[0,1,2]]},
  {"type": "mesh", "name": "normal", "layer": 1, "material_source": "layer",
   "vertices": [[3,3,-1],[4,3,-1],[3,4,-1]], "faces": [[0,1,2]]},
  {"type": "light", "name": "Spot", "layer": 0, "style": "spot", "on": true, "location": [0, 0, 5],
   "direction": [0, 0, -1], "spot_angle": 30, "hotspot": 0.5, "intensity": 1, "diffuse": [255, 255, 255]},
  {"type": "light", "name": "Sun-to-be", "layer": 0, "style": "directional", "on": true, "location": [0, 0, 5],
   "direction": [0, 0.3, -1], "intensity": 1, "diffuse": [255, 255, 255]}],
 "views": [{"name": "Perspective", "projection": "perspective", "camera_location": [1, -4, 3],
            "target": [1, 0.5, 0], "camera_up": [0, 0, 1], "lens": 50, "screen": [32, 24]}],
 "active_view": "Perspective"})";

// Each test gets its own folder with a fresh copy of the document and a registry path inside it,
// so settings one test switches on do not carry over to the next through a shared file. The host
// runs as a separate program; tests judge it by its exit status, its output, its error text and
// the files it leaves in the folder.
class Commands : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name together keep test programs running at the same time, and
    // tests within one program, out of each other's folders.
    dir = std::filesystem::temp_directory_path() / ("commands_test_" + std::to_string(::getpid()) + "_" +
                                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids are reused, so a run that ended before TearDown may have left a folder of the
    // same name; old output in it could satisfy a check.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    document = (dir / "doc.json").string();
    // The temporary stream is closed at the end of this statement, so the document is complete on
    // disk before a host opens it.
    std::ofstream(document) << kDocument;
    ::setenv("ORVANE_REGISTRY", (dir / "registry.ini").string().c_str(), 1);
  }
  // The registry variable stays set after the folder is gone; the next SetUp overwrites it, since
  // its last argument to setenv is 1.
  void TearDown() override { std::filesystem::remove_all(dir); }

  // rhinohost with the plug-in and the document, then the command lines.
  hostrun::Outcome Host(const std::vector<std::string>& commands, const std::string& launcher = std::string()) {
    std::vector<std::string> args{"-p", LUMOFORRHINO_PLUGIN, document};
    // Each command line gets its own -c and stays one argument, with its prompt answers after the
    // command name. No -o is passed here, so tests that inspect the saved document call
    // hostrun::Run themselves.
    for (const auto& c : commands) {
      args.push_back("-c");
      args.push_back(c);
    }
    return hostrun::Run(RHINOHOST_PROGRAM, args, dir, launcher);
  }
  std::string Path(const std::string& name) const { return (dir / name).string(); }
  // Json::parse throws on an empty or malformed file, so callers assert the exit status first to
  // get the host's error text instead of an exception.
  Json Saved(const std::string& name) const { return Json::parse(hostrun::ReadFile(dir / name)); }
  static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

  std::filesystem::path dir;
  std::string document;
};

// Returns copies in document order, so an empty result means the name is absent. The document must
// have an "objects" key, because operator[] on a const Json does not tolerate a missing one.
std::vector<Json> ObjectsNamed(const Json& doc, const std::string& name) {
  std::vector<Json> found;
  for (const auto& o : doc["objects"])
    if (o.value("name", "") == name) found.push_back(o);
  return found;
}

bool HasUserData(const Json& entries, const std::string& cls) {
  // Callers pass value(key, Json()), which gives null when the object has no such key; null is not
  // an array and counts as no user data.
  if (!entries.is_array()) return false;
  for (const auto& e : entries)
    if (e.value("class", "") == cls) return true;
  return false;
}

}  // namespace

TEST_F(Commands, InfinitePlaneIsACentredPlaneWithItsMarkerAndRendersAsAnInfinitePlane) {
  // The order of the commands matters: the plane must exist and the scene export be on before
  // Render, whose argument answers the file dialog.
  const auto r = hostrun::Run(RHINOHOST_PROGRAM,
                              {"-p", LUMOFORRHINO_PLUGIN, document, "-c", "orvInfinitePlane", "-c", "-orvExportSceneOn",
                               "-c", "Render " + Path("plane.lmscene"), "-o", Path("out.json")},
                              dir);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string scene = hostrun::ReadFile(Path("plane.lmscene"));
  EXPECT_TRUE(Has(scene, "GeomInfinitePlane")) << scene.substr(0, 2000);
  const Json doc = Saved("out.json");
  const auto planes = ObjectsNamed(doc, "Lumo Infinite Plane");
  ASSERT_EQ(planes.size(), 1u);
  const Json& p = planes[0];
  EXPECT_EQ(p["type"], "plane_surface");
  // The origin is the lower corner, not the centre: from -5000 with extents 0 to 10000, the plane
  // runs from -5000 to 5000 on both axes, centred on the world origin.
  EXPECT_EQ(p["origin"], Json::array({-5000.0, -5000.0, 0.0}));
  EXPECT_EQ(p["x_axis"], Json::array({1.0, 0.0, 0.0}));
  EXPECT_EQ(p["y_axis"], Json::array({0.0, 1.0, 0.0}));
  EXPECT_EQ(p["x_extents"], Json::array({0.0, 10000.0}));
  EXPECT_EQ(p["y_extents"], Json::array({0.0, 10000.0}));
  // The marker sits in the user data of the object's attributes, not in that of its geometry,
  // which is saved under "user_data".
  EXPECT_TRUE(HasUserData(p.value("attribute_user_data", Json()), "RhinoInfinitePlaneObject")) << p.dump();
}

TEST_F(Commands, SphereLightGroupsASphereAndAPointLightAndACancelledPromptAddsNothing) {
  auto r = hostrun::Run(RHINOHOST_PROGRAM,
                        {"-p", LUMOFORRHINO_PLUGIN, document, "-c", "orvSphereLight 1,2,3 0.5", "-o", Path("s.json")},
                        dir);
  ASSERT_EQ(r.status, 0) << r.err;
  Json doc = Saved("s.json");
  ASSERT_EQ(doc["groups"].size(), 1u);
  const auto spheres = ObjectsNamed(doc, "Lumo Sphere Light");
  ASSERT_EQ(spheres.size(), 1u);
  EXPECT_EQ(spheres[0]["type"], "sphere");
  EXPECT_TRUE(HasUserData(spheres[0].value("attribute_user_data", Json()), "LumoForRhinoSphereLight")) << spheres[0].dump();
  int members = 0;
  for (const auto& o : doc["objects"])
    if (o.value("groups", Json()) == Json::array({0})) {
      ++members;
      if (o.value("type", "") == "light") {
        EXPECT_EQ(o["style"], "point");
        EXPECT_EQ(o["location"], Json::array({1.0, 2.0, 3.0}));
        // The light carries the same class as the sphere, but under "user_data", where the sphere
        // has it under "attribute_user_data".
        EXPECT_TRUE(HasUserData(o.value("user_data", Json()), "LumoForRhinoSphereLight")) << o.dump();
      }
    }
  // The checks in the loop run only for members that were found, so this count is what fails when
  // the sphere or the light was left out of the group.
  EXPECT_EQ(members, 2);

  // The sphere prompt cancelled: the prompt's result (cancel), nothing added.
  r = hostrun::Run(RHINOHOST_PROGRAM,
                   {"-p", LUMOFORRHINO_PLUGIN, document, "-c", "orvSphereLight Escape", "-o", Path("c.json")}, dir);
  // A cancelled prompt does not fail the run, unlike a refused command, so the document is still
  // saved and can be compared.
  ASSERT_EQ(r.status, 0) << r.err;
  doc = Saved("c.json");
  // Both forms of "no groups" are accepted: the key left out, or an empty array.
  EXPECT_FALSE(doc.contains("groups") && !doc["groups"].empty());
  // The six objects the document came with: four meshes and two lights.
  EXPECT_EQ(doc["objects"].size(), 6u);
}

TEST_F(Commands, SunAndIesLightsComeFromTheirLights) {
  // A spot light is refused and stays as it was; the directional light
  // becomes a sun; orvIESLight adds a spot light with IES data.
  auto r = Host({"-orvMakeSunLight Spot"});
  // The refused command gives status 1 and ends the run, so the conversions that succeed need a
  // run of their own, which loads the unchanged document again.
  EXPECT_EQ(r.status, 1) << r.err;
  r = hostrun::Run(RHINOHOST_PROGRAM,
                   {"-p", LUMOFORRHINO_PLUGIN, document, "-c", "-orvMakeSunLight Sun-to-be", "-c",
                    "orvIESLight 5,5,5 5,5,0 20", "-o", Path("l.json")},
                   dir);
  ASSERT_EQ(r.status, 0) << r.err;
  const Json doc = Saved("l.json");
  int ies = 0;
  for (const auto& o : doc["objects"]) {
    if (o.value("type", "") != "light") continue;
    if (o.value("name", "") == "Spot") {
      EXPECT_FALSE(HasUserData(o.value("user_data", Json()), "LumoForRhinoSunLight")) << o.dump();
    }
    if (o.value("name", "") == "Sun-to-be") {
      EXPECT_TRUE(HasUserData(o.value("user_data", Json()), "LumoForRhinoSunLight"));
    }
    // The new light is recognised by its user data and not by a name, and the count after the loop
    // shows that exactly one exists.
    if (HasUserData(o.value("user_data", Json()), "LumoForRhinoIESLight")) {
      ++ies;
      EXPECT_EQ(o["style"], "spot");
    }
  }
  EXPECT_EQ(ies, 1);
}

TEST_F(Commands, MeshFileHoldsOneGeometryAndOnePreviewVoxelPerLayer) {
  const std::string path = Path("layers.lmmesh");
  auto r = Host({"-orvExportMeshFile " + path});
  ASSERT_EQ(r.status, 0) << r.err;
  LmUtils::DefMeshFile reader;
  ASSERT_EQ(reader.open(path.c_str()), 1) << reader.getErrorText();
  // Two layers with meshes to export, times two voxels each; a voxel for the empty layer would
  // make it more.
  ASSERT_EQ(reader.getNumVoxels(), 4);
  // Layer 0: two quads, four triangles, the hidden one left out; layer 1:
  // the locked and the normal triangle; the empty layer gives nothing.
  const uint32_t faces[] = {4, 4, 2, 2};
  // Null marks the preview voxels, whose name and normals are not checked. The literal is split
  // after \x89 because "b" is itself a hex digit and would otherwise be taken into the escape.
  const char* const names[] = {"Default", nullptr, "\xC3\x89" "bauche", nullptr};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    // Voxels alternate, geometry with flag 1 and then its preview with flag 2: index 2 is the
    // geometry of layer 1 and index 3 its preview.
    EXPECT_EQ(reader.getVoxelFlags(i), i % 2 ? 2u : 1u);
    LmUtils::MeshVoxel* voxel = reader.getVoxel(i);
    ASSERT_NE(voxel, nullptr);
    EXPECT_EQ(voxel->findChannel(LmUtils::MESH_CHANNEL_FACES)->numElements, faces[i]);
    if (names[i]) {
      EXPECT_STREQ(static_cast<const char*>(voxel->findChannel(LmUtils::MESH_CHANNEL_NAME)->data), names[i]);
      // There must be one normal for each vertex.
      EXPECT_EQ(voxel->findChannel(LmUtils::MESH_CHANNEL_NORMALS)->numElements,
                voxel->findChannel(LmUtils::MESH_CHANNEL_VERTICES)->numElements);
    }
    // Each voxel obtained from the reader is given back before the next is fetched and before the
    // file is closed.
    reader.releaseVoxel(voxel);
  }
  // The quads span x 0 to 2 and y 0 to 1 at z 0. The hidden triangle lies at z 5, so including it
  // would raise the upper corner to z 5.
  EXPECT_EQ(reader.getVoxelBBox(0), LmUtils::MeshBox(LmUtils::Vector(0, 0, 0), LmUtils::Vector(2, 1, 0)));
  // The preview of layer 1 is bounded by both its triangles: the locked one starts at (0, 0, -1)
  // and the normal one reaches (4, 4, -1).
  EXPECT_EQ(reader.getVoxelBBox(3), LmUtils::MeshBox(LmUtils::Vector(0, 0, -1), LmUtils::Vector(4, 4, -1)));
  reader.close();

  // A folder that does not exist: failure with the message.
  r = Host({"-orvExportMeshFile " + Path("missing/x.lmmesh")});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Has(r.out, "Failed to write the mesh file")) << r.out;
  // Cancelled: failure, nothing written.
  r = Host({"-orvExportMeshFile Escape"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Has(r.out, "Failed to obtain the output path")) << r.out;
}

TEST_F(Commands, RenderWritesTheAskedSceneFilesFirst) {
  const std::string lm = Path("a.lmscene"), orv = Path("b.orvanescene");
  // Both exports are switched on in the same run as the render, and the two paths after Render
  // answer the two dialogs in turn.
  auto r = Host({"orvExportSceneOn", "orvExportOrvaneSceneOn", "Render " + lm + " " + orv});
  ASSERT_EQ(r.status, 0) << r.err;
  // The .lmscene is asked first, then the .orvanescene.
  const auto asked = hostrun::LinesWith(r.err, "file dialog 12:");
  // An assertion, not an expectation, because the next lines index both entries.
  ASSERT_EQ(asked.size(), 2u) << r.err;
  EXPECT_TRUE(Has(asked[0], "a.lmscene"));
  EXPECT_TRUE(Has(asked[1], "b.orvanescene"));
  const std::string scene = hostrun::ReadFile(lm);
  EXPECT_TRUE(Has(scene, "GeomStaticMesh")) << scene.substr(0, 500);
  EXPECT_TRUE(Has(scene, " VH ")) << "meshes in hex after load";
  EXPECT_GT(std::filesystem::file_size(orv), 16u);
  EXPECT_TRUE(Has(r.out, "Render completed")) << r.out;

  // Plain meshes after orvMeshHexOff; both dialogs cancelled: a normal render.
  r = Host({"orvMeshHexOff", "orvExportSceneOn", "Render " + Path("plain.lmscene"), "orvExportOrvaneSceneOn",
            "Render Escape Escape"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "Scene export will NOT write mesh in hex")) << r.out;
  const std::string plain = hostrun::ReadFile(Path("plain.lmscene"));
  // The spaces in the search text keep the two forms apart: " V " is not found inside " VH ".
  EXPECT_FALSE(Has(plain, " VH "));
  EXPECT_TRUE(Has(plain, " V ")) << plain.substr(0, 500);
  // One render wrote plain.lmscene and the other had both dialogs cancelled; the second line shows
  // that cancelling an export does not stop the render.
  EXPECT_EQ(hostrun::LinesWith(r.out, "Beginning render sequence").size(), 2u) << r.out;
}

TEST_F(Commands, WithoutWindowsTheWindowCommandsFailAsTold) {
  // An option file that loads, and one that does not.
  TavLumoCore::AllOptions options;
  // The host reads this file in a later run, so it must be saved here first, and a failure to save
  // ends the test at once.
  ASSERT_TRUE(TavLumoCore::OrvOptFile().SaveToFile(options, TavLumoCore::utf8ToWide(Path("good.orvopt"))));
  std::ofstream(Path("broken.orvopt")) << "not an option file";

  // Commands that fail, one run each (a failed command ends the run).
  struct Case {
    std::string line;
    // Only a part of the output is compared, so a text may stop where the details begin, as with
    // the refused option file.
    std::string out;
  } failing[] = {
      {"-orvLmFB", "LmFB has not been created (have you rendered?)"},
      {"-orvOptions", "Unknown error occurred attempting to load Lumo for Rhino render options"},
      {"-orvMatEd", "orvMatEd command failed"},
      {"-orvLoadOrvmat " + Path("x.orvmat"), "Importing \"" + Path("x.orvmat") +
                                                  "\" failed: the material editor is not open"},
      // A refused option file fails with its reason and stops the run.
      {"-orvLoadOrvopt " + Path("broken.orvopt"), "Loading \"" + Path("broken.orvopt") + "\" failed: The option file"},
  };
  for (const Case& c : failing) {
    SCOPED_TRACE(c.line);
    const auto r = Host({c.line});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(Has(r.out, c.out)) << r.out;
  }
  // Commands that succeed without windows, in one run.
  const auto ok = Host({"-orvLoadDirectoryOrvmats " + dir.string() + " 0", "-orvLoadOrvopt " + Path("good.orvopt"),
                        "-LumoForRhino", "orvToolbar 0"});
  // Since a failed command ends the run with status 1, status 0 covers all four commands.
  EXPECT_EQ(ok.status, 0) << ok.err;
  // The elements of a braced list in a range-for must have one type; the last is a plain literal
  // and has to be made a std::string like the others.
  for (const std::string& line :
       {"Imported 0 orvmats from " + dir.string(), "Loading \"" + Path("good.orvopt") + "\" succeeded",
        std::string("The \"LumoForRhino\" command is under construction.")})
    EXPECT_TRUE(Has(ok.out, line)) << line << "\n" << ok.out;
  // Not asked for the depth after 0.
  EXPECT_FALSE(Has(ok.err, "How far")) << ok.err;

  // No selection: the material is not asked for.
  const auto r = Host({"-orvApplyMaterial SomeMaterial"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Has(r.out, "No objects are selected")) << r.out;
  EXPECT_FALSE(Has(r.err, "SomeMaterial")) << r.err;

  // Not the current renderer.
  const auto n = Host({"SetCurrentRenderPlugIn None", "-orvLmFB"});
  // The command now fails for another reason than in the table above: the check for the current
  // renderer comes before the one for the frame buffer.
  EXPECT_EQ(n.status, 1);
  EXPECT_TRUE(Has(n.out, "Lumo for Rhino is not the current renderer")) << n.out;
}

TEST_F(Commands, MenuStatusTextsAndCommands) {
  // 4711 is an id the menu does not have. The renderer is switched away before the last menu
  // command and back after it, which also drives the menu bar lines checked below.
  auto r = Host({"MenuStatus 33004", "MenuStatus 33007", "MenuStatus 33008", "MenuStatus 33009", "MenuStatus 4711",
                 "MenuCommand 4711", "MenuCommand 33007", "SetCurrentRenderPlugIn None", "MenuCommand 33004",
                 "SetCurrentRenderPlugIn \"Lumo for Rhino\""});
  // The status stays 0 although the frame-buffer command started from the menu fails; typed as a
  // command line of its own, it ends the run with status 1.
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(hostrun::LinesWith(r.out, "menu \"Lumo\" item"),
            (std::vector<std::string>{
                "menu \"Lumo\" item 33004: \"Edit Lumo options\"",
                "menu \"Lumo\" item 33007: \"Open the current Lumo frame buffer\"",
                "menu \"Lumo\" item 33008: \"Manipulate Lumo scene materials\"",
                "menu \"Lumo\" item 33009: \"Find Lumo for Rhinoceros user guides, tutorials, and other information\"",
                "menu \"Lumo\" item 4711: \"\""}));
  // An unknown id is still answered 1, while 33004 is answered 0 because another renderer is
  // current at that point.
  EXPECT_EQ(hostrun::LinesWith(r.out, "menu command"),
            (std::vector<std::string>{"menu command 4711: \"Lumo for Rhino\" answered 1",
                                      "menu command 33007: \"Lumo for Rhino\" answered 1",
                                      "menu command 33004: \"Lumo for Rhino\" answered 0"}));
  // The frame-buffer item ran its command.
  EXPECT_TRUE(Has(r.out, "LmFB has not been created")) << r.out;
  // Without a toolbar file the menu still comes and goes.
  const auto bar = hostrun::LinesWith(r.err, "menu \"Lumo\"");
  // The menu is added, removed when the renderer is switched to None, added again on the switch
  // back, and removed at the end.
  ASSERT_EQ(bar.size(), 4u) << r.err;
  EXPECT_TRUE(Has(bar[0], "added to the menu bar: 33004 \"&Options\" 33008 \"&Material Editor\" 33007 \"Show &LmFB\" - "
                          "33009 \"&Help\""))
      << bar[0];
  EXPECT_TRUE(Has(bar[1], "removed from the menu bar"));
  EXPECT_TRUE(Has(bar[2], "added to the menu bar"));
  EXPECT_TRUE(Has(bar[3], "removed from the menu bar"));
}

TEST_F(Commands, HelpOpensTheAddressAsOneArgumentOfTheDesktopOpener) {
  // A script named xdg-open in this folder takes the place of the desktop's opener, so no browser
  // starts and the arguments can be read back.
  const std::filesystem::path bin = dir / "bin";
  std::filesystem::create_directories(bin);
  const std::string record = Path("opened.txt");
  {
    std::ofstream opener(bin / "xdg-open");
    // printf repeats its format for each argument, giving the argument count on one line and the
    // first argument on the next. An address split into several words would show a count above 1.
    opener << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" << record << "'\n";
  }
  ::chmod((bin / "xdg-open").c_str(), 0755);
  // The folder comes first in PATH so that its script is found before an installed opener; the
  // system folders stay for the programs the host and the script need. The change holds for the
  // launched host only.
  auto r = Host({"MenuCommand 33009"}, "env PATH=" + hostrun::Quote(bin.string() + ":/usr/bin:/bin"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(hostrun::ReadFile(record), "1\nhttps://orvane.example/lumo\n");

  // An opener that fails: the reason in a message box.
  {
    // Opening the file again empties it but keeps its mode, so the script stays executable without
    // another chmod.
    std::ofstream opener(bin / "xdg-open");
    opener << "#!/bin/sh\nexit 4\n";
  }
  r = Host({"MenuCommand 33009"}, "env PATH=" + hostrun::Quote(bin.string() + ":/usr/bin:/bin"));
  // The opener's exit code 4 is reported to the user but does not fail the run.
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Has(r.err, "LumoForRhinoPlugIn::OnDisplayPlugInHelp")) << r.err;
}

TEST_F(Commands, MaterialCommandsGoThroughTheEditorBinding) {
  // The walk fixture's TestMaterialEditor installs a binding that names its
  // host materials after the scene material.
  const auto r = hostrun::Run(
      RHINOHOST_PROGRAM,
      {"-p", LUMOFORRHINO_WALK_FIXTURE, document, "-c", "TestMaterialEditor", "-c", "SelName quads", "-c",
       "SelName normal", "-c", "-orvApplyMaterial Steel", "-c", "-orvApplyMaterialToLayer Brass empty", "-c",
       "-orvLoadDirectoryOrvmats " + dir.string() + " 1 3", "-c", "-orvMatEd", "-o", Path("m.json")},
      dir);
  // The two SelName commands add up to a selection of two objects, which -orvApplyMaterial needs;
  // without a selection it fails and would end the run here.
  ASSERT_EQ(r.status, 0) << r.err;
  // The folder holds no material files, so the 103 comes from the fixture's binding and not from a
  // count of files. The layer is found as "empty" although the document spells it "Empty".
  for (const std::string& line :
       {std::string("\"Steel\" applied successfully to 2 objects"),
        std::string("\"Brass\" applied successfully to layer \"empty\""), "Imported 103 orvmats from " + dir.string(),
        std::string("orvMatEd command succeeded")})
    EXPECT_TRUE(Has(r.out, line)) << line << "\n" << r.out;

  const Json doc = Saved("m.json");
  // The document starts without materials. Steel is added once for each of the two selected
  // objects, at indices 0 and 1, and Brass follows for the layer at index 2.
  ASSERT_EQ(doc["materials"].size(), 3u);
  EXPECT_EQ(doc["materials"][0]["name"], "Steel");
  EXPECT_EQ(doc["materials"][1]["name"], "Steel");
  EXPECT_EQ(doc["materials"][2]["name"], "Brass");
  EXPECT_EQ(ObjectsNamed(doc, "quads")[0]["material"], 0);
  EXPECT_EQ(ObjectsNamed(doc, "normal")[0]["material"], 1);
  // Applying to an object also moves its material source from the layer to the object; the index
  // alone would leave the layer's material in effect.
  EXPECT_EQ(ObjectsNamed(doc, "normal")[0]["material_source"], "object");
  // The locked triangle shares layer 1 with "normal" but was not selected, so it keeps its source.
  EXPECT_EQ(ObjectsNamed(doc, "locked")[0]["material_source"], "layer");
  EXPECT_EQ(doc["layers"][2]["material"], 2);
}
