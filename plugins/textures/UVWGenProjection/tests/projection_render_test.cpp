// A checker image projected onto a tilted quad through the perspective
// projection, rendered by the real core. From the render camera every pixel
// of the quad shows the image at its own screen position, so the image
// appears undistorted however the quad is tilted; from a projector beside
// the camera each pixel shows the image where the projector sees it. The
// points of the quad come from the camera rays intersected with it in the
// test, their projector positions from the pinhole formula.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "../../common/tests/checkerimage.h"
#include "sdk/defparams.h"
#include "sdk/imageencoders.h"
#include "testkit/testkit.h"

using namespace LmUtils;
using namespace TestKit;
using namespace TextureTest;

namespace {

// A camera frame: looks down -z of `toWorld` with the horizontal field of
// view `fov` (radians) on a W x H image; screen position of a point.
struct Pinhole {
  Transform toWorld;
  float fov;
  bool screen(const Vector &p, int W, int H, double &x, double &y) const {
    const Vector d = p - toWorld.offs;
    const double z = -dot(d, toWorld.m.f[2]);
    if (z <= 0) return false;
    const double s = 2.0 * std::tan(fov * 0.5) / W;
    x = dot(d, toWorld.m.f[0]) / (z * s) + W * 0.5;
    y = -dot(d, toWorld.m.f[1]) / (z * s) + H * 0.5;
    return true;
  }
};

class ProjectionRender : public ::testing::Test {
 protected:
  struct Result {
    int compared = 0, background = 0;
    double error = 0;
  };

