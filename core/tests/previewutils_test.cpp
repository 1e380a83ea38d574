// Preview mesh copies, the sphere's map channel and the map-channel walks of
// texture and material trees.
#include "core/previewutils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "core/brdf.h"
#include "core/material.h"
#include "core/materialcomposite.h"
#include "core/materiallinked.h"
#include "core/materialwrappers.h"
#include "core/texture.h"
#include "core/textureprocedural.h"
#include "core/uvwgen.h"
#include "materialtest_support.h"

using namespace TavLumoCore;
using LmUtils::Vector;

// The output lists start out with other sizes and junk values, nine vertices at 5, one normal and
// one face index of -1. If fillMeshData appended to them or kept an old size, the comparisons with
// the mesh would fail.
TEST(PreviewMesh, FillMeshDataReplacesTheLists) {
  LmUtils::PreviewMesh mesh;
  mesh.positions = {Vector(0, 0, 0), Vector(1, 0, 0), Vector(1, 1, 0), Vector(0, 1, 0)};
  mesh.normals = {Vector(0, 0, 1), Vector(0, 0, 1), Vector(0, 0.6f, 0.8f)};  // the last vertex has none
  mesh.faces.resize(2);
  const int corners[2][3] = {{0, 1, 2}, {0, 2, 3}};
  for (int f = 0; f < 2; ++f) {
    for (int k = 0; k < 3; ++k) {
      mesh.faces[f].v[k] = corners[f][k];
      // The value 77 lies outside the four vertices, so the face list would show it at once if
      // edge numbers were copied in place of corners.
      mesh.faces[f].e[k] = 77;  // edge numbers are not corner indices
    }
  }

  std::vector<Vector> vertices(9, Vector(5, 5, 5)), normals(1);
  std::vector<int> faces(1, -1);
  fillMeshData(mesh, vertices, faces, normals);
  EXPECT_EQ(vertices, mesh.positions);
  // Two faces give six numbers, the corners of one face after the other, with no separator or
  // count between them.
  EXPECT_EQ(faces, (std::vector<int>{0, 1, 2, 0, 2, 3}));
  // This has to stop the test on a mismatch, because elements 2 and 3 are indexed next. The
  // expected size is the vertex count of 4, not the 3 normals given, and the gap is filled with a
  // zero vector.
  ASSERT_EQ(normals.size(), 4u);
  EXPECT_EQ(normals[2], Vector(0, 0.6f, 0.8f));
  EXPECT_EQ(normals[3], Vector(0, 0, 0));

  // The lists are full from the call above, so an empty mesh must clear all three rather than
  // return early and leave them.
  fillMeshData(LmUtils::PreviewMesh(), vertices, faces, normals);
  EXPECT_TRUE(vertices.empty() && faces.empty() && normals.empty());
}

// The expected values follow 1 - acos(c) / pi, with the normal's x giving the first coordinate and
// its z the second. A component of 1 gives 1, 0 gives 0.5 and -1 gives 0. The y component has no
// influence, which is why (0, 1, 0) lands in the middle.
TEST(PreviewMesh, SphericalCoordinatesFromNormals) {
  // About 0.7071, the cosine of 45 degrees, so as a z component it gives 1 - 45/180 = 0.75. The x
  // of 0.5 beside it is the cosine of 60 degrees and gives 1 - 60/180, written below as 0.5 + 1/6.
  const float s = std::sqrt(0.5f);
  const std::vector<Vector> normals = {
      Vector(1, 0, 0), Vector(-1, 0, 0), Vector(0, 0, 1), Vector(0, 1, 0), Vector(0.5f, 0, s),
      Vector(1.0000002f, 0, -1.0000002f),  // rounding past 1 must not give NaN
  };
  // Two entries are too few for the six normals, so the function has to set the size itself.
  std::vector<Vector> channel(2);
  makeSphericalUVs(normals, channel);
  ASSERT_EQ(channel.size(), normals.size());
  const Vector expected[] = {Vector(1, 0.5f, 0),   Vector(0, 0.5f, 0), Vector(0.5f, 1, 0),
                             Vector(0.5f, 0.5f, 0), Vector(0.5f + 1.0f / 6.0f, 0.75f, 0), Vector(1, 0, 0)};
  for (size_t i = 0; i < normals.size(); ++i) {
    EXPECT_NEAR(channel[i].x, expected[i].x, 1e-6f) << i;
    EXPECT_NEAR(channel[i].y, expected[i].y, 1e-6f) << i;
    EXPECT_EQ(channel[i].z, 0.0f) << i;
  }
}

