// The irradiance map over several frames and renders, in buckets and with
// detail enhancement, rendered through the driver in the corner under a sky
// of radiance 1: a camera fly-through that grows one map, maps added to the
// current map (whole or only where it lacks samples), bucket mode against
// the single-frame map, and detail enhancement against brute force where
// the walls meet the floor.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "c5render.h"
#include "lumo/globallight.h"

using namespace LmUtils;

namespace {

using C5Render::expectClose;
using C5Render::mean;
using C5Render::Render;

double pixel(const std::vector<float> &v, int size, int x, int y) { return mean(v, size, x, y, 1, 1); }

Transform cameraAt(float x) { return Transform(Matrix(), Vector(x, 0, 2)); }

// The "<n> samples, <k> new" line of each frame's prepasses: {n, k}.
std::vector<std::pair<int, int>> sampleLines(const Render &r) {
  std::vector<std::pair<int, int>> out;
  for (const std::string &s : r.progress.infos) {
    int n = 0, k = 0;
    if (std::sscanf(s.c_str(), "[IrradianceMap] %d samples, %d new", &n, &k) == 2) out.emplace_back(n, k);
  }
  return out;
}

// One render of several frames, the camera at each of `xs` in turn: the
// frames' images (empty when a frame failed).
std::vector<std::vector<float>> renderSequence(Render &r, const std::vector<float> &xs) {
  r.progress.warnings.clear();
  r.progress.infos.clear();
  r.renderer.setProgressCallback(&r.progress);
  r.sd.globalLightManager = &r.manager;
  std::vector<std::vector<float>> images;
  EXPECT_EQ(r.renderer.beginSequence(&r.sd), 1);
  for (size_t i = 0; i < xs.size(); ++i) {
    r.fd.camTransform = cameraAt(xs[i]);
    r.fd.currentFrame = int(i);
    const int ok = r.renderer.beginFrame(&r.fd) && r.renderer.renderImage();
    EXPECT_EQ(ok, 1) << "frame " << i;
    images.push_back(ok ? r.image() : std::vector<float>());
    r.renderer.endFrame();
  }
  r.renderer.endSequence();
  r.renderer.setProgressCallback(nullptr);
  return images;
}

}  // namespace

TEST(IrradianceMapModes, AMultiframeFlyThroughGrowsOneMapAndKeepsEachFrameRight) {
  const int size = 32;
  const std::vector<float> path = {0.4f, 0.55f, 0.7f};
  Render r(size);
  r.skyCorner(12);
  // Full budgets in every sampling loop: the frames and the references
  // differ by their maps, not by where adaptive runs stop.
  r.sd.params.dmcSampler.adaptive_amount = 0.0f;
  r.sd.params.irradianceMap.mode = 1;
  const std::vector<std::vector<float>> frames = renderSequence(r, path);
  const std::vector<std::pair<int, int>> lines = sampleLines(r);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].first, lines[0].second) << "the first frame starts from an empty map";
  for (size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(lines[i].first, lines[i - 1].first + lines[i].second) << "frame " << i << " keeps the samples before it";
    EXPECT_GT(lines[i].second, 0) << "frame " << i << " sees something new";
    EXPECT_LT(lines[i].second, lines[0].second / 2) << "frame " << i << " adds only what the map lacks";
  }
  EXPECT_EQ(r.mapSamples(), lines[2].first) << "the whole map is kept";

  // Each frame against the same view rendered alone.
  r.sd.params.irradianceMap.mode = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    r.fd.camTransform = cameraAt(path[i]);
    expectClose(frames[i], r.render(), size, 0.02, 0.05, "frame " + std::to_string(i));
  }

  // interp_frames 0: a frame interpolates only its own samples, so every
  // frame computes its map anew.
  r.sd.params.irradianceMap.mode = 1;
  r.sd.params.irradianceMap.interp_frames = 0;
  r.sd.params.options.gi_dontRenderImage = 1;
  renderSequence(r, path);
  const std::vector<std::pair<int, int>> alone = sampleLines(r);
  ASSERT_EQ(alone.size(), 3u);
  for (size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(alone[i].first, alone[i].second) << "frame " << i << " holds only its own samples";
    EXPECT_GT(alone[i].second, 2 * lines[i].second) << "frame " << i;
  }
}

