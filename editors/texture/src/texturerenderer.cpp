// The texture preview renderer: the square, its scene, the camera and the
// render settings of every texture preview.
#include "texture/texturerenderer.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "core/brdf.h"
#include "core/geometry.h"
#include "core/geommapchannel.h"
#include "core/light.h"
#include "core/material.h"
#include "core/meshdata.h"
#include "core/previewutils.h"
#include "core/texture.h"
#include "core/transformutils.h"
#include "sdk/meshpreview.h"

using LmUtils::Vector;
using TavLumoCore::LumoMeshData;

namespace {

// The process-wide preview plane. Previews of an outer and a nested editor
// may render at once, so it is replaced and emptied under the lock.
std::mutex &planeLock() {
  // A function-local static is initialised once, on first use, even if several threads arrive
  // together.
  static std::mutex lock;
  return lock;
}
// Hands out a reference to the shared slot itself and takes no lock, so hold planeLock() for as
// long as the result is read or assigned.
std::shared_ptr<LumoMeshData> &planeValue() {
  static std::shared_ptr<LumoMeshData> plane;
  return plane;
}

constexpr float kFieldOfView = 0.7853982f;  // pi / 4
constexpr float kPlaneOffset = 1.5f;        // the square's distance behind the origin
constexpr int kRegionSize = 128;

// Map channel 1 of the square: u and v run from 0 to 1 over its own extent
// in x and y, w is 0; one entry per vertex, on the mesh's own faces.
void makePlanarMapChannel(LumoMeshData &mesh) {
  const int count = mesh.getNumVertices();
  // An empty mesh gets no channel; the bounds below start from vertex 0 and need it to exist.
  if (count == 0) return;
  Vector low = mesh.vertices->getVector(0, 0.0), high = low;
  for (int i = 1; i < count; ++i) {
    const Vector p = mesh.vertices->getVector(i, 0.0);
    low = LmUtils::componentMin(low, p);
    high = LmUtils::componentMax(high, p);
  }
  const float width = high.x - low.x, height = high.y - low.y;
  auto channel = std::make_shared<TavLumoCore::GeomMapChannel>(1, nullptr, nullptr);
  for (int i = 0; i < count; ++i) {
    const Vector p = mesh.vertices->getVector(i, 0.0);
    // With low.x = -1 and high.x = 1, a vertex at x = 0.5 gets u = 1.5 / 2 = 0.75. An extent of
    // zero gives 0 instead of a division by zero.
    channel->tverts->addElement(Vector(width > 0 ? (p.x - low.x) / width : 0.0f,
                                       height > 0 ? (p.y - low.y) / height : 0.0f, 0.0f));
  }
  // The texture vertices were added in vertex order, so the mesh's face indices fit the channel
  // unchanged. The faces must therefore be in the mesh before this function runs.
  const int indices = mesh.faces->count();
  for (int i = 0; i < indices; ++i) channel->faces->addElement(mesh.faces->getInt(i, 0.0));
  mesh.map_channels->addChannel(channel);
}

std::shared_ptr<LumoMeshData> makePlane() {
  auto mesh = std::make_shared<LumoMeshData>();
  mesh->createParams(true, false, false, true);
  LmUtils::PreviewMesh builder;
  builder.makePlane(TextureRenderer::kPlaneSize, TextureRenderer::kPlaneSize, TextureRenderer::kPlaneSegments,
                    TextureRenderer::kPlaneSegments, 0.0f, false);
  std::vector<Vector> vertices, normals;
  std::vector<int> faces;
  TavLumoCore::fillMeshData(builder, vertices, faces, normals);
  builder.clear();
  for (const Vector &v : vertices) mesh->addVertex(v);
  for (const Vector &n : normals) mesh->addNormal(n);
  // Three indices make one triangle, and an incomplete tail is dropped: seven indices give two
  // faces.
  for (size_t i = 0; i + 2 < faces.size(); i += 3) mesh->addFace(faces[i], faces[i + 1], faces[i + 2]);
  makePlanarMapChannel(*mesh);
  return mesh;
}

}  // namespace

TextureRenderer::TextureRenderer(TavLumoCore::AllOptions *options) : GenericRenderer(options) {}

TextureRenderer::~TextureRenderer() { texture.reset(); }

float TextureRenderer::CameraDistance() {
  const float t = float(std::tan(0.39269909262657166));
  return 3.0f / (2.0f * t) * 0.6f;
}

LmUtils::Transform TextureRenderer::CameraTransform() {
  return TavLumoCore::makeLookAtTransform(Vector(0.0f, -CameraDistance(), 0.0f), Vector(0.0f, 0.0f, 0.0f));
}

// A point (x, y, 0) of the square lands at (x, kPlaneOffset, y), so the square stands upright and
// faces the camera on the negative y axis.
LmUtils::Transform TextureRenderer::PlaneTransform() {
  // The square's y axis becomes world z, its normal (+z) world -y.
  return LmUtils::Transform(LmUtils::Matrix(Vector(1, 0, 0), Vector(0, 0, 1), Vector(0, -1, 0)),
                            Vector(0.0f, kPlaneOffset, 0.0f));
}

