// Material files: the version-3 layout, the version-1 (text-mode line ends)
// and version-2 forms, refusals that keep the list, writes that never damage
// an existing file, and the listing tool.
#include "core/materialfile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/materialcomposite.h"
#include "materialtest_support.h"

namespace fs = std::filesystem;
using namespace TavLumoCore;
using namespace materialtest;

namespace {

// The tests build materials in memory or write their stored bytes by hand, pass them through
// OrvMatFile, and compare the resulting bytes, materials and warnings with fixed expectations.
// SetUp creates a fresh directory under /tmp, held in dir, and the helpers place their files there
// until TearDown removes it. Older container versions are put together from a header, a count and
// an archive of records, because saving produces version 3. Tests of refusals first load or fill a
// list, then check that a failed read leaves that list in place. The last test runs the separately
// built orvmat-list program on saved files.
class MaterialFileTest : public MaterialTest {
 protected:
  void SetUp() override {
    MaterialTest::SetUp();
    // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable array
    // and not a pointer to a literal.
    char pattern[] = "/tmp/materialfile_test_XXXXXX";
    // A fatal failure here leaves SetUp before dir is set; GoogleTest then skips the test body but
    // still calls TearDown.
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing out of TearDown; the result is
    // ignored on purpose of cleanup alone and does not fail the test.
    fs::remove_all(dir, ec);
    MaterialTest::TearDown();
  }
  // OrvMatFile takes wide paths in these tests, while the stream helpers below use dir / name
  // directly; both lead to the same file.
  std::wstring path(const std::string &name) const { return utf8ToWide((dir / name).string()); }
  // Opening for output truncates, so writing a name again replaces the old content. Binary mode
  // keeps 0x0A and 0x0D bytes exactly as given.
  void writeBytes(const std::string &name, const Bytes &bytes) const {
    std::ofstream out(dir / name, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
  }
  // Stream buffer iterators skip no whitespace bytes. A file that cannot be opened gives an empty
  // result, not an error.
  Bytes readBytes(const std::string &name) const {
    std::ifstream in(dir / name, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // Probes indexes 0, 1, 2 and so on until getMaterial refuses one. With three materials, index 3
  // is refused and the result is 3.
  size_t materialCount(const OrvMatFile &file) const {
    size_t n = 0;
    std::shared_ptr<BaseMaterial> m;
    while (file.getMaterial(n, m)) ++n;
    return n;
  }

  // Set by SetUp and deleted with all its content by TearDown, so nothing written here carries
  // over to another test.
  fs::path dir;
};

// Builds a new object on each call. Two calls with one name write records of the same length,
// which RefusedFilesKeepTheList uses to find the second record in a stream.
std::shared_ptr<BaseMaterial> named(const std::wstring &name) {
  auto m = std::make_shared<MaterialLayeredBRDF>();
  m->name = name;
  m->layers.push_back(std::make_shared<Diffuse_BRDF>());
  return m;
}

// How a text-mode writer stored the bytes: each 0x0A as 0x0D 0x0A.
Bytes withTextLineEnds(const Bytes &bytes) {
  Bytes out;
  for (uint8_t b : bytes) {
    // A pair already in the data gains a byte too: 0D 0A becomes 0D 0D 0A. Undoing it must
    // therefore drop just one 0x0D before each 0x0A.
    if (b == 0x0A) out.push_back(0x0D);
    out.push_back(b);
  }
  return out;
}

}  // namespace

TEST_F(MaterialFileTest, VersionThreeLayout) {
  auto m = named(L"Solo");
  OrvMatFile file;
  ASSERT_TRUE(file.addMaterial(m));
  std::ostringstream out;
  ASSERT_TRUE(file.Serialize(out));
  const std::string s = out.str();
  const Bytes bytes(s.begin(), s.end());

  // Two little-endian words: 0x00030000, with the major version in byte 2, and a material count of
  // 1.
  const Bytes header = {0x00, 0x00, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00};
  // This has to be an ASSERT, because bytes 8 to 11 are indexed below.
  ASSERT_GE(bytes.size(), 12u);
  EXPECT_TRUE(std::equal(header.begin(), header.end(), bytes.begin()));
  // The page count is put together byte by byte, so the check does not depend on the byte order of
  // the machine.
  const uint32_t pages =
      uint32_t(bytes[8]) | uint32_t(bytes[9]) << 8 | uint32_t(bytes[10]) << 16 | uint32_t(bytes[11]) << 24;
  EXPECT_EQ(pages, 1u);
  // The 12 bytes are version, count and page count. With one page the whole stream is 12 + 4096 =
  // 4108 bytes.
  EXPECT_EQ(bytes.size(), 12u + 4096u * pages);
  const Bytes record = recordOf(*m);
  EXPECT_TRUE(std::equal(record.begin(), record.end(), bytes.begin() + 12));
  // The record starts right after the header and the rest of its page must be zero.
  EXPECT_TRUE(std::all_of(bytes.begin() + 12 + long(record.size()), bytes.end(), [](uint8_t b) { return b == 0; }));
}

TEST_F(MaterialFileTest, WritingRefusalsWriteNothing) {
  OrvMatFile empty;
  std::ostringstream out;
  EXPECT_FALSE(empty.Serialize(out));
  EXPECT_TRUE(out.str().empty());

  // The null follows a valid material. A writer that streamed records as it went would already
  // have sent "Fine" to the output before noticing it.
  OrvMatFile withNull;
  withNull.addMaterial(named(L"Fine"));
  withNull.addMaterial(nullptr);
  EXPECT_FALSE(withNull.Serialize(out));
  EXPECT_TRUE(out.str().empty());
  // Two refusals have happened by now but one warning exists, so refusing an empty list is silent.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], std::wstring(kMaterialFileWarningCaption) +
                             L" | Attempting to export null material- aborting orvmat creation.");

  auto broken = std::make_shared<MaterialSingleBRDF>();  // no BRDF: cannot be written
  broken->name = L"Broken";
  OrvMatFile withBroken;
  withBroken.addMaterial(broken);
  EXPECT_FALSE(withBroken.Serialize(out));
  EXPECT_TRUE(out.str().empty());
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[1],
            std::wstring(kMaterialFileWarningCaption) +
                L" | An error has occurred while attempting to serialize \"Broken\" - aborting orvmat creation");

