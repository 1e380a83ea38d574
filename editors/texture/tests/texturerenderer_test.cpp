// The texture preview's square, scene, camera and settings as the recording
// plug-ins receive them, and the texture export the previews share: what the
// preview square can show, on map channel 1, without touching the caller's
// textures.
#include "texture/texturerenderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "core/paramgroups.h"
#include "core/rendererparams.h"
#include "core/textureprocedural.h"
#include "core/transformutils.h"
#include "plugmantest_support.h"
#include "texturepreview_support.h"

using namespace TavLumoCore;
using namespace plugmantest;
using LmUtils::Vector;
using texturepreview::PreviewHost;

namespace {

// Width and height of the picture that bindOutput makes by default.
// CameraFillsTheViewWithTheSquare also spells the same size as 128.0f in its regionF checks, so a
// change here has to be made there too. The plane's 128 faces are a separate number, 8 x 8 cells
// times two triangles.
constexpr int kSize = 128;

// Compares the three matrix vectors and the offset by the length of their difference, with an
// absolute tolerance of 1e-6, so rounding in the last digits passes. It suits the small values
// here; large offsets would need a wider tolerance.
bool sameTransform(const LmUtils::Transform &a, const LmUtils::Transform &b) {
  for (int c = 0; c < 3; ++c)
    if ((a.m[c] - b.m[c]).length() > 1e-6f) return false;
  return (a.offs - b.offs).length() < 1e-6f;
}

// The whole line must match, name, type and value together, as in "color_tex_mult float 0.75".
bool has(const Lines &lines, const std::string &line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); }

// The value of the first recorded set of `name`, or "".
std::string valueOf(Plugin *plugin, const std::string &name) {
  // Recorded lines read "name type value". The space added to the name keeps "color" from matching
  // "color_tex", and the second search starts after that space so that the type word is skipped.
  // For "color_tex_mult float 0.75" the name is 14 long, the search from 15 finds the space at 20,
  // and the value starts at 21.
  for (const std::string &line : paramsOf(plugin))
    if (line.compare(0, name.size() + 1, name + " ") == 0) return line.substr(line.find(' ', name.size() + 1) + 1);
  // An empty result means the parameter was not set, which differs from one set to a null
  // reference: that comes back as text starting with "@null".
  return "";
}

// Each call makes its own generator and bitmap buffer, so two textures from here share nothing and
// a change to one can't show up in the other.
std::shared_ptr<BitmapTexture> bitmapOnChannel(int channel, const std::wstring &file) {
  auto texture = std::make_shared<BitmapTexture>();
  auto generator = std::make_shared<GenChannelUVW>();
  generator->mapChannel = channel;
  texture->uvwGen = generator;
  texture->bitmap = std::make_shared<BitmapBuffer>();
  texture->bitmap->filePath = file;
  return texture;
}

// A generator of kind 2, which the preview cannot show.
struct KindTwoUVW : BaseUVW {
  bool Serialize(QuickArchive &) const override { return true; }
  bool Deserialize(QuickArchive &) override { return true; }
  void resetDefaults() override {}
  int getKind() const override { return 2; }
  void updateComponents() override {}
  // A new object is a full copy because the type has no fields of its own. For the same reason
  // isEqual needs to compare nothing but the kind.
  std::shared_ptr<BaseUVW> clone() const override { return std::make_shared<KindTwoUVW>(); }
  bool isEqual(const std::shared_ptr<BaseUVW> &other) const override { return isSameKind(other); }
};

// A texture of a kind past the known ones.
struct KindThirteenTexture : BaseTexture {
  // The serialising stubs report success and touch nothing, as there is no state to store. What
  // matters to the tests is the number from getKind and that cloning works.
  bool Serialize(QuickArchive &) const override { return true; }
  bool Deserialize(QuickArchive &) override { return true; }
  void resetDefaults() override {}
  int getKind() const override { return 13; }
  std::shared_ptr<BaseTexture> clone() const override { return std::make_shared<KindThirteenTexture>(); }
  bool isEqual(const std::shared_ptr<BaseTexture> &other) const override { return isSameKind(other); }
};

