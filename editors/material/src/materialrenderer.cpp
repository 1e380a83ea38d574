// The material preview renderer: the preview scene (sphere, light, material,
// environment) and its fixed camera and render settings.
#include "lumome/materialrenderer.h"

#include <utility>
#include <vector>

#include "core/geometry.h"
#include "core/geommapchannel.h"
#include "core/light.h"
#include "core/material.h"
#include "core/meshdata.h"
#include "core/previewutils.h"
#include "core/texture.h"
#include "core/transformutils.h"
#include "sdk/meshpreview.h"

namespace LumoME {

using LmUtils::Vector;
using TavLumoCore::LumoMeshData;

namespace {

// The shared preview sphere (UI thread only).
std::shared_ptr<LumoMeshData> &previewSphereValue() {
  // Empty until BuildPreviewSphere runs and again after ReleasePreviewSphere.
  static std::shared_ptr<LumoMeshData> sphere;
  return sphere;
}

// Where the camera and the light stand; both look at the origin.
const Vector kCameraEye(0.0f, -1.35f, 0.0f);
const Vector kLightEye(0.5f, -1.0f, 1.0f);
constexpr float kFieldOfView = 0.7853982f;  // pi / 4
constexpr float kFocusFraction = 0.8f;      // of the eye-to-target distance
constexpr float kLightShadowRadius = 0.1f;

}  // namespace

MaterialRenderer::MaterialRenderer(TavLumoCore::AllOptions *options) : GenericRenderer(options) {}

MaterialRenderer::~MaterialRenderer() = default;

// Only gi.on and show_calc_phase depend on the user's options; the rest is fixed. The options come
// from the copy that setMaterial keeps, so new ones have to be passed there before this runs.
void MaterialRenderer::fillParams(LmUtils::LumoParams &params) {
  params.imageSampler.type = 2;  // adaptive subdivision
  params.gi.on = previewOptions.indirectIllumination ? 1 : 0;
  params.gi.primary_engine = 0;    // irradiance map
  params.gi.secondary_engine = 2;  // brute force
  auto &irr = params.irradianceMap;
  irr.min_rate = -4;
  irr.max_rate = -3;
  irr.subdivs = 10;
  irr.interp_samples = 5;
  irr.calc_interp_samples = 15;
  irr.color_threshold = 0.4f;
  irr.normal_threshold = 0.3f;
  irr.distance_threshold = 0.1f;
  irr.show_samples = 0;
  irr.interpolation_mode = 1;  // least-squares fit
  irr.mode = 0;                // single frame
  irr.dont_delete = 0;
  irr.randomize_samples = 1;
  // Set independently of gi.on: with indirect illumination off and the prepass option still
  // ticked, this is 1 while gi.on is 0.
  irr.show_calc_phase = previewOptions.showPrepass ? 1 : 0;
  irr.multipass = 1;
  irr.auto_save = 0;
  irr.lookup_mode = 3;  // density-based
  irr.check_sample_visibility = 0;
  params.regions.xc = 32;
  params.regions.yc = 32;
  params.colorMapping.type = 0;  // linear
  params.colorMapping.clamp_output = 1;
  params.options.mtl_limitDepth = 1;
  params.options.mtl_maxDepth = 2;
}

void MaterialRenderer::fillFrameData(TavLumoCore::OrvaneFrameData &data) {
  const Vector target(0.0f, 0.0f, 0.0f);
  // The frame data's second transform is the camera at the end of the
  // motion-blur interval: it stays unset, the preview camera does not move.
  data.camTransform = TavLumoCore::makeLookAtTransform(kCameraEye, target);
  data.fov = kFieldOfView;
  // The eye is 1.35 from the origin, so the focus distance is 0.8 * 1.35 = 1.08, a little in front
  // of the sphere's centre.
  data.targetDistance = kFocusFraction * (kCameraEye - target).length();
  data.aperture = 0.2f;
  data.rotation = 0.0f;
  data.height = 0.0f;
  data.autoFit = 1;
  data.dist = 1.0f;
  data.curve = 1.0f;
  // Without an image both sizes are 0, and so are the buffer and the region. Otherwise image,
  // buffer and region all have the same size, so the whole picture is rendered.
  const int width = getImage() ? getImage()->getWidth() : 0;
  const int height = getImage() ? getImage()->getHeight() : 0;
  data.imgWidth = data.bufWidth = width;
  data.imgHeight = data.bufHeight = height;
  data.regionLeft = 0;
  data.regionTop = 0;
  data.regionWidth = width;
  data.regionHeight = height;
}

// Completes the scene before the base class gets the output. If the light or the sphere cannot be
// exported, the base call is skipped and its output stays as it was; the caller gets no result to
// check.
void MaterialRenderer::setOutput(const std::shared_ptr<TavLumoCore::GenericOutputImage> &outputImage,
                                 const std::shared_ptr<TavLumoCore::GenericRegionDoneCallback> &outputRegionDone,
                                 const std::shared_ptr<TavLumoCore::GenericRenderProgressCallback> &outputProgress) {
  if (!addPreviewLight() || !addPreviewSphere()) return;
  GenericRenderer::setOutput(outputImage, outputRegionDone, outputProgress);
}

// A null material is refused before the options are looked at, so the earlier ones stay. With a
// null options pointer the material changes and the stored options are kept.
bool MaterialRenderer::setMaterial(const std::shared_ptr<TavLumoCore::BaseMaterial> &material,
                                   const MaterialPreviewOptions *options) {
  if (!material) return false;
  if (options) previewOptions = *options;
  // The export works on a copy because the name is changed next; the caller's material keeps its
  // own name.
  std::shared_ptr<TavLumoCore::BaseMaterial> sphereMaterial = material->copy();
  if (!sphereMaterial) return false;
  // The sphere's node refers to its material by this fixed name, so whichever material is set ends
  // up on the sphere without touching the node.
  sphereMaterial->name = kMaterialName;
  return exportMaterial(sphereMaterial) != nullptr;
}

// The slots are written even when no exported texture comes back: they then hold null with the new
// multiplier, and the result is false. The earlier texture is therefore replaced in both cases.
bool MaterialRenderer::setEnvironmentSlots(const std::shared_ptr<TavLumoCore::BaseTexture> &texture, float multiplier,
                                           std::initializer_list<int> slots) {
  LmUtils::TextureInterface *exported = textureOf(texture);
  for (int slot : slots) {
    sequenceData.slots[slot].texture = exported;
    sequenceData.slots[slot].multiplier = multiplier;
  }
  return exported != nullptr;
}

bool MaterialRenderer::setGIEnvironment(const std::shared_ptr<TavLumoCore::BaseTexture> &texture, float multiplier) {
  return setEnvironmentSlots(texture, multiplier, {LmUtils::SequenceDataBgMap::kGI});
}

// The GI slot is left out on purpose of the list: setGIEnvironment fills it, so the light from the
// environment can differ from what is seen directly, reflected or refracted.
bool MaterialRenderer::setEnvironment(const std::shared_ptr<TavLumoCore::BaseTexture> &texture, float multiplier) {
  using Slots = LmUtils::SequenceDataBgMap;
  return setEnvironmentSlots(texture, multiplier, {Slots::kBackground, Slots::kReflection, Slots::kRefraction});
}

// Exports the mesh first, then a node that ties mesh and material together by name at the origin.
// The mesh is the shared sphere, so BuildPreviewSphere has to run before this.
bool MaterialRenderer::addPreviewSphere() {
  auto geometry = std::make_shared<TavLumoCore::GeomStaticMesh>();
  geometry->name = kMeshName;
  geometry->mesh = GetPreviewSphere();
  if (!exportGeometry(geometry, false)) return false;
  return exportNode(kNodeName, kMeshName, kMaterialName, LmUtils::Transform::identity());
}

bool MaterialRenderer::addPreviewLight() {
  auto light = std::make_shared<TavLumoCore::MayaDirectLight>();
  light->transform.removeAllKeys();
  // One key at time 0 after clearing the others gives the light a single, unmoving position.
  light->transform.setKey(TavLumoCore::makeLookAtTransform(kLightEye, Vector(0.0f, 0.0f, 0.0f)), 0.0);
  light->shadowRadius = kLightShadowRadius;
  return exportLight(light->clone()) != nullptr;
}

// Replaces the shared sphere with a new object and then fills it in place. Geometry that still
// holds the previous sphere keeps that one alive through its own pointer.
void MaterialRenderer::BuildPreviewSphere(float radius, int segments) {
  auto sphere = std::make_shared<LumoMeshData>();
  previewSphereValue() = sphere;
  sphere->createParams(true, false, true, false);

  LmUtils::PreviewMesh builder;
  builder.makeSphere(radius, segments);
  std::vector<Vector> vertices, normals;
  std::vector<int> faces;
  TavLumoCore::fillMeshData(builder, vertices, faces, normals);
  for (const Vector &v : vertices) sphere->addVertex(v);
  // Three indices make one triangle, and the bound drops an incomplete rest: 7 indices give the
  // faces at 0 and 3, while 6 fails because 8 is not below 7.
  for (size_t i = 0; i + 2 < faces.size(); i += 3) sphere->addFace(faces[i], faces[i + 1], faces[i + 2]);

  // Map channel 1: spherical coordinates from the vertex normals, on the
  // sphere's own faces.
  std::vector<Vector> uvs;
  TavLumoCore::makeSphericalUVs(normals, uvs);
  auto channel = std::make_shared<TavLumoCore::GeomMapChannel>(1, nullptr, nullptr);
  for (const Vector &uv : uvs) channel->tverts->addElement(uv);
  // The vertex indices serve as texture coordinate indices too. This relies on normals, and so the
  // coordinates made from them, being in the same order as the vertices.
  for (int index : faces) channel->faces->addElement(index);
  sphere->map_channels->addChannel(channel);
  builder.clear();
}

// Drops only the shared reference; a mesh already handed to a geometry lives until that geometry
// lets go of it.
void MaterialRenderer::ReleasePreviewSphere() { previewSphereValue().reset(); }

std::shared_ptr<LumoMeshData> MaterialRenderer::GetPreviewSphere() { return previewSphereValue(); }

}  // namespace LumoME
