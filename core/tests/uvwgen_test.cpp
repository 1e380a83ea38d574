// UVW generators: factory, stored forms old and new, reset on reading,
// comparison, clone and updateComponents.
#include "core/uvwgen.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>

#include "texturetest_support.h"

using namespace TavLumoCore;
using namespace texturetest;
using LmUtils::Matrix;
using LmUtils::Transform;
using LmUtils::Vector;

namespace {

// No value set here equals its default: rotations are at least 1 for the seeds used, scales start
// at 2 and offsets are negative. Only the second mirror flag is set, so flags written in the wrong
// order would show. Seed 3 gives rotations 3, 4, 5, scales 2, 5, 8, and offsets of -3.
TransformComponents someComponents(float seed) {
  TransformComponents c;
  for (int i = 0; i < 3; ++i) {
    c.rotation[i] = seed + float(i);
    c.scale[i] = 2 + seed * float(i);
    c.offset[i] = -seed;
    c.mirror[i] = i == 1;
  }
  return c;
}

// The seed fills the matrix diagonal and the first two offsets, so two seeds always give unequal
// transforms and a mix-up of two transforms in one generator is caught.
Transform someTransform(float seed) {
  return Transform(Matrix({seed, 2, 3}, {4, seed, 6}, {7, 8, seed}), Vector(seed, -seed, 0.5f));
}

// A generator of each kind whose every field differs from its default.
struct KindCase {
  int kind;
  std::function<std::shared_ptr<BaseUVW>()> make;
};

// The channel generator must stay fourth, because the cut payload test takes it by index. Each
// make call builds a fresh object, so two calls for one kind give equal but separate generators.
const KindCase kKinds[] = {
    {UVWKind::PlanarWorld,
     [] {
       auto g = std::make_shared<GenPlanarWorldUVW>();
       g->transform = someTransform(1.5f);
       g->components = someComponents(3);
       return std::shared_ptr<BaseUVW>(g);
     }},
    {UVWKind::Object,
     [] {
       auto g = std::make_shared<GenObjectUVW>();
       g->transform = someTransform(-2);
       g->components = someComponents(4);
       return std::shared_ptr<BaseUVW>(g);
     }},
    {UVWKind::Environment,
     [] {
       auto g = std::make_shared<GenEnvironmentUVW>();
       g->mappingType = GenEnvironmentUVW::MirrorBall;
       g->matrix = someTransform(9).m;
       g->components = someComponents(5);
       return std::shared_ptr<BaseUVW>(g);
     }},
    {UVWKind::Channel,
     [] {
       // Every pair of like fields gets different values, so reading or cloning one into the
       // other's place makes the generators unequal.
       auto g = std::make_shared<GenChannelUVW>();
       g->uvwTransform = someTransform(6);
       g->texTransform = someTransform(7);
       g->uvwComponents = someComponents(8);
       g->texComponents = someComponents(9);
       g->wrapU = 1;
       g->wrapV = 2;
       g->mapChannel = 3;
       return std::shared_ptr<BaseUVW>(g);
     }},
};

// Looks a kind up by value instead of by table position. An unlisted kind throws, which fails the
// test rather than running it on a wrong fixture.
const KindCase &caseOf(int kind) {
  for (const KindCase &k : kKinds)
    if (k.kind == kind) return k;
  throw std::out_of_range("no such kind");
}

}  // namespace

TEST(UVWGenerator, FactoryMakesTheFourKindsOnly) {
  for (const KindCase &k : kKinds) {
    auto g = createUVWGenerator(k.kind);
    ASSERT_TRUE(g) << k.kind;
    EXPECT_EQ(g->getKind(), k.kind);
  }
  for (int kind : {2, 5, -1}) EXPECT_FALSE(createUVWGenerator(kind)) << kind;
}

TEST(UVWGenerator, EveryKindRoundTripsAndClonesEqual) {
  for (const KindCase &k : kKinds) {
    SCOPED_TRACE(k.kind);
    auto source = k.make();
    // Without this check a Deserialize that reads nothing could pass the round trip, since a fresh
    // generator would already equal the source.
    EXPECT_FALSE(source->isEqual(createUVWGenerator(k.kind))) << "fixture differs from the defaults";

    QuickArchive ar(1);
    ASSERT_TRUE(source->Serialize(ar));
    auto back = createUVWGenerator(k.kind);
    ASSERT_TRUE(back->Deserialize(ar));
    // The reader must use up exactly what the writer wrote; otherwise whatever follows a generator
    // in the same archive would be read from the wrong place.
    EXPECT_EQ(ar.readPosition(), ar.writePosition());
    EXPECT_TRUE(back->isEqual(source));
    EXPECT_TRUE(source->isEqual(back));
    // Comparing the bytes as well catches a stored field that isEqual overlooks.
    EXPECT_EQ(payloadOf(*back), payloadOf(*source));

    auto copy = source->clone();
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.get(), source.get());
    EXPECT_TRUE(copy->isEqual(source));
    EXPECT_FALSE(source->isEqual(nullptr));
    // Another kind is never equal, even with default fields on both sides.
    for (const KindCase &other : kKinds) {
      if (other.kind == k.kind) continue;
      // The planar and object generators both hold a transform and components, so comparing fields
      // alone would call their defaults equal; the kind has to count too.
      EXPECT_FALSE(createUVWGenerator(k.kind)->isEqual(createUVWGenerator(other.kind))) << other.kind;
    }
  }
}