TEST(PreviewPlane, IsOneSquareMappedOnceAcrossChannelOne) {
  // The host is given a pointer to the options, so they are declared first and therefore destroyed
  // after it. The other tests that make a host keep the same order.
  AllOptions options;
  PreviewHost host(&options);
  host.buildPreviewPlane();
  // A weak pointer, so that the test doesn't keep the first mesh alive itself. It can expire only
  // if the second build leaves no owner of the first mesh.
  std::weak_ptr<LumoMeshData> first = TextureRenderer::GetPreviewPlane();
  host.buildPreviewPlane();
  std::shared_ptr<LumoMeshData> plane = TextureRenderer::GetPreviewPlane();
  ASSERT_NE(plane, nullptr);
  EXPECT_TRUE(first.expired()) << "building again leaves one mesh";

  // 8 x 8 cells of 3 x 3 in the z = 0 plane, two triangles each, normals +z.
  ASSERT_EQ(plane->getNumVertices(), 81);
  // 8 x 8 cells have 9 x 9 = 81 corners, shared between neighbouring cells, and 8 x 8 x 2 = 128
  // triangles.
  ASSERT_EQ(plane->getNumFaces(), 128);
  ASSERT_NE(plane->normals, nullptr);
  ASSERT_EQ(plane->normals->count(), 81);
  EXPECT_EQ(plane->face_normals, nullptr);
  EXPECT_EQ(plane->face_mtlIDs, nullptr);
  ASSERT_EQ(plane->map_channels->getNumChannels(), 1);
  std::shared_ptr<GeomMapChannel> channel = plane->map_channels->getChannel(0);
  EXPECT_EQ(channel->channel, 1);
  ASSERT_EQ(channel->tverts->count(), 81);
  ASSERT_EQ(channel->faces->count(), 128 * 3);
  // The mapping faces use the same indices as the geometry faces. That is what lets the loop below
  // pair vertex i with mapping coordinate i.
  for (int i = 0; i < 128 * 3; ++i) ASSERT_EQ(channel->faces->getInt(i, 0.0), plane->faces->getInt(i, 0.0)) << i;
  // The bounds start inverted, so the first vertex replaces both of them.
  Vector low(1e9f, 1e9f, 1e9f), high(-1e9f, -1e9f, -1e9f);
  for (int i = 0; i < 81; ++i) {
    const Vector p = plane->vertices->getVector(i, 0.0);
    low = LmUtils::componentMin(low, p);
    high = LmUtils::componentMax(high, p);
    EXPECT_LT((plane->normals->getVector(i, 0.0) - Vector(0, 0, 1)).length(), 1e-6f) << i;
    const Vector uvw = channel->tverts->getVector(i, 0.0);
    // The position from -1.5 to 1.5 maps linearly to 0 to 1: the left edge gives 0, the centre 1.5
    // / 3 = 0.5 and the right edge 3 / 3 = 1.
    EXPECT_NEAR(uvw.x, (p.x + 1.5f) / 3.0f, 1e-6f) << i;
    EXPECT_NEAR(uvw.y, (p.y + 1.5f) / 3.0f, 1e-6f) << i;
    EXPECT_EQ(uvw.z, 0.0f) << i;
  }
  EXPECT_LT((low - Vector(-1.5f, -1.5f, 0)).length(), 1e-6f);
  EXPECT_LT((high - Vector(1.5f, 1.5f, 0)).length(), 1e-6f);
  // Every triangle faces +z, as the node turns it towards the camera.
  for (int f = 0; f < 128; ++f) {
    const Vector a = plane->vertices->getVector(plane->faces->getInt(3 * f, 0.0), 0.0);
    const Vector b = plane->vertices->getVector(plane->faces->getInt(3 * f + 1, 0.0), 0.0);
    const Vector c = plane->vertices->getVector(plane->faces->getInt(3 * f + 2, 0.0), 0.0);
    // A positive z of the cross product means the corners run counter-clockwise seen from +z, so
    // the winding agrees with the stored normals.
    ASSERT_GT(cross(b - a, c - a).z, 0.0f) << f;
  }

  // The test's own reference has to go before the release, or the mesh would stay alive and the
  // expiry check would fail for the wrong reason.
  std::weak_ptr<LumoMeshData> held = plane;
  plane.reset();
  host.releasePreviewPlane();
  EXPECT_EQ(TextureRenderer::GetPreviewPlane(), nullptr);
  EXPECT_TRUE(held.expired());
}