namespace {

// The caller keeps the shared pointer while a texture holds the same object, so a test can read
// the channel after the walk without going back through the tree.
std::shared_ptr<GenChannelUVW> channelMapping(int channel) {
  auto mapping = std::make_shared<GenChannelUVW>();
  mapping->mapChannel = channel;
  return mapping;
}

std::shared_ptr<BitmapTexture> bitmapOn(const std::shared_ptr<BaseUVW> &mapping) {
  auto bitmap = std::make_shared<BitmapTexture>();
  bitmap->uvwGen = mapping;
  return bitmap;
}

}  // namespace

// Each mapping starts on a known channel and is read again after each walk. The tree puts a
// texture in each slot of the blend, noise and grid textures, so a slot that the walk skips leaves
// its mapping on the old number.
TEST(MapChannelWalk, ReachesEveryMappingOfATextureTree) {
  // blend( noise( bitmap ch3, checker ch2 ) ch2, invert( bitmap ch2 ) )
  // plus a world-space mapping and a ramp's own mapping, which keep their channel.
  auto deepBitmap = channelMapping(3), checkerMap = channelMapping(2), noiseMap = channelMapping(2),
       invertedMap = channelMapping(2), rampMap = channelMapping(2);
  auto checker = std::make_shared<CheckerTexture>();
  checker->uvwGen = checkerMap;
  auto noise = std::make_shared<NoiseTexture>();
  noise->uvwGen = noiseMap;
  noise->color1Tex = bitmapOn(deepBitmap);
  noise->color2Tex = checker;
  auto invert = std::make_shared<InvertTexture>();
  invert->texture = bitmapOn(invertedMap);
  auto blend = std::make_shared<BlendTexture>();
  blend->textureA = noise;
  blend->textureB = invert;
  auto world = std::make_shared<GenPlanarWorldUVW>();
  auto grid = std::make_shared<GridTexture>();
  // The world-space mapping is not a channel mapping, so the walk finds nothing to change on the
  // grid itself but must still go down into its two color slots.
  grid->uvwGen = world;
  grid->lineColorTex = blend;
  auto ramp = std::make_shared<RampTexture>();
  ramp->uvwGen = rampMap;
  grid->fillColorTex = ramp;

  // Only the channel-2 mappings move.
  setTextureMapChannel(grid, 5, 2);
  // The arguments are the new channel 5 and the only-if channel 2. This mapping is on 3, so it
  // stays, although the noise texture above it and the checker beside it are changed.
  EXPECT_EQ(deepBitmap->mapChannel, 3);
  EXPECT_EQ(checkerMap->mapChannel, 5);
  EXPECT_EQ(noiseMap->mapChannel, 5);
  EXPECT_EQ(invertedMap->mapChannel, 5);
  EXPECT_EQ(rampMap->mapChannel, 2);  // a ramp is not visited

  // A negative only-if moves them all, as the previews do.
  setTextureMapChannel(grid, 1, -1);
  // Before this second walk the channels are 3, 5, 5 and 5, so a common result of 1 shows that no
  // filter was applied.
  for (const auto &m : {deepBitmap, checkerMap, noiseMap, invertedMap}) EXPECT_EQ(m->mapChannel, 1);
  EXPECT_EQ(rampMap->mapChannel, 2);

  // Other kinds with their own mapping, empty slots and an empty texture.
  auto cloth = std::make_shared<ClothTexture>();
  auto bulge = std::make_shared<BulgeTexture>();
  auto uvw = std::make_shared<UVWTexture>();
  auto clothMap = channelMapping(4), bulgeMap = channelMapping(4), uvwMap = channelMapping(4);
  cloth->uvwGen = clothMap;
  bulge->uvwGen = bulgeMap;
  uvw->uvwGen = uvwMap;
  // The list needs one element type, so the three kinds are converted to the base pointer
  // explicitly. They start on channel 4 to make the change to 1 visible.
  for (const std::shared_ptr<BaseTexture> &t : {std::shared_ptr<BaseTexture>(cloth),
                                                std::shared_ptr<BaseTexture>(bulge), std::shared_ptr<BaseTexture>(uvw)}) {
    setTextureMapChannel(t, 1, -1);
  }
  EXPECT_EQ(clothMap->mapChannel, 1);
  EXPECT_EQ(bulgeMap->mapChannel, 1);
  EXPECT_EQ(uvwMap->mapChannel, 1);
  // These textures have no mapping and the last call has no texture at all. There is nothing to
  // compare, and the test passes if the calls return normally.
  setTextureMapChannel(std::make_shared<CheckerTexture>(), 1, -1);
  setTextureMapChannel(std::make_shared<BitmapTexture>(), 1, -1);
  setTextureMapChannel(nullptr, 1, -1);
}

