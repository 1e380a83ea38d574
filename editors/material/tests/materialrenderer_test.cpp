// The material preview's scene and settings as the recording plug-ins
// receive them: the sphere, light, material copy and environment slots, the
// camera and the render settings, and what happens when an export fails.
#include "lumome/materialrenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "core/paramgroups.h"
#include "core/rendererparams.h"
#include "core/transformutils.h"
#include "materialpreview_support.h"
#include "plugmantest_support.h"

using namespace TavLumoCore;
using namespace plugmantest;
using LmUtils::SequenceDataBgMap;
using LmUtils::Vector;
using LumoME::MaterialPreviewOptions;
using LumoME::MaterialRenderer;
using materialpreview::PreviewHost;

namespace {

// The preview picture is square with this side. bindOutput creates it at this size and the camera
// test expects the image, buffer and region sizes to match, so a changed value carries through
// both.
constexpr int kSize = 32;

// Makes a material with a single layer. The texture test casts that layer to Diffuse_BRDF with an
// unchecked static_cast, so the kind passed to createBRDF has to stay the diffuse one.
std::shared_ptr<MaterialLayeredBRDF> diffuseMaterial(const std::wstring &name) {
  auto material = std::make_shared<MaterialLayeredBRDF>();
  material->name = name;
  material->layers.push_back(createBRDF(2));
  return material;
}

// Compares the three columns of the matrix and then the offset, each by the length of the
// difference, so rounding errors below a millionth do not count as a different transform.
bool sameTransform(const LmUtils::Transform &a, const LmUtils::Transform &b) {
  for (int c = 0; c < 3; ++c)
    if ((a.m[c] - b.m[c]).length() > 1e-6f) return false;
  return (a.offs - b.offs).length() < 1e-6f;
}

TEST(PreviewSphere, IsOneSharedMeshOnTheSphereWithSphericalMapChannelOne) {
  MaterialRenderer::BuildPreviewSphere(0.5f, 64);
  std::shared_ptr<LumoMeshData> sphere = MaterialRenderer::GetPreviewSphere();
  ASSERT_NE(sphere, nullptr);
  EXPECT_EQ(MaterialRenderer::GetPreviewSphere(), sphere) << "one mesh for every preview";
  const int vertices = sphere->getNumVertices(), faces = sphere->getNumFaces();
  // Lower bounds only, 1024 vertices and 2048 faces for 64 segments: the test wants a fine enough
  // mesh without fixing the exact tessellation.
  ASSERT_GT(vertices, 64 * 16);
  ASSERT_GT(faces, 64 * 32);
  // The lists the preview asks for: positions, faces, material ids and the
  // map channels, no normals.
  EXPECT_EQ(sphere->normals, nullptr);
  EXPECT_EQ(sphere->face_normals, nullptr);
  EXPECT_NE(sphere->face_mtlIDs, nullptr);
  for (int i = 0; i < vertices; ++i) ASSERT_NEAR(sphere->vertices->getVector(i, 0.0).length(), 0.5f, 1e-5f) << i;
  // The face list is flat, three vertex indices per triangle. An index outside the vertex list
  // would make a renderer read past the positions.
  for (int i = 0; i < faces * 3; ++i) {
    const int v = sphere->faces->getInt(i, 0.0);
    ASSERT_TRUE(v >= 0 && v < vertices) << i;
  }

  ASSERT_EQ(sphere->map_channels->getNumChannels(), 1);
  std::shared_ptr<GeomMapChannel> channel = sphere->map_channels->getChannel(0);
  EXPECT_EQ(channel->channel, 1);
  // The map channel has one coordinate per vertex and the same face indices as the positions. That
  // is what lets the loop further down look up the coordinate of vertex i with i itself.
  ASSERT_EQ(channel->tverts->count(), vertices);
  ASSERT_EQ(channel->faces->count(), faces * 3);
  for (int i = 0; i < faces * 3; ++i) ASSERT_EQ(channel->faces->getInt(i, 0.0), sphere->faces->getInt(i, 0.0));
  // Spherical coordinates of the vertex normals: the point straight in front
  // of the camera (-y) is the middle of the map, +x its right edge. (The
  // poles' normals are averages over one face each, so they are left out.)
  int mapped = 0;
  for (int i = 0; i < vertices; ++i) {
    // The sphere has radius 0.5 around the origin, so doubling a position gives its unit normal.
    const Vector n = sphere->vertices->getVector(i, 0.0) * 2.0f;
    if (std::fabs(n.z) > 0.99f) continue;
    ++mapped;
    const Vector uv = channel->tverts->getVector(i, 0.0);
    // asin runs from -pi/2 to pi/2, so dividing by pi and adding 0.5 maps a component from -1..1
    // to 0..1. A normal with x = 0 lands on 0.5, x = 0.5 on about 0.667 and x = 1 on 1. The clamp
    // matters because rounding can push a component just above 1, where asin returns NaN.
    ASSERT_NEAR(uv.x, std::asin(std::clamp(n.x, -1.0f, 1.0f)) / 3.14159265f + 0.5f, 0.02f) << i;
    ASSERT_NEAR(uv.y, std::asin(std::clamp(n.z, -1.0f, 1.0f)) / 3.14159265f + 0.5f, 0.02f) << i;
    ASSERT_EQ(uv.z, 0.0f);
  }
  // Makes sure the pole test skipped only a small part of the sphere; otherwise the loop could
  // pass without having compared much.
  EXPECT_GT(mapped, vertices * 9 / 10);

  // The weak pointer shows whether the mesh is really freed. The local reference has to go first,
  // since it would keep the mesh alive after the shared one is released.
  std::weak_ptr<LumoMeshData> held = sphere;
  sphere.reset();
  MaterialRenderer::ReleasePreviewSphere();
  EXPECT_EQ(MaterialRenderer::GetPreviewSphere(), nullptr);
  EXPECT_TRUE(held.expired());
}

class MaterialPreviewScene : public RecorderFixture<PreviewHost> {
 protected:
  // The sphere is held statically by MaterialRenderer, not by the fixture, so it is built anew for
  // each test and released in TearDown to keep one test's mesh out of the next. A test may release
  // it early, as the export test does; TearDown then releases a second time.
  void SetUp() override {
    RecorderFixture<PreviewHost>::SetUp();
    MaterialRenderer::BuildPreviewSphere(0.5f, 16);
  }
  void TearDown() override {
    MaterialRenderer::ReleasePreviewSphere();
    RecorderFixture<PreviewHost>::TearDown();
  }
  // setOutput as the preview window calls it.
  void bindOutput(PreviewHost &host) {
    // The image receives a plain pointer, so the fixture has to keep the picture alive. Tests with
    // several hosts call this once per host: the old picture is destroyed and the image is pointed
    // at the new one in the next statement, before the host sees it.
    picture = std::make_unique<PreviewRGBPicture>(kSize, kSize);
    image->setImage(picture.get(), nullptr);
    host.setOutput(image, nullptr, progress);
  }