// Fixture for tests that build whole preview scenes. The base supplies the manager under test and
// the recorder control, and this class adds the output objects and the clean-up of the plane.
class TexturePreviewScene : public RecorderFixture<PreviewHost> {
 protected:
  void TearDown() override {
    // The plane is reached through a static accessor, so one left behind could still be found by
    // the next test. It is released while the manager that built it is still there.
    manager.releasePreviewPlane();
    RecorderFixture<PreviewHost>::TearDown();
  }
  // setOutput as the preview window calls it.
  void bindOutput(PreviewHost &host, int size = kSize) {
    // The image gets a raw pointer only, so the fixture keeps ownership of the picture for as long
    // as the test runs.
    picture = std::make_unique<PreviewRGBPicture>(size, size);
    image->setImage(picture.get(), nullptr);
    host.setOutput(image, nullptr, progress);
  }
  // The texture's plug-in as the diffuse layer's colour slot sees it.
  Plugin *diffuseLayer() {
    std::vector<Plugin *> layers = pluginsOf(manager, "BRDFDiffuse");
    // Returns null for several layers as well as for none, so a caller's null check also proves
    // that there is exactly one.
    return layers.size() == 1 ? layers[0] : nullptr;
  }

  std::unique_ptr<PreviewRGBPicture> picture;
  std::shared_ptr<GenericOutputImage> image = std::make_shared<GenericOutputImage>();
  std::shared_ptr<GenericRenderProgressCallback> progress = std::make_shared<GenericRenderProgressCallback>();
};

TEST_F(TexturePreviewScene, ExportsTheHeadLightTheSquareTheMaterialAndTheNode) {
  auto texture = std::make_shared<AColorTexture>(LmUtils::AColor(0.2f, 0.4f, 0.6f, 1.0f));
  // The three components differ from each other and from the texture's, so a swapped channel or a
  // mix-up of slot and texture would show.
  const LmUtils::Color slot(0.25f, 0.5f, 0.75f);
  EXPECT_TRUE(manager.setTexture(texture, 0.75f, slot));
  bindOutput(manager);
  manager.buildPreviewPlane();
  ASSERT_TRUE(manager.buildScene());

  // The head light: a white directional light placed as the camera.
  ASSERT_EQ(manager.lights.size(), 1u);
  auto light = std::dynamic_pointer_cast<MayaDirectLight>(manager.lights[0]);
  ASSERT_NE(light, nullptr);
  ASSERT_EQ(light->transform.getKeys().count(), 1);
  EXPECT_EQ(light->transform.getKeyTime(0), 0.0);
  // bindOutput has already filled in frameData, so the camera transform is known before the scene
  // is built and the light can be compared with it.
  EXPECT_TRUE(sameTransform(light->transform.getValue(0.0), manager.frameData.camTransform));
  EXPECT_EQ(light->color, LmUtils::Color(1, 1, 1));
  ASSERT_EQ(pluginsOf(manager, "MayaLightDirect").size(), 1u);

  // The square: the shared plane itself.
  Plugin *mesh = manager.findGeometryPlugin(L"plane_mesh");
  ASSERT_NE(mesh, nullptr);
  auto geometry = std::dynamic_pointer_cast<GeomStaticMesh>(manager.geometryObjects[L"plane_mesh"]);
  ASSERT_NE(geometry, nullptr);
  // Compares pointers: the geometry must refer to the same mesh object, not to an equal copy.
  EXPECT_EQ(geometry->mesh, TextureRenderer::GetPreviewPlane());

  // One diffuse layer: the slot colour under the texture at its multiplier.
  Plugin *material = manager.findMaterialPlugin(L"back_plane_material");
  ASSERT_NE(material, nullptr);
  Plugin *layer = diffuseLayer();
  ASSERT_NE(layer, nullptr);
  // The expected value goes through the manager's own sceneColor, so this checks that the layer
  // receives the converted slot colour and not how the conversion works.
  const LmUtils::Color scene = manager.sceneColor(slot);
  char colour[96];
  std::snprintf(colour, sizeof colour, "%g,%g,%g", scene.r, scene.g, scene.b);
  EXPECT_EQ(valueOf(layer, "color"), colour);
  EXPECT_TRUE(has(paramsOf(layer), "color_tex_mult float 0.75"));
  std::vector<Plugin *> colours = pluginsOf(manager, "TexAColor");
  ASSERT_EQ(colours.size(), 1u);
  EXPECT_EQ(valueOf(layer, "color_tex"), ref(colours[0]) + ":0");

  // The node: the square upright at y = 1.5, its normal towards the camera.
  ASSERT_EQ(manager.nodes.size(), 1u);
  EXPECT_EQ(manager.nodes[0].name, L"back_plane_node");
  EXPECT_EQ(manager.nodes[0].geometry, L"plane_mesh");
  EXPECT_EQ(manager.nodes[0].material, L"back_plane_material");
  const LmUtils::Transform &node = manager.nodes[0].transform;
  // Together the three checks fix the orientation: local x stays x, local y becomes world z, and
  // the normal +z becomes -y, which points at the camera on the negative y axis. The points also
  // carry the offset of 1.5 along y.
  EXPECT_LT((node.transformPoint(Vector(0, 1, 0)) - Vector(0, 1.5f, 1)).length(), 1e-6f);
  EXPECT_LT((node.transformVector(Vector(0, 0, 1)) - Vector(0, -1, 0)).length(), 1e-6f);
  EXPECT_LT((node.transformPoint(Vector(1, 0, 0)) - Vector(1, 1.5f, 0)).length(), 1e-6f);

  // The render keeps the square when the process-wide one goes.
  std::weak_ptr<LumoMeshData> held = geometry->mesh;
  // The geometry object still owns the mesh, so releasing the process-wide plane must neither free
  // it nor take it from the geometry.
  manager.releasePreviewPlane();
  EXPECT_EQ(TextureRenderer::GetPreviewPlane(), nullptr);
  EXPECT_FALSE(held.expired());
}

