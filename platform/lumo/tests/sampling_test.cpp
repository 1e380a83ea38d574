// Image sampling: the three samplers against an independent estimate of a
// smooth environment, the reconstruction filters' normalisation, adaptive
// sample counts, installed cameras (colour multiplier, refused samples) and
// colour mapping.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numeric>
#include <vector>

#include "renderer_testhost.h"

using namespace LmUtils;
using namespace RenderTest;

namespace {

constexpr double kPi = 3.14159265358979323846;

// A smooth environment: a gradient over the direction.
Color smoothEnv(const Vector &d) {
  return Color(0.5f + 0.5f * d.x, 0.5f + 0.5f * d.y, 0.25f + 0.25f * d.x * d.y + 0.5f * std::fabs(d.z));
}

struct ImageResult {
  std::vector<float> rgba;
  int64_t samples = 0;
  int ok = 0;
};

// Renders a w x h image with the host's environment and the given settings.
ImageResult render(TestHost &host, TestSequenceData &sd, LumoFrameData &fd) {
  LumoLmFB *fb = newDefaultLumoLmFB(nullptr, 0);
  host.setImageOutput(fb->getOutput(1));
  ImageResult r;
  r.ok = renderFrame(host, sd, fd);
  r.samples = host.getLastSampleCount();
  r.rgba = readChannel(fb, 0, 1);
  deleteDefaultLumoLmFB(fb);
  return r;
}

double channelMean(const std::vector<float> &rgba, int k) {
  double s = 0;
  for (size_t i = size_t(k); i < rgba.size(); i += 4) s += rgba[i];
  return s / double(rgba.size() / 4);
}

struct SamplerCase {
  const char *name;
  int type;
  int a, b;  // fixed: subdivs; DMC: min, max; subdivision: min rate, max rate
  float threshold;
};

}  // namespace

// Fixed, adaptive DMC and adaptive subdivision estimate the same image of a
// smooth environment; the reference is the environment integrated over each
// pixel on a dense grid through the same pinhole camera, computed here.
TEST(Sampling, SamplersAgreeWithADenseIntegralOfASmoothEnvironment) {
  const int w = 24, h = 16;
  LumoFrameData fd;
  fd.fov = 1.2f;
  // Reference: 32 x 32 midpoint samples per pixel.
  std::vector<double> ref(3, 0.0);
  const double t = 2.0 * std::tan(fd.fov * 0.5), sx = t / w;
  for (int py = 0; py < h; ++py)
    for (int px = 0; px < w; ++px)
      for (int j = 0; j < 32 * 32; ++j) {
        const double x = px + (j % 32 + 0.5) / 32, y = py + (j / 32 + 0.5) / 32;
        Vector d(float((x - w * 0.5) * sx), float((h * 0.5 - y) * sx), -1.0f);
        const Color c = smoothEnv(normalize(d));
        for (int k = 0; k < 3; ++k) ref[size_t(k)] += c[k];
      }
  for (double &v : ref) v /= double(w) * h * 32 * 32;

  const SamplerCase cases[] = {{"fixed", 0, 4, 0, 0}, {"dmc", 1, 1, 4, 0.002f}, {"subdivision", 2, 0, 2, 0.001f}};
  for (const SamplerCase &c : cases) {
    TestHost host;
    host.env = smoothEnv;
    TestSequenceData sd;
    sd.width = w;
    sd.height = h;
    sd.maxThreads = 2;
    sd.params.imageSampler.type = c.type;
    sd.params.imageSampler.fixed_subdivs = c.a;
    sd.params.imageSampler.dmc_minSubdivs = c.a;
    sd.params.imageSampler.dmc_maxSubdivs = c.b;
    sd.params.imageSampler.dmc_threshold = c.threshold;
    sd.params.imageSampler.subdivision_minRate = c.a;
    sd.params.imageSampler.subdivision_maxRate = c.b;
    sd.params.imageSampler.subdivision_threshold = c.threshold;
    ImageResult r = render(host, sd, fd);
    ASSERT_EQ(r.ok, 1) << c.name;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(channelMean(r.rgba, k), ref[size_t(k)], 2e-3) << c.name << " channel " << k;
  }
}