  // A refused save leaves an existing file as it was, with no temporary beside it.
  const Bytes precious = {'k', 'e', 'e', 'p'};
  // Four bytes that are no material file, so any write to the file would show in the comparison
  // below.
  writeBytes("lib.orvmat", precious);
  EXPECT_FALSE(empty.saveFile(path("lib.orvmat")));
  EXPECT_FALSE(withBroken.saveFile(path("lib.orvmat")));
  EXPECT_EQ(readBytes("lib.orvmat"), precious);
  // lib.orvmat alone gives a distance of 1; a leftover temporary would make it 2.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

  OrvMatFile good;
  good.addMaterial(named(L"Good"));
  // The list itself can be written, so the refusal comes from the folder that does not exist.
  EXPECT_FALSE(good.saveFile(path("missing-folder/x.orvmat")));
}

TEST_F(MaterialFileTest, SaveAndLoadRoundTrip) {
  OrvMatFile file;
  auto bump = std::make_shared<MaterialBump>();
  bump->name = L"Bumped";
  // A bump material without a base material cannot be written, so this is needed for the save to
  // succeed.
  bump->baseMaterial = named(L"Under");
  bump->bumpTexMult = 0.25f;
  file.addMaterial(named(L"First"));
  // The bump sits between two others: if reading its nested base material took too many or too few
  // bytes, "Third" would not load.
  file.addMaterial(bump);
  file.addMaterial(named(L"Third"));
  // In contrast to the refused saves, a successful one must replace what the file held.
  writeBytes("set.orvmat", {'o', 'l', 'd'});
  ASSERT_TRUE(file.saveFile(path("set.orvmat")));
  EXPECT_EQ(OrvMatFile::probeOpenMode(path("set.orvmat")), std::ios::in | std::ios::binary);

  OrvMatFile loaded;
  ASSERT_TRUE(loaded.loadFile(path("set.orvmat")));
  ASSERT_EQ(materialCount(loaded), 3u);
  std::shared_ptr<BaseMaterial> m;
  ASSERT_TRUE(loaded.getMaterial(1, m));
  EXPECT_EQ(m->name, L"Bumped");
  EXPECT_TRUE(m->isEqual(bump));
  // Three materials have indexes 0 to 2, so 3 is the first one past the end.
  EXPECT_FALSE(loaded.getMaterial(3, m));
}

TEST_F(MaterialFileTest, VersionOneWithTextLineEnds) {
  Bytes archive;
  // A single-BRDF material of version 1 whose bytes hold 0x0A and 0x0D 0x0A.
  appendU32(archive, MaterialKind::SingleBRDF);
  appendVersion(archive, 1);
  // The low byte 0x0A gets a 0x0D put before it on disk. If it were not folded back, this field
  // and all that follows it would be read one byte off.
  appendU32(archive, 10);      // reserved1: 0A 00 00 00
  // Stored as 0D 0D 0A 00 00. Folding must give 0D 0A again; dropping both 0x0D bytes would lose
  // the value 0x0A0D.
  appendU32(archive, 0x0A0D);  // reserved2: 0D 0A 00 00
  appendWString(archive, L"Ten Chars!");
  appendU32(archive, BRDFKind::Diffuse);
  appendVersion(archive, 1);  // diffuse layer of version 1: texture file names
  appendColor(archive, 0.25f, 0.5f, 0.75f);
  appendColor(archive, 0.0f, 0.0f, 0.0f);
  appendF32(archive, 1.0f);
  appendF32(archive, 1.0f);
  appendWString(archive, L"C:\\maps\\wood.png");
  appendWString(archive, L"");
  // A layered material of version 1 without layers.
  appendU32(archive, MaterialKind::LayeredBRDF);
  appendVersion(archive, 1);
  // These three words are the layer count, doubleSided and volumeFog. The last two differ, so
  // reading them in the wrong order would fail the checks at the end.
  appendU32(archive, 0);
  appendU32(archive, 0);
  appendU32(archive, 1);
  appendWString(archive, L"Old Layered");

  // The header holds no 0x0A, so converting the archive alone gives the same file as converting
  // the whole.
  Bytes file = {0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00};
  appendBytes(file, withTextLineEnds(archive));
  writeBytes("v1.orvmat", file);
  // On the POSIX systems this test needs, a stream opened without the binary flag translates
  // nothing, so the loader has to fold the line ends itself.
  EXPECT_EQ(OrvMatFile::probeOpenMode(path("v1.orvmat")), std::ios::in);

  OrvMatFile loaded;
  ASSERT_TRUE(loaded.loadFile(path("v1.orvmat")));
  ASSERT_EQ(materialCount(loaded), 2u);
  std::shared_ptr<BaseMaterial> m;
  ASSERT_TRUE(loaded.getMaterial(0, m));
  auto single = std::dynamic_pointer_cast<MaterialSingleBRDF>(m);
  ASSERT_NE(single, nullptr);
  EXPECT_EQ(single->name, L"Ten_Chars!");  // bare names of old forms pass through makeUniqueName
  EXPECT_EQ(single->reserved1, 10);
  EXPECT_EQ(single->reserved2, 0x0A0D);
  auto diffuse = std::dynamic_pointer_cast<Diffuse_BRDF>(single->brdf);
  ASSERT_NE(diffuse, nullptr);
  EXPECT_EQ(diffuse->color.g, 0.5f);
  auto bitmap = std::dynamic_pointer_cast<BitmapTexture>(diffuse->colorTex);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->bitmap->filePath, L"C:\\maps\\wood.png");
  ASSERT_TRUE(loaded.getMaterial(1, m));
  auto layered = std::dynamic_pointer_cast<MaterialLayeredBRDF>(m);
  ASSERT_NE(layered, nullptr);
  EXPECT_EQ(layered->name, L"Old_Layered");
  EXPECT_EQ(layered->doubleSided, 0);
  EXPECT_EQ(layered->volumeFog, 1);
}

