// The material preview rendered through the shipped plug-in libraries on the
// host's preview thread: a diffuse sphere under the preview light with and
// without GI, the shared sphere released while a render holds it, and a
// preview stopped mid-render.
#include "lumome/materialrenderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "core/brdf.h"
#include "core/material.h"
#include "core/meshdata.h"
#include "core/texture.h"
#include "core/textutils.h"
#include "lumo/camera.h"
#include "materialpreview_support.h"

using namespace TavLumoCore;
using namespace std::chrono_literals;
using LmUtils::Color;
using LmUtils::Vector;
using LumoME::MaterialPreviewOptions;
using LumoME::MaterialRenderer;
using materialpreview::PreviewHost;

namespace {

// The preview's own size for the image check with GI; the other renders are
// smaller (those that hold the render run on one thread with 16 x 16
// buckets, so that their buckets come one after the other).
constexpr int kSize = 128;
constexpr int kSmall = 64;
constexpr int kTiny = 32;
constexpr float kAlbedo = 0.5f;
constexpr float kGIEnvironment = 0.35f;
const Color kBackground(0.2f, 0.4f, 0.6f);

// Lets each finished region through only once the test opens the gate or
// the preview is aborted (at most 10 s), and reports the first one.
class GatedRegionDone : public GenericRegionDoneCallback {
 public:
  explicit GatedRegionDone(GenericRenderProgressCallback *p) : progress(p) {}
  void regionDone(LmUtils::OutputRegion *region, int threadIndex) override {
    GenericRegionDoneCallback::regionDone(region, threadIndex);
    std::unique_lock<std::mutex> guard(lock);
    ++regions;
    changed.notify_all();
    // The abort flag is polled, as the render threads do.
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!open && !progress->isAborted() && std::chrono::steady_clock::now() < until) changed.wait_for(guard, 1ms);
  }
  bool waitFirst() {
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, 10s, [this] { return regions > 0; });
  }
  void openGate() {
    std::lock_guard<std::mutex> guard(lock);
    open = true;
    changed.notify_all();
  }

 private:
  GenericRenderProgressCallback *progress;
  std::mutex lock;
  std::condition_variable changed;
  int regions = 0;
  bool open = false;
};

class MaterialPreviewRender : public ::testing::Test {
 protected:
  void SetUp() override {
    MaterialRenderer::BuildPreviewSphere(0.5f, 64);
    host = std::make_unique<PreviewHost>(&options);
    ASSERT_TRUE(host->loadPlugins(utf8ToWide(LUMO_PLUGIN_DIR)));
  }
  void TearDown() override {
    host.reset();
    MaterialRenderer::ReleasePreviewSphere();
  }

  // The request as the host makes it: environment, GI environment, the
  // diffuse material with the options.
  void request(const MaterialPreviewOptions &preview) {
    ASSERT_TRUE(host->setEnvironment(std::make_shared<AColorTexture>(LmUtils::AColor(kBackground, 1.0f)), 1.0f));
    ASSERT_TRUE(
        host->setGIEnvironment(std::make_shared<AColorTexture>(LmUtils::AColor(Color(kGIEnvironment), 1.0f)), 1.0f));
    auto material = std::make_shared<MaterialLayeredBRDF>();
    material->name = L"Clay";
    auto layer = createBRDF(2);
    static_cast<Diffuse_BRDF &>(*layer).color = Color(kAlbedo);
    material->layers.push_back(layer);
    ASSERT_TRUE(host->setMaterial(material, &preview));
  }

  // setOutput as the preview window calls it, into a new picture of the
  // size; with a region-done callback of the test's, one render thread and
  // buckets of 16 x 16.
  void bindOutput(int size, const std::shared_ptr<GenericRegionDoneCallback> &regionDone = nullptr) {
    picture = std::make_unique<PreviewRGBPicture>(size, size);
    image->setImage(picture.get(), nullptr);
    host->setOutput(image, regionDone, progress);
    if (regionDone) {
      host->sequenceData.maxThreads = 1;
      host->sequenceData.params.regions.xc = host->sequenceData.params.regions.yc = 16;
    }
  }

  // A small request started with its regions held at a gate; returns once
  // the first region is done.
  void startHeld(const MaterialPreviewOptions &preview, std::shared_ptr<GatedRegionDone> &gated) {
    request(preview);
    gated = std::make_shared<GatedRegionDone>(progress.get());
    bindOutput(kTiny, gated);
    ASSERT_TRUE(host->startRender());
    ASSERT_TRUE(gated->waitFirst());
  }

  // The camera ray through the centre of pixel (x, y).
  LmUtils::Ray rayOf(int x, int y) {
    LmUtils::DefaultCamera camera;
    camera.setup(host->frameData, picture->getWidth(), picture->getHeight());
    LmUtils::Ray r;
    double tNear = 0, tFar = 1e18;
    EXPECT_TRUE(camera.getScreenRay(x + 0.5, y + 0.5, 0, 0.5f, 0.5f, r, tNear, tFar, nullptr, nullptr));
    return r;
  }