TEST(Sampling, AdaptiveDmcTakesTheMinimumOnAConstantImageAndMoreOnNoise) {
  const int w = 16, h = 16;
  TestSequenceData sd;
  sd.width = w;
  sd.height = h;
  sd.maxThreads = 2;
  sd.params.imageSampler.type = 1;
  sd.params.imageSampler.dmc_minSubdivs = 2;
  sd.params.imageSampler.dmc_maxSubdivs = 6;
  sd.params.imageSampler.dmc_threshold = 0.01f;
  LumoFrameData fd;
  {
    TestHost host;
    ImageResult r = render(host, sd, fd);
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(r.samples, int64_t(w) * h * 4) << "a constant image needs only min^2 samples";
  }
  {
    TestHost host;
    // High-frequency stripes: neighbouring samples of a pixel differ.
    host.env = [](const Vector &d) {
      const float s = std::sin(d.x * 4000.0f) > 0 ? 1.0f : 0.0f;
      return Color(s, s, s);
    };
    ImageResult r = render(host, sd, fd);
    ASSERT_EQ(r.ok, 1);
    EXPECT_GT(r.samples, int64_t(w) * h * 16);
    EXPECT_LE(r.samples, int64_t(w) * h * 36);
  }
}

TEST(Sampling, AdaptiveSubdivisionRefinesOnlyWhereSamplesDiffer) {
  const int w = 16, h = 16;
  TestSequenceData sd;
  sd.width = w;
  sd.height = h;
  sd.maxThreads = 1;
  sd.params.imageSampler.type = 2;
  sd.params.imageSampler.subdivision_minRate = -1;  // counts as 0: never fewer than a sample per pixel
  sd.params.imageSampler.subdivision_maxRate = 2;
  sd.params.imageSampler.subdivision_threshold = 0.1f;
  LumoFrameData fd;
  TestHost host;
  ImageResult flat = render(host, sd, fd);
  EXPECT_EQ(flat.samples, int64_t(w) * h * 4) << "2 x 2 per pixel, no refinement";
  // A vertical edge through the middle of pixel column 8 (tan(fov / 2) / 16
  // is half a pixel from the centre): only that column refines.
  host.env = [](const Vector &d) {
    return d.x > -d.z * float(std::tan(kPi / 8) / 16) ? Color(1, 1, 1) : Color(0, 0, 0);
  };
  ImageResult edge = render(host, sd, fd);
  EXPECT_GT(edge.samples, flat.samples);
  EXPECT_EQ(edge.samples, flat.samples + int64_t(h) * 16) << "one column refines to 4 x 4";
}

// Kernels with their support; the ones with negative lobes are included.
class GaussKernel : public ImageFilter {
 public:
  GaussKernel() : ImageFilter(1.5f) {}
  double getWeight(double x, double y) override { return std::exp(-(x * x + y * y) / 1.125) / 3.5343; }
};
class TentKernel : public ImageFilter {
 public:
  TentKernel() : ImageFilter(1.2f) {}
  double getWeight(double x, double y) override {
    const double d = std::sqrt(x * x + y * y);
    return d <= radius ? 1.0 - d / radius : 0.0;
  }
};
class BoxKernel : public ImageFilter {
 public:
  BoxKernel() : ImageFilter(0.75f) {}
  double getWeight(double x, double y) override {
    return (x >= -radius && x < radius && y >= -radius && y < radius) ? 1.0 : 0.0;
  }
};
class SincKernel : public ImageFilter {  // Lanczos-windowed sinc, a = 2: negative lobes
 public:
  SincKernel() : ImageFilter(2.0f) {}
  double getWeight(double x, double y) override {
    const double d2 = x * x + y * y;
    if (d2 > 4.0) return 0.0;
    const double t = std::sqrt(d2) * kPi;
    const double s1 = t > 1e-6 ? std::sin(t) / t : 1.0, u = t / 2.0;
    return s1 * (u > 1e-6 ? std::sin(u) / u : 1.0);
  }
};
class CatmullRomKernel : public ImageFilter {  // reports radius 4, vanishes beyond 2
 public:
  CatmullRomKernel() : ImageFilter(4.0f) {}
  double getWeight(double x, double y) override {
    const double c = std::sqrt(x * x + y * y);
    if (c < 1) return (3 * c * c * c - 5 * c * c + 2) / 2;
    if (c < 2) return (-c * c * c + 5 * c * c - 8 * c + 4) / 2;
    return 0.0;
  }
};