TEST_F(MaterialFileTest, VersionTwoIsReadInBinary) {
  Bytes archive;
  appendU32(archive, MaterialKind::LayeredBRDF);
  appendVersion(archive, 2);
  appendU32(archive, 1);
  appendU32(archive, BRDFKind::Diffuse);
  appendVersion(archive, 2);  // diffuse layer of version 2: nested textures, no base part
  appendColor(archive, 0.1f, 0.2f, 0.3f);
  appendColor(archive, 0.0f, 0.0f, 0.0f);
  appendF32(archive, 1.0f);
  appendF32(archive, 1.0f);
  // Two zero bytes say that no nested texture follows.
  appendU8(archive, 0);
  appendU8(archive, 0);
  appendU32(archive, 0x0A0D);  // doubleSided: CR LF that must stay as it is
  appendU32(archive, 10);      // volumeFog: a lone LF
  appendVersion(archive, 1);   // base part of version 1: the name only
  appendWString(archive, L"Two");

  Bytes file = {0x00, 0x00, 0x02, 0x00, 0x01, 0x00, 0x00, 0x00};
  appendBytes(file, archive);
  writeBytes("v2.orvmat", file);
  EXPECT_EQ(OrvMatFile::probeOpenMode(path("v2.orvmat")), std::ios::in | std::ios::binary);
  OrvMatFile loaded;
  ASSERT_TRUE(loaded.loadFile(path("v2.orvmat")));
  std::shared_ptr<BaseMaterial> m;
  ASSERT_TRUE(loaded.getMaterial(0, m));
  auto layered = std::dynamic_pointer_cast<MaterialLayeredBRDF>(m);
  ASSERT_NE(layered, nullptr);
  EXPECT_EQ(layered->name, L"Two");
  // Folding line ends here would turn 0D 0A 00 00 into 0A 00 00 and shift volumeFog and the base
  // part by one byte.
  EXPECT_EQ(layered->doubleSided, 0x0A0D);
  EXPECT_EQ(layered->volumeFog, 10);
  ASSERT_EQ(layered->layers.size(), 1u);
}

