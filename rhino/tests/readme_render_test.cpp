// The commands of the top README's "Rendering your own document" run as a user
// runs them, from a folder with the build and the examples, so a command
// that no longer works fails here; and the example files they use are what
// their settings say.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/alloptions.h"
#include "core/brdf.h"
#include "core/material.h"
#include "core/materialfile.h"
#include "core/optionfile.h"
#include "hostrun.h"
#include "lumo/globallight.h"
#include "pngread.h"

namespace fs = std::filesystem;

namespace {

const fs::path kSource = SOURCE_DIR;

// The README's section of that title: from its heading to the next one of
// the same level.
std::string Section(const std::string &readme, const std::string &title) {
  const std::string heading = "\n## " + title + "\n";
  const size_t start = readme.find(heading);
  if (start == std::string::npos) return std::string();
  const size_t end = readme.find("\n## ", start + heading.size());
  return readme.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The commands of the section's shell blocks, one list per block; a line
// ending in a backslash goes on in the next.
std::vector<std::vector<std::string>> ShellBlocks(const std::string &section) {
  std::vector<std::vector<std::string>> blocks;
  std::istringstream in(section);
  bool inside = false;
  std::string line, command;
  while (std::getline(in, line)) {
    if (!inside) {
      if (line == "```sh") inside = true, blocks.emplace_back();
      continue;
    }
    if (line == "```") {
      inside = false;
      continue;
    }
    if (!line.empty() && line.back() == '\\') {
      command += line.substr(0, line.size() - 1);
      continue;
    }
    command += line;
    if (command.find_first_not_of(' ') != std::string::npos && command[command.find_first_not_of(' ')] != '#')
      blocks.back().push_back(command);
    command.clear();
  }
  return blocks;
}

// The files a command writes: its saved images, maps and merged maps.
std::vector<std::string> Outputs(const std::string &command) {
  std::vector<std::string> files;
  static const std::regex written("(SaveRenderWindowAs |SetIrradianceMapSaveFile |-save )(out/[^ \"]+)");
  for (std::sregex_iterator it(command.begin(), command.end(), written), end; it != end; ++it)
    files.push_back((*it)[2]);
  return files;
}

// The settings examples/sky.orvopt holds.
TavLumoCore::AllOptions SkyOptions() {
  TavLumoCore::AllOptions o;
  o.outputWidth = 160;
  o.outputHeight = 120;
  o.overrideViewportSize = 1;
  o.params.imageSampler.type = 0;
  o.params.imageSampler.fixed_subdivs = 1;
  o.params.gi.on = 1;
  o.params.gi.primary_engine = LmUtils::GI_ENGINE_IRRADIANCE_MAP;
  o.params.gi.secondary_engine = LmUtils::GI_ENGINE_LIGHT_CACHE;
  o.params.irradianceMap.min_rate = -4;
  o.params.irradianceMap.max_rate = -2;
  o.params.irradianceMap.subdivs = 20;
  o.params.lightCache.subdivs = 40;
  o.giEnvOverride = 1;
  o.giColor = LmUtils::Color(0.6f, 0.75f, 1.0f);
  o.bgEnvOverride = 1;
  o.bgColor = LmUtils::Color(0.6f, 0.75f, 1.0f);
  return o;
}

// The material examples/gold.orvmat holds.
std::shared_ptr<TavLumoCore::BaseMaterial> GoldMaterial() {
  auto gold = std::make_shared<TavLumoCore::MaterialLayeredBRDF>();
  gold->name = L"Gold";
  auto base = std::make_shared<TavLumoCore::Diffuse_BRDF>();
  base->color = LmUtils::Color(0.6f, 0.4f, 0.1f);
  auto shine = std::make_shared<TavLumoCore::Blinn_BRDF>();
  shine->color = LmUtils::Color(1.0f, 0.8f, 0.35f);
  shine->hilightGlossiness = 0.8f;
  shine->reflectionGlossiness = 0.85f;
  gold->layers.push_back(shine);
  gold->layers.push_back(base);
  return gold;
}

class ReadmeCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch = fs::path(LUMO_BUILD_DIR) / "testscratch" / ("readme_" + std::to_string(::getpid()) + "_" +
                                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(scratch);
    fs::create_directories(scratch);
  }
  void TearDown() override { fs::remove_all(scratch); }

  // A fresh file made from the settings, byte for byte the example's; a
  // differing one is left beside the test's output to take its place.
  void ExpectExampleFile(const std::string &name, const fs::path &fresh) {
    const std::string example = hostrun::ReadFile(kSource / "examples" / name);
    const std::string made = hostrun::ReadFile(fresh);
    ASSERT_FALSE(made.empty()) << fresh;
    if (example != made) {
      const fs::path kept = fs::path(LUMO_BUILD_DIR) / name;
      fs::copy_file(fresh, kept, fs::copy_options::overwrite_existing);
      ADD_FAILURE() << "examples/" << name << " differs from what its settings make now: " << kept;
    }
  }

  fs::path scratch;
};

TEST_F(ReadmeCommands, TheExampleFilesHoldWhatTheirSettingsMake) {
  TavLumoCore::AllOptions sky = SkyOptions();
  ASSERT_TRUE(TavLumoCore::OrvOptFile().SaveToFile(sky, (scratch / "sky.orvopt").wstring()));
  ExpectExampleFile("sky.orvopt", scratch / "sky.orvopt");
  TavLumoCore::AllOptions read;
  ASSERT_TRUE(TavLumoCore::OrvOptFile().LoadFromFile(read, (kSource / "examples" / "sky.orvopt").wstring()));
  EXPECT_EQ(read.outputWidth, 160);
  EXPECT_EQ(read.giEnvOverride, 1);
  EXPECT_EQ(read.params.gi.secondary_engine, LmUtils::GI_ENGINE_LIGHT_CACHE);

  TavLumoCore::OrvMatFile materials;
  ASSERT_TRUE(materials.addMaterial(GoldMaterial()));
  ASSERT_TRUE(materials.saveFile((scratch / "gold.orvmat").wstring()));
  ExpectExampleFile("gold.orvmat", scratch / "gold.orvmat");
  TavLumoCore::OrvMatFile back;
  ASSERT_TRUE(back.loadFile((kSource / "examples" / "gold.orvmat").wstring()));
  std::shared_ptr<TavLumoCore::BaseMaterial> gold;
  ASSERT_TRUE(back.getMaterial(0, gold));
  EXPECT_EQ(gold->name, L"Gold");
}

TEST_F(ReadmeCommands, RunAndMakeTheirFiles) {
  const std::string section = Section(hostrun::ReadFile(kSource / "README.md"), "Rendering your own document");
  ASSERT_FALSE(section.empty()) << "README.md has no section \"Rendering your own document\"";
  const std::vector<std::vector<std::string>> blocks = ShellBlocks(section);
  ASSERT_GE(blocks.size(), 5u);

  // The user's view: the build as build/, the examples beside it.
  fs::create_directory_symlink(LUMO_BUILD_DIR, scratch / "build");
  fs::create_directory_symlink(kSource / "examples", scratch / "examples");

  size_t commands = 0;
  for (size_t b = 0; b < blocks.size(); ++b) {
    SCOPED_TRACE("block " + std::to_string(b + 1));
    std::string script = "set -e\n";
    std::vector<std::string> outputs;
    for (const std::string &command : blocks[b]) {
      script += command + "\n";
      for (const std::string &file : Outputs(command)) outputs.push_back(file);
      ++commands;
    }
    const fs::path file = scratch / ("block" + std::to_string(b + 1) + ".sh");
    std::ofstream(file) << script;
    const hostrun::Outcome r =
        hostrun::Run("/bin/bash", {file.string()}, scratch,
                     "cd " + hostrun::Quote(scratch.string()) + " && env ORVANE_REGISTRY=" +
                         hostrun::Quote((scratch / "registry.ini").string()));
    ASSERT_EQ(r.status, 0) << script << "\n" << r.out << r.err;
    for (const std::string &output : outputs) {
      SCOPED_TRACE(output);
      const fs::path made = scratch / output;
      ASSERT_TRUE(fs::exists(made)) << r.out << r.err;
      EXPECT_GT(fs::file_size(made), 0u);
      if (made.extension() == ".png") {
        pngread::Png png;
        ASSERT_TRUE(pngread::readPng(made.string(), png));
        EXPECT_EQ(png.width, 160u);
        EXPECT_EQ(png.height, 120u);
      }
    }
  }
  EXPECT_GE(commands, 10u);
}

}  // namespace