// A camera whose ray direction is (x, -y, -1) for image position (x, y): the
// image position can be read back from the direction.
class LinearCamera : public LumoCamera {
 public:
  int getScreenRay(double x, double y, double, float, float, Ray &ray, double &tNear, double &tFar, RayDifferentials *d,
                   Color *) override {
    ray = Ray(Vector(0, 0, 0), Vector(float(x), -float(y), -1.0f));
    tNear = 0;
    tFar = 1e18;
    if (d) *d = RayDifferentials();
    return 1;
  }
};

// After normalisation by the weight sum every kernel reproduces a constant
// image exactly, whatever its scale and its negative lobes, and keeps a
// linear ramp.
TEST(Sampling, EveryFilterIsNormalisedByItsWeightSum) {
  GaussKernel gauss;
  TentKernel tent;
  BoxKernel box;
  SincKernel sinc;
  CatmullRomKernel catmull;
  ImageFilter *filters[] = {&gauss, &tent, &box, &sinc, &catmull};
  for (ImageFilter *f : filters) {
    TestHost host;
    host.background = Color(0.3f, 0.6f, 0.9f);
    TestSequenceData sd;
    sd.width = 20;
    sd.height = 12;
    sd.maxThreads = 3;
    sd.params.regions.xc = 7;  // buckets smaller than the kernels' support
    sd.params.regions.yc = 5;
    sd.params.filterOn = 1;
    sd.params.imageSampler.fixed_subdivs = 3;
    sd.imageFilter = f;
    LumoFrameData fd;
    ImageResult r = render(host, sd, fd);
    ASSERT_EQ(r.ok, 1) << "radius " << f->radius;
    for (size_t i = 0; i < r.rgba.size(); i += 4) {
      ASSERT_NEAR(r.rgba[i], 0.3f, 1e-5f) << "radius " << f->radius << " pixel " << i / 4;
      ASSERT_NEAR(r.rgba[i + 1], 0.6f, 1e-5f);
      ASSERT_NEAR(r.rgba[i + 2], 0.9f, 1e-5f);
    }
    // A linear ramp keeps its value at the pixel centres: the normalised
    // weights have no first moment (the kernels are symmetric).
    LinearCamera camera;
    sd.camera = &camera;
    host.env = [](const Vector &d) { return Color(-d.x / d.z / 20.0f, d.y / d.z / 12.0f, 0.5f); };
    r = render(host, sd, fd);
    ASSERT_EQ(r.ok, 1);
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 20; ++x) {
        const float *p = &r.rgba[(size_t(y) * 20 + size_t(x)) * 4];
        ASSERT_NEAR(p[0], (x + 0.5f) / 20.0f, 0.25f / 20.0f) << "radius " << f->radius << " at " << x << "," << y;
        ASSERT_NEAR(p[1], (y + 0.5f) / 12.0f, 0.25f / 12.0f) << "radius " << f->radius << " at " << x << "," << y;
      }
  }
}

// Buckets compute their kernels' margins themselves: a filtered image is the
// same whatever the bucket size (the samples are deterministic per pixel).
TEST(Sampling, FilteredImagesDoNotDependOnTheBuckets) {
  SincKernel sinc;
  std::vector<float> first;
  for (int bucket : {4, 9, 64}) {
    TestHost host;
    host.env = smoothEnv;
    TestSequenceData sd;
    sd.width = 18;
    sd.height = 10;
    sd.maxThreads = 3;
    sd.params.regions.xc = bucket;
    sd.params.regions.yc = bucket;
    sd.params.filterOn = 1;
    sd.params.imageSampler.fixed_subdivs = 2;
    sd.imageFilter = &sinc;
    LumoFrameData fd;
    ImageResult r = render(host, sd, fd);
    ASSERT_EQ(r.ok, 1);
    if (first.empty()) {
      first = r.rgba;
      continue;
    }
    ASSERT_EQ(r.rgba.size(), first.size());
    for (size_t i = 0; i < first.size(); ++i) ASSERT_NEAR(r.rgba[i], first[i], 1e-5f) << "bucket " << bucket;
  }
}