  // Renders the checker projected through `projector` onto a quad tilted
  // against the render camera and turned about its view, and compares every
  // pixel whose four corners fall on the quad and, seen from the projector,
  // into one square of the image (a texel away from its edges).
  Result render(const Pinhole *projector) {
    Result result;
    Kit kit;
    for (const char *lib : {"UVWGenProjection", "Settings", "TexBitmap", "BRDFLight", "MtlSingleBRDF"})
      if (!kit.load(lib)) ADD_FAILURE() << lib;
    if (!kit.loadTestPlugins()) ADD_FAILURE();
    TempFile file("checker.png");
    if (!writeChecker(file.path)) ADD_FAILURE();

    const int W = 64, H = 48;
    TestRender r(kit);
    r.setSampling(2);
    r.setEnvironment(Color(0.0f));
    r.lookAt(Vector(0.5f, -4, 3), Vector(0, 0, 0), Vector(0, 0, 1), 45.0f);
    const Pinhole camera{r.fd.camTransform, r.fd.fov};
    if (!projector) projector = &camera;

    // Render views fill the render's frame in the order they were made: the
    // projector's first, so that the camera's view wins for the render.
    LumoPluginInterface *projectorView = kit.create("RenderView");
    kit.setTransform(projectorView, "transform", projector->toWorld);
    kit.setFloat(projectorView, "fov", projector->fov);
    if (projector != &camera) {
      LumoPluginInterface *view = kit.create("RenderView");
      kit.setTransform(view, "transform", camera.toWorld);
      kit.setFloat(view, "fov", camera.fov);
    }
    LumoPluginInterface *settings = kit.create("SettingsCamera");
    LumoPluginInterface *projection = kit.create("UVWGenProjection");
    kit.setInt(projection, "type", 8);
    kit.setPlugin(projection, "camera_settings", settings);
    kit.setPlugin(projection, "camera_view", projectorView);

    LumoPluginInterface *buffer = kit.create("BitmapBuffer");
    kit.setParam(buffer, new DefStringParam("file", file.path.c_str()));
    kit.setInt(buffer, "filter_type", 0);
    LumoPluginInterface *texture = kit.create("TexBitmap");
    kit.setPlugin(texture, "bitmap", buffer);
    kit.setPlugin(texture, "uvwgen", projection);
    LumoPluginInterface *light = kit.create("BRDFLight");
    kit.setPlugin(light, "color_tex", texture);
    LumoPluginInterface *material = kit.create("MtlSingleBRDF");
    kit.setPlugin(material, "brdf", light);

    const Vector center(0.1f, 0.2f, 0.3f), u(1.4f, 0.3f, 0.6f), v(-0.4f, 1.2f, 0.5f);
    LumoPluginInterface *quad = kit.create("TestQuad");
    kit.setVector(quad, "center", center);
    kit.setVector(quad, "u", u);
    kit.setVector(quad, "v", v);
    kit.setPlugin(quad, "material", material);

    if (r.render(W, H) != 1) ADD_FAILURE() << "render";
    EXPECT_TRUE(r.progress.warnings.empty()) << r.progress.warnings[0];

    // The point of the quad under image position (x, y), when there is one.
    const Vector n = cross(u, v);
    const auto onQuad = [&](double x, double y, Vector &p) {
      const Ray ray = r.cameraRay(x, y);
      const float k = dot(center - ray.p, n) / dot(ray.dir, n);
      p = ray.p + ray.dir * k;
      const Vector q = p - center;
      return k > 0 && std::fabs(dot(q, u) / dot(u, u)) < 1 && std::fabs(dot(q, v) / dot(v, v)) < 1;
    };
    const int side = kChecker / kSquares;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        int on = 0;
        double u0 = 1e9, u1 = -1e9, v0 = 1e9, v1 = -1e9;
        for (int corner = 0; corner < 4; ++corner) {
          Vector p;
          double sx, sy;
          if (!onQuad(x + (corner & 1), y + (corner >> 1), p)) continue;
          ++on;
          if (!projector->screen(p, W, H, sx, sy)) continue;
          // Texel coordinates of the projected uv (v from the bottom).
          const double tu = sx / W * kChecker, tv = (1.0 - sy / H) * kChecker;
          u0 = std::fmin(u0, tu), u1 = std::fmax(u1, tu), v0 = std::fmin(v0, tv), v1 = std::fmax(v1, tv);
        }
        if (on == 0) {
          EXPECT_LT(r.pixel(x, y).maxComponent(), 1e-6f) << x << ", " << y;
          ++result.background;
          continue;
        }
        if (on < 4 || u0 < 0 || v0 < 0 || u1 > kChecker || v1 > kChecker) continue;
        const int i = int(std::floor(u0 / side)), j = int(std::floor(v0 / side));
        if (u0 - i * side < 1 || (i + 1) * side - u1 < 1 || v0 - j * side < 1 || (j + 1) * side - v1 < 1) continue;
        const Color want = checkerColor(i, j), got = r.pixel(x, y);
        for (int k = 0; k < 3; ++k) result.error = std::fmax(result.error, std::fabs(got[k] - want[k]));
        ++result.compared;
      }
    return result;
  }
};

// Projected from the render camera itself, every pixel shows the image at
// its own screen position.
TEST_F(ProjectionRender, ImageFromTheRenderCameraIsUndistorted) {
  const Result r = render(nullptr);
  EXPECT_GT(r.compared, 500);
  EXPECT_GT(r.background, 500);
  EXPECT_LT(r.error, 2e-3) << "over " << r.compared << " pixels";
}

// Projected from a projector beside the camera with a wider view, each
// pixel shows the image where the projector sees its point of the quad.
TEST_F(ProjectionRender, ImageFromAProjectorBesideTheCamera) {
  const Vector eye(-1.0f, -3.5f, 3.5f), back = normalize(eye - Vector(0.2f, 0.1f, 0));
  const Vector right = normalize(cross(Vector(0, 0, 1), back)), up = cross(back, right);
  const Pinhole projector{Transform(Matrix(right, up, back), eye), 60.0f * 3.14159265f / 180.0f};
  const Result r = render(&projector);
  EXPECT_GT(r.compared, 300);
  EXPECT_LT(r.error, 2e-3) << "over " << r.compared << " pixels";
}

}  // namespace
