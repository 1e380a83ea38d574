// The first render end to end: the host program renders the sample document
// through the plug-in and saves the render window as a PNG. The picture is
// checked against what the document itself says, computed here: where each
// object's bounding box projects through the view's camera, where the spot's
// axis meets the ground, which colour the red box has.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/textutils.h"
#include "hostrun.h"
#include "pngread.h"
#include "rhino/host.h"
#include "rhino/sdk.h"

namespace fs = std::filesystem;

namespace {

struct Pixel2 {
  double x, y;
};

// The pinhole projection of the document's active view, from its camera
// frame and frustum, onto an image of width x height pixels (pixel centres
// at half integers, y down).
class Projection {
 public:
  Projection(const ON_Viewport &vp, int width, int height) : width_(width), height_(height) {
    location_ = vp.CameraLocation();
    x_ = vp.CameraX();
    y_ = vp.CameraY();
    z_ = vp.CameraZ();
    vp.GetFrustum(&left_, &right_, &bottom_, &top_, &near_, &far_);
  }
  Pixel2 operator()(const ON_3dPoint &p) const {
    const ON_3dVector d = p - location_;
    const double depth = -(d.x * z_.x + d.y * z_.y + d.z * z_.z);
    const double u = (d.x * x_.x + d.y * x_.y + d.z * x_.z) / depth * near_;
    const double v = (d.x * y_.x + d.y * y_.y + d.z * y_.z) / depth * near_;
    return {(u - left_) / (right_ - left_) * width_, (top_ - v) / (top_ - bottom_) * height_};
  }

 private:
  int width_, height_;
  ON_3dPoint location_;
  ON_3dVector x_, y_, z_;
  double left_ = 0, right_ = 0, bottom_ = 0, top_ = 0, near_ = 0, far_ = 0;
};

double Cross(const Pixel2 &o, const Pixel2 &a, const Pixel2 &b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// The convex hull (counter-clockwise in image coordinates' sense of Cross).
std::vector<Pixel2> Hull(std::vector<Pixel2> points) {
  std::sort(points.begin(), points.end(),
            [](const Pixel2 &a, const Pixel2 &b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
  std::vector<Pixel2> hull(2 * points.size());
  size_t k = 0;
  for (size_t i = 0; i < points.size(); ++i) {
    while (k >= 2 && Cross(hull[k - 2], hull[k - 1], points[i]) <= 0) --k;
    hull[k++] = points[i];
  }
  for (size_t i = points.size() - 1, t = k + 1; i > 0; --i) {
    while (k >= t && Cross(hull[k - 2], hull[k - 1], points[i - 1]) <= 0) --k;
    hull[k++] = points[i - 1];
  }
  hull.resize(k - 1);
  return hull;
}

// The signed distance of a point to a convex polygon: negative inside.
double Distance(const std::vector<Pixel2> &hull, const Pixel2 &p) {
  double outside = -1e30;
  for (size_t i = 0; i < hull.size(); ++i) {
    const Pixel2 &a = hull[i];
    const Pixel2 &b = hull[(i + 1) % hull.size()];
    const double len = std::hypot(b.x - a.x, b.y - a.y);
    if (len == 0) continue;
    // Inside is on the left of each counter-clockwise edge (Cross > 0).
    outside = std::max(outside, -Cross(a, b, p) / len);
  }
  return outside;
}

struct Rgba {
  int r, g, b, a;
};

class DemoRender : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch = fs::temp_directory_path() / ("demo_render_" + std::to_string(::getpid()));
    fs::create_directories(scratch);
  }
  void TearDown() override { fs::remove_all(scratch); }

  Rgba At(int x, int y) const {
    const auto &row = png.rows[size_t(y)];
    return {row[size_t(x) * 4], row[size_t(x) * 4 + 1], row[size_t(x) * 4 + 2], row[size_t(x) * 4 + 3]};
  }
  // The mean brightness (r + g + b) / 3 of the 5 x 5 pixels around a point.
  double Brightness(const Pixel2 &p) const {
    double sum = 0;
    int n = 0;
    for (int y = int(p.y) - 2; y <= int(p.y) + 2; ++y)
      for (int x = int(p.x) - 2; x <= int(p.x) + 2; ++x) {
        const Rgba c = At(x, y);
        sum += (c.r + c.g + c.b) / 3.0;
        ++n;
      }
    return sum / n;
  }

  fs::path scratch;
  pngread::Png png;
};

}  // namespace

TEST_F(DemoRender, SampleSceneThroughTheHost) {
  const std::string document = std::string(EXAMPLES_DIR) + "/scene.json";
  const fs::path image = scratch / "scene.png";
  const hostrun::Outcome run = hostrun::Run(
      RHINOHOST_PROGRAM,
      {"-p", LUMOFORRHINO_PLUGIN, document, "-c", "Render", "-c", "SaveRenderWindowAs " + image.string()}, scratch);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("Render completed"), std::string::npos) << run.out;
  ASSERT_TRUE(pngread::readPng(image.string(), png)) << run.err;
  ASSERT_EQ(png.width, 320u);
  ASSERT_EQ(png.height, 240u);
  ASSERT_EQ(png.bitDepth, 8);
  ASSERT_EQ(png.colorType, PNG_COLOR_TYPE_RGB_ALPHA);