namespace {

// A camera that refuses the left half of the image and halves the colour of
// the rest (its colour multiplier).
class HalfCamera : public LumoCamera {
 public:
  int getScreenRay(double x, double y, double, float, float, Ray &ray, double &tNear, double &tFar, RayDifferentials *d,
                   Color *mult) override {
    if (x < 10.0) return 0;
    if (mult) *mult *= 0.5f;
    ray = Ray(Vector(0, 0, 0), Vector(0, 0, -1));
    tNear = 0;
    tFar = 1e18;
    if (d) *d = RayDifferentials();
    return 1;
  }
  void getColorMultiplier(Color &m) override { m = Color(1.0f, 0.5f, 2.0f); }
};

}  // namespace

TEST(Sampling, InstalledCameraAppliesItsColourMultiplierAndSkipsRefusedSamples) {
  TestHost host;
  host.background = Color(0.4f, 0.4f, 0.4f);
  TestSequenceData sd;
  sd.width = 20;
  sd.height = 4;
  sd.maxThreads = 2;
  HalfCamera camera;
  sd.camera = &camera;
  LumoFrameData fd;
  ImageResult r = render(host, sd, fd);
  ASSERT_EQ(r.ok, 1);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 20; ++x) {
      const float *p = &r.rgba[(size_t(y) * 20 + size_t(x)) * 4];
      if (x < 10) {
        EXPECT_EQ(p[0], 0.0f) << x;  // no sample: an empty pixel
        EXPECT_EQ(p[3], 0.0f);
      } else {
        EXPECT_NEAR(p[0], 0.4f * 1.0f * 0.5f, 1e-6f) << x;
        EXPECT_NEAR(p[1], 0.4f * 0.5f * 0.5f, 1e-6f);
        EXPECT_NEAR(p[2], 0.4f * 2.0f * 0.5f, 1e-6f);
      }
    }
}

TEST(Sampling, DefaultCameraRaysAndScreenMappingAgree) {
  LumoFrameData fd;
  fd.fov = 1.0f;
  fd.pixelAspect = 1.25f;
  // Camera at (1, 2, 3) looking down +x (x axis -> -z of the camera).
  fd.camTransform = Transform(Matrix(Vector(0, -1, 0), Vector(0, 0, 1), Vector(-1, 0, 0)), Vector(1, 2, 3));
  for (int ortho : {0, 1}) {
    fd.orthographic = ortho;
    DefaultCamera cam;
    cam.setup(fd, 64, 48);
    Ray ray;
    double tn, tf;
    RayDifferentials d;
    ASSERT_EQ(cam.getScreenRay(32, 24, 0, 0, 0, ray, tn, tf, &d, nullptr), 1);
    EXPECT_NEAR(ray.dir.x, 1.0f, 1e-6f) << "the image centre looks along the view direction";
    for (const auto &pt : {std::make_pair(5.5, 7.25), std::make_pair(60.0, 40.0)}) {
      ASSERT_EQ(cam.getScreenRay(pt.first, pt.second, 0, 0, 0, ray, tn, tf, &d, nullptr), 1);
      const Vector p = ray.p + ray.dir * 7.0f;
      float screen[2];
      cam.mapToScreen(screen, p);
      EXPECT_NEAR(screen[0], pt.first, 1e-3) << ortho;
      EXPECT_NEAR(screen[1], pt.second, 1e-3) << ortho;
      // The differentials are the rays' change per pixel.
      Ray rx, ry;
      RayDifferentials unused;
      cam.getScreenRay(pt.first + 0.01, pt.second, 0, 0, 0, rx, tn, tf, &unused, nullptr);
      cam.getScreenRay(pt.first, pt.second + 0.01, 0, 0, 0, ry, tn, tf, &unused, nullptr);
      for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR((rx.dir[k] - ray.dir[k]) / 0.01f, d.dDdx[k], 2e-3) << ortho;
        EXPECT_NEAR((ry.dir[k] - ray.dir[k]) / 0.01f, d.dDdy[k], 2e-3) << ortho;
        EXPECT_NEAR((rx.p[k] - ray.p[k]) / 0.01f, d.dOdx[k], 2e-3) << ortho;
        EXPECT_NEAR((ry.p[k] - ray.p[k]) / 0.01f, d.dOdy[k], 2e-3) << ortho;
      }
    }
  }
}

