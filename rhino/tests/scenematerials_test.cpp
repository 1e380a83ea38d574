// The material pass: host materials into layered renderer materials, their
// names, bump materials and the override material.
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/brdf.h"
#include "core/material.h"
#include "core/materialcomposite.h"
#include "core/uvwgen.h"
#include "lumoforrhino/docdata.h"
#include "lumoforrhino/materialdata.h"
#include "scenewalk_support.h"

using namespace LumoForRhino;
using scenewalk::kView;
using scenewalk::SceneWalk;

namespace {

// Checks how host materials become renderer materials, in two ways. Some tests hand a built
// ON_Material straight to convertHostMaterial under a name they pick; others read a whole
// document, call Render and follow the names that the nodes carry. Either way the result is looked
// up by name in manager.materials and its layers are compared as a list of kind names, so layer
// order counts as well as presence. The name tests call the request's generator directly. The
// manager and options live as long as one test, so a test that exports repeatedly takes a new name
// or resets the manager between passes.
std::string KindName(int kind) {
  switch (kind) {
    case TavLumoCore::BRDFKind::Mirror:
      return "mirror";
    case TavLumoCore::BRDFKind::Blinn:
      return "blinn";
    case TavLumoCore::BRDFKind::Diffuse:
      return "diffuse";
    case TavLumoCore::BRDFKind::Glass:
      return "glass";
    default:
      // An unlisted kind keeps its number, so a failed comparison prints which kind turned up.
      return "kind " + std::to_string(kind);
  }
}

// Keeps the order of material.layers, so {"blinn", "diffuse"} and {"diffuse", "blinn"} compare as
// different.
std::vector<std::string> LayerKinds(const TavLumoCore::MaterialLayeredBRDF &material) {
  std::vector<std::string> kinds;
  for (const auto &layer : material.layers) kinds.push_back(KindName(layer->getKind()));
  return kinds;
}

// The three diffuse channels differ, so a mix-up of red and green shows in the colour checks.
// Shine is passed as a fraction from 0 to 1, while transparency is stored as given.
ON_Material HostMaterial(double shineFraction, double transparency) {
  ON_Material material;
  material.SetDiffuse(ON_Color(200, 100, 50));
  material.SetSpecular(ON_Color(255, 255, 255));
  // The host keeps shine on a scale up to MaxShine: a fraction of 0.5 is stored as half of it, and
  // the conversion is expected to give 0.5 back as glossiness.
  material.m_shine = shineFraction * ON_Material::MaxShine();
  material.m_transparency = transparency;
  return material;
}

}  // namespace

class SceneMaterials : public SceneWalk {
 protected:
  // The material exported under `name`, or null.
  std::shared_ptr<TavLumoCore::BaseMaterial> Exported(const std::wstring &name) const {
    // Returns the first match, so a second material exported under the same name would stay hidden
    // behind the earlier one.
    for (const auto &material : manager.materials)
      if (material->name == name) return material;
    return nullptr;
  }
  // Null means either that no material has the name or that the one found is of another class;
  // callers assert on the result before they use it.
  std::shared_ptr<TavLumoCore::MaterialLayeredBRDF> Layered(const std::wstring &name) const {
    return std::dynamic_pointer_cast<TavLumoCore::MaterialLayeredBRDF>(Exported(name));
  }
};

