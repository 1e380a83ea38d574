// Queries over material trees: materials of a kind, bitmap files and the
// wrapper that holds a material.
#include "core/materialtree.h"

#include <gtest/gtest.h>

#include "core/materialcomposite.h"
#include "core/materiallinked.h"
#include "core/materialwrappers.h"
#include "materialtest_support.h"

using namespace TavLumoCore;
using namespace materialtest;

namespace {

// The file names are only labels: no test here creates the files, and the expectations compare the
// names exactly as given.
std::shared_ptr<BaseTexture> bitmap(const std::wstring &file) { return createBitmapTextureFromFile(file); }

// The smallest tree that serves both queries: it counts as one LayeredBRDF match and yields
// exactly one file name, taken from the colour texture of its single diffuse layer.
std::shared_ptr<MaterialLayeredBRDF> layeredWith(const std::wstring &file) {
  auto m = std::make_shared<MaterialLayeredBRDF>();
  auto diffuse = std::make_shared<Diffuse_BRDF>();
  diffuse->colorTex = bitmap(file);
  m->layers.push_back(diffuse);
  return m;
}

// T must have a baseMaterial member. The inner material is shared, not copied, so tests can
// compare search results with the original by pointer.
template <class T>
std::shared_ptr<T> wrap(const std::shared_ptr<BaseMaterial> &inner) {
  auto m = std::make_shared<T>();
  m->baseMaterial = inner;
  return m;
}

}  // namespace

// Results are compared by pointer, so a search that returned equal copies would fail here, and so
// would one that returned the right materials in another order.
TEST_F(MaterialTest, MaterialsOfAKind) {
  // A match ends the search below it.
  auto innerToon = std::make_shared<MaterialToon>();
  auto outerToon = wrap<MaterialToon>(innerToon);
  // Both materials are Toon, so a search that went on below its first match would return two.
  auto found = collectMaterialsOfKind(outerToon, MaterialKind::Toon);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], outerToon);

  // Front before back, through wrappers.
  auto a = std::make_shared<MaterialDisplaced>();
  auto b = std::make_shared<MaterialDisplaced>();
  auto sided = std::make_shared<Material2Sided>();
  sided->front = a;
  // b sits one level deeper than a, so finding it means going through the bump wrapper as well as
  // the back side.
  sided->back = wrap<MaterialBump>(b);
  found = collectMaterialsOfKind(sided, MaterialKind::Displaced);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0], a);
  EXPECT_EQ(found[1], b);

  // Multi materials are not searched below; nor are empty materials.
  auto multi = std::make_shared<MaterialMulti>();
  multi->materials = {layeredWith(L"a.png"), layeredWith(L"b.png")};
  EXPECT_TRUE(collectMaterialsOfKind(multi, MaterialKind::LayeredBRDF).empty());
  EXPECT_TRUE(collectMaterialsOfKind(nullptr, MaterialKind::LayeredBRDF).empty());

  // References are followed into the scene table; an unknown id gives nothing.
  auto scene = layeredWith(L"scene.png");
  scene->name = L"Scene";
  // The reference below is made by name, so the material has to be in the table first.
  ASSERT_TRUE(table().add(scene));
  auto reference = table().createMaterialReference(L"Scene");
  found = collectMaterialsOfKind(reference, MaterialKind::LayeredBRDF);
  ASSERT_EQ(found.size(), 1u);
  // The match is the table's own object, not the reference that led to it.
  EXPECT_EQ(found[0], scene);
  auto dangling = std::make_shared<MaterialReference>();
  dangling->referenceId = L"not-there";
  EXPECT_TRUE(collectMaterialsOfKind(dangling, MaterialKind::LayeredBRDF).empty());

  // Angle blend: first then second; linked: its inner material.
  auto blend = std::make_shared<MaterialAngleBlend>();
  auto linked = std::make_shared<MaterialLinked>();
  linked->innerMaterial = scene;
  blend->firstMaterial = linked;
  // This match is behind a wrapper in the second slot, while the first slot reaches scene through
  // the linked material.
  blend->secondMaterial = wrap<MaterialAlphaContribution>(layeredWith(L"x.png"));
  found = collectMaterialsOfKind(blend, MaterialKind::LayeredBRDF);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0], scene);
}