namespace {

// Builds material trees whose texture slots hold bitmaps on explicit-channel
// mappings, and remembers which mappings the walk must move and which it
// must leave alone.
struct MaterialTreeBuilder {
  // These pointers share their mappings with the bitmaps in the tree, so the lists show the effect
  // of a walk directly. Whoever builds a tree decides which list a bitmap belongs to by the helper
  // it calls.
  std::vector<std::shared_ptr<GenChannelUVW>> reached, untouched;

  // The default channel 2 differs from the targets 1 and 5 used by the tests, so a mapping that
  // was not visited cannot pass for one that was.
  std::shared_ptr<BaseTexture> reachedBitmap(int channel = 2) {
    reached.push_back(channelMapping(channel));
    return bitmapOn(reached.back());
  }
  std::shared_ptr<BaseTexture> untouchedBitmap(int channel = 2) {
    untouched.push_back(channelMapping(channel));
    return bitmapOn(untouched.back());
  }

  // A layered material of one glass layer with every texture slot filled.
  std::shared_ptr<MaterialLayeredBRDF> glassMaterial() {
    // Five slots add five entries to the reached list, in the order of these lines. A failure
    // message prints the index, which leads back to the slot that was missed.
    auto glass = std::make_shared<Glass_BRDF>();
    glass->colorTex = reachedBitmap();
    glass->transparencyTex = reachedBitmap();
    glass->glossinessTex = reachedBitmap();
    glass->iorTex = reachedBitmap();
    glass->translucencyTex = reachedBitmap();
    auto material = std::make_shared<MaterialLayeredBRDF>();
    material->layers = {glass};
    return material;
  }

  // A layered material with one layer of every other kind, all slots filled,
  // and an empty layer.
  std::shared_ptr<MaterialLayeredBRDF> mixedMaterial() {
    // This adds 14 reached mappings: two for the diffuse layer, four each for the two glossy ones,
    // two for the mirror and two for the light.
    auto diffuse = std::make_shared<Diffuse_BRDF>();
    diffuse->colorTex = reachedBitmap();
    diffuse->transparencyTex = reachedBitmap();
    auto blinn = std::make_shared<Blinn_BRDF>();
    auto phong = std::make_shared<Phong_BRDF>();
    // The raw pointers only allow one loop over two different kinds. The shared pointers above
    // still own the layers.
    for (GlossyBRDF *glossy : {static_cast<GlossyBRDF *>(blinn.get()), static_cast<GlossyBRDF *>(phong.get())}) {
      glossy->hilightGlossinessTex = reachedBitmap();
      glossy->reflectionGlossinessTex = reachedBitmap();
      glossy->colorTex = reachedBitmap();
      glossy->transparencyTex = reachedBitmap();
    }
    auto mirror = std::make_shared<Mirror_BRDF>();
    mirror->colorTex = reachedBitmap();
    mirror->transparencyTex = reachedBitmap();
    auto light = std::make_shared<Light_BRDF>();
    light->colorTex = reachedBitmap();
    light->transparencyTex = reachedBitmap();
    auto material = std::make_shared<MaterialLayeredBRDF>();
    // The empty layer stands in the middle on purpose. If the walk stopped there instead of
    // skipping it, the phong, mirror and light mappings would stay on channel 2.
    material->layers = {diffuse, blinn, nullptr, phong, mirror, light};
    return material;
  }
};

// Both arguments may be null. The cases below use this for a bump without a base, whose own
// texture must still be reached.
std::shared_ptr<BaseMaterial> bump(const std::shared_ptr<BaseMaterial> &base, const std::shared_ptr<BaseTexture> &tex) {
  auto m = std::make_shared<MaterialBump>();
  m->baseMaterial = base;
  m->bumpTex = tex;
  return m;
}

}  // namespace