// The glossy and glass layers by glossiness and transparency, at and around
// the thresholds.
TEST_F(SceneMaterials, LayersByShineAndTransparency) {
  // The rows pin down which side of each threshold is inclusive. Shine 0.995 gives a mirror but
  // 0.99 still a blinn layer, and shine 0.001 gives no glossy layer. Transparency 0.001 gives no
  // glass, while 0.0011 does.
  struct Case {
    double shine, transparency;
    std::vector<std::string> layers;
  } const cases[] = {
      {0.995, 0.0, {"mirror", "diffuse"}}, {0.5, 0.4, {"blinn", "diffuse", "glass"}},
      {0.99, 0.0, {"blinn", "diffuse"}},   {0.001, 0.0, {"diffuse"}},
      {0.0, 0.001, {"diffuse"}},           {0.0, 0.0011, {"diffuse", "glass"}},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "shine " << c.shine << " transparency " << c.transparency);
    // The manager is not reset between cases, so each case needs its own name; with a shared one
    // Exported would keep returning the first case's material.
    const std::wstring name = L"M" + std::to_wstring(n++);
    ASSERT_TRUE(convertHostMaterial(HostMaterial(c.shine, c.transparency), name));
    auto layered = Layered(name);
    ASSERT_TRUE(layered);
    EXPECT_EQ(LayerKinds(*layered), c.layers);
    // A cast that fails skips its checks without reporting anything. A missing layer is caught by
    // the comparison of kinds above, not here.
    for (const auto &layer : layered->layers) {
      if (auto diffuse = std::dynamic_pointer_cast<TavLumoCore::Diffuse_BRDF>(layer)) {
        // Host colours have 8 bits per channel and renderer colours are fractions: 200 becomes 200
        // / 255, about 0.784.
        EXPECT_NEAR(diffuse->color.r, 200 / 255.0f, 1e-6f);
        EXPECT_NEAR(diffuse->color.g, 100 / 255.0f, 1e-6f);
        // The diffuse layer carries the transparency even where it is too small for a glass layer,
        // as in the 0.001 case.
        EXPECT_FLOAT_EQ(diffuse->transparency.b, float(c.transparency));
        EXPECT_FALSE(diffuse->colorTex);
      }
      if (auto blinn = std::dynamic_pointer_cast<TavLumoCore::Blinn_BRDF>(layer)) {
        // Highlight and reflection share the one host value, back on the 0 to 1 scale.
        EXPECT_FLOAT_EQ(blinn->hilightGlossiness, float(c.shine));
        EXPECT_FLOAT_EQ(blinn->reflectionGlossiness, float(c.shine));
        EXPECT_EQ(blinn->subdivs, 8);
        EXPECT_TRUE(blinn->markFlag);
        EXPECT_FLOAT_EQ(blinn->color.r, 1.0f);
      }
      if (auto glass = std::dynamic_pointer_cast<TavLumoCore::Glass_BRDF>(layer)) {
        // Glass stays white at transparency 0.4 and at 0.0011 alike, so its colour is not scaled
        // by the transparency.
        EXPECT_FLOAT_EQ(glass->color.g, 1.0f);
      }
    }
  }
}

// The glass layer refracts with the host material's index of refraction; the
// host's default 1.0 (nothing would refract) leaves the layer's own 1.55.
TEST_F(SceneMaterials, GlassTakesTheHostIndexOfRefraction) {
  // Values above 1 pass through unchanged. The 0.8 row shows that the fallback to 1.55 covers
  // values below 1 too, not just the default of exactly 1.0.
  struct Case {
    double ior;
    float glass;
  } const cases[] = {{1.5, 1.5f}, {2.42, 2.42f}, {1.0, 1.55f}, {0.8, 1.55f}};
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "ior " << c.ior);
    // Transparency 0.8 is well above the threshold, so there is a glass layer to inspect; zero
    // shine leaves out the glossy one.
    ON_Material material = HostMaterial(0, 0.8);
    material.m_index_of_refraction = c.ior;
    const std::wstring name = L"Glass" + std::to_wstring(n++);
    ASSERT_TRUE(convertHostMaterial(material, name));
    auto layered = Layered(name);
    ASSERT_TRUE(layered);
    // Glass comes after diffuse in the layer order, so it is the last layer.
    auto glass = std::dynamic_pointer_cast<TavLumoCore::Glass_BRDF>(layered->layers.back());
    ASSERT_TRUE(glass);
    EXPECT_FLOAT_EQ(glass->ior, c.glass);
  }
}