TEST_F(TexturePreviewScene, ColourAloneWithoutTextureAndNoSceneWhenAPluginIsMissing) {
  const LmUtils::Color slot(0.5f, 0.25f, 0.125f);
  EXPECT_FALSE(manager.setTexture(nullptr, 1.0f, slot));
  bindOutput(manager);
  manager.buildPreviewPlane();
  ASSERT_TRUE(manager.buildScene());
  ASSERT_NE(diffuseLayer(), nullptr);
  // Without a texture the parameter is not set at all, unlike a texture that can't be exported,
  // which leaves a null reference.
  EXPECT_EQ(valueOf(diffuseLayer(), "color_tex"), "");

  // Each pass refuses one plug-in type on a fresh host. The refusal is set after loading, so that
  // loading itself succeeds, and cleared before the next pass. No output is bound here, but that
  // isn't what makes the build fail: the nested preview in EachPreviewKeepsItsOwnPlane builds its
  // scene without one.
  for (const char *refused : {"MayaLightDirect", "GeomStaticMesh", "MtlLayeredBRDF", "Node"}) {
    SCOPED_TRACE(refused);
    AllOptions renderOptions;
    PreviewHost host(&renderOptions);
    ASSERT_TRUE(host.loadPlugins(utf8ToWide(TEST_RECORDER_DIR)));
    host.setTexture(std::make_shared<AColorTexture>(), 1.0f, slot);
    control->refuseType(refused);
    host.buildPreviewPlane();
    EXPECT_FALSE(host.buildScene());
    control->clearRefusals();
    host.releasePreviewPlane();
  }
}