  // The normal of the sphere mesh's face the ray hits first, turned to the
  // ray; false when it hits none.
  static bool faceNormalHit(const LumoMeshData &mesh, const LmUtils::Ray &ray, Vector &normal) {
    const Vector o = ray.p, d = normalize(ray.dir);
    double best = 1e30;
    for (int f = 0; f < mesh.getNumFaces(); ++f) {
      const Vector a = mesh.vertices->getVector(mesh.faces->getInt(3 * f, 0.0), 0.0);
      const Vector b = mesh.vertices->getVector(mesh.faces->getInt(3 * f + 1, 0.0), 0.0);
      const Vector c = mesh.vertices->getVector(mesh.faces->getInt(3 * f + 2, 0.0), 0.0);
      const Vector e1 = b - a, e2 = c - a, p = cross(d, e2);
      const float det = dot(e1, p);
      if (std::fabs(det) < 1e-12f) continue;
      const Vector s = o - a;
      const float u = dot(s, p) / det;
      const Vector q = cross(s, e1);
      const float v = dot(d, q) / det, t = dot(e2, q) / det;
      if (u < 0 || v < 0 || u + v > 1 || t <= 0 || t >= best) continue;
      best = t;
      normal = normalize(cross(e1, e2));
      if (dot(normal, d) > 0) normal = -normal;
    }
    return best < 1e30;
  }

  // How far the ray passes from the sphere's surface, in units of the
  // sphere: negative inside its outline.
  static double outlineDistance(const LmUtils::Ray &ray) {
    const Vector o = ray.p, d = normalize(ray.dir);
    const Vector closest = o - d * dot(o, d);
    return closest.length() - 0.5;
  }

  static float valueOf(const unsigned char *pixel, int k) { return pixel[k] / 255.0f; }

  AllOptions options;
  std::unique_ptr<PreviewHost> host;
  std::unique_ptr<PreviewRGBPicture> picture;
  std::shared_ptr<GenericOutputImage> image = std::make_shared<GenericOutputImage>();
  std::shared_ptr<GenericRenderProgressCallback> progress = std::make_shared<GenericRenderProgressCallback>();
};

TEST_F(MaterialPreviewRender, DiffuseSphereShowsTheLightAndTheGIEnvironment) {
  // A directional light of colour 1 gives irradiance E = pi at normal
  // incidence; a Lambert surface of albedo rho shows rho E cos / pi, plus
  // rho x the uniform GI environment it sees over its whole hemisphere.
  const Vector toLight = normalize(Vector(0.5f, -1.0f, 1.0f));
  const double pi = 3.14159265358979323846, irradiance = pi;
  for (bool indirect : {true, false}) {
    SCOPED_TRACE(indirect ? "GI on" : "GI off");
    if (!indirect) {
      host.reset();
      host = std::make_unique<PreviewHost>(&options);
      ASSERT_TRUE(host->loadPlugins(utf8ToWide(LUMO_PLUGIN_DIR)));
    }
    request(MaterialPreviewOptions{indirect, true});
    // The check of the direct term alone needs no full-size render.
    const int size = indirect ? kSize : kSmall;
    bindOutput(size);
    ASSERT_TRUE(host->startRender());
    ASSERT_TRUE(progress->waitDone(60s));
    host->join();

    Vector n;
    ASSERT_TRUE(faceNormalHit(*MaterialRenderer::GetPreviewSphere(), rayOf(size / 2, size / 2), n));
    const double cosTheta = std::max(0.0f, dot(n, toLight));
    const double expected = kAlbedo * irradiance * cosTheta / pi + (indirect ? kAlbedo * kGIEnvironment : 0.0);
    const unsigned char *centre = picture->pixel(size / 2, size / 2);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(valueOf(centre, k), expected, 0.03 * expected) << "channel " << k;
    // Around the sphere the background slot's colour.
    const unsigned char *corner = picture->pixel(2, 2);
    EXPECT_NEAR(valueOf(corner, 0), kBackground.r, 1.0 / 255 + 1e-6);
    EXPECT_NEAR(valueOf(corner, 1), kBackground.g, 1.0 / 255 + 1e-6);
    EXPECT_NEAR(valueOf(corner, 2), kBackground.b, 1.0 / 255 + 1e-6);
  }
}

TEST_F(MaterialPreviewRender, ReleasingTheSharedSphereLeavesTheRunningRenderItsMesh) {
  std::shared_ptr<GatedRegionDone> gated;
  ASSERT_NO_FATAL_FAILURE(startHeld(MaterialPreviewOptions{false, false}, gated));
  // The first of four buckets is done; the others render after this.
  MaterialRenderer::ReleasePreviewSphere();
  gated->openGate();
  ASSERT_TRUE(progress->waitDone(60s));
  host->join();

  // Every pixel well inside the sphere's outline shows the sphere, whichever
  // bucket it fell in: the sphere is grey, the background is not.
  const double pixelAtSphere = 2.0 * 1.35 * std::tan(0.5 * host->frameData.fov) / kTiny;
  int inside = 0;
  for (int y = 0; y < kTiny; ++y)
    for (int x = 0; x < kTiny; ++x) {
      if (outlineDistance(rayOf(x, y)) > -3.0 * pixelAtSphere) continue;
      const unsigned char *got = picture->pixel(x, y);
      ASSERT_EQ(got[0], got[2]) << "background at " << x << ", " << y;
      ++inside;
    }
  EXPECT_GT(inside, 250);
}

TEST_F(MaterialPreviewRender, StopEndsTheRenderThreadDoneWithinTheStopBound) {
  std::shared_ptr<GatedRegionDone> gated;
  ASSERT_NO_FATAL_FAILURE(startHeld(MaterialPreviewOptions{true, true}, gated));

  EXPECT_EQ(stopAndWait(progress.get()), PreviewStop::Stopped);
  EXPECT_EQ(progress->isDone(), 1);
  EXPECT_TRUE(host->thread.joinable());
  host->join();
  EXPECT_FALSE(host->thread.joinable());
}

}  // namespace