// A bump texture wraps the layered material in a bump material; the maps
// switch decides whether the textures are made.
TEST_F(SceneMaterials, BumpAndBitmapTextures) {
  for (const bool maps : {true, false}) {
    SCOPED_TRACE(maps ? "maps on" : "maps off");
    // Releases the material of the previous pass. Without this the maps-off pass could find the
    // bump material that the maps-on pass exported under the same name.
    manager.reset();
    options.params.options.mtl_doMaps = maps ? 1 : 0;
    ON_Material material = HostMaterial(0, 0);
    ON_Texture bump;
    bump.m_type = ON_Texture::bump_texture;
    bump.m_filename = L"bumps.png";
    // The two ends of the interval are chosen so that neither equals the expected multiplier; the
    // result is its length, 1.0 - 0.25 = 0.75.
    bump.m_bump_scale = ON_Interval(0.25, 1.0);
    // Channel 0 is below the renderer's lowest channel and is expected to come out as 1, whereas
    // the bitmap's channel 3 below is kept.
    bump.m_mapping_channel_id = 0;
    material.AddTexture(bump);
    ON_Texture bitmap;
    bitmap.m_type = ON_Texture::bitmap_texture;
    bitmap.m_filename = L"wood.png";
    bitmap.m_mapping_channel_id = 3;
    // U and V get different wrap modes so that swapping them would show: repeat becomes 1 in
    // wrapU, clamp becomes 0 in wrapV.
    bitmap.m_wrapu = ON_Texture::repeat_wrap;
    bitmap.m_wrapv = ON_Texture::clamp_wrap;
    material.AddTexture(bitmap);

    ASSERT_TRUE(convertHostMaterial(material, L"Bumpy"));
    if (!maps) {
      // The renderer exports a bump material without maps as its base
      // material under the bump material's name: no textures anywhere.
      auto base = Layered(L"Bumpy");
      ASSERT_TRUE(base);
      // With no shine and no transparency the diffuse layer is the single layer, so back() finds
      // it.
      auto diffuse = std::dynamic_pointer_cast<TavLumoCore::Diffuse_BRDF>(base->layers.back());
      ASSERT_TRUE(diffuse);
      EXPECT_FALSE(diffuse->colorTex);
      continue;
    }
    auto bumpMaterial = std::dynamic_pointer_cast<TavLumoCore::MaterialBump>(Exported(L"Bumpy"));
    ASSERT_TRUE(bumpMaterial);
    EXPECT_FLOAT_EQ(bumpMaterial->bumpTexMult, 0.75f);
    auto base = std::dynamic_pointer_cast<TavLumoCore::MaterialLayeredBRDF>(bumpMaterial->baseMaterial);
    ASSERT_TRUE(base);
    // The outer bump material takes the requested name, so the layered material inside needs one
    // of its own, made by adding a suffix.
    EXPECT_EQ(base->name, L"Bumpy_bump_layered_material");
    auto diffuse = std::dynamic_pointer_cast<TavLumoCore::Diffuse_BRDF>(base->layers.back());
    ASSERT_TRUE(diffuse);
    auto bumpTexture = std::dynamic_pointer_cast<TavLumoCore::BitmapTexture>(bumpMaterial->bumpTex);
    // The bitmap is tested together with the texture because the next line reads the path through
    // it.
    ASSERT_TRUE(bumpTexture && bumpTexture->bitmap);
    EXPECT_EQ(bumpTexture->bitmap->filePath, L"bumps.png");
    auto bumpChannel = std::dynamic_pointer_cast<TavLumoCore::GenChannelUVW>(bumpTexture->uvwGen);
    ASSERT_TRUE(bumpChannel);
    EXPECT_EQ(bumpChannel->mapChannel, 1);  // at least 1
    auto colorTexture = std::dynamic_pointer_cast<TavLumoCore::BitmapTexture>(diffuse->colorTex);
    ASSERT_TRUE(colorTexture && colorTexture->bitmap);
    EXPECT_EQ(colorTexture->bitmap->filePath, L"wood.png");
    auto channel = std::dynamic_pointer_cast<TavLumoCore::GenChannelUVW>(colorTexture->uvwGen);
    ASSERT_TRUE(channel);
    EXPECT_EQ(channel->mapChannel, 3);
    EXPECT_EQ(channel->wrapU, 1);
    EXPECT_EQ(channel->wrapV, 0);
  }

  // A texture that is off makes nothing.
  options.params.options.mtl_doMaps = 1;
  // The loop leaves the maps switch at 0, so it is turned on again first; otherwise the switch,
  // not m_bOn, could explain the empty result.
  ON_Texture off;
  off.m_bOn = false;
  EXPECT_FALSE(makeBitmapTexture(&off));
  EXPECT_FALSE(makeBitmapTexture(nullptr));
}

// Generated names: the first free candidate; a taken one is extended.
TEST_F(SceneMaterials, GeneratedNames) {
  CLumoForRhinoRender render(Doc(), plugin);
  const std::wstring prefix = L"Default___Rhino____Material___Name___";
  const std::wstring first = render.newDefaultMaterialName();
  ASSERT_EQ(first.compare(0, prefix.size(), prefix), 0);
  // The number is read back rather than assumed, because names generated earlier in the same
  // process may already have moved the counter on.
  const int n = std::stoi(first.substr(prefix.size()));
  EXPECT_EQ(render.newDefaultMaterialName(), prefix + std::to_wstring(n + 1));
  // Marks the next candidate as taken, as if a material had been exported under it.
  render.exportedMaterials.insert(prefix + std::to_wstring(n + 2));
  // A taken candidate is kept and the next number is appended to it. With n = 5 the earlier calls
  // gave 5 and 6, 7 is now taken, and the result ends in "78", that is 7 followed by 8.
  EXPECT_EQ(render.newDefaultMaterialName(), prefix + std::to_wstring(n + 2) + std::to_wstring(n + 3));
}