// Two previews at once (an outer editor and a nested one): each keeps the
// plane it built, and one's clean-up leaves the other's in place.
TEST_F(TexturePreviewScene, EachPreviewKeepsItsOwnPlane) {
  AllOptions nestedOptions;
  PreviewHost nested(&nestedOptions);
  ASSERT_TRUE(nested.loadPlugins(utf8ToWide(TEST_RECORDER_DIR)));
  manager.setTexture(std::make_shared<AColorTexture>(), 1.0f, LmUtils::Color(0.5f));
  nested.setTexture(std::make_shared<AColorTexture>(), 1.0f, LmUtils::Color(0.5f));

  manager.buildPreviewPlane();
  // The second build replaces what GetPreviewPlane returns, so from here on the accessor gives the
  // nested plane and the outer one is held by its own host.
  nested.buildPreviewPlane();
  std::shared_ptr<LumoMeshData> nestedPlane = TextureRenderer::GetPreviewPlane();
  ASSERT_TRUE(manager.buildScene());
  auto outer = std::dynamic_pointer_cast<GeomStaticMesh>(manager.geometryObjects[L"plane_mesh"]);
  ASSERT_NE(outer, nullptr);
  EXPECT_NE(outer->mesh, nestedPlane) << "the outer preview renders the plane it built";

  // The current process-wide plane isn't the one this host built, so the release must leave it
  // alone.
  manager.releasePreviewPlane();
  EXPECT_EQ(TextureRenderer::GetPreviewPlane(), nestedPlane) << "the nested preview's plane stays";
  ASSERT_TRUE(nested.buildScene());
  nested.releasePreviewPlane();
  EXPECT_EQ(TextureRenderer::GetPreviewPlane(), nullptr);
  // Both hosts have released their planes by now, and the outer geometry must still hold a
  // complete mesh.
  ASSERT_NE(outer->mesh, nullptr);
  EXPECT_EQ(outer->mesh->getNumVertices(), 81);
}

TEST_F(TexturePreviewScene, CameraFillsTheViewWithTheSquare) {
  bindOutput(manager);
  const OrvaneFrameData &f = manager.frameData;
  // The constant is half the field of view checked below, 0.7853982 / 2. With a tangent of
  // 0.41421, 3 / 0.82843 = 3.62132, and times 0.6 that gives 2.17279. The next line compares
  // exactly, so the order of the operations and the cast to float matter.
  const float d = 3.0f / (2.0f * float(std::tan(0.39269909262657166))) * 0.6f;
  EXPECT_EQ(TextureRenderer::CameraDistance(), d);
  EXPECT_NEAR(d, 2.1727922f, 1e-6f);
  EXPECT_EQ(f.frameTime, 0.0);
  EXPECT_EQ(f.intervalStart, 0.0);
  EXPECT_EQ(f.intervalEnd, 1.0);
  EXPECT_TRUE(sameTransform(f.camTransform, makeLookAtTransform(Vector(0, -d, 0), Vector(0, 0, 0))));
  // The third matrix vector points backwards, away from the scene, so (0, -1, 0) means a view
  // along +y.
  EXPECT_LT((f.camTransform.m[2] - Vector(0, -1, 0)).length(), 1e-6f) << "looks along +y";
  EXPECT_LT((f.camTransform.offs - Vector(0, -d, 0)).length(), 1e-6f);
  EXPECT_FLOAT_EQ(f.fov, 0.7853982f);
  EXPECT_EQ(f.clipNear, 0.0f);
  EXPECT_EQ(f.clipFar, 9.99999984e17f);
  EXPECT_FLOAT_EQ(f.targetDistance, d);
  EXPECT_FLOAT_EQ(f.aperture, 0.2f);
  EXPECT_EQ(f.rotation, 0.0f);
  EXPECT_EQ(f.clipping, 0);
  EXPECT_EQ(f.orthographic, 0);
  EXPECT_EQ(f.regionF[0], 0.0f);
  EXPECT_EQ(f.regionF[1], 128.0f);
  EXPECT_EQ(f.regionF[2], 0.0f);
  EXPECT_EQ(f.regionF[3], 128.0f);
  EXPECT_EQ(f.imgWidth, kSize);
  EXPECT_EQ(f.imgHeight, kSize);
  EXPECT_EQ(f.bufWidth, kSize);
  EXPECT_EQ(f.bufHeight, kSize);
  EXPECT_EQ(f.regionLeft, 0);
  EXPECT_EQ(f.regionWidth, kSize);
  EXPECT_EQ(f.regionTop, 0);
  EXPECT_EQ(f.regionHeight, kSize);
  // The field of view spans the square at its distance, with a sliver
  // of margin at most.
  const float halfView = (1.5f + d) * std::tan(f.fov / 2);
  // The square stands at y = 1.5 and the camera at y = -d, so they are 1.5 + 2.17279 = 3.67279
  // apart. Times 0.41421 that is a half view of about 1.5213, just over the square's half width of
  // 1.5.
  EXPECT_GT(halfView, 1.5f);
  EXPECT_LT(halfView, 1.55f);
}