TEST_F(MaterialFileTest, AnEmptyNameInAnOlderRecordLoadsAsItSavesAndReloads) {
  // A version-2 file with a bump material of version 2 (a bare name, kept as
  // read) whose name is empty, over a layered material of version 2.
  Bytes archive;
  appendU32(archive, MaterialKind::Bump);
  appendVersion(archive, 2);
  appendWString(archive, L"");
  appendF32(archive, 0.5f);
  appendU8(archive, 0);  // no bump texture
  appendU32(archive, MaterialKind::LayeredBRDF);
  appendVersion(archive, 2);
  appendU32(archive, 0);  // no layers
  appendU32(archive, 0);
  appendU32(archive, 1);
  appendVersion(archive, 1);
  appendWString(archive, L"Under");
  Bytes file = {0x00, 0x00, 0x02, 0x00, 0x01, 0x00, 0x00, 0x00};
  appendBytes(file, archive);
  writeBytes("empty-name.orvmat", file);

  OrvMatFile loaded;
  ASSERT_TRUE(loaded.loadFile(path("empty-name.orvmat")));
  std::shared_ptr<BaseMaterial> m;
  ASSERT_TRUE(loaded.getMaterial(0, m));
  ASSERT_NE(std::dynamic_pointer_cast<MaterialBump>(m), nullptr);
  // rfind at position 0 tests for a prefix, so a suffix added to make the default name unique is
  // accepted.
  EXPECT_EQ(m->name.rfind(kDefaultMaterialBaseName, 0), 0u) << wideToUtf8(m->name);
  // Saved and read again, the material keeps the name it loaded with.
  ASSERT_TRUE(loaded.saveFile(path("again.orvmat")));
  OrvMatFile again;
  ASSERT_TRUE(again.loadFile(path("again.orvmat")));
  std::shared_ptr<BaseMaterial> reread;
  ASSERT_TRUE(again.getMaterial(0, reread));
  // The replacement name must be fixed when the record is loaded. If the file still held an empty
  // name, the second load would pick one by itself and the two could differ.
  EXPECT_EQ(reread->name, m->name);
  EXPECT_TRUE(reread->isEqual(m));
}