TEST(IrradianceMapModes, AddingToTheCurrentMapWholeOrWhereItLacksSamples) {
  const int size = 32;
  Render r(size);
  r.skyCorner(10);
  r.sd.maxThreads = 1;  // the same samples for the same view every time
  const float a = 0.4f, b = 0.75f;
  auto view = [&](float x, int mode) {
    r.fd.camTransform = cameraAt(x);
    r.sd.params.irradianceMap.mode = mode;
    std::vector<float> image = r.render();
    return std::make_pair(r.mapSamples(), image);
  };
  const auto single = view(b, 0);
  const int32_t nB = single.first;
  const int32_t nA = view(a, 0).first;
  ASSERT_GT(nA, 0);
  ASSERT_GT(nB, 0);

  // Add to current map: the second view's own map joins the first's.
  const auto added = view(b, 3);
  EXPECT_EQ(added.first, nA + nB);
  expectClose(added.second, single.second, size, 0.02, 0.05, "add to current map");

  // Incremental add: only where the first view's samples do not serve.
  view(a, 0);
  const auto incremental = view(b, 4);
  EXPECT_GT(incremental.first, nA);
  // (The counts follow the samples' noise: over four seeds of the
  // sequences the incremental add took 16 to 57 samples where the second
  // view alone takes 95 to 104.)
  EXPECT_LT(incremental.first - nA, nB * 3 / 4) << "the views overlap: " << nA << " and " << nB << " alone, "
                                                << incremental.first << " together";
  expectClose(incremental.second, single.second, size, 0.02, 0.05, "incremental add to current map");
  // Once more: the map now serves the second view nearly everywhere.
  const int32_t before = incremental.first;
  const int32_t again = view(b, 4).first - before;
  EXPECT_GE(again, 0);
  EXPECT_LT(again, nB / 2);
}

TEST(IrradianceMapModes, BucketModeRunsNoPrepassAndShowsNoSeams) {
  const int size = 48;
  Render r(size);
  r.skyCorner(12);
  r.sd.params.regions.xc = 16;
  r.sd.params.regions.yc = 16;
  r.sd.params.regions.xymeans = 0;
  const std::vector<float> single = r.render();
  const int32_t kept = r.mapSamples();
  ASSERT_GT(kept, 0);

  const std::string file = "/tmp/lumo_bucketmode_" + std::to_string(getpid()) + ".lmmap";
  r.sd.params.irradianceMap.mode = 5;
  r.sd.params.irradianceMap.auto_save = 1;
  r.sd.params.irradianceMap.auto_save_file.set(file.c_str());
  const std::vector<float> buckets = r.render();
  EXPECT_EQ(r.prepasses(), 0);
  EXPECT_EQ(r.mapSamples(), kept) << "bucket mode makes no map and keeps the current one";
  ASSERT_EQ(r.progress.warnings.size(), 1u) << "no map to auto-save";
  EXPECT_NE(access(file.c_str(), F_OK), 0);
  expectClose(buckets, single, size, 0.02, 0.05, "bucket mode");

  // Seams: the difference of the two images may jump across a bucket
  // border by no more than it changes between neighbouring pixels inside
  // buckets plus the noise of the interpolated samples (about 1 % of the
  // image at 12 subdivisions; buckets without the margin jump by 5 %).
  std::vector<double> d(size_t(size * size));
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) d[size_t(y * size + x)] = pixel(buckets, size, x, y) - pixel(single, size, x, y);
  double border = 0, inside = 0;
  int nBorder = 0, nInside = 0;
  for (int y = 0; y < size; ++y)
    for (int x = 1; x < size; ++x) {
      // Across columns (x - 1, x) and, transposed, across rows.
      const double jumps[2] = {std::fabs(d[size_t(y * size + x)] - d[size_t(y * size + x - 1)]),
                               std::fabs(d[size_t(x * size + y)] - d[size_t((x - 1) * size + y)])};
      for (double j : jumps) {
        if (x % 16 == 0) border += j, ++nBorder;
        else inside += j, ++nInside;
      }
    }
  border /= nBorder;
  inside /= nInside;
  const double level = mean(single, size, 0, 0, size, size);
  EXPECT_LT(border, 2.0 * inside + 0.01 * level) << "border " << border << ", inside " << inside;
}