  // Declared ahead of the image so that it is destroyed after the fixture's own reference to the
  // image that points at it.
  std::unique_ptr<PreviewRGBPicture> picture;
  std::shared_ptr<GenericOutputImage> image = std::make_shared<GenericOutputImage>();
  std::shared_ptr<GenericRenderProgressCallback> progress = std::make_shared<GenericRenderProgressCallback>();
};

TEST_F(MaterialPreviewScene, ExportsTheSphereTheLightAndACopyOfTheMaterial) {
  auto gold = diffuseMaterial(L"Gold");
  ASSERT_TRUE(manager.setMaterial(gold, nullptr));
  EXPECT_EQ(gold->name, L"Gold") << "the user's material keeps its name";
  EXPECT_EQ(manager.findMaterialPlugin(L"Gold"), nullptr);
  ASSERT_NE(manager.findMaterialPlugin(L"sphere_material"), nullptr);
  // Counting first matters: indexing a map with a missing name adds an empty entry, and an empty
  // pointer would also differ from `gold` and let the next check pass.
  ASSERT_EQ(manager.materialObjects.count(L"sphere_material"), 1u);
  EXPECT_NE(manager.materialObjects[L"sphere_material"], gold) << "a copy is exported";

  bindOutput(manager);
  // A successful setOutput keeps the image. When the scene export fails it is null instead, which
  // the last test of the fixture relies on.
  ASSERT_EQ(manager.getImage(), image);

  // The sphere: the shared mesh itself under "sphere_mesh", placed by
  // "sphere_node" at the identity with the material copy.
  Plugin *mesh = manager.findGeometryPlugin(L"sphere_mesh");
  ASSERT_NE(mesh, nullptr);
  auto geometry = std::dynamic_pointer_cast<GeomStaticMesh>(manager.geometryObjects[L"sphere_mesh"]);
  ASSERT_NE(geometry, nullptr);
  // The same pointer, not an equal mesh: the scene refers to the shared sphere without duplicating
  // its lists.
  EXPECT_EQ(geometry->mesh, MaterialRenderer::GetPreviewSphere());
  ASSERT_EQ(manager.nodes.size(), 1u);
  EXPECT_EQ(manager.nodes[0].name, L"sphere_node");
  EXPECT_EQ(manager.nodes[0].geometry, L"sphere_mesh");
  EXPECT_EQ(manager.nodes[0].material, L"sphere_material");
  EXPECT_TRUE(sameTransform(manager.nodes[0].transform, LmUtils::Transform::identity()));
  std::vector<Plugin *> nodes = pluginsOf(manager, "Node");
  ASSERT_EQ(nodes.size(), 1u);
  const Lines nodeParams = paramsOf(nodes[0]);
  // The names in `nodes` only show what the host asked for. These two checks look at the recorded
  // plug-in itself, which must refer to the very mesh and material plug-ins found above.
  EXPECT_NE(std::find(nodeParams.begin(), nodeParams.end(), "geometry plugin " + ref(mesh) + ":0"), nodeParams.end());
  EXPECT_NE(std::find(nodeParams.begin(), nodeParams.end(),
                      "material plugin " + ref(manager.findMaterialPlugin(L"sphere_material")) + ":0"),
            nodeParams.end());

  // The light: a directional light with one key at time 0 that looks from
  // (0.5, -1, 1) at the origin (it shines along its -z axis), shadow radius
  // 0.1.
  ASSERT_EQ(manager.lights.size(), 1u);
  auto light = std::dynamic_pointer_cast<MayaDirectLight>(manager.lights[0]);
  ASSERT_NE(light, nullptr);
  ASSERT_EQ(light->transform.getKeys().count(), 1);
  EXPECT_EQ(light->transform.getKeyTime(0), 0.0);
  const LmUtils::Transform key = light->transform.getValue(0.0);
  EXPECT_TRUE(sameTransform(key, makeLookAtTransform(Vector(0.5f, -1, 1), Vector(0, 0, 0))));
  EXPECT_LT((key.offs - Vector(0.5f, -1, 1)).length(), 1e-6f);
  // The z column is the unit vector from the origin towards the light. The length of (0.5, -1, 1)
  // is the root of 0.25 + 1 + 1, which is 1.5, hence the division.
  EXPECT_LT((key.m[2] - Vector(0.5f, -1, 1) / 1.5f).length(), 1e-6f);
  EXPECT_FLOAT_EQ(light->shadowRadius, 0.1f);
  std::vector<Plugin *> lights = pluginsOf(manager, "MayaLightDirect");
  ASSERT_EQ(lights.size(), 1u);
  const Lines lightParams = paramsOf(lights[0]);
  EXPECT_NE(std::find(lightParams.begin(), lightParams.end(), "shadowRadius float 0.1"), lightParams.end());
  // The defaults otherwise: a white light with shadows.
  EXPECT_NE(std::find(lightParams.begin(), lightParams.end(), "color color 1,1,1"), lightParams.end());
  EXPECT_NE(std::find(lightParams.begin(), lightParams.end(), "shadows int 1"), lightParams.end());

  // The render holds the sphere: releasing the shared one leaves it intact.
  std::shared_ptr<LumoMeshData> before = geometry->mesh;
  const int vertices = before->getNumVertices();
  // This extra reference must be dropped before the release, or it would keep the mesh alive by
  // itself and the checks below would prove nothing about the geometry's own reference.
  before.reset();
  MaterialRenderer::ReleasePreviewSphere();
  ASSERT_NE(geometry->mesh, nullptr);
  EXPECT_EQ(geometry->mesh->getNumVertices(), vertices);
  EXPECT_EQ(manager.findGeometryPlugin(L"sphere_mesh"), mesh);
}

TEST_F(MaterialPreviewScene, TwoRequestsUseFreshRenderersWithTheSameNames) {
  // One material serves both passes, so a rename left behind by the first request would show up in
  // the second.
  auto clay = diffuseMaterial(L"Clay");
  for (int request = 0; request < 2; ++request) {
    SCOPED_TRACE(request);
    // The host is given a pointer to these options. Declaring them first means they are destroyed
    // after the host.
    AllOptions renderOptions;
    PreviewHost host(&renderOptions);
    // Plug-ins have to be loaded before setMaterial, which already creates the material plug-in
    // rather than waiting for the output.
    ASSERT_TRUE(host.loadPlugins(utf8ToWide(TEST_RECORDER_DIR)));
    ASSERT_TRUE(host.setMaterial(clay, nullptr));
    bindOutput(host);
    EXPECT_NE(host.findMaterialPlugin(L"sphere_material"), nullptr);
    EXPECT_NE(host.findGeometryPlugin(L"sphere_mesh"), nullptr);
    ASSERT_EQ(host.nodes.size(), 1u);
    EXPECT_EQ(host.nodes[0].name, L"sphere_node");
    EXPECT_EQ(pluginsOf(host, "MtlLayeredBRDF").size(), 1u);
    EXPECT_EQ(clay->name, L"Clay");
  }
}

TEST_F(MaterialPreviewScene, CameraLooksAtTheSphereFromTheFront) {
  ASSERT_TRUE(manager.setMaterial(diffuseMaterial(L"Gold"), nullptr));
  bindOutput(manager);
  const OrvaneFrameData &f = manager.frameData;
  EXPECT_TRUE(sameTransform(f.camTransform, makeLookAtTransform(Vector(0, -1.35f, 0), Vector(0, 0, 0))));
  // The camera looks along -z of its frame: at the origin.
  EXPECT_LT((f.camTransform.m[2] - Vector(0, -1, 0)).length(), 1e-6f);
  // The value is pi/4, or 45 degrees. Seen from 1.35 away, a sphere of radius 0.5 spans 2 *
  // asin(0.5 / 1.35), about 43.5 degrees, so it just fits into the picture.
  EXPECT_FLOAT_EQ(f.fov, 0.7853982f);
  // Shorter than the 1.35 between the camera and the point it looks at, so it cannot be derived
  // from the transform alone.
  EXPECT_NEAR(f.targetDistance, 1.08f, 1e-6f);
  EXPECT_FLOAT_EQ(f.aperture, 0.2f);
  EXPECT_EQ(f.rotation, 0.0f);
  EXPECT_EQ(f.height, 0.0f);
  EXPECT_EQ(f.autoFit, 1);
  EXPECT_EQ(f.dist, 1.0f);
  EXPECT_EQ(f.curve, 1.0f);
  EXPECT_EQ(f.imgWidth, kSize);
  EXPECT_EQ(f.imgHeight, kSize);
  EXPECT_EQ(f.bufWidth, kSize);
  EXPECT_EQ(f.bufHeight, kSize);
  // The region starts at the corner and is as large as the picture, so the whole image is
  // rendered.
  EXPECT_EQ(f.regionLeft, 0);
  EXPECT_EQ(f.regionTop, 0);
  EXPECT_EQ(f.regionWidth, kSize);
  EXPECT_EQ(f.regionHeight, kSize);
}

// The settings groups of the preview's parameter block.
std::vector<RendererParamGroup> settingsOf(const LmUtils::LumoParams &params) {
  OrvaneParams block;
  // Assigning through the base reference replaces just the LumoParams part. The rest of the block
  // and the frame data stay at their defaults, so two lists made here differ only where the given
  // parameters do.
  static_cast<LmUtils::LumoParams &>(block) = params;
  return makeRendererParamGroups(block, OrvaneFrameData());
}

double valueOf(const RendererParamValue &v) {
  // Only the member that matches the type holds the number. Widening both to double lets a single
  // table list integer and float settings.
  return v.type == ParamWordType::Float ? double(v.floatValue) : double(v.intValue);
}

TEST_F(MaterialPreviewScene, RenderSettingsAreTheFixedPreviewOnes) {
  // The table is used twice: as the values to expect, and as the list of settings exempt from the
  // comparison with the defaults. A setting the preview newly changes therefore needs a row here,
  // or the second half of the test fails.
  struct Row {
    const char *record, *parameter;
    double value;
  } const rows[] = {
      {"SettingsImageSampler", "type", 2},
      {"SettingsGI", "on", 1},
      {"SettingsGI", "primary_engine", 0},
      {"SettingsGI", "secondary_engine", 2},
      {"SettingsIrradianceMap", "min_rate", -4},
      {"SettingsIrradianceMap", "max_rate", -3},
      {"SettingsIrradianceMap", "subdivs", 10},
      {"SettingsIrradianceMap", "interp_samples", 5},
      {"SettingsIrradianceMap", "calc_interp_samples", 15},
      {"SettingsIrradianceMap", "color_threshold", 0.4},
      {"SettingsIrradianceMap", "normal_threshold", 0.3},
      {"SettingsIrradianceMap", "distance_threshold", 0.1},
      {"SettingsIrradianceMap", "show_samples", 0},
      {"SettingsIrradianceMap", "interpolation_mode", 1},
      {"SettingsIrradianceMap", "mode", 0},
      {"SettingsIrradianceMap", "dont_delete", 0},
      {"SettingsIrradianceMap", "randomize_samples", 1},
      {"SettingsIrradianceMap", "show_calc_phase", 1},
      {"SettingsIrradianceMap", "multipass", 1},
      {"SettingsIrradianceMap", "auto_save", 0},
      {"SettingsIrradianceMap", "lookup_mode", 3},
      {"SettingsIrradianceMap", "check_sample_visibility", 0},
      {"SettingsRegionsGenerator", "xc", 32},
      {"SettingsRegionsGenerator", "yc", 32},
      {"SettingsColorMapping", "type", 0},
      {"SettingsColorMapping", "clamp_output", 1},
      {"SettingsOptions", "mtl_limitDepth", 1},
      {"SettingsOptions", "mtl_maxDepth", 2},
  };
  ASSERT_TRUE(manager.setMaterial(diffuseMaterial(L"Gold"), nullptr));
  bindOutput(manager);
  const std::vector<RendererParamGroup> preview = settingsOf(manager.sequenceData.params);
  for (const Row &row : rows) {
    SCOPED_TRACE(std::string(row.record) + " " + row.parameter);
    const RendererParamGroup *group = findRendererParamGroup(preview, row.record);
    ASSERT_NE(group, nullptr);
    const RendererParamValue *value = group->find(row.parameter);
    ASSERT_NE(value, nullptr);
    // The tolerance is needed because a float setting is compared with a double: 0.4 stored as a
    // float is about 0.400000006.
    EXPECT_NEAR(valueOf(*value), row.value, 1e-6);
  }
  // Every other word keeps the renderer's default.
  const std::vector<RendererParamGroup> defaults = settingsOf(LmUtils::LumoParams());
  int others = 0;
  for (const RendererParamGroup &group : defaults) {
    for (const RendererParamValue &value : group.values) {
      if (value.word < 0) continue;
      bool listed = false;
      // Record and parameter must both match, since names repeat between records: "type" belongs
      // to the image sampler as well as to the color mapping.
      for (const Row &row : rows) listed |= group.record == row.record && value.name == row.parameter;
      if (listed) continue;
      const RendererParamValue *got = findRendererParamGroup(preview, group.record)->find(value.name);
      ASSERT_NE(got, nullptr);
      // Exact comparison is right even for floats, because an untouched setting is the same
      // default on both sides.
      EXPECT_EQ(got->intValue, value.intValue) << group.record << " " << value.name;
      EXPECT_EQ(got->floatValue, value.floatValue) << group.record << " " << value.name;
      EXPECT_EQ(got->text, value.text) << group.record << " " << value.name;
      ++others;
    }
  }
  // Guards against a comparison that passes because nearly nothing was compared.
  EXPECT_GT(others, 100);
}

TEST_F(MaterialPreviewScene, PreviewOptionsDecideGIAndThePrepassDisplay) {
  struct Case {
    bool indirect, prepass;
    // The two flags must act independently: GI follows `indirect` alone and the calculation phase
    // display follows `prepass` alone, which takes the four combinations to show.
    int giOn, showCalcPhase;
  } const cases[] = {{true, true, 1, 1}, {true, false, 1, 0}, {false, true, 0, 1}, {false, false, 0, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.indirect << c.prepass);
    AllOptions renderOptions;
    PreviewHost host(&renderOptions);
    ASSERT_TRUE(host.loadPlugins(utf8ToWide(TEST_RECORDER_DIR)));
    MaterialPreviewOptions chosen{c.indirect, c.prepass};
    ASSERT_TRUE(host.setMaterial(diffuseMaterial(L"Gold"), &chosen));
    // The renderer keeps its own copy.
    chosen = MaterialPreviewOptions{!c.indirect, !c.prepass};
    // The settings are checked after this call, and the caller's options were inverted before it.
    // Had the renderer kept the pointer, a case of {true, false} would come out as GI off with the
    // phase shown.
    bindOutput(host);
    EXPECT_EQ(host.sequenceData.params.gi.on, c.giOn);
    EXPECT_EQ(host.sequenceData.params.irradianceMap.show_calc_phase, c.showCalcPhase);
    EXPECT_EQ(host.getPreviewOptions().showPrepass, c.prepass);
  }
}

TEST_F(MaterialPreviewScene, EnvironmentSlotsTakeTheExportedTextures) {
  auto gi = std::make_shared<AColorTexture>(LmUtils::AColor(0.35f, 0.35f, 0.35f, 1.0f));
  auto background = std::make_shared<AColorTexture>(LmUtils::AColor(0.2f, 0.4f, 0.6f, 1.0f));
  ASSERT_TRUE(manager.setGIEnvironment(gi, 1.5f));
  ASSERT_TRUE(manager.setEnvironment(background, 2.0f));
  // A reference, so the checks at the end of the test see the slots as the later calls leave them.
  const auto &slots = manager.sequenceData.slots;
  // Two colour textures were exported: one for the GI slot, one for the
  // three others.
  EXPECT_EQ(pluginsOf(manager, "TexAColor").size(), 2u);
  EXPECT_NE(slots[SequenceDataBgMap::kGI].texture, nullptr);
  EXPECT_EQ(slots[SequenceDataBgMap::kGI].multiplier, 1.5f);
  for (int slot : {SequenceDataBgMap::kBackground, SequenceDataBgMap::kReflection, SequenceDataBgMap::kRefraction}) {
    EXPECT_EQ(slots[slot].texture, slots[SequenceDataBgMap::kBackground].texture) << slot;
    EXPECT_NE(slots[slot].texture, slots[SequenceDataBgMap::kGI].texture) << slot;
    EXPECT_EQ(slots[slot].multiplier, 2.0f) << slot;
  }

  // A texture that cannot be exported empties its slots and keeps the
  // multiplier; no texture at all does the same.
  control->refuseType("TexAColor");
  // The type is refused only now, after both textures went out, so the slots are filled and the
  // failing calls really have something to clear.
  EXPECT_FALSE(manager.setEnvironment(std::make_shared<AColorTexture>(), 3.0f));
  EXPECT_FALSE(manager.setGIEnvironment(nullptr, 0.5f));
  for (int slot = 0; slot < SequenceDataBgMap::kNumSlots; ++slot) {
    EXPECT_EQ(slots[slot].texture, nullptr) << slot;
    EXPECT_EQ(slots[slot].multiplier, slot == SequenceDataBgMap::kGI ? 0.5f : 3.0f) << slot;
  }
}

// The sphere carries map channel 1 only: a texture on another channel goes
// out on channel 1, and the user's texture keeps its own.
TEST_F(MaterialPreviewScene, TexturesGoOutOnTheSpheresMapChannel) {
  auto brick = diffuseMaterial(L"Brick");
  auto bitmap = std::make_shared<BitmapTexture>();
  auto generator = std::make_shared<GenChannelUVW>();
  // The sphere has no channel 3, so without the change to channel 1 this texture would find no
  // coordinates on it.
  generator->mapChannel = 3;
  bitmap->uvwGen = generator;
  bitmap->bitmap = std::make_shared<BitmapBuffer>();
  bitmap->bitmap->filePath = L"/nowhere/brick.png";
  static_cast<Diffuse_BRDF &>(*brick->layers[0]).colorTex = bitmap;
  ASSERT_TRUE(manager.setMaterial(brick, nullptr));
  std::vector<Plugin *> channels = pluginsOf(manager, "UVWGenChannel");
  ASSERT_EQ(channels.size(), 1u);
  const Lines params = paramsOf(channels[0]);
  EXPECT_NE(std::find(params.begin(), params.end(), "uvw_channel int 1"), params.end());
  // Both checks are needed: the user's texture could be altered by swapping in another generator
  // or by changing the channel of the one it has.
  EXPECT_EQ(bitmap->uvwGen, generator);
  EXPECT_EQ(generator->mapChannel, 3);
}

TEST_F(MaterialPreviewScene, AMaterialThatCannotBeExportedIsRefused) {
  EXPECT_FALSE(manager.setMaterial(nullptr, nullptr));
  control->refuseType("MtlLayeredBRDF");
  // Options are passed along with the refused material to show that they make no difference to the
  // result.
  MaterialPreviewOptions off{false, false};
  EXPECT_FALSE(manager.setMaterial(diffuseMaterial(L"Gold"), &off));
  EXPECT_EQ(manager.findMaterialPlugin(L"sphere_material"), nullptr);
}

TEST_F(MaterialPreviewScene, WithoutLightOrSphereNothingIsRendered) {
  for (const char *refused : {"MayaLightDirect", "GeomStaticMesh", "Node"}) {
    SCOPED_TRACE(refused);
    AllOptions renderOptions;
    PreviewHost host(&renderOptions);
    ASSERT_TRUE(host.loadPlugins(utf8ToWide(TEST_RECORDER_DIR)));
    // The material goes out before the refusal is set, so what fails is the scene export inside
    // setOutput and not setMaterial.
    ASSERT_TRUE(host.setMaterial(diffuseMaterial(L"Gold"), nullptr));
    control->refuseType(refused);
    bindOutput(host);
    // The refusals live in the shared control object. Clearing them here keeps this pass from
    // affecting the next host.
    control->clearRefusals();
    EXPECT_EQ(host.getImage(), nullptr) << "no output";
    EXPECT_EQ(progress->isDone(), 1);
    EXPECT_FALSE(host.startRender()) << "no render without output";
    // A refused start must not leave a render thread behind that someone would have to join.
    EXPECT_FALSE(host.thread.joinable());
  }
}

}  // namespace