TEST(UVWGenerator, DefaultChannelGeneratorGoldenBytes) {
  // The expected payload is 216 bytes: 4 for the version word, 96 for two transforms, 12 for three
  // integers and 104 for two component blocks of 52 bytes, each with a version word of its own.
  Bytes expected;
  appendU32(expected, 0x00020000);
  for (int t = 0; t < 2; ++t) {
    // Nine floats of an identity matrix, then three zero offsets.
    for (float f : {1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f}) appendF32(expected, f);
  }
  appendU32(expected, 0);  // wrap U
  appendU32(expected, 0);  // wrap V
  appendU32(expected, 1);  // map channel
  const Bytes components = payloadOf(TransformComponents());
  expected.insert(expected.end(), components.begin(), components.end());
  expected.insert(expected.end(), components.begin(), components.end());
  EXPECT_EQ(payloadOf(GenChannelUVW()), expected);
}

TEST(UVWGenerator, EachFieldTakesPartInTheComparison) {
  GenChannelUVW a;
  // Each entry alters one field of an otherwise default generator, so a failure points to the one
  // field the comparison misses. A field added to the class needs an entry here.
  const std::function<void(GenChannelUVW &)> changes[] = {
      [](GenChannelUVW &g) { g.uvwTransform.offs.x = 1; },
      [](GenChannelUVW &g) { g.texTransform.m[2].z = 3; },
      [](GenChannelUVW &g) { g.uvwComponents.mirror[0] = 1; },
      [](GenChannelUVW &g) { g.texComponents.scale[2] = 4; },
      [](GenChannelUVW &g) { g.wrapU = 1; },
      [](GenChannelUVW &g) { g.wrapV = 2; },
      [](GenChannelUVW &g) { g.mapChannel = 2; },
  };
  for (size_t i = 0; i < std::size(changes); ++i) {
    auto b = std::make_shared<GenChannelUVW>();
    changes[i](*b);
    EXPECT_FALSE(a.isEqual(b)) << "change " << i;
  }
  auto env = std::make_shared<GenEnvironmentUVW>();
  // This works only while the default mapping type is not 0.
  env->mappingType = 0;
  EXPECT_FALSE(GenEnvironmentUVW().isEqual(env));
}

// The old layout keeps only two angles and two flags, the third axis before the first, and no
// scales or offsets. Whatever it lacks must come back as a default.
TEST(UVWGenerator, EnvironmentVersionOneFillsFourComponents) {
  QuickArchive ar(1);
  writeVersion(ar, 1);
  const Matrix stored({1, 2, 3}, {4, 5, 6}, {7, 8, 9});
  ar.writeMatrix(stored);
  ar.writeInt(int32_t(1));  // mapping type
  ar.writeFloat(90.0f);     // third rotation angle
  ar.writeFloat(0.0f);      // first rotation angle
  ar.writeInt(int32_t(1));  // third flag
  ar.writeInt(int32_t(0));  // first flag

  GenEnvironmentUVW g;  // a used generator: nothing of it survives the read
  g.components = someComponents(5);
  // The stored first flag is 0, so setting it beforehand shows that the read really clears it.
  g.components.mirror[0] = 1;
  ASSERT_TRUE(g.Deserialize(ar));
  EXPECT_EQ(ar.readPosition(), ar.writePosition());
  // The matrix of 1 to 9 is no rotation by 90 degrees, so a reader that rebuilt it from the angles
  // would fail here.
  EXPECT_EQ(g.matrix, stored) << "the stored matrix is taken as stored";
  EXPECT_EQ(g.mappingType, 1);
  TransformComponents expected;
  expected.rotation[2] = 90;
  expected.rotation[0] = 0;
  expected.mirror[2] = 1;
  expected.mirror[0] = 0;
  EXPECT_EQ(g.components, expected);
}