// Requests on several threads never generate one name twice.
TEST_F(SceneMaterials, GeneratedNamesAcrossThreads) {
  constexpr int kThreads = 4, kNames = 500;
  // Each thread has a request of its own, so names must be unique across requests and not just
  // within one.
  std::vector<std::unique_ptr<CLumoForRhinoRender>> requests;
  for (int t = 0; t < kThreads; ++t) requests.push_back(std::make_unique<CLumoForRhinoRender>(Doc(), plugin));
  // Sized before the threads start: each thread then appends to its own inner vector, and the
  // outer one never moves while they run.
  std::vector<std::vector<std::wstring>> names(kThreads);
  std::vector<std::thread> threads;
  // The index t is captured by value, since the loop changes it while earlier threads are still
  // running.
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kNames; ++i) names[t].push_back(requests[t]->newDefaultMaterialName());
    });
  // The lists may be read only after the joins; before that the threads are still writing them.
  for (std::thread &thread : threads) thread.join();
  std::set<std::wstring> all;
  for (const auto &list : names) all.insert(list.begin(), list.end());
  // The set drops duplicates, so one repeated name would leave fewer than 4 * 500 = 2000 entries.
  EXPECT_EQ(all.size(), size_t(kThreads * kNames));
}

// A host material of the plug-in exports the renderer material it holds,
// under that material's name; one without the plug-in's id is converted; one
// whose user data is of another class exports nothing.
TEST_F(SceneMaterials, PlugInHostMaterialsExportTheirRendererMaterial) {
  // Each mesh uses a different host material, so whether a mesh gets a node tells what became of
  // its material.
  Open(std::string(R"("materials": [{"name": "Owned", "diffuse": [200, 0, 0]}, {"name": "No id", "diffuse": [0, 200, 0]},
      {"name": "Other class", "diffuse": [0, 0, 200]}],
    "objects": [
      {"type": "mesh", "name": "A", "material_source": "object", "material": 0,
       "vertices": [[0,0,0],[1,0,0],[0,1,0]], "faces": [[0,1,2]]},
      {"type": "mesh", "name": "B", "material_source": "object", "material": 1,
       "vertices": [[2,0,0],[3,0,0],[2,1,0]], "faces": [[0,1,2]]},
      {"type": "mesh", "name": "C", "material_source": "object", "material": 2,
       "vertices": [[4,0,0],[5,0,0],[4,1,0]], "faces": [[0,1,2]]}],
    )") +
       kView);
  auto glossy = std::make_shared<TavLumoCore::MaterialLayeredBRDF>();
  glossy->name = L"Glossy brick";
  glossy->layers.push_back(std::make_shared<TavLumoCore::Mirror_BRDF>());
  // Works on a copy of the table entry and writes it back with ModifyMaterial; changes to the copy
  // alone would not reach the document. The user data must come from new, because the material
  // owns it once it is attached.
  auto attach = [&](int index, ON_UserData *data, bool plugInId) {
    ON_Material material = Doc().m_material_table[index];
    ASSERT_TRUE(material.AttachUserData(data));
    if (plugInId) material.SetMaterialPlugInUuid(LumoForRhinoPlugInId());
    ASSERT_TRUE(Doc().m_material_table.ModifyMaterial(material, index, true));
  };
  auto *owned = new LumoForRhinoMaterial();
  owned->material = glossy;
  attach(0, owned, true);
  // Holds the same renderer material as the first record but without the plug-in's id. If the user
  // data alone decided, this host material would be exported as the brick too.
  auto *noId = new LumoForRhinoMaterial();
  noId->material = glossy;
  attach(1, noId, false);
  // The record carries the user data id of LumoForRhinoMaterial, so a lookup by id finds it, and
  // only a check of its class can tell that it holds no material.
  auto *otherClass = new RhinoInfinitePlaneObject();
  otherClass->m_userdata_uuid = LumoForRhinoMaterial::m_userdata_id;
  attach(2, otherClass, true);

  ASSERT_EQ(Render(), CRhinoSdkRender::render_ok);
  auto exported = Layered(L"Glossy brick");
  ASSERT_TRUE(exported);
  // A lone mirror layer shows that the held material was exported as it is; a conversion would
  // have added a diffuse layer.
  EXPECT_EQ(LayerKinds(*exported), std::vector<std::string>{"mirror"});
  // The host material without the plug-in's id is converted under a
  // generated name; the one with user data of another class gives a name
  // that names no material, so the renderer makes no node of its mesh.
  ASSERT_EQ(manager.materials.size(), 2u);
  // Comparing the two sets works in both directions: no node names a missing material, and no
  // exported material is left without a node.
  std::set<std::wstring> nodeMaterials;
  for (const TavLumoCore::Node &node : manager.nodes) nodeMaterials.insert(node.material);
  std::set<std::wstring> exportedNames;
  for (const auto &material : manager.materials) exportedNames.insert(material->name);
  EXPECT_EQ(nodeMaterials, exportedNames);
  EXPECT_EQ(exportedNames.count(L"Glossy brick"), 1u);
  for (const std::wstring &name : exportedNames) {
    if (name != L"Glossy brick") {
      // With a start position of 0, rfind can match only at the beginning, so a result of 0 means
      // that the name starts with the prefix.
      EXPECT_EQ(name.rfind(L"Default___Rhino____Material___Name___", 0), 0u);
    }
  }
  // A name is recorded for each of the three host materials, including the one that led to no
  // exported material.
  ASSERT_EQ(request->materialNames.size(), 3u);
  EXPECT_FALSE(Exported(request->materialNames.at(2)));
}