TEST_F(MaterialFileTest, RefusedFilesKeepTheList) {
  OrvMatFile source;
  source.addMaterial(named(L"A"));
  source.addMaterial(named(L"B"));
  source.addMaterial(named(L"C"));
  ASSERT_TRUE(source.saveFile(path("good.orvmat")));
  const Bytes good = readBytes("good.orvmat");

  // Changes a fresh copy of the good bytes, so each file differs from a loadable one by a single
  // edit. The parameter is a plain function pointer, so the lambdas passed in cannot capture
  // anything.
  auto variant = [&](const std::string &name, void (*change)(Bytes &)) {
    Bytes bytes = good;
    change(bytes);
    writeBytes(name, bytes);
    return path(name);
  };
  // The count bytes 03 00 00 7F read as 0x7F000003 materials. Setting byte 11 to 0x40 adds
  // 0x40000000 pages; times 4096 that is 2^42, a multiple of 2^32, so a size computed in 32 bits
  // would wrap to the true size and accept the file.
  const std::wstring refused[] = {
      variant("minor.orvmat", [](Bytes &b) { b[0] = 0x01; }),           // 0x00030001
      variant("zero.orvmat", [](Bytes &b) { b[4] = 0x00; }),            // no materials
      variant("major.orvmat", [](Bytes &b) { b[2] = 0x04; }),           // unknown version
      variant("many.orvmat", [](Bytes &b) { b[7] = 0x7F; }),            // more materials than bytes
      variant("cut.orvmat", [](Bytes &b) { b.resize(b.size() - 1); }),  // a page cut short
      variant("pages.orvmat", [](Bytes &b) { b[11] = 0x40; }),          // page count past the end
  };

  OrvMatFile loaded;
  ASSERT_TRUE(loaded.loadFile(path("good.orvmat")));
  std::shared_ptr<BaseMaterial> before;
  ASSERT_TRUE(loaded.getMaterial(0, before));
  for (const auto &p : refused) {
    EXPECT_FALSE(loaded.loadFile(p)) << wideToUtf8(p);
    EXPECT_EQ(materialCount(loaded), 3u);
  }

  // The second of three materials has an unknown kind.
  OrvMatFile three;
  three.addMaterial(named(L"X"));
  three.addMaterial(named(L"Y"));
  three.addMaterial(named(L"Z"));
  std::ostringstream out;
  ASSERT_TRUE(three.Serialize(out));
  std::string bytes = out.str();
  // Skips the 12 header bytes and the first record, landing on the low byte of the second record's
  // kind. "X" therefore reads well before the failure, and must still not reach the list.
  const size_t second = 12 + recordOf(*named(L"X")).size();
  bytes[second] = 77;
  std::istringstream in(bytes);
  EXPECT_FALSE(loaded.Deserialize(in));
  std::shared_ptr<BaseMaterial> after;
  ASSERT_TRUE(loaded.getMaterial(0, after));
  // Compares pointers: the list must hold the very object it had, not an equal one read again.
  EXPECT_EQ(after, before);
  EXPECT_EQ(materialCount(loaded), 3u);

  EXPECT_FALSE(loaded.loadFile(path("absent.orvmat")));
  // The answer for an absent file is the same as for version 1, so this mode does not show that a
  // file exists.
  EXPECT_EQ(OrvMatFile::probeOpenMode(path("absent.orvmat")), std::ios::in);
  // A directory exists at this path but has no file content to read, and is refused like an absent
  // file.
  EXPECT_FALSE(loaded.loadFile(utf8ToWide(dir.string())));
}