TEST(IrradianceMapModes, DetailEnhancementHalvesTheErrorWhereTheWallsMeetTheFloor) {
  const int size = 32;
  Render r(size);
  r.skyCorner(12);
  // Full budgets in every sampling loop: the frames and the references
  // differ by their maps, not by where adaptive runs stop.
  r.sd.params.dmcSampler.adaptive_amount = 0.0f;
  // A coarse map: one prepass at an eighth of the image size; one bounce
  // behind the first.
  r.sd.params.irradianceMap.min_rate = -3;
  r.sd.params.irradianceMap.max_rate = -3;
  r.sd.params.irradianceMap.detail_subdivs_mult = 1.25f;
  r.sd.params.dmcgi.depth = 1;

  // The floor pixels within 0.25 of a wall (the camera 2 above the floor
  // looking down, the walls at x = 1 and y = 0.8), by their distance to
  // the wall in four bands.
  constexpr int kBands = 4;
  constexpr float kBand = 0.0625f;
  std::vector<int> band[kBands];
  const float t = 2.0f * std::tan(0.5f * r.fd.fov);
  const float camX = 0.6f;
  for (int py = 0; py < size; ++py)
    for (int px = 0; px < size; ++px) {
      const float x = camX + 2.0f * (px + 0.5f - 0.5f * size) * t / size;
      const float y = 2.0f * (0.5f * size - py - 0.5f) * t / size;
      const float d = std::min(1.0f - x, 0.8f - y);
      if (x < 1.0f && y < 0.8f && d < kBands * kBand) band[int(d / kBand)].push_back(py * size + px);
    }
  for (const std::vector<int> &b : band) ASSERT_GE(b.size(), 8u);
  r.fd.camTransform = cameraAt(camX);

  r.sd.params.gi.primary_engine = GI_ENGINE_BRUTE_FORCE;
  r.sd.params.dmcgi.subdivs = 16;
  const std::vector<float> brute = r.render();
  r.sd.params.gi.primary_engine = GI_ENGINE_IRRADIANCE_MAP;
  // The error of the contact shadow's profile: the relative error of each
  // band's mean (the pixels' noise averages out, a blurred or misplaced
  // darkening does not), root mean square over the bands.
  auto contactError = [&](const std::vector<float> &image) {
    double e = 0;
    for (const std::vector<int> &b : band) {
      double m = 0, ref = 0;
      for (int i : b) {
        m += pixel(image, size, i % size, i / size);
        ref += pixel(brute, size, i % size, i / size);
      }
      e += (m - ref) * (m - ref) / (ref * ref);
    }
    return std::sqrt(e / kBands);
  };
  const double plain = contactError(r.render());
  // (0.023 since a pixel's bounces are stratified against each other: the
  // band means of both renders are less noisy.)
  ASSERT_GT(plain, 0.02) << "the coarse map misses the contact shadow";
  struct Case {
    int scale;
    float radius;
  };
  for (const Case &c : {Case{0, 6.0f}, Case{1, 0.5f}}) {
    r.sd.params.irradianceMap.detail_enhancement = 1;
    r.sd.params.irradianceMap.detail_scale = c.scale;
    r.sd.params.irradianceMap.detail_radius = c.radius;
    const std::vector<float> detail = r.render();
    const double error = contactError(detail);
    EXPECT_LT(error, 0.5 * plain) << "scale " << c.scale << ": " << error << " against " << plain << " without";
    expectClose(detail, brute, size, 0.02, 0.05, "detail enhancement, scale " + std::to_string(c.scale));
  }
}
