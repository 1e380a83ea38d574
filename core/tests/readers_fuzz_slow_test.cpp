// Stored forms with random damage: the scene material table, material files
// of every version, packs and skies, each cut short (see cutLengths) and
// changed at random, are refused or read without touching memory they do not
// own (run under the sanitizers in CI). A fixed seed keeps the rounds repeatable.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>

#include "core/materialcomposite.h"
#include "core/materiallinked.h"
#include "core/materialwrappers.h"
#include "core/packfile.h"
#include "core/sky.h"
#include "core/textureprocedural.h"
#include "core/uvwgen.h"
#include "materialtest_support.h"

using namespace TavLumoCore;
using namespace materialtest;

namespace {

constexpr unsigned kSeed = 20261216;
constexpr int kRounds = 3000;

std::shared_ptr<MaterialLayeredBRDF> layered(const std::wstring &name) {
  auto m = std::make_shared<MaterialLayeredBRDF>();
  m->name = name;
  m->layers.push_back(std::make_shared<Diffuse_BRDF>());
  return m;
}

// Gives the texture the generator when its kind has one.
template <class... Kinds>
void withGeneratorOf(BaseTexture &texture, const std::shared_ptr<BaseUVW> &generator) {
  ((dynamic_cast<Kinds *>(&texture) ? void(dynamic_cast<Kinds *>(&texture)->uvwGen = generator) : void()), ...);
}
void withGenerator(BaseTexture &texture, const std::shared_ptr<BaseUVW> &generator) {
  withGeneratorOf<BitmapTexture, UVWTexture, NoiseTexture, CheckerTexture, GridTexture, ClothTexture,
                  BulgeTexture, RampTexture>(texture, generator);
}

// One material of every kind, every BRDF kind as a layer and every texture
// kind in a diffuse layer's colour slot; nested materials fill the required
// slots.
std::vector<std::shared_ptr<BaseMaterial>> everyKind() {
  std::vector<std::shared_ptr<BaseMaterial>> out;
  auto textures = layered(L"Textures");
  const auto writes = [](const auto &object) {
    bool ok = false;
    payloadOf(object, &ok);
    return ok;
  };
  for (int kind = 0; kind < TextureKind::Count; ++kind) {
    auto diffuse = std::make_shared<Diffuse_BRDF>();
    diffuse->colorTex = createTexture(kind);
    if (auto *blend = dynamic_cast<BlendTexture *>(diffuse->colorTex.get())) {
      blend->textureA = createTexture(TextureKind::Checker);
      blend->textureB = createTexture(TextureKind::AColor);
    }
    if (auto *invert = dynamic_cast<InvertTexture *>(diffuse->colorTex.get())) {
      invert->texture = createTexture(TextureKind::AColor);
    }
    if (auto *grid = dynamic_cast<GridTexture *>(diffuse->colorTex.get())) {
      grid->lineColorTex = createTexture(TextureKind::AColor);
      grid->fillColorTex = createTexture(TextureKind::Fresnel);
    }
    if (auto *ramp = dynamic_cast<RampTexture *>(diffuse->colorTex.get())) {
      ramp->colorsTex = createTexture(TextureKind::AColor);
    }
    if (auto *bitmap = dynamic_cast<BitmapTexture *>(diffuse->colorTex.get())) {
      bitmap->bitmap = std::make_shared<BitmapBuffer>();
      bitmap->bitmap->filePath = L"C:\\maps\\wood.png";
    }
    // Each kind with a generator gets another generator kind.
    const int generators[] = {UVWKind::PlanarWorld, UVWKind::Object, UVWKind::Environment, UVWKind::Channel};
    withGenerator(*diffuse->colorTex, createUVWGenerator(generators[kind % 4]));
    if (!writes(*diffuse)) ADD_FAILURE() << "texture kind " << kind << " does not write";
    textures->layers.push_back(diffuse);
  }
  for (int kind : {BRDFKind::Glass, BRDFKind::Blinn, BRDFKind::Phong, BRDFKind::Mirror, BRDFKind::Light}) {
    auto brdf = createBRDF(kind);
    if (!writes(*brdf)) ADD_FAILURE() << "BRDF kind " << kind << " does not write";
    textures->layers.push_back(brdf);
  }
  out.push_back(textures);
  for (int kind = 0; kind < MaterialKind::Count; ++kind) {
    std::shared_ptr<BaseMaterial> m = createMaterial(kind);
    if (!m) {
      ADD_FAILURE() << "no material of kind " << kind;
      continue;
    }
    m->name = L"Kind" + std::to_wstring(kind);
    if (auto *p = dynamic_cast<MaterialSingleBRDF *>(m.get())) p->brdf = std::make_shared<Glass_BRDF>();
    if (auto *p = dynamic_cast<MaterialMulti *>(m.get())) p->materials = {layered(L"M1"), layered(L"M2")};
    if (auto *p = dynamic_cast<MaterialBump *>(m.get())) p->baseMaterial = layered(L"B");
    if (auto *p = dynamic_cast<Material2Sided *>(m.get())) p->front = layered(L"F");
    if (auto *p = dynamic_cast<MaterialQel2Sided *>(m.get())) p->front = layered(L"F");
    if (auto *p = dynamic_cast<MaterialAngleBlend *>(m.get())) {
      p->firstMaterial = layered(L"A1");
      p->secondMaterial = layered(L"A2");
    }
    if (auto *p = dynamic_cast<MaterialDisplaced *>(m.get())) {
      p->baseMaterial = layered(L"D");
      p->displacementTex = createTexture(TextureKind::Checker);
    }
    if (auto *p = dynamic_cast<MaterialOverrideEnvironment *>(m.get())) {
      p->baseMaterial = layered(L"O");
      p->bgTex = createTexture(TextureKind::Sky);
    }
    if (auto *p = dynamic_cast<MaterialObjectExclusion *>(m.get())) {
      p->baseMaterial = layered(L"X");
      p->objects = {L"one", L"two"};
    }
    if (auto *p = dynamic_cast<MaterialAlphaContribution *>(m.get())) p->baseMaterial = layered(L"C");
    if (auto *p = dynamic_cast<MaterialToon *>(m.get())) p->baseMaterial = layered(L"T");
    if (auto *p = dynamic_cast<MaterialLinked *>(m.get())) p->innerMaterial = layered(L"L");
    if (auto *p = dynamic_cast<MaterialReference *>(m.get())) p->referenceId = L"Textures";
    if (!writes(*m)) ADD_FAILURE() << "material kind " << kind << " does not write";
    out.push_back(m);
  }
  return out;
}

// Cuts, flips bits, puts random bytes or words that counts and sizes are
// made of, drops or repeats a stretch.
void damage(Bytes &b, std::mt19937 &rng) {
  static const uint32_t kWords[] = {0, 1, 2, 0x7F, 0x100, 4096, 0x10000, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu};
  const auto pick = [&rng](size_t n) { return n ? size_t(rng() % n) : 0; };
  for (int step = 1 + int(rng() % 3); step > 0 && !b.empty(); --step) {
    switch (rng() % 5) {
      case 0:
        b[pick(b.size())] ^= uint8_t(1u << (rng() % 8));
        break;
      case 1:
        b[pick(b.size())] = uint8_t(rng());
        break;
      case 2:
        if (b.size() >= 4) {
          const uint32_t v = kWords[rng() % (sizeof kWords / sizeof kWords[0])];
          const size_t at = pick(b.size() - 3);
          for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
        }
        break;
      case 3:
        b.resize(pick(b.size()));
        break;
      default: {
        const size_t at = pick(b.size()), n = std::min<size_t>(1 + rng() % 32, b.size() - at);
        b.erase(b.begin() + long(at), b.begin() + long(at + n));
        break;
      }
    }
  }
}

// The lengths a shorter form of `seed` is cut to. Reading every one costs the
// square of the seed's size, while a reader answers differently only where a
// cut moves from one field into the next, so these are: every length in the
// first and last kEdge bytes; every length from kNearText bytes before a
// stored text (a 32-bit byte count followed by that many printable bytes:
// names and ids, which open every record) to just past its count, and from just
// before its end to kNearText bytes after it; and one in kSampleEvery of the
// other lengths, picked with a fixed seed. Against the table's seed these reach
// all but 2 of the 369 different ways (end position, failure, count) a reader
// stops over the full sweep.
constexpr size_t kEdge = 384;
constexpr size_t kNearText = 16;
constexpr unsigned kSampleEvery = 2;

std::vector<size_t> cutLengths(const Bytes &seed) {
  const size_t n = seed.size();
  std::vector<bool> take(n, false);
  const auto around = [&](size_t at, size_t before, size_t after) {
    for (size_t k = at > before ? at - before : 0; k <= at + after && k < n; ++k) take[k] = true;
  };
  for (size_t k = 0; k < n; ++k) {
    if (k < kEdge || n - k <= kEdge) take[k] = true;
  }
  for (size_t at = 0; at + 4 <= n; ++at) {
    const uint32_t length = uint32_t(seed[at]) | uint32_t(seed[at + 1]) << 8 | uint32_t(seed[at + 2]) << 16 |
                            uint32_t(seed[at + 3]) << 24;
    if (length == 0 || length > n - at - 4) continue;
    const auto text = seed.begin() + long(at + 4);
    if (!std::all_of(text, text + long(length), [](uint8_t c) { return c >= 0x20 && c < 0x7F; })) continue;
    around(at, kNearText, 5);
    around(at + 4 + length, 1, kNearText);
  }
  std::mt19937 rng(kSeed);
  for (size_t k = 0; k < n; ++k) {
    if (rng() % kSampleEvery == 0) take[k] = true;
  }
  std::vector<size_t> out;
  for (size_t k = 0; k < n; ++k) {
    if (take[k]) out.push_back(k);
  }
  return out;
}

// Shorter forms of `seed` (see cutLengths), then kRounds damaged ones, each
// given to `read` (which must not crash; what it answers is its own business).
template <class Read>
void fuzz(const Bytes &seed, Read read) {
  for (size_t length : cutLengths(seed)) read(Bytes(seed.begin(), seed.begin() + long(length)));
  std::mt19937 rng(kSeed);
  for (int round = 0; round < kRounds; ++round) {
    Bytes b = seed;
    damage(b, rng);
    read(b);
  }
}

// Reads a payload both from an archive whose data ends inside its last page
// and from one whose data ends with it.
template <class T>
void readBothWays(const Bytes &bytes) {
  T first;
  QuickArchive padded = archiveOf(bytes);
  first.Deserialize(padded);
  T second;
  QuickArchive exact = texturetest::atPageEnd(bytes);
  second.Deserialize(exact);
}

class ReaderFuzz : public MaterialTest {
 protected:
  void SetUp() override {
    MaterialTest::SetUp();
    savedSun_ = *getDefaultSun();
  }
  void TearDown() override {
    *getDefaultSun() = savedSun_;
    MaterialTest::TearDown();
  }

