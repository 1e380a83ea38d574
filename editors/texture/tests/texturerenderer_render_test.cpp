// The texture preview rendered through the shipped plug-in libraries on the
// host's preview thread: a constant colour under the head light, and a
// checker whose squares land where the square's map channel puts them.
#include "texture/texturerenderer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>

#include "core/textureprocedural.h"
#include "core/texture.h"
#include "core/textutils.h"
#include "core/uvwgen.h"
#include "texturepreview_support.h"

using namespace TavLumoCore;
using namespace std::chrono_literals;
using LmUtils::Color;
using texturepreview::PreviewHost;

namespace {

constexpr int kSize = 64;

class TexturePreviewRender : public ::testing::Test {
 protected:
  void SetUp() override {
    host = std::make_unique<PreviewHost>(&options);
    ASSERT_TRUE(host->loadPlugins(utf8ToWide(LUMO_PLUGIN_DIR)));
  }
  void TearDown() override { host.reset(); }

  // One preview as the window runs it, to its end.
  void render(const std::shared_ptr<BaseTexture> &texture, const Color &slot) {
    host->setTexture(texture, 1.0f, slot);
    picture = std::make_unique<PreviewRGBPicture>(kSize, kSize);
    image->setImage(picture.get(), nullptr);
    host->setOutput(image, nullptr, progress);
    ASSERT_TRUE(host->startRender());
    ASSERT_TRUE(progress->waitDone(60s));
    host->join();
    EXPECT_EQ(TextureRenderer::GetPreviewPlane(), nullptr) << "the plane goes with the render";
  }

  // The pixel's channels as 0..1.
  Color at(int x, int y) const {
    const unsigned char *p = picture->pixel(x, y);
    return Color(p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f);
  }

  static void expectColour(const Color &got, const Color &want, double tolerance, const char *where) {
    EXPECT_NEAR(got.r, want.r, tolerance * want.r + 1.0 / 255) << where;
    EXPECT_NEAR(got.g, want.g, tolerance * want.g + 1.0 / 255) << where;
    EXPECT_NEAR(got.b, want.b, tolerance * want.b + 1.0 / 255) << where;
  }

  AllOptions options;
  std::unique_ptr<PreviewHost> host;
  std::unique_ptr<PreviewRGBPicture> picture;
  std::shared_ptr<GenericOutputImage> image = std::make_shared<GenericOutputImage>();
  std::shared_ptr<GenericRenderProgressCallback> progress = std::make_shared<GenericRenderProgressCallback>();
};

TEST_F(TexturePreviewRender, ConstantColourUnderTheHeadLight) {
  // The head light shines along the view onto the square: a directional
  // light of colour 1 gives irradiance E = pi at normal incidence, and a
  // Lambert surface of albedo c shows c E / pi = c everywhere on it.
  const double pi = 3.14159265358979323846, irradiance = pi;
  const Color c(0.3f, 0.55f, 0.8f);
  render(std::make_shared<AColorTexture>(LmUtils::AColor(c, 1.0f)), Color(0.9f, 0.1f, 0.1f));
  const Color albedo = host->sceneColor(c);
  const Color expected = albedo * float(irradiance / pi);
  expectColour(at(kSize / 2, kSize / 2), expected, 0.02, "centre");
  expectColour(at(4, 4), expected, 0.02, "near a corner");
  expectColour(at(kSize - 5, kSize / 3), expected, 0.02, "near the right edge");
}

TEST_F(TexturePreviewRender, CheckerSquaresFollowTheSquaresMapChannel) {
  // Squares of 0.5 in u and v, the one at the origin "white": u runs left
  // to right and v bottom to top, so the bottom-left and top-right quarters
  // show the first colour and the other two the second. The checker is on
  // map channel 3: the preview shows it on the square's channel 1.
  const Color first(0.8f, 0.2f, 0.1f), second(0.1f, 0.3f, 0.7f);
  auto checker = std::make_shared<CheckerTexture>();
  auto generator = std::make_shared<GenChannelUVW>();
  generator->mapChannel = 3;
  checker->uvwGen = generator;
  checker->whiteColorTex = std::make_shared<AColorTexture>(LmUtils::AColor(first, 1.0f));
  checker->blackColorTex = std::make_shared<AColorTexture>(LmUtils::AColor(second, 1.0f));
  render(checker, Color(0.5f, 0.5f, 0.5f));
  const Color a = host->sceneColor(first), b = host->sceneColor(second);
  const int low = kSize / 4, high = 3 * kSize / 4;
  expectColour(at(low, high), a, 0.03, "bottom left");
  expectColour(at(high, low), a, 0.03, "top right");
  expectColour(at(low, low), b, 0.03, "top left");
  expectColour(at(high, high), b, 0.03, "bottom right");
  EXPECT_EQ(generator->mapChannel, 3);
}

}  // namespace