TEST(ColorMapping, TypesGammaAndClamp) {
  LumoParams params;
  LumoFrameData frame;
  DefaultColorMapper m;
  m.configure(params, frame);
  const Color c(0.25f, 0.5f, 2.0f);
  Color out;
  m.map(out, c, 0, 0, 0);
  EXPECT_EQ(out, c) << "linear with unit multipliers is the identity";

  frame.darkMult = 2.0f;
  frame.brightMult = 0.5f;
  m.configure(params, frame);
  m.map(out, Color(0.0f, 1.0f, 4.0f), 0, 0, 0);
  EXPECT_FLOAT_EQ(out.g, 0.5f);
  EXPECT_FLOAT_EQ(out.b, 2.0f);

  frame.darkMult = frame.brightMult = 1.0f;
  params.colorMapping.type = COLOR_MAPPING_EXPONENTIAL;
  m.configure(params, frame);
  m.map(out, Color(1.0f, 5.0f, 0.0f), 0, 0, 0);
  EXPECT_NEAR(out.r, 1.0 - std::exp(-1.0), 1e-6);
  EXPECT_LT(out.g, 1.0f);
  EXPECT_EQ(out.b, 0.0f);

  params.colorMapping.type = COLOR_MAPPING_HSV_EXPONENTIAL;
  m.configure(params, frame);
  m.map(out, Color(2.0f, 1.0f, 0.5f), 0, 0, 0);
  EXPECT_NEAR(out.r / out.g, 2.0f, 1e-5) << "hue kept";
  EXPECT_NEAR(out.r, 1.0 - std::exp(-2.0), 1e-6);

  params.colorMapping.type = COLOR_MAPPING_INTENSITY_EXPONENTIAL;
  m.configure(params, frame);
  m.map(out, Color(3.0f, 0.0f, 0.0f), 0, 0, 0);
  EXPECT_NEAR(out.intensity(), 1.0 - std::exp(-1.0), 1e-6);

  params.colorMapping.type = COLOR_MAPPING_GAMMA;
  params.colorMapping.gamma = 2.2f;
  m.configure(params, frame);
  m.map(out, Color(0.5f, 0.5f, 0.5f), 0, 0, 0);
  EXPECT_NEAR(out.r, std::pow(0.5, 1 / 2.2), 1e-6);

  params.colorMapping.type = COLOR_MAPPING_INTENSITY_GAMMA;
  m.configure(params, frame);
  m.map(out, Color(0.3f, 0.6f, 0.0f), 0, 0, 0);
  EXPECT_NEAR(out.intensity(), std::pow(0.3, 1 / 2.2), 1e-6);
  EXPECT_NEAR(out.g / out.r, 2.0f, 1e-5);

  params.colorMapping.type = COLOR_MAPPING_REINHARD;
  params.colorMapping.gamma = 1.0f;
  frame.brightMult = 0.0f;  // burn 0: pure Reinhard
  m.configure(params, frame);
  m.map(out, Color(3.0f, 3.0f, 3.0f), 0, 0, 0);
  EXPECT_NEAR(out.r, 0.75f, 1e-6);

  // Linear with an output gamma, then the clamp.
  params.colorMapping.type = COLOR_MAPPING_LINEAR;
  params.colorMapping.gamma = 2.0f;
  params.colorMapping.clamp_output = 1;
  params.colorMapping.clamp_level = 0.8f;
  frame.brightMult = 1.0f;
  m.configure(params, frame);
  m.map(out, Color(0.25f, 4.0f, 0.0f), 0, 0, 0);
  EXPECT_NEAR(out.r, 0.5f, 1e-6);
  EXPECT_FLOAT_EQ(out.g, 0.8f);
}