  // The document as the host reads it, in this process.
  std::string error;
  ASSERT_TRUE(RhinoHost::OpenDocument(TavLumoCore::utf8ToWide(document), error)) << error;
  CRhinoDoc &doc = *RhinoApp().ActiveDoc();
  const Projection project(doc.ActiveView()->ActiveViewport().VP(), 320, 240);

  std::vector<std::vector<Pixel2>> hulls;
  std::vector<Pixel2> groundHull, boxHull;
  for (const auto &object : doc.Objects()) {
    const ON_Geometry *geometry = object->Geometry();
    if (!geometry) continue;
    const ON_BoundingBox box = geometry->BoundingBox();
    std::vector<Pixel2> corners;
    for (int i = 0; i < 8; ++i)
      corners.push_back(project(ON_3dPoint(i & 1 ? box.m_max.x : box.m_min.x, i & 2 ? box.m_max.y : box.m_min.y,
                                           i & 4 ? box.m_max.z : box.m_min.z)));
    hulls.push_back(Hull(corners));
    if (object->Attributes().m_name == L"Ground plane") groundHull = hulls.back();
    if (object->Attributes().m_name == L"Red box") boxHull = hulls.back();
  }
  ASSERT_EQ(hulls.size(), 4u);
  ASSERT_FALSE(groundHull.empty());
  ASSERT_FALSE(boxHull.empty());

