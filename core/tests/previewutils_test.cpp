// Preview mesh copies, the sphere's map channel and the map-channel walk of
// texture trees.
#include "core/previewutils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "core/texture.h"
#include "core/textureprocedural.h"
#include "core/uvwgen.h"

using namespace TavLumoCore;
using LmUtils::Vector;

TEST(PreviewMesh, FillMeshDataReplacesTheLists) {
  LmUtils::PreviewMesh mesh;
  mesh.positions = {Vector(0, 0, 0), Vector(1, 0, 0), Vector(1, 1, 0), Vector(0, 1, 0)};
  mesh.normals = {Vector(0, 0, 1), Vector(0, 0, 1), Vector(0, 0.6f, 0.8f)};  // the last vertex has none
  mesh.faces.resize(2);
  const int corners[2][3] = {{0, 1, 2}, {0, 2, 3}};
  for (int f = 0; f < 2; ++f) {
    for (int k = 0; k < 3; ++k) {
      mesh.faces[f].v[k] = corners[f][k];
      mesh.faces[f].e[k] = 77;  // edge numbers are not corner indices
    }
  }

  std::vector<Vector> vertices(9, Vector(5, 5, 5)), normals(1);
  std::vector<int> faces(1, -1);
  fillMeshData(mesh, vertices, faces, normals);
  EXPECT_EQ(vertices, mesh.positions);
  EXPECT_EQ(faces, (std::vector<int>{0, 1, 2, 0, 2, 3}));
  ASSERT_EQ(normals.size(), 4u);
  EXPECT_EQ(normals[2], Vector(0, 0.6f, 0.8f));
  EXPECT_EQ(normals[3], Vector(0, 0, 0));

  fillMeshData(LmUtils::PreviewMesh(), vertices, faces, normals);
  EXPECT_TRUE(vertices.empty() && faces.empty() && normals.empty());
}

TEST(PreviewMesh, SphericalCoordinatesFromNormals) {
  const float s = std::sqrt(0.5f);
  const std::vector<Vector> normals = {
      Vector(1, 0, 0), Vector(-1, 0, 0), Vector(0, 0, 1), Vector(0, 1, 0), Vector(0.5f, 0, s),
      Vector(1.0000002f, 0, -1.0000002f),  // rounding past 1 must not give NaN
  };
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
  grid->uvwGen = world;
  grid->lineColorTex = blend;
  auto ramp = std::make_shared<RampTexture>();
  ramp->uvwGen = rampMap;
  grid->fillColorTex = ramp;

  // Only the channel-2 mappings move.
  setTextureMapChannel(grid, 5, 2);
  EXPECT_EQ(deepBitmap->mapChannel, 3);
  EXPECT_EQ(checkerMap->mapChannel, 5);
  EXPECT_EQ(noiseMap->mapChannel, 5);
  EXPECT_EQ(invertedMap->mapChannel, 5);
  EXPECT_EQ(rampMap->mapChannel, 2);  // a ramp is not visited

  // A negative only-if moves them all, as the previews do.
  setTextureMapChannel(grid, 1, -1);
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
  for (const std::shared_ptr<BaseTexture> &t : {std::shared_ptr<BaseTexture>(cloth),
                                                std::shared_ptr<BaseTexture>(bulge), std::shared_ptr<BaseTexture>(uvw)}) {
    setTextureMapChannel(t, 1, -1);
  }
  EXPECT_EQ(clothMap->mapChannel, 1);
  EXPECT_EQ(bulgeMap->mapChannel, 1);
  EXPECT_EQ(uvwMap->mapChannel, 1);
  setTextureMapChannel(std::make_shared<CheckerTexture>(), 1, -1);
  setTextureMapChannel(std::make_shared<BitmapTexture>(), 1, -1);
  setTextureMapChannel(nullptr, 1, -1);
}