// Colour mapping reaches the image: by default the background too; with the
// background switch off a transparent pixel keeps the linear background.
TEST(ColorMapping, AppliesToTheImageAndToTheBackgroundOnRequest) {
  for (int affect : {1, 0}) {
    TestHost host;
    host.background = Color(0.25f, 0.25f, 0.25f);
    TestSequenceData sd;
    sd.width = 4;
    sd.height = 4;
    sd.params.colorMapping.gamma = 2.0f;
    sd.params.colorMapping.affect_background = affect;
    LumoFrameData fd;
    ImageResult r = render(host, sd, fd);
    ASSERT_EQ(r.ok, 1);
    EXPECT_NEAR(r.rgba[0], affect ? 0.5f : 0.25f, 1e-6f);
  }
}

namespace {

// A camera sampler that shades every sample itself: colour from the image
// position, opaque.
class PositionSampler : public LumoCameraSampler {
 public:
  void traceCamera(double x, double y, double, double, LumoContext &rc) override {
    rc.result.color = Color(float(x) / 16.0f, float(y) / 8.0f, 1.0f);
    rc.result.transparency = Color(0.0f);
    rc.result.alpha = Color(1.0f);
    rc.result.alphaTransparency = Color(0.0f);
    ++calls;
  }
  void renderBegin(LumoRenderer *) override { ++begins; }
  int calls = 0;  // render threads: counted only with one thread
  int begins = 0;
};

}  // namespace

TEST(Sampling, InstalledCameraSamplerTakesOverTheCameraSample) {
  TestHost host;
  TestSequenceData sd;
  sd.width = 16;
  sd.height = 8;
  sd.maxThreads = 1;
  sd.params.imageSampler.fixed_subdivs = 2;
  PositionSampler sampler;
  sd.cameraSampler = &sampler;
  LumoFrameData fd;
  ImageResult r = render(host, sd, fd);
  ASSERT_EQ(r.ok, 1);
  EXPECT_EQ(sampler.calls, 16 * 8 * 4);
  EXPECT_EQ(sampler.begins, 1);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) {
      const float *p = &r.rgba[(size_t(y) * 16 + size_t(x)) * 4];
      // The mean of four stratified positions is the pixel centre within the jitter.
      EXPECT_NEAR(p[0], (x + 0.5f) / 16.0f, 0.3f / 16.0f);
      EXPECT_NEAR(p[1], (y + 0.5f) / 8.0f, 0.3f / 8.0f);
      EXPECT_EQ(p[3], 1.0f);
    }
}

// Sub-pixel mapping maps each sample before the pixel is filtered: a pixel
// half black, half white with gamma 2 is 0.5 (the mean of the mapped
// samples) with it and sqrt(0.5) (the mapped mean) without it.
TEST(ColorMapping, SubpixelMappingMapsSamplesBeforeFiltering) {
  for (int subpixel : {0, 1}) {
    TestHost host;
    // The edge runs down the centre of every pixel: x = px + 0.5.
    host.env = [](const Vector &d) {
      const double x = -d.x / d.z / (2.0 * std::tan(kPi / 8) / 8.0) + 4.0;
      return (x - std::floor(x)) >= 0.5 ? Color(1, 1, 1) : Color(0, 0, 0);
    };
    TestSequenceData sd;
    sd.width = 8;
    sd.height = 2;
    sd.params.imageSampler.fixed_subdivs = 2;
    sd.params.colorMapping.gamma = 2.0f;
    sd.params.colorMapping.subpixel_mapping = subpixel;
    LumoFrameData fd;
    ImageResult r = render(host, sd, fd);
    ASSERT_EQ(r.ok, 1);
    for (size_t i = 0; i < r.rgba.size(); i += 4)
      EXPECT_NEAR(r.rgba[i], subpixel ? 0.5f : std::sqrt(0.5f), 1e-5f) << subpixel << " pixel " << i / 4;
  }
}