class MaterialMapChannelWalk : public materialtest::MaterialTest {};

TEST_F(MaterialMapChannelWalk, ReachesTheTextureSlotsOfEachVisitedKind) {
  struct Case {
    const char *name;
    // The tree is built into the builder passed in, which is new for each case, so mappings of one
    // case never count in another.
    std::function<std::shared_ptr<BaseMaterial>(MaterialTreeBuilder &)> build;
  };
  const Case cases[] = {
      {"layered material of one glass layer", [](MaterialTreeBuilder &b) { return b.glassMaterial(); }},
      {"layered material of every other layer kind", [](MaterialTreeBuilder &b) { return b.mixedMaterial(); }},
      {"wrappers nested in every visited kind",
       [](MaterialTreeBuilder &b) -> std::shared_ptr<BaseMaterial> {
         // One branch runs blend, bump, displaced, glass and the other blend, alpha, linked,
         // override, exclusion, mixed layers. Together they hold 22 reached mappings, namely 5 +
         // 14 from the layers and one each from the displacement, alpha and bump textures, plus
         // one untouched.
         auto displaced = std::make_shared<MaterialDisplaced>();
         displaced->baseMaterial = b.glassMaterial();
         displaced->displacementTex = b.reachedBitmap();
         auto exclusion = std::make_shared<MaterialObjectExclusion>();
         exclusion->baseMaterial = b.mixedMaterial();
         auto override_ = std::make_shared<MaterialOverrideEnvironment>();
         override_->baseMaterial = exclusion;
         override_->bgTex = b.untouchedBitmap();  // an override's own textures are not visited
         auto linked = std::make_shared<MaterialLinked>();
         linked->innerMaterial = override_;
         auto alpha = std::make_shared<MaterialAlphaContribution>();
         alpha->baseMaterial = linked;
         alpha->alphaTex = b.reachedBitmap();
         auto blend = std::make_shared<MaterialAngleBlend>();
         blend->firstMaterial = bump(displaced, b.reachedBitmap());
         blend->secondMaterial = alpha;
         return blend;
       }},
      {"a bump without a base material", [](MaterialTreeBuilder &b) { return bump(nullptr, b.reachedBitmap()); }},
      {"kinds that are not visited",
       [](MaterialTreeBuilder &b) -> std::shared_ptr<BaseMaterial> {
         auto single = std::make_shared<MaterialSingleBRDF>();
         auto glass = std::make_shared<Glass_BRDF>();
         glass->colorTex = b.untouchedBitmap();
         single->brdf = glass;
         auto twoSided = std::make_shared<Material2Sided>();
         twoSided->front = single;
         auto toon = std::make_shared<MaterialToon>();
         toon->opacityTex = b.untouchedBitmap();
         twoSided->back = toon;
         auto multi = std::make_shared<MaterialMulti>();
         // A layered material is visited elsewhere, but here it hangs under a multi material, so
         // its diffuse texture must keep channel 2.
         auto layered = std::make_shared<MaterialLayeredBRDF>();
         auto diffuse = std::make_shared<Diffuse_BRDF>();
         diffuse->colorTex = b.untouchedBitmap();
         layered->layers = {diffuse};
         multi->materials = {layered};
         // Reached only through the bump: the two-sided and multi materials stop the walk.
         auto blend = std::make_shared<MaterialAngleBlend>();
         blend->firstMaterial = twoSided;
         blend->secondMaterial = bump(multi, b.reachedBitmap());
         return blend;
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    MaterialTreeBuilder builder;
    const auto material = c.build(builder);
    setMaterialMapChannel(material, 1, -1);
    // Without this check a case that registered no mapping would pass, since the loop below would
    // have nothing to compare.
    ASSERT_FALSE(builder.reached.empty());
    for (size_t i = 0; i < builder.reached.size(); ++i) EXPECT_EQ(builder.reached[i]->mapChannel, 1) << i;
    for (size_t i = 0; i < builder.untouched.size(); ++i) EXPECT_EQ(builder.untouched[i]->mapChannel, 2) << i;
  }
  setMaterialMapChannel(nullptr, 1, -1);
}

TEST_F(MaterialMapChannelWalk, OnlyIfMovesMappingsOnThatChannelOnly) {
  MaterialTreeBuilder builder;
  auto glass = builder.glassMaterial();  // channel 2 throughout
  auto onChannel3 = builder.untouchedBitmap(3);
  auto material = bump(glass, onChannel3);
  // The first pass moves the five glass mappings from 2 to 5 and leaves the bump's own on 3. The
  // second pass filters on 3 and moves just that one, so the list named untouched does change
  // then.
  setMaterialMapChannel(material, 5, 2);
  for (const auto &m : builder.reached) EXPECT_EQ(m->mapChannel, 5);
  EXPECT_EQ(builder.untouched.front()->mapChannel, 3);

  setMaterialMapChannel(material, 1, 3);
  for (const auto &m : builder.reached) EXPECT_EQ(m->mapChannel, 5);
  EXPECT_EQ(builder.untouched.front()->mapChannel, 1);
}

TEST_F(MaterialMapChannelWalk, SelfContainingGraphEnds) {
  // A bump that is its own base, and an angle blend reached again through its
  // own second material; each texture is still reached.
  MaterialTreeBuilder builder;
  auto selfBump = std::make_shared<MaterialBump>();
  selfBump->baseMaterial = selfBump;
  selfBump->bumpTex = builder.reachedBitmap();
  auto blend = std::make_shared<MaterialAngleBlend>();
  blend->firstMaterial = selfBump;
  // The new bump has the blend as its base, which closes the second cycle: blend, bump, blend.
  blend->secondMaterial = bump(blend, builder.reachedBitmap());
  setMaterialMapChannel(blend, 1, -1);
  for (const auto &m : builder.reached) EXPECT_EQ(m->mapChannel, 1);

  // Break the cycles so that the materials are released.
  selfBump->baseMaterial = nullptr;
  blend->secondMaterial = nullptr;
}

TEST_F(MaterialMapChannelWalk, LongChainEndsWithoutExhaustingTheStack) {
  MaterialTreeBuilder builder;
  std::shared_ptr<BaseMaterial> top = builder.glassMaterial();  // deepest: beyond the walk's depth
  // A copy taken before the loop, because the loop adds 5000 more mappings to the builder's list.
  auto deepest = builder.reached;
  std::vector<std::shared_ptr<GenChannelUVW>> shallow;
  for (int i = 0; i < 5000; ++i) {
    top = bump(top, builder.reachedBitmap());
    // Bumps are stacked upwards, so the last ten made, 4990 to 4999, are the ones closest to the
    // start of the walk. Nothing is asserted about those in between, so the test does not fix the
    // exact depth limit.
    if (i >= 4990) shallow.push_back(builder.reached.back());
  }
  setMaterialMapChannel(top, 1, -1);
  for (const auto &m : shallow) EXPECT_EQ(m->mapChannel, 1);
  for (const auto &m : deepest) EXPECT_EQ(m->mapChannel, 2);
  // Release the chain from the top one link at a time.
  while (auto *b = dynamic_cast<MaterialBump *>(top.get())) top = std::shared_ptr<BaseMaterial>(b->baseMaterial);
}