// Two meshes of one host material share one exported material; the
// override gives every mesh its own diffuse material.
TEST_F(SceneMaterials, SharedMaterialAndOverride) {
  // A shine of 128 lies between the two gloss thresholds, so the shared material has a blinn layer
  // that the override must later remove.
  Open(std::string(R"("materials": [{"name": "Red", "diffuse": [200, 0, 0], "shine": 128}],
    "objects": [
      {"type": "mesh", "name": "A", "material_source": "object", "material": 0,
       "vertices": [[0,0,0],[1,0,0],[0,1,0]], "faces": [[0,1,2]]},
      {"type": "mesh", "name": "B", "material_source": "object", "material": 0,
       "vertices": [[2,0,0],[3,0,0],[2,1,0]], "faces": [[0,1,2]]},
      {"type": "mesh", "name": "C", "material_source": "object", "material": 0,
       "vertices": [[4,0,0],[5,0,0],[4,1,0]], "faces": [[0,1,2]]}],
    )") +
       kView);
  ASSERT_EQ(Render(), CRhinoSdkRender::render_ok);
  ASSERT_EQ(manager.nodes.size(), 3u);
  EXPECT_EQ(manager.nodes[0].material, manager.nodes[1].material);
  EXPECT_EQ(manager.nodes[1].material, manager.nodes[2].material);
  EXPECT_EQ(manager.materials.size(), 1u);
  auto layered = Layered(manager.nodes[0].material);
  ASSERT_TRUE(layered);
  EXPECT_EQ(LayerKinds(*layered), (std::vector<std::string>{"blinn", "diffuse"}));
  // One host material needs one recorded name, however many meshes use it.
  EXPECT_EQ(request->materialNames.size(), 1u);

  options.params.options.mtl_override_on = 1;
  options.overrideMtlColor = LmUtils::Color(0.1f, 0.2f, 0.3f);
  // The two steps belong together. A render without edits takes its meshes from the cache, so once
  // that is emptied the watcher has to report modified objects for the host to hand the meshes
  // again.
  clearSceneCache();
  watcher.m_bObjectsModified = 1;
  ASSERT_EQ(Render(), CRhinoSdkRender::render_ok);
  ASSERT_EQ(manager.nodes.size(), 3u);
  // Inequality does not carry over from pair to pair, so the three pairs are compared one by one.
  EXPECT_NE(manager.nodes[0].material, manager.nodes[1].material);
  EXPECT_NE(manager.nodes[1].material, manager.nodes[2].material);
  EXPECT_NE(manager.nodes[0].material, manager.nodes[2].material);
  for (const TavLumoCore::Node &node : manager.nodes) {
    auto material = Layered(node.material);
    ASSERT_TRUE(material);
    ASSERT_EQ(LayerKinds(*material), std::vector<std::string>{"diffuse"});
    // The kinds were asserted just above, so the layer is known to be diffuse and a static cast
    // will do.
    auto diffuse = std::static_pointer_cast<TavLumoCore::Diffuse_BRDF>(material->layers[0]);
    EXPECT_EQ(diffuse->name, L"Diffuse");
    // The host material has 0 in blue, so 0.3 can only come from the override colour.
    EXPECT_FLOAT_EQ(diffuse->color.b, 0.3f);
  }
}
