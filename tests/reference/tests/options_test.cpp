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

// sky.orvopt: the default options with the sky texture (turbidity 3 and the
// other defaults) as the background and as the GI environment, its sun a
// sun light of its own (the record's defaults, fixed ids) whose light
// travels along (-0.3, 0.5, -0.6), the frame a directional host light of that
// direction gives its sun record (floor_sun.json's).
TavLumoCore::AllOptions SkyOptions() {
  auto sun = std::make_shared<TavLumoCore::SunLight>(L"Reference sun", L"{5EF1A8B0-0C5A-4D39-9E53-3C1F0B7A9D21}");
  sun->transform.setKey(TavLumoCore::makeDirectionTransform(LmUtils::Vector(0.3f, -0.5f, 0.6f)), 0.0);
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

TEST(ReferenceOptions, SkyFileIsWhatItsRecipeWrites) {
  const fs::path fresh = fs::temp_directory_path() / ("reference_sky_" + std::to_string(::getpid()) + ".orvopt");
  ASSERT_TRUE(TavLumoCore::OrvOptFile().SaveToFile(SkyOptions(), fresh.wstring()));
  const std::string made = ReadFile(fresh), committed = ReadFile(kDir / "options" / "sky.orvopt");
  ASSERT_FALSE(made.empty());
  if (made != committed) {
    const fs::path kept = fs::path(LUMO_BUILD_DIR) / "sky.orvopt";
    fs::copy_file(fresh, kept, fs::copy_options::overwrite_existing);
    ADD_FAILURE() << "tests/reference/options/sky.orvopt differs from what its recipe writes now: " << kept;
  }
  fs::remove(fresh);
  // The file reads back with the sky in both slots and its own sun.
  TavLumoCore::AllOptions read;
  ASSERT_TRUE(TavLumoCore::OrvOptFile().LoadFromFile(read, (kDir / "options" / "sky.orvopt").wstring()));
  auto sky = std::dynamic_pointer_cast<TavLumoCore::SkyTexture>(read.giTexture);
  ASSERT_TRUE(sky);
  ASSERT_TRUE(std::dynamic_pointer_cast<TavLumoCore::SkyTexture>(read.bgTexture));
  ASSERT_TRUE(sky->sun);
  EXPECT_NE(sky->sun, TavLumoCore::getDefaultSun());
  EXPECT_EQ(sky->sun->name, L"Reference sun");
}

}  // namespace
