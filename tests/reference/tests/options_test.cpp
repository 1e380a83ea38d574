// The options files of the reference suite (tests/reference/options): each
// is, byte for byte, what its recipe here writes now. A file that differs is
// written beside the build's test output to take its place (then its
// references are remade: tests/reference/README.md).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "core/alloptions.h"
#include "core/light.h"
#include "core/optionfile.h"
#include "core/sky.h"
#include "core/transformutils.h"

namespace fs = std::filesystem;

namespace {

const fs::path kDir = REFERENCE_DIR;

std::string ReadFile(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The default options with a sky texture as the background and as the GI
// environment, its sun a sun light of its own (fixed ids) whose light
// travels along `travel`, in the frame a directional host light of that
// direction gives its sun record.
TavLumoCore::AllOptions SkyOptions(const LmUtils::Vector &travel, float turbidity) {
  auto sun = std::make_shared<TavLumoCore::SunLight>(L"Reference sun", L"{5EF1A8B0-0C5A-4D39-9E53-3C1F0B7A9D21}");
  sun->transform.setKey(TavLumoCore::makeDirectionTransform(LmUtils::Vector(-travel.x, -travel.y, -travel.z)), 0.0);
  sun->turbidity = turbidity;
  auto sky = std::make_shared<TavLumoCore::SkyTexture>();
  sky->sun = sun;
  sky->id = L"{9C2D6E41-7B3A-4F18-A5C0-2E8D1B6F4A73}";
  TavLumoCore::AllOptions o;
  o.bgEnvOverride = 1;
  o.bgTexture = sky;
  o.giEnvOverride = 1;
  o.giTexture = sky;
  return o;
}

struct Recipe {
  const char *file;
  LmUtils::Vector travel;
  float turbidity;
};

// sky.orvopt: the sun 45 degrees up (floor_sun.json's direction), the
// record's defaults (turbidity 3); sky_low.orvopt: the sun 13 degrees up
// at turbidity 6.
const Recipe kRecipes[] = {{"sky.orvopt", LmUtils::Vector(-0.3f, 0.5f, -0.6f), 3.0f},
                           {"sky_low.orvopt", LmUtils::Vector(-0.3f, 0.9f, -0.22f), 6.0f}};

TEST(ReferenceOptions, EachFileIsWhatItsRecipeWrites) {
  for (const Recipe &r : kRecipes) {
    SCOPED_TRACE(r.file);
    const fs::path fresh = fs::temp_directory_path() / ("reference_" + std::to_string(::getpid()) + "_" + r.file);
    ASSERT_TRUE(TavLumoCore::OrvOptFile().SaveToFile(SkyOptions(r.travel, r.turbidity), fresh.wstring()));
    const std::string made = ReadFile(fresh), committed = ReadFile(kDir / "options" / r.file);
    ASSERT_FALSE(made.empty());
    if (made != committed) {
      const fs::path kept = fs::path(LUMO_BUILD_DIR) / r.file;
      fs::copy_file(fresh, kept, fs::copy_options::overwrite_existing);
      ADD_FAILURE() << "tests/reference/options/" << r.file << " differs from what its recipe writes now: " << kept;
    }
    fs::remove(fresh);
    // The file reads back with the sky in both slots and its own sun.
    TavLumoCore::AllOptions read;
    ASSERT_TRUE(TavLumoCore::OrvOptFile().LoadFromFile(read, (kDir / "options" / r.file).wstring()));
    auto sky = std::dynamic_pointer_cast<TavLumoCore::SkyTexture>(read.giTexture);
    ASSERT_TRUE(sky);
    ASSERT_TRUE(std::dynamic_pointer_cast<TavLumoCore::SkyTexture>(read.bgTexture));
    ASSERT_TRUE(sky->sun);
    EXPECT_NE(sky->sun, TavLumoCore::getDefaultSun());
    EXPECT_EQ(sky->sun->turbidity, r.turbidity);
  }
}

}  // namespace