  // Outside every projection (by more than two pixels, the reach of the
  // image filter): black and transparent. Deep inside the ground alone: lit.
  int background = 0, groundOnly = 0, groundLit = 0, groundOpaque = 0;
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) {
      const Pixel2 centre{x + 0.5, y + 0.5};
      double nearest = 1e30;
      for (const auto &hull : hulls) nearest = std::min(nearest, Distance(hull, centre));
      const Rgba c = At(x, y);
      if (nearest > 2.0) {
        ++background;
        EXPECT_TRUE(c.r == 0 && c.g == 0 && c.b == 0 && c.a == 0)
            << "pixel " << x << "," << y << ": " << c.r << " " << c.g << " " << c.b << " " << c.a;
        continue;
      }
      bool elsewhere = false;
      for (const auto &hull : hulls)
        if (&hull != &hulls[0] && Distance(hull, centre) < 2.0) elsewhere = true;
      if (Distance(groundHull, centre) < -2.0 && !elsewhere) {
        ++groundOnly;
        groundOpaque += c.a == 255;
        groundLit += (c.r + c.g + c.b) > 30;
      }
    }
  EXPECT_GT(background, 2000);  // the sky above the ground's far edge
  ASSERT_GT(groundOnly, 10000);
  EXPECT_EQ(groundOpaque, groundOnly);
  EXPECT_GT(groundLit, groundOnly * 95 / 100);

  // The red box: red above green and blue at the centres of the three faces
  // the camera sees (top, front, the side towards +x; the ball beside the
  // box hides none of them).
  for (const ON_3dPoint &centre : {ON_3dPoint(-1.5, 0, 1.5), ON_3dPoint(-1.5, -1, 0.75), ON_3dPoint(-0.5, 0, 0.75)}) {
    const Pixel2 p = project(centre);
    ASSERT_LT(Distance(boxHull, p), -3.0);
    double red = 0, green = 0, blue = 0;
    for (int y = int(p.y) - 1; y <= int(p.y) + 1; ++y)
      for (int x = int(p.x) - 1; x <= int(p.x) + 1; ++x) {
        const Rgba c = At(x, y);
        red += c.r, green += c.g, blue += c.b;
      }
    SCOPED_TRACE(testing::Message() << "face centre " << centre.x << "," << centre.y << "," << centre.z);
    EXPECT_GT(red, 9 * 20.0);
    EXPECT_GT(red, 2.0 * green);
    EXPECT_GT(red, 2.0 * blue);
  }

  // The spot's axis meets the ground (z = 0) at a point brighter than the
  // ground's far corner (the one farthest from the camera).
  const CRhinoLight *spot = nullptr;
  for (int i = 0; i < doc.m_light_table.LightCount(); ++i)
    if (doc.m_light_table[i].Light().IsSpotLight()) spot = &doc.m_light_table[i];
  ASSERT_TRUE(spot);
  const ON_3dPoint from = spot->Light().Location();
  const ON_3dVector axis = spot->Light().Direction();
  ASSERT_LT(axis.z, 0.0);
  const ON_3dPoint hit = from + axis * (-from.z / axis.z);
  const ON_3dPoint corners[] = {{-4.5, -4.5, 0}, {4.5, -4.5, 0}, {-4.5, 4.5, 0}, {4.5, 4.5, 0}};
  const ON_3dPoint camera = doc.ActiveView()->ActiveViewport().VP().CameraLocation();
  const ON_3dPoint *far = &corners[0];
  for (const ON_3dPoint &c : corners)
    if (c.DistanceTo(camera) > far->DistanceTo(camera)) far = &c;
  const Pixel2 underSpot = project(hit), atCorner = project(*far);
  ASSERT_TRUE(underSpot.x > 3 && underSpot.x < 317 && underSpot.y > 3 && underSpot.y < 237);
  ASSERT_TRUE(atCorner.x > 3 && atCorner.x < 317 && atCorner.y > 3 && atCorner.y < 237);
  EXPECT_GT(Brightness(underSpot), 1.5 * Brightness(atCorner));
}