 private:
  SunLight savedSun_{L"", L""};
};

TEST_F(ReaderFuzz, SceneMaterialTable) {
  SceneMaterials table;
  for (const auto &m : everyKind()) ASSERT_TRUE(table.add(m));
  ASSERT_GE(table.count(), 12);
  QuickArchive ar(1);
  ASSERT_TRUE(table.Serialize(ar));
  fuzz(written(ar), [](const Bytes &b) {
    // Read from an archive whose data ends inside its last page and from one
    // whose data ends with it; a table that reads keeps its promises.
    SceneMaterials read;
    QuickArchive padded = archiveOf(b);
    if (read.Deserialize(padded)) {
      ASSERT_GE(read.count(), 0);
      for (const auto &entry : read.getIdIndex()) ASSERT_NE(read.find(entry.second), nullptr);
    }
    SceneMaterials exact;
    QuickArchive atEnd = texturetest::atPageEnd(b);
    exact.Deserialize(atEnd);
  });
}

TEST_F(ReaderFuzz, MaterialFiles) {
  OrvMatFile file;
  Bytes records;
  const auto materials = everyKind();
  for (const auto &m : materials) {
    file.addMaterial(m);
    appendBytes(records, recordOf(*m));
  }
  std::ostringstream out;
  ASSERT_TRUE(file.Serialize(out));
  const std::string v3 = out.str();
  const uint8_t n = uint8_t(materials.size());
  for (uint8_t version : {1, 2, 3}) {
    SCOPED_TRACE(int(version));
    Bytes seed = {0x00, 0x00, version, 0x00, n, 0x00, 0x00, 0x00};
    if (version == 3) {
      seed.assign(v3.begin(), v3.end());
    } else {
      appendBytes(seed, records);
    }
    OrvMatFile whole;
    std::istringstream in(std::string(seed.begin(), seed.end()), std::ios::in | std::ios::binary);
    ASSERT_TRUE(whole.Deserialize(in));
    fuzz(seed, [](const Bytes &b) {
      OrvMatFile read;
      std::istringstream in(std::string(b.begin(), b.end()), std::ios::in | std::ios::binary);
      if (read.Deserialize(in)) {
        std::shared_ptr<BaseMaterial> m;
        for (size_t i = 0; read.getMaterial(i, m); ++i) ASSERT_NE(m, nullptr);
      }
    });
  }
}

TEST_F(ReaderFuzz, PacksOfBothVersions) {
  Bytes v2;
  appendVersion(v2, 2);
  appendU32(v2, 3);
  const char *const names[] = {"a.png", "b.hdr", "c.ies"};
  const std::string contents[] = {"first file", "", "third"};
  for (uint32_t i = 0; i < 3; ++i) {
    appendWString(v2, utf8ToWide(names[i]));
    appendU32(v2, 0);
    appendU32(v2, uint32_t(contents[i].size()));
    appendU32(v2, i);
    appendU32(v2, uint32_t(contents[i].size()));
    v2.insert(v2.end(), contents[i].begin(), contents[i].end());
  }
  Bytes v1;
  appendVersion(v1, 1);
  appendU32(v1, 3);
  uint32_t offset = 0;
  for (uint32_t i = 0; i < 3; ++i) {
    appendWString(v1, utf8ToWide(names[i]));
    appendU32(v1, offset);
    appendU32(v1, uint32_t(contents[i].size()));
    offset += uint32_t(contents[i].size());
  }
  appendU32(v1, offset);
  appendU32(v1, offset);
  for (const auto &c : contents) v1.insert(v1.end(), c.begin(), c.end());

  for (const Bytes *seed : {&v1, &v2}) {
    PackFile whole;
    QuickArchive ar = archiveOf(*seed);
    ASSERT_TRUE(whole.Deserialize(ar));
    ASSERT_EQ(whole.getFileCount(), 3u);
    fuzz(*seed, [](const Bytes &b) {
      readBothWays<PackFile>(b);
      PackFile read;
      QuickArchive padded = archiveOf(b);
      if (read.Deserialize(padded)) {
        // One block per entry, of the entry's size.
        ASSERT_EQ(read.getBlocks().size(), read.getFileCount());
        for (const auto &item : read.getTable()) {
          ASSERT_LT(item.second.blockIndex, read.getBlocks().size());
          ASSERT_EQ(read.getBlocks()[item.second.blockIndex]->size(), item.second.size);
        }
      }
    });
  }
}

TEST_F(ReaderFuzz, Skies) {
  SkyTexture linking;
  SkyTexture own;
  own.sun = std::make_shared<SunLight>(L"Own", L"own-id");
  const std::wstring defaultId = getDefaultSun()->id, defaultName = getDefaultSun()->name;
  for (const SkyTexture *sky : {&linking, &own}) {
    SCOPED_TRACE(sky == &linking ? "linking the default sun" : "a sun of its own");
    const Bytes seed = payloadOf(*sky);
    // The undamaged payload reads back as the sky written.
    auto whole = std::make_shared<SkyTexture>();
    QuickArchive ar = archiveOf(seed);
    ASSERT_TRUE(whole->Deserialize(ar));
    EXPECT_TRUE(whole->isEqual(std::make_shared<SkyTexture>(*sky)));
    // A sky read over the default sun takes its settings only: whatever the
    // damage, the process-wide default sun keeps its name and id.
    fuzz(seed, [&defaultId, &defaultName](const Bytes &b) {
      readBothWays<SkyTexture>(b);
      ASSERT_EQ(getDefaultSun()->id, defaultId);
      ASSERT_EQ(getDefaultSun()->name, defaultName);
    });
  }
}

}  // namespace
