// Renders through the plug-in in the host: the fixture plug-in (the real
// plug-in with test commands) exports a small lit square into the plug-in's
// renderer when the host's Render command runs, and the render runs on the
// plug-in's render thread into its frame buffer and render frame.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hostrun.h"
#include "pngread.h"

namespace {

class PlugInRender : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("pluginrun_test_" + std::to_string(::getpid()) + "_" +
                                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // rhinohost with the fixture plug-in over the sample document, then the
  // command lines in order.
  hostrun::Outcome Host(const std::vector<std::string>& commands) {
    std::vector<std::string> args = {"-p", LUMOFORRHINO_FIXTURE, std::string(EXAMPLES_DIR) + "/scene.json"};
    for (const std::string& c : commands) {
      args.push_back("-c");
      args.push_back(c);
    }
    return hostrun::Run(RHINOHOST_PROGRAM, args, dir);
  }
  std::string File(const std::string& name) const { return (dir / name).string(); }

  std::filesystem::path dir;
};

// The frame buffer's RGB as the fixture dumped it.
struct Rgb {
  int32_t width = 0, height = 0;
  std::vector<float> values;  // r, g, b per pixel
};
bool ReadRgb(const std::string& path, Rgb& rgb) {
  std::ifstream in(path, std::ios::binary);
  if (!in.read(reinterpret_cast<char*>(&rgb.width), 4) || !in.read(reinterpret_cast<char*>(&rgb.height), 4))
    return false;
  if (rgb.width <= 0 || rgb.height <= 0 || rgb.width > 4096 || rgb.height > 4096) return false;
  rgb.values.resize(size_t(rgb.width) * size_t(rgb.height) * 3);
  return bool(in.read(reinterpret_cast<char*>(rgb.values.data()), std::streamsize(rgb.values.size() * 4)));
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

TEST_F(PlugInRender, RendersSavesThePngAndKeepsOneFrame) {
  const hostrun::Outcome r = Host({"Render", "SaveRenderWindowAs " + File("out.png"), "TestLumo rgb " + File("out.rgb"),
                                   "Render", "TestLumo frames", "TestLumo menu"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(Count(r.out, "Beginning render sequence"), 2u) << r.out;
  EXPECT_EQ(Count(r.out, "Render completed"), 2u) << r.out;
  EXPECT_EQ(r.out.find("Exception"), std::string::npos) << r.out;
  // The second render's frame closed the first.
  EXPECT_NE(r.out.find("open frames: 1\n"), std::string::npos) << r.out;
  // One closed by the second render, the other at unload.
  EXPECT_EQ(Count(r.err, "render window \"Lumo for Rhino\" closed"), 2u) << r.err;

  // Save As and Help are enabled; Print, Copy and every zoom command are not.
  for (int id : {101, 104, 105})
    EXPECT_NE(r.out.find("menu " + std::to_string(id) + " enabled"), std::string::npos) << id;
  EXPECT_EQ(Count(r.out, " disabled\n"), 21u) << r.out;
  for (int id : {102, 103, 32777, 32779, 32796})
    EXPECT_NE(r.out.find("menu " + std::to_string(id) + " disabled"), std::string::npos) << id;

  pngread::Png png;
  ASSERT_TRUE(pngread::readPng(File("out.png"), png));
  Rgb rgb;
  ASSERT_TRUE(ReadRgb(File("out.rgb"), rgb));
  ASSERT_EQ(png.width, 32u);
  ASSERT_EQ(png.height, 24u);
  ASSERT_EQ(rgb.width, 32);
  ASSERT_EQ(rgb.height, 24);
  ASSERT_EQ(png.bitDepth, 8);
  const int channels = png.colorType == PNG_COLOR_TYPE_RGBA ? 4 : 3;
  ASSERT_TRUE(png.colorType == PNG_COLOR_TYPE_RGBA || png.colorType == PNG_COLOR_TYPE_RGB);
  int lit = 0, worst = 0;
  double sum = 0;
  for (int y = 0; y < rgb.height; ++y)
    for (int x = 0; x < rgb.width; ++x)
      for (int c = 0; c < 3; ++c) {
        const float v = rgb.values[(size_t(y) * size_t(rgb.width) + size_t(x)) * 3 + size_t(c)];
        const int expected = v <= 0 ? 0 : (v >= 1 ? 255 : int(std::lround(v * 255.0f)));
        const int got = png.rows[size_t(y)][size_t(x) * size_t(channels) + size_t(c)];
        worst = std::max(worst, std::abs(got - expected));
        sum += v;
        lit += (c == 0 && v > 0.01f) ? 1 : 0;
      }
  EXPECT_LE(worst, 1) << "the PNG holds the frame buffer's colour";
  // The square fills the middle of the view and the light faces it.
  EXPECT_GT(lit, 32 * 24 / 4);
  EXPECT_GT(sum, 0.0);
}

TEST_F(PlugInRender, AStartWhileRenderingIsRefused) {
  const hostrun::Outcome r = Host({"TestLumo startTwice", "Render"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("starts: 1 0, finished 1\n"), std::string::npos) << r.out;
  EXPECT_EQ(Count(r.out, "Render completed"), 2u) << r.out;
}

TEST_F(PlugInRender, UnloadStopsARunningRenderAndWaitsForIt) {
  const hostrun::Outcome r = Host({"TestLumo startOnly"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("started 1\n"), std::string::npos) << r.out;
  // The render ended (stopped, or done before the stop) before the windows went.
  const bool ended =
      r.out.find("Render cancelled") != std::string::npos || r.out.find("Render completed") != std::string::npos;
  EXPECT_TRUE(ended) << r.out;
  EXPECT_EQ(r.out.find("did not stop"), std::string::npos) << r.out;
}

TEST_F(PlugInRender, AThrowingPlugInIsReportedAndTheNextRenderAccepted) {
  const hostrun::Outcome r = Host({"TestLumo throw on", "Render", "TestLumo throw off", "Render"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Exception: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("fixture frame error"), std::string::npos) << r.out;
  EXPECT_EQ(Count(r.out, "Beginning render sequence"), 2u) << r.out;
  EXPECT_EQ(Count(r.out, "Exception: "), 1u) << "the second render is clean\n" << r.out;
}

TEST_F(PlugInRender, FrameBufferSaveRemembersFolderAndExtension) {
  std::filesystem::create_directories(dir / "images");
  // Paths are UTF-8 throughout: a name outside ASCII is written as given.
  const std::string exr = File("images/Bl\xC3\xBCte.exr");
  const hostrun::Outcome r =
      Host({"Render", "TestLumo fbsave " + exr, "TestLumo fbsave Enter", "TestLumo fbsave " + File("bad.xyz"),
            "TestLumo command 101 " + File("menu.png"), "TestLumo command 104", "TestLumo frames"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(std::filesystem::exists(exr));
  // The second dialog offered the remembered folder and extension.
  EXPECT_NE(r.out.find("save folder: " + File("images") + "\nsave extension: exr\n"), std::string::npos) << r.out;
  EXPECT_TRUE(std::filesystem::exists(dir / "images" / "untitled.exr")) << r.err;
  // An extension the writer does not know: its error in the frame buffer's box.
  EXPECT_NE(r.err.find("Lumo Frame Buffer"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "bad.xyz"));
  // Save As of the frame's menu, then Exit closes it.
  EXPECT_TRUE(std::filesystem::exists(dir / "menu.png"));
  EXPECT_NE(r.out.find("open frames: 0\n"), std::string::npos) << r.out;
}

TEST_F(PlugInRender, StampGoesToAndComesFromTheOptions) {
  const hostrun::Outcome r = Host({"TestLumo stamp"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("options stamp: 1 \"stamped %frame\" 1 ff8040\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("callback stamp: 1 \"from the options\" 0 ff8040\n"), std::string::npos) << r.out;
}

TEST_F(PlugInRender, SavingWithoutARenderWindowFails) {
  const hostrun::Outcome r = Host({"SaveRenderWindowAs " + File("none.png")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("no render window is open"), std::string::npos) << r.err;
}

}  // namespace