// Here the angles and flags belong to the first and second axes and go to the texture components,
// unlike the environment's old layout with its third and first.
TEST(UVWGenerator, ChannelVersionOneFillsFourTextureComponents) {
  QuickArchive ar(1);
  writeVersion(ar, 1);
  ar.writeTransform(someTransform(2));
  ar.writeTransform(someTransform(3));
  ar.writeFloat(15.0f);  // first rotation angle
  ar.writeFloat(25.0f);  // second rotation angle
  ar.writeInt(int32_t(1));
  ar.writeInt(int32_t(1));
  ar.writeInt(int32_t(2));  // wrap U
  ar.writeInt(int32_t(1));  // wrap V
  ar.writeInt(int32_t(7));  // map channel

  GenChannelUVW g;
  // Both blocks start filled, so a value that the read fails to reset shows up in the comparisons
  // below.
  g.uvwComponents = someComponents(1);
  g.texComponents = someComponents(2);
  ASSERT_TRUE(g.Deserialize(ar));
  EXPECT_EQ(ar.readPosition(), ar.writePosition());
  EXPECT_EQ(g.uvwTransform, someTransform(2));
  EXPECT_EQ(g.texTransform, someTransform(3));
  TransformComponents tex;
  tex.rotation[0] = 15;
  tex.rotation[1] = 25;
  tex.mirror[0] = 1;
  tex.mirror[1] = 1;
  EXPECT_EQ(g.texComponents, tex);
  EXPECT_EQ(g.uvwComponents, TransformComponents()) << "version 1 has no UVW components";
  EXPECT_EQ(g.wrapU, 2);
  EXPECT_EQ(g.wrapV, 1);
  EXPECT_EQ(g.mapChannel, 7);
}

TEST(UVWGenerator, RefusedVersionsFail) {
  // The version word holds the major number in its upper 16 bits and the minor in its lower:
  // 0x00020001 is 2.1. The cases cover majors that are too new, unknown minors and major 0.
  struct Case {
    int kind;
    uint32_t version;
  };
  const Case cases[] = {
      {UVWKind::PlanarWorld, 0x00020000}, {UVWKind::PlanarWorld, 0x00010001}, {UVWKind::Object, 0x00020000},
      {UVWKind::Environment, 0x00030000}, {UVWKind::Environment, 0x00020001}, {UVWKind::Channel, 0x00030000},
      {UVWKind::Channel, 0x00000000},
  };
  for (const Case &c : cases) {
    // Starting from non-default fields lets the checks tell a generator that was reset from one
    // left as it was.
    auto used = caseOf(c.kind).make();
    QuickArchive ar(1);
    ar.writeInt(c.version);
    // With plenty of data after the refused word, the failure can only come from the version and
    // not from running out of bytes.
    used->Serialize(ar);  // a whole payload follows the refused word
    EXPECT_FALSE(used->Deserialize(ar)) << c.kind << " " << std::hex << c.version;
    // The two outcomes differ by kind, so a caller cannot count on one state after a failed read.
    if (c.kind == UVWKind::Object)
      EXPECT_TRUE(used->isEqual(createUVWGenerator(c.kind))) << "the object generator resets first";
    else
      EXPECT_TRUE(used->isEqual(caseOf(c.kind).make())) << "a refused word leaves the generator alone";
  }
}

TEST(UVWGenerator, CutComponentsFailTheRead) {
  const Bytes stored = payloadOf(*kKinds[3].make());
  // The cuts fall after the version word, 8 bytes into the first component block (which starts at
  // 4 + 96 + 12 = 112), and one byte before the end. Only the failure is checked, not what the
  // generator then holds.
  for (size_t keep : {size_t(4), size_t(120), stored.size() - 1}) {
    QuickArchive ar = atPageEnd(Bytes(stored.begin(), stored.begin() + long(keep)));
    GenChannelUVW g;
    EXPECT_FALSE(g.Deserialize(ar)) << keep;
  }
}

TEST(UVWGenerator, UpdateComponentsRebuildsTheDerivedForm) {
  GenPlanarWorldUVW planar;
  planar.components.rotation[2] = 30;
  planar.components.offset[1] = 2;
  EXPECT_EQ(planar.transform, Transform::identity()) << "nothing follows the components on its own";
  planar.updateComponents();
  EXPECT_EQ(planar.transform, planar.components.getTransform());

  GenEnvironmentUVW env;
  env.components.rotation[0] = 45;
  // The environment generator keeps a matrix only, so this offset must have no effect on the
  // result.
  env.components.offset[0] = 9;
  env.updateComponents();
  EXPECT_EQ(env.matrix, env.components.getMatrix());

  GenChannelUVW channel;
  // Different seeds make sure each transform is rebuilt from its own components and not from the
  // other block.
  channel.uvwComponents = someComponents(1);
  channel.texComponents = someComponents(2);
  channel.updateComponents();
  EXPECT_EQ(channel.uvwTransform, channel.uvwComponents.getTransform());
  EXPECT_EQ(channel.texTransform, channel.texComponents.getTransform());

  GenObjectUVW object;
  object.components.scale[0] = 3;
  object.updateComponents();
  EXPECT_EQ(object.transform, object.components.getTransform());
}