TEST_F(MaterialFileTest, OlderFilesCutShortAreRefused) {
  // Files of versions 1 and 2 end with their last material; one cut short
  // anywhere must not load with the missing fields read as zeros.
  auto second = std::make_shared<MaterialBump>();
  second->name = L"Second";
  second->baseMaterial = named(L"Under");
  // The records are in the current form although the headers below say 1 and 2. A record carries
  // its own version, apart from the file's.
  Bytes archive = recordOf(*named(L"First"));
  appendBytes(archive, recordOf(*second));

  OrvMatFile loaded;
  loaded.addMaterial(named(L"Kept"));
  std::shared_ptr<BaseMaterial> kept;
  ASSERT_TRUE(loaded.getMaterial(0, kept));
  for (uint8_t version : {1, 2}) {
    SCOPED_TRACE(int(version));
    const Bytes header = {0x00, 0x00, version, 0x00, 0x02, 0x00, 0x00, 0x00};
    Bytes file = header;
    appendBytes(file, version == 1 ? withTextLineEnds(archive) : archive);
    writeBytes("old.orvmat", file);
    OrvMatFile whole;
    // Loading the whole file first shows that the later refusals come from the missing bytes and
    // not from the way the file was built.
    ASSERT_TRUE(whole.loadFile(path("old.orvmat")));
    ASSERT_EQ(materialCount(whole), 2u);
    writeBytes("old.orvmat", Bytes(file.begin(), file.end() - 1));
    EXPECT_FALSE(loaded.loadFile(path("old.orvmat")));
    // Every shorter form, as the reader gets it (line ends folded back).
    for (size_t length = 0; length < archive.size(); ++length) {
      std::string bytes(header.begin(), header.end());
      bytes.append(archive.begin(), archive.begin() + long(length));
      std::istringstream in(bytes, std::ios::in | std::ios::binary);
      EXPECT_FALSE(loaded.Deserialize(in)) << length;
      std::shared_ptr<BaseMaterial> after;
      ASSERT_EQ(materialCount(loaded), 1u);
      ASSERT_TRUE(loaded.getMaterial(0, after));
      EXPECT_EQ(after, kept);
    }
  }
}

TEST_F(MaterialFileTest, ListingTool) {
  OrvMatFile file;
  auto sided = std::make_shared<Material2Sided>();
  sided->name = L"Two Faces";
  sided->front = named(L"Front");
  file.addMaterial(sided);
  file.addMaterial(named(L"Plain"));
  ASSERT_TRUE(file.saveFile(path("list.orvmat")));
  // Ends right after the version word, before the material count.
  writeBytes("bad.orvmat", {0x00, 0x00, 0x03, 0x00});

  // LUMO_BUILD_DIR must be defined by the build as a string literal, and the tool has to be built
  // before this test runs.
  const std::string tool = std::string(LUMO_BUILD_DIR) + "/bin/orvmat-list";
  // Without this check a missing tool would pass the last two expectations, since the shell also
  // returns a nonzero status for an unknown command.
  ASSERT_TRUE(fs::exists(tool)) << tool;
  // Runs the tool through the shell with its error output merged into the normal output. Returns
  // the exit status, or -1 if the pipe cannot be opened or the tool did not exit normally.
  auto run = [&](const std::string &args, std::string &output) {
    FILE *pipe = ::popen((tool + " " + args + " 2>&1").c_str(), "r");
    if (!pipe) return -1;
    char buffer[512];
    output.clear();
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    // pclose waits for the tool to end and yields its status, so it comes after the output has
    // been read to its end.
    const int status = ::pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  std::string output;
  // The single quotes keep the shell from splitting or expanding the path.
  EXPECT_EQ(run("'" + (dir / "list.orvmat").string() + "'", output), 0);
  EXPECT_NE(output.find("version 3, 2 materials"), std::string::npos) << output;
  EXPECT_NE(output.find("Material2Sided \"Two Faces\""), std::string::npos) << output;
  // The two leading spaces are part of the check: a nested material is indented below its owner.
  EXPECT_NE(output.find("  front: MaterialLayeredBRDF \"Front\""), std::string::npos) << output;
  EXPECT_NE(output.find("MaterialLayeredBRDF \"Plain\""), std::string::npos) << output;
  EXPECT_NE(run("'" + (dir / "bad.orvmat").string() + "'", output), 0);
  EXPECT_NE(run("", output), 0);
}