void TextureRenderer::fillParams(LmUtils::LumoParams &params) {
  // The base class fills the parameters first so that the preview's own values below win.
  GenericRenderer::fillParams(params);
  params.imageSampler.type = 0;  // fixed rate
  params.imageSampler.fixed_subdivs = 1;
  params.imageSampler.dmc_threshold = 0.02f;
  params.regions.xc = kRegionSize;
  params.regions.yc = kRegionSize;
  params.colorMapping.type = 0;  // linear
  params.colorMapping.clamp_output = 1;
}

void TextureRenderer::fillFrameData(TavLumoCore::OrvaneFrameData &data) {
  const Vector eye(0.0f, -CameraDistance(), 0.0f), target(0.0f, 0.0f, 0.0f);
  data.frameTime = 0.0;
  data.intervalStart = 0.0;
  data.intervalEnd = 1.0;
  // The camera does not move: the transform at the end of the motion-blur
  // interval stays unset.
  data.camTransform = CameraTransform();
  data.fov = kFieldOfView;
  data.clipNear = 0.0f;
  data.clipFar = 1e18f;
  data.targetDistance = (target - eye).length();
  data.aperture = 0.2f;
  data.rotation = 0.0f;
  data.clipping = 0;
  data.orthographic = 0;
  // Without an image the sizes and regions below all become 0.
  const int width = getImage() ? getImage()->getWidth() : 0;
  const int height = getImage() ? getImage()->getHeight() : 0;
  data.regionF[0] = 0.0f;
  data.regionF[1] = float(width);
  data.regionF[2] = 0.0f;
  data.regionF[3] = float(height);
  data.imgWidth = data.bufWidth = width;
  data.imgHeight = data.bufHeight = height;
  data.regionLeft = 0;
  data.regionWidth = width;
  data.regionTop = 0;
  data.regionHeight = height;
}

// Stores the three values for the next buildScene(), so call it before renderTexturePreview(). A
// null texture is stored as well and replaces the earlier one; the result tells whether there is a
// texture.
bool TextureRenderer::setTexture(const std::shared_ptr<TavLumoCore::BaseTexture> &newTexture, float newMultiplier,
                                 const LmUtils::Color &color) {
  texture = newTexture;
  multiplier = newMultiplier;
  slotColor = color;
  return texture != nullptr;
}

void TextureRenderer::buildPreviewPlane() {
  if (plane) releasePreviewPlane();
  // The mesh is built before the lock is taken, so other renderers wait just for the pointer swap.
  std::shared_ptr<LumoMeshData> built = makePlane();
  {
    std::lock_guard<std::mutex> guard(planeLock());
    planeValue() = built;
  }
  plane = built;
}

void TextureRenderer::releasePreviewPlane() {
  {
    std::lock_guard<std::mutex> guard(planeLock());
    // Another renderer may have put its own plane in the slot since; comparing with this
    // renderer's plane leaves that one in place. The member must be reset after this test, not
    // before it.
    if (!plane || planeValue() == plane) planeValue().reset();
  }
  plane.reset();
}

// Returns a shared pointer of its own, so the mesh outlives a later release of the slot. The
// result is null when no plane is published.
std::shared_ptr<LumoMeshData> TextureRenderer::GetPreviewPlane() {
  std::lock_guard<std::mutex> guard(planeLock());
  return planeValue();
}

// Exports light, mesh and material before the node, which refers to the latter two by name. The
// first failure ends the build with false.
bool TextureRenderer::buildScene() {
  if (!addHeadLight()) return false;

  auto geometry = std::make_shared<TavLumoCore::GeomStaticMesh>();
  geometry->name = kMeshName;
  // The renderer's own plane comes first, since the shared slot may meanwhile hold that of another
  // renderer.
  geometry->mesh = plane ? plane : GetPreviewPlane();
  if (!geometry->mesh || !exportGeometry(geometry, false)) return false;

  auto layer = std::make_shared<TavLumoCore::Diffuse_BRDF>();
  layer->color = slotColor;
  layer->colorTex = texture;
  layer->colorTexMult = multiplier;
  auto material = std::make_shared<TavLumoCore::MaterialLayeredBRDF>();
  material->name = kMaterialName;
  material->layers.push_back(layer);
  if (!exportMaterial(material)) return false;

  return exportNode(kNodeName, kMeshName, kMaterialName, PlaneTransform());
}

// The light reuses the camera's transform, so it follows any change to CameraDistance(). Old keys
// are removed first, leaving a single key at time 0.
bool TextureRenderer::addHeadLight() {
  auto light = std::make_shared<TavLumoCore::MayaDirectLight>();
  light->transform.removeAllKeys();
  light->transform.setKey(CameraTransform(), 0.0);
  light->color = LmUtils::Color(1.0f, 1.0f, 1.0f);
  return exportLight(light) != nullptr;
}

int TextureRenderer::renderTexturePreview() {
  int ok = 0;
  try {
    buildPreviewPlane();
    if (buildScene()) ok = renderSequence();
    // Runs after a failed buildScene() too, because objects exported before the failure are still
    // in the scene.
    clear();
    releasePreviewPlane();
  } catch (...) {
    // Needed because ok may already hold the result of renderSequence() when a later step throws.
    ok = 0;
  }
  // Placed after the try block so that progress is marked done after success, failure and
  // exception alike.
  if (getProgress()) getProgress()->setDone(1);
  return ok;
}