TEST_F(TexturePreviewScene, RenderSettingsAreTheFixedPreviewOnes) {
  bindOutput(manager);
  const LmUtils::LumoParams &p = manager.sequenceData.params;
  EXPECT_EQ(p.imageSampler.type, 0);
  EXPECT_EQ(p.imageSampler.fixed_subdivs, 1);
  EXPECT_FLOAT_EQ(p.imageSampler.dmc_threshold, 0.02f);
  EXPECT_EQ(p.regions.xc, 128);
  EXPECT_EQ(p.regions.yc, 128);
  EXPECT_EQ(p.colorMapping.type, 0);
  EXPECT_EQ(p.colorMapping.clamp_output, 1);
  // Every other word keeps the renderer's default.
  LmUtils::LumoParams expected;
  // Starts from default parameters and repeats only the seven values checked above, so any other
  // setting the preview changed would show up as a difference.
  expected.imageSampler.type = 0;
  expected.imageSampler.fixed_subdivs = 1;
  expected.imageSampler.dmc_threshold = 0.02f;
  expected.regions.xc = expected.regions.yc = 128;
  expected.colorMapping.type = 0;
  expected.colorMapping.clamp_output = 1;
  OrvaneParams got, want;
  // Only the LumoParams part is assigned. The rest of both objects keeps its defaults, so
  // differences can come from the preview's settings alone.
  static_cast<LmUtils::LumoParams &>(got) = p;
  static_cast<LmUtils::LumoParams &>(want) = expected;
  const std::vector<RendererParamGroup> gotGroups = makeRendererParamGroups(got, OrvaneFrameData());
  const std::vector<RendererParamGroup> wantGroups = makeRendererParamGroups(want, OrvaneFrameData());
  // The sizes are asserted before the loops index both lists with the same counters.
  ASSERT_EQ(gotGroups.size(), wantGroups.size());
  for (size_t g = 0; g < wantGroups.size(); ++g) {
    ASSERT_EQ(gotGroups[g].values.size(), wantGroups[g].values.size());
    for (size_t v = 0; v < wantGroups[g].values.size(); ++v) {
      const RendererParamValue &a = gotGroups[g].values[v], &b = wantGroups[g].values[v];
      EXPECT_EQ(a.intValue, b.intValue) << wantGroups[g].record << " " << b.name;
      EXPECT_EQ(a.floatValue, b.floatValue) << wantGroups[g].record << " " << b.name;
    }
  }
}

// A Blend whose A is a bitmap on channel 3 (and whose B the caller shares
// with another texture): both go out on channel 1, the caller's objects stay.
TEST_F(TexturePreviewScene, MapChannelsGoOutAsChannelOneOnCopies) {
  // Neither channel is 1, so a recorded 1 can only come from the export.
  auto a = bitmapOnChannel(3, L"/nowhere/a.png");
  auto b = bitmapOnChannel(2, L"/nowhere/b.png");
  auto blend = std::make_shared<BlendTexture>();
  blend->textureA = a;
  blend->textureB = b;
  const std::shared_ptr<BaseUVW> aGenerator = a->uvwGen;

  Plugin *plugin = manager.exportTexture(blend);
  ASSERT_NE(plugin, nullptr);
  std::vector<Plugin *> channels = pluginsOf(manager, "UVWGenChannel");
  ASSERT_EQ(channels.size(), 2u);
  for (Plugin *channel : channels) EXPECT_EQ(valueOf(channel, "uvw_channel"), "1");
  EXPECT_EQ(pluginsOf(manager, "TexBitmap").size(), 2u);

  EXPECT_EQ(blend->textureA, a);
  EXPECT_EQ(blend->textureB, b);
  // The two kinds of change are caught separately: a generator swapped on the caller's texture
  // fails the pointer check, and one edited in place fails the channel check below.
  EXPECT_EQ(a->uvwGen, aGenerator);
  EXPECT_EQ(std::static_pointer_cast<GenChannelUVW>(a->uvwGen)->mapChannel, 3);
  EXPECT_EQ(std::static_pointer_cast<GenChannelUVW>(b->uvwGen)->mapChannel, 2);

  // The same through the diffuse layer's colour slot of a preview scene.
  manager.setTexture(blend, 1.0f, LmUtils::Color(0.5f));
  bindOutput(manager);
  manager.buildPreviewPlane();
  ASSERT_TRUE(manager.buildScene());
  channels = pluginsOf(manager, "UVWGenChannel");
  // The manager still holds the two generators of the direct export, and the scene adds two more
  // for the same blend.
  ASSERT_EQ(channels.size(), 4u);
  for (Plugin *channel : channels) EXPECT_EQ(valueOf(channel, "uvw_channel"), "1");
  EXPECT_EQ(std::static_pointer_cast<GenChannelUVW>(a->uvwGen)->mapChannel, 3);
}