TEST_F(MaterialTest, BitmapFilesOfATree) {
  // The list starts with two entries to show that names are appended and that the return value is
  // the list's new size: 2 old + 2 found = 4. The same file used twice is listed twice.
  std::vector<std::wstring> files = {L"old1", L"old2"};
  auto bump = std::make_shared<MaterialBump>();
  bump->bumpTex = bitmap(L"same.png");
  bump->baseMaterial = layeredWith(L"same.png");
  EXPECT_EQ(collectMaterialFiles(bump, files), 4);
  EXPECT_EQ(files, (std::vector<std::wstring>{L"old1", L"old2", L"same.png", L"same.png"}));

  // Visiting order of the wrappers: base material first, then the textures.
  auto toon = wrap<MaterialToon>(layeredWith(L"base.png"));
  toon->opacityTex = bitmap(L"opacity.png");
  toon->lineColorTex = bitmap(L"line.png");
  toon->lineWidthTex = bitmap(L"width.png");
  toon->distortTex = bitmap(L"distort.png");
  files.clear();
  collectMaterialFiles(toon, files);
  EXPECT_EQ(files, (std::vector<std::wstring>{L"base.png", L"opacity.png", L"line.png", L"width.png", L"distort.png"}));

  auto env = wrap<MaterialOverrideEnvironment>(layeredWith(L"b.png"));
  // refractTex is set before bgTex, yet bg.png is expected first: the order comes from the
  // traversal, not from the assignments.
  env->refractTex = bitmap(L"refract.png");
  env->bgTex = bitmap(L"bg.png");
  files.clear();
  collectMaterialFiles(env, files);
  EXPECT_EQ(files, (std::vector<std::wstring>{L"b.png", L"bg.png", L"refract.png"}));

  // Two-sided textures are not visited; its sides are.
  auto sided = std::make_shared<Material2Sided>();
  sided->translucencyTex = bitmap(L"skip.png");
  sided->front = layeredWith(L"front.png");
  sided->back = wrap<MaterialDisplaced>(layeredWith(L"back.png"));
  // back is reached through a cast because only the displaced type has displacementTex; the cast
  // is valid because wrap built exactly that type one line above.
  std::static_pointer_cast<MaterialDisplaced>(sided->back)->displacementTex = bitmap(L"disp.png");
  files.clear();
  EXPECT_EQ(collectMaterialFiles(sided, files), 3);
  EXPECT_EQ(files, (std::vector<std::wstring>{L"front.png", L"back.png", L"disp.png"}));

  files.clear();
  EXPECT_EQ(collectMaterialFiles(nullptr, files), 0);
}

// The chain is bump, linked, m. The result is the wrapper that holds the material directly, not
// the outermost one, and a root has no parent within its own tree.
TEST_F(MaterialTest, ParentWrapper) {
  auto m = layeredWith(L"m.png");
  auto linked = std::make_shared<MaterialLinked>();
  linked->innerMaterial = m;
  auto bump = wrap<MaterialBump>(linked);
  EXPECT_EQ(findParentWrapper(m, bump), linked);
  EXPECT_EQ(findParentWrapper(linked, bump), bump);
  EXPECT_EQ(findParentWrapper(m, m), nullptr);
  EXPECT_EQ(findParentWrapper(m->copy(), bump), nullptr);  // an equal copy is another object
  EXPECT_EQ(findParentWrapper(nullptr, bump), nullptr);
  EXPECT_EQ(findParentWrapper(m, nullptr), nullptr);

  // Angle blends lead through their first material only; two-sided stops.
  auto blend = std::make_shared<MaterialAngleBlend>();
  blend->secondMaterial = m;
  EXPECT_EQ(findParentWrapper(m, blend), nullptr);
  // m is now in both slots, and the first one alone makes the blend its parent.
  blend->firstMaterial = m;
  EXPECT_EQ(findParentWrapper(m, blend), blend);
  auto sided = std::make_shared<Material2Sided>();
  sided->front = m;
  EXPECT_EQ(findParentWrapper(m, sided), nullptr);
}

TEST_F(MaterialTest, NestedMaterialsInStoredOrder) {
  auto sided = std::make_shared<Material2Sided>();
  sided->front = layeredWith(L"f");
  sided->back = layeredWith(L"b");
  auto nested = nestedMaterials(*sided);
  ASSERT_EQ(nested.size(), 2u);
  EXPECT_EQ(nested[0], sided->front);
  // The diffuse layer of a layered BRDF does not count as a nested material.
  EXPECT_TRUE(nestedMaterials(*layeredWith(L"x")).empty());
}