// A parallel view 16 m wide whose near plane lies 0.1 m in front of the
// camera (so its camera angle is close to pi) renders those 16 m across the
// image: two marker boxes near the view's left and right edges cover the
// columns their x extents give at 64 / 16 = 4 pixels per metre. The boxes'
// coverage (alpha; the background is transparent) is measured by its sum
// and its centroid along the middle row.
TEST_F(DemoRender, ParallelViewRendersItsWidth) {
  const fs::path document = scratch / "parallel.json";
  {
    std::ofstream out(document);
    out << R"({
	"format": "rhinohost-document", "version": 1,
	"units": {"system": "meters", "absolute_tolerance": 0.001},
	"render": {"custom_size": true, "width": 64, "height": 32, "use_hidden_lights": false, "shadows": false,
		"ambient": [0, 0, 0], "background": [0, 0, 0]},
	"layers": [{"name": "Default", "color": [0, 0, 0], "visible": true, "locked": false, "material": 0}],
	"current_layer": 0,
	"materials": [{"name": "White", "diffuse": [230, 230, 230], "specular": [0, 0, 0], "shine": 0, "transparency": 0}],
	"objects": [
		{"type": "box", "name": "Left marker", "layer": 0, "material_source": "layer", "min": [-7.5, -1, 0], "max": [-6.5, 1, 1]},
		{"type": "box", "name": "Right marker", "layer": 0, "material_source": "layer", "min": [6.5, -1, 0], "max": [7.5, 1, 1]},
		{"type": "light", "name": "Sun", "layer": 0, "style": "directional", "on": true,
			"location": [0, 0, 10], "direction": [0, 0, -1], "intensity": 1, "diffuse": [255, 255, 255]}
	],
	"views": [{"name": "Top", "projection": "parallel", "camera_location": [0, 0, 10], "target": [0, 0, 0],
		"camera_up": [0, 1, 0], "frustum": [-8, 8, -4, 4, 0.1, 100], "screen": [64, 32]}],
	"active_view": "Top"
})";
  }
  const fs::path image = scratch / "parallel.png";
  const hostrun::Outcome run = hostrun::Run(
      RHINOHOST_PROGRAM,
      {"-p", LUMOFORRHINO_PLUGIN, document.string(), "-c", "Render", "-c", "SaveRenderWindowAs " + image.string()},
      scratch);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  ASSERT_TRUE(pngread::readPng(image.string(), png)) << run.err;
  ASSERT_EQ(png.width, 64u);
  ASSERT_EQ(png.height, 32u);
  ASSERT_EQ(png.colorType, PNG_COLOR_TYPE_RGB_ALPHA);
  // x in metres to image columns: 64 pixels over [-8, 8].
  auto column = [](double x) { return (x + 8.0) * 4.0; };
  struct Marker {
    const char *name;
    int from, to;   // the half of the image it lies in
    double x0, x1;  // its extent in metres
  } const markers[] = {{"left", 0, 32, -7.5, -6.5}, {"right", 32, 64, 6.5, 7.5}};
  std::string row;  // the middle row's coverage, for a failure's message
  for (int x = 0; x < 64; ++x) row += std::to_string(At(x, 16).a) + " ";
  for (const Marker &m : markers) {
    SCOPED_TRACE(m.name);
    double sum = 0.0, moment = 0.0;
    for (int x = m.from; x < m.to; ++x) {
      const double a = At(x, 16).a / 255.0;
      sum += a;
      moment += a * (x + 0.5);
    }
    ASSERT_GT(sum, 0.5) << "the marker is not in the image; middle row's alpha: " << row;
    // Width and centre within one pixel.
    EXPECT_NEAR(sum, column(m.x1) - column(m.x0), 1.0);
    EXPECT_NEAR(moment / sum, 0.5 * (column(m.x0) + column(m.x1)), 1.0);
    // Lit from above: the top faces show.
    const Rgba top = At(int(0.5 * (column(m.x0) + column(m.x1))), 16);
    EXPECT_GT(top.r + top.g + top.b, 30);
  }
}

// A render request while a render runs (batch rendering off, so the first
// render goes on after its command) is refused: the render command with a
// line and a message box, the render-window command with the line only. The
// running render is stopped when the plug-in unloads.
TEST_F(DemoRender, RenderDuringARenderIsRefused) {
  const std::string document = std::string(EXAMPLES_DIR) + "/scene.json";
  struct Case {
    const char *second;
    size_t boxes;
  } const cases[] = {{"Render", 1}, {"RenderWindow 10,10,100,100", 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.second);
    const hostrun::Outcome run = hostrun::Run(
        RHINOHOST_PROGRAM,
        {"-p", LUMOFORRHINO_WALK_FIXTURE, document, "-c", "TestBatch off", "-c", "Render", "-c", c.second}, scratch);
    EXPECT_EQ(run.status, 1) << run.out << run.err;  // the second command failed
    EXPECT_EQ(hostrun::LinesWith(run.out, "Please wait for the current render to finish").size(), 1u) << run.out;
    EXPECT_EQ(hostrun::LinesWith(run.err, "Please wait for the current render to finish").size(), c.boxes) << run.err;
    EXPECT_EQ(hostrun::LinesWith(run.out, "Beginning render sequence").size(), 1u) << run.out;
    EXPECT_NE(run.out.find("Render cancelled"), std::string::npos) << run.out;
  }
}