// What the export makes of each kind of generator, alone and in the
// diffuse layer's colour slot.
TEST_F(TexturePreviewScene, OnlyGeneratorsThePreviewCanShowAreExported) {
  // generatorPlugin has three states: null when the texture isn't exported, an empty string when
  // it is exported but has no generator to look for, and otherwise the plug-in type that must
  // appear once.
  struct Case {
    const char *what;
    std::shared_ptr<BaseTexture> texture;
    const char *generatorPlugin;  // null: nothing is exported
  };
  auto checker = [](std::shared_ptr<BaseUVW> generator) {
    auto texture = std::make_shared<CheckerTexture>();
    // Assigned even when null, so the "no generator" case doesn't depend on what a new checker
    // holds.
    texture->uvwGen = std::move(generator);
    return texture;
  };
  const Case cases[] = {
      {"planar world", checker(createUVWGenerator(UVWKind::PlanarWorld)), "UVWGenPlanarWorld"},
      {"object", checker(createUVWGenerator(UVWKind::Object)), "UVWGenObject"},
      {"channel 1", checker(createUVWGenerator(UVWKind::Channel)), "UVWGenChannel"},
      {"kind 2", checker(std::make_shared<KindTwoUVW>()), nullptr},
      {"no generator", checker(nullptr), nullptr},
      {"constant colour", std::make_shared<AColorTexture>(), ""},
      {"kind 13", std::make_shared<KindThirteenTexture>(), nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Every case gets fresh hosts, one for the direct export and one for the scene, so the plug-in
    // counts aren't mixed with those of earlier cases.
    AllOptions renderOptions;
    PreviewHost host(&renderOptions);
    ASSERT_TRUE(host.loadPlugins(utf8ToWide(TEST_RECORDER_DIR)));
    Plugin *plugin = host.exportTexture(c.texture);
    EXPECT_EQ(plugin != nullptr, c.generatorPlugin != nullptr);
    if (c.generatorPlugin && *c.generatorPlugin) {
      EXPECT_EQ(pluginsOf(host, c.generatorPlugin).size(), 1u);
    }

    // In the preview the square then shows the slot colour alone.
    AllOptions sceneOptions;
    PreviewHost scene(&sceneOptions);
    ASSERT_TRUE(scene.loadPlugins(utf8ToWide(TEST_RECORDER_DIR)));
    scene.setTexture(c.texture, 1.0f, LmUtils::Color(0.5f));
    scene.buildPreviewPlane();
    ASSERT_TRUE(scene.buildScene());
    std::vector<Plugin *> layers = pluginsOf(scene, "BRDFDiffuse");
    ASSERT_EQ(layers.size(), 1u);
    const std::string slot = valueOf(layers[0], "color_tex");
    // Searching backwards from position 0 makes this a test for the prefix "@null". The slot must
    // hold a null reference exactly when the texture can't be exported, while the scene itself
    // still builds.
    EXPECT_EQ(slot.rfind("@null", 0) == 0, c.generatorPlugin == nullptr) << slot;
    scene.releasePreviewPlane();
  }
  EXPECT_EQ(manager.exportTexture(nullptr), nullptr);
}

}  // namespace
