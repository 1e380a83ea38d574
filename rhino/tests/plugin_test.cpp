// The plug-in library: loading and unloading in the host, the exports, a
// renderer core that does not start, the editors' window sizes in the
// registry, the render-node list there, the host-to-core conversions and the host text utilities.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hostrun.h"
#include "lumoforrhino/conversions.h"
#include "lumoforrhino/plugin.h"
#include "lumoforrhino/pluginobject.h"
#include "lumoforrhino/textutils.h"
#include "rhino/host.h"
#include "rhino/sdk.h"
#include "win32/registry.h"

using namespace LumoForRhino;

namespace {

// A scratch folder with a registry file of its own for the host's runs and
// for this process.
class PlugInHost : public ::testing::Test {
 protected:
  // The folder name joins the process id and the test's name, so two processes or two tests do not
  // share one. Clearing it first removes what an earlier process with the same id may have left
  // behind.
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("plugin_test_" + std::to_string(::getpid()) + "_" +
                                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    registry = (dir / "registry.ini").string();
    const char* old = std::getenv("ORVANE_REGISTRY");
    // The text is copied because the pointer from getenv need not stay valid once setenv changes
    // the same variable.
    if (old) oldRegistry = old;
    // Kept apart from the text so that TearDown can tell a variable that was unset from one that
    // was set but empty.
    hadRegistry = old != nullptr;
    ::setenv("ORVANE_REGISTRY", registry.c_str(), 1);
  }
  // Puts the process's environment back as SetUp found it, so tests that run later in this process
  // do not use a registry file in a deleted folder.
  void TearDown() override {
    if (hadRegistry)
      ::setenv("ORVANE_REGISTRY", oldRegistry.c_str(), 1);
    else
      ::unsetenv("ORVANE_REGISTRY");
    std::filesystem::remove_all(dir);
  }
  // No registry path is passed here. ORVANE_REGISTRY, set in SetUp, is the one place where the
  // fixture names the file, so a test has to call this while that variable is in force.
  hostrun::Outcome Host(const std::vector<std::string>& args) { return hostrun::Run(RHINOHOST_PROGRAM, args, dir); }
  // The key of the plug-in's sizes, as the host names it.
  std::string SizesKey() {
    // The path is built from the plug-in's own id and ends in a backslash, like the key paths that
    // other tests give to LoadEditorsInfo. A test that plants or reads values for a real host run
    // needs this key, not one under Software\Test.
    ON_wString id;
    ON_UuidToString(LumoForRhinoPlugInId(), id);
    return EditorsInfoKey(L"Software\\RhinoHost\\Plug-Ins\\" + fromONwString(id) + L"\\");
  }

  std::filesystem::path dir;
  std::string registry, oldRegistry;
  bool hadRegistry = false;
};

TEST_F(PlugInHost, LoadsPrintsItsVersionAndUnloads) {
  const hostrun::Outcome r = Host({"-p", LUMOFORRHINO_PLUGIN});
  ASSERT_EQ(r.status, 0) << r.err;
  // Comparing the whole vector checks the count as well as the text: a second line with "Loading "
  // would fail here.
  EXPECT_EQ(hostrun::LinesWith(r.out, "Loading "),
            std::vector<std::string>{"Loading Lumo for Rhino, version Dec 19 2008  13:30:00"});
  EXPECT_NE(r.err.find("loaded plug-in Lumo for Rhino"), std::string::npos) << r.err;
  // The exit status alone is not enough, since a registry save that fails at unload still leaves
  // the status at 0.
  EXPECT_EQ(r.err.find("failed"), std::string::npos) << r.err;
}

TEST_F(PlugInHost, TheHostFindsThePlugInBesideItsPlugInLibraries) {
  // No -p: the host's default is the library in the folder above bin/, the
  // folder that holds LumoPlugins/ and Data/.
  const std::filesystem::path folder = std::filesystem::path(LUMOFORRHINO_PLUGIN).parent_path();
  // Checked before the run, so that a library in the wrong place shows up as a missing folder and
  // not only as a failed load.
  EXPECT_TRUE(std::filesystem::is_directory(folder / "LumoPlugins"));
  EXPECT_TRUE(std::filesystem::is_directory(folder / "Data"));
  const hostrun::Outcome r = Host({});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(hostrun::LinesWith(r.out, "Loading Lumo for Rhino").size(), 1u) << r.out;
}

TEST_F(PlugInHost, ExportsAnswerTheSdkVersionsAndTheMakersTexts) {
  const hostrun::Outcome r = Host({"-p", LUMOFORRHINO_FIXTURE, "-c", "TestLumo exports"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("RhinoPlugInSdkVersion 200612060\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("RhinoPlugInSdkServiceRelease 200808074\n"), std::string::npos) << r.out;
  EXPECT_EQ(hostrun::LinesWith(r.out, " text").size(), 8u) << r.out;
  EXPECT_EQ(r.out.find("missing"), std::string::npos) << r.out;
}

TEST_F(PlugInHost, ACoreThatDoesNotStartFailsTheLoad) {
  const hostrun::Outcome r = Host({"-p", LUMOFORRHINO_NOCORE});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Failed to initalize Lumo module"), std::string::npos) << r.err;
  // The version line belongs to a load that succeeds, so it must not appear when the core fails to
  // start.
  EXPECT_TRUE(hostrun::LinesWith(r.out, "Loading ").empty()) << r.out;
}

TEST_F(PlugInHost, EditorSizesRoundTripThroughTheRegistry) {
  // Without the key every size stays at the default.
  hostrun::Outcome r = Host({"-p", LUMOFORRHINO_FIXTURE, "-c", "TestLumo sizes 640"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The command prints the three sizes as they were loaded and then sets new ones. With 640 the
  // width becomes 640 and the height 641, so a swap of the two would show in the next run.
  EXPECT_EQ(hostrun::LinesWith(r.out, "size -1 -1").size(), 3u) << r.out;
  // The unload saved the new sizes; the next load reads them.
  const Win32::Registry reg(registry);
  uint32_t value = 0;
  ASSERT_TRUE(reg.queryDword(SizesKey(), "MatEd_cy", value)) << hostrun::ReadFile(registry);
  EXPECT_EQ(value, 641u);
  r = Host({"-p", LUMOFORRHINO_FIXTURE, "-c", "TestLumo sizes -1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(hostrun::LinesWith(r.out, "size 640 641").size(), 3u) << r.out;
  // -1 is stored as all bits set and reads back as -1.
  ASSERT_TRUE(reg.queryDword(SizesKey(), "TexEd_cx", value));
  // This registry object was made before the second run, yet it has to answer with what the host
  // process wrote since. TexEd_cx went from 640 to -1, which is 0xFFFFFFFF as an unsigned 32-bit
  // value.
  EXPECT_EQ(value, 0xFFFFFFFFu);
}

TEST_F(PlugInHost, EditorSizesLoadOnlyTheValuesThatExist) {
  // The accessors return references to sizes shared by the whole process, so the test starts by
  // setting all three to the default of -1 by -1, whatever ran before.
  TextureEditorSize() = OptionsEditorSize() = MaterialEditorSize() = EditorWindowSize();
  const std::wstring keyPath = L"Software\\Test\\Sizes\\";
  LoadEditorsInfo(keyPath);
  EXPECT_EQ(TextureEditorSize().cx, -1) << "no key: nothing read";
  Win32::Registry reg(registry);
  // Just one of the values is planted. After the load the height is 480 while the width of the
  // same editor stays at -1, so each value is read on its own.
  ASSERT_TRUE(reg.setDword("HKEY_CURRENT_USER\\Software\\Test\\Sizes", "OptEd_cy", 480));
  LoadEditorsInfo(keyPath);
  EXPECT_EQ(OptionsEditorSize().cy, 480);
  EXPECT_EQ(OptionsEditorSize().cx, -1);
  EXPECT_EQ(MaterialEditorSize().cx, -1);

  TextureEditorSize() = {800, 600};
  SaveEditorsInfo(keyPath);
  // Without this reset the checks below would pass even if the load did nothing, because the sizes
  // would still be in memory. The 480 has to come back from the file too.
  TextureEditorSize() = OptionsEditorSize() = EditorWindowSize();
  LoadEditorsInfo(keyPath);
  EXPECT_EQ(TextureEditorSize().cx, 800);
  EXPECT_EQ(TextureEditorSize().cy, 600);
  EXPECT_EQ(OptionsEditorSize().cy, 480);
  // Leaves the shared sizes at their defaults for tests that run later in this process.
  TextureEditorSize() = OptionsEditorSize() = MaterialEditorSize() = EditorWindowSize();
}

// UTF-16LE bytes of narrow text, '|' standing for NUL.
std::vector<uint8_t> Utf16(const std::string& text) {
  // Each character becomes its low byte followed by a zero byte, which is right for ASCII only.
  // For example "a|" gives 61 00 00 00 in hex.
  std::vector<uint8_t> bytes;
  for (char c : text) {
    bytes.push_back(c == '|' ? 0 : uint8_t(c));
    bytes.push_back(0);
  }
  return bytes;
}

using Hosts = TavLumoCore::DRHostList;

// Order counts as well as content. The size check comes first so that b[i] stays in range.
bool SameHosts(const Hosts& a, const Hosts& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].host != b[i].host || a[i].enabled != b[i].enabled) return false;
  return true;
}

TEST(DRHostListValue, EncodesAndDecodesTheStoredLayout) {
  // Both ways.
  const Hosts two{{L"a", true}, {L"b", false}};
  // Each entry is host, NUL, flag, NUL, and one more NUL closes the list. That makes 7 characters
  // for a, 8 for b and 1 to close: 16 characters, or 32 bytes.
  const std::vector<uint8_t> golden = Utf16("a|true|b|false||");
  ASSERT_EQ(golden.size(), 32u);  // 16 characters
  EXPECT_EQ(EncodeDRHostList(two), golden);
  EXPECT_TRUE(SameHosts(DecodeDRHostList(golden), two));
  // An empty list is still written as its closing NUL, two bytes, while the reader also accepts no
  // bytes at all, as a case below shows.
  EXPECT_EQ(EncodeDRHostList({}), Utf16("|"));
  EXPECT_TRUE(DecodeDRHostList(Utf16("|")).empty());
  // Beyond the basic plane: a surrogate pair each way.
  const Hosts wide{{std::wstring(L"n\U0001F600"), true}};
  // Checked by a round trip because Utf16 cannot spell this character. In UTF-16 it takes the two
  // units D83D DE00.
  EXPECT_TRUE(SameHosts(DecodeDRHostList(EncodeDRHostList(wide)), wide));

  // Reading only.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    Hosts hosts;
  };
  std::vector<uint8_t> odd = golden;
  // A 33rd byte after a complete list, which must be ignored without losing an entry.
  odd.push_back(0x41);
  std::vector<uint8_t> halfLast = Utf16("a|true|b|false");
  // The text has 14 characters, so this makes 29 bytes. The last flag never gets a whole NUL, so
  // entry b is dropped and a is kept.
  halfLast.push_back(0);  // one byte of the closing NUL
  // Two rules run through the table. Only the word false, in either case, disables a host; another
  // word or an empty flag leaves it enabled. An entry counts only if both its host and its flag
  // end in a NUL, and entries before a cut-off one are kept.
  const std::vector<Case> cases = {
      {"flag in capitals", Utf16("a|FALSE||"), {{L"a", false}}},
      {"another word", Utf16("a|no||"), {{L"a", true}}},
      {"empty flag", Utf16("a|||"), {{L"a", true}}},
      {"no value bytes", {}, {}},
      {"odd byte count", odd, two},
      {"entry without its flag's NUL", Utf16("a|true|b|false"), {{L"a", true}}},
      {"host without its NUL", Utf16("a|true|b"), {{L"a", true}}},
      {"half a character at the end", halfLast, {{L"a", true}}},
      {"no closing NUL", Utf16("a|true|"), {{L"a", true}}},
  };
  for (const Case& c : cases) EXPECT_TRUE(SameHosts(DecodeDRHostList(c.bytes), c.hosts)) << c.what;
}

TEST_F(PlugInHost, RenderNodeListLoadsAndSavesWithTheSizes) {
  const std::wstring keyPath = L"Software\\Test\\Nodes\\";
  const std::string key = "HKEY_CURRENT_USER\\Software\\Test\\Nodes";
  Win32::Registry reg(registry);
  // A list longer than the first read buffer of 1024 bytes reads whole.
  Hosts many;
  // Every third node, starting with node-0, is disabled, so the flags are checked along with the
  // names.
  for (int i = 0; i < 60; ++i) many.push_back({L"node-" + std::to_wstring(i) + L".example", i % 3 != 0});
  // Guards the test's own premise. The shortest entry, such as node-1.example with true, takes 20
  // characters or 40 bytes, so 60 entries need at least 2400 bytes, more than twice the first
  // buffer.
  ASSERT_GT(EncodeDRHostList(many).size(), 2048u);
  ASSERT_TRUE(reg.setBinary(key, "DRHostList", EncodeDRHostList(many)));
  // A load must replace the list in memory. If it appended, the stale entry would make the
  // comparison fail.
  TavLumoCore::setDRHostList({{L"stale", true}});
  LoadEditorsInfo(keyPath);
  EXPECT_TRUE(SameHosts(TavLumoCore::getDRHostList(), many));

  // Saving writes the list back as it is now.
  TavLumoCore::setDRHostList({{L"a", true}, {L"b", false}});
  SaveEditorsInfo(keyPath);
  std::vector<uint8_t> stored;
  ASSERT_TRUE(reg.queryBinary(key, "DRHostList", stored));
  EXPECT_EQ(stored, Utf16("a|true|b|false||"));

  // A key without the value empties the list.
  ASSERT_TRUE(reg.deleteValue(key, "DRHostList"));
  LoadEditorsInfo(keyPath);
  // The list in memory still held a and b from the save above, so finding it empty shows that the
  // load cleared it.
  EXPECT_TRUE(TavLumoCore::getDRHostList().empty());
  TextureEditorSize() = OptionsEditorSize() = MaterialEditorSize() = EditorWindowSize();
}

TEST_F(PlugInHost, ASaveThatTheRegistryRefusesNamesTheFileAndTheReason) {
  // A registry file that is no text file is never replaced: the save fails
  // without a system error of its own.
  {
    // The length is given because the text contains NULs, at which the plain constructor would
    // stop: 3 + 2 + 6 = 11 bytes.
    std::ofstream(registry, std::ios::binary) << std::string("[x]\0\0binary", 11);
  }
  const hostrun::Outcome r = Host({"-p", LUMOFORRHINO_PLUGIN});
  // A save that fails at unload is reported on the error stream but does not change the host's
  // exit status.
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> told = hostrun::LinesWith(r.err, "could not be saved to " + registry);
  ASSERT_EQ(told.size(), 1u) << r.err;
  EXPECT_NE(told[0].find("cannot be read as a registry file"), std::string::npos) << told[0];
  // "Success" is what the system's text for error number 0 would typically read, and it would be
  // misleading in a report of a failure.
  EXPECT_EQ(told[0].find("Success"), std::string::npos) << told[0];
  EXPECT_EQ(told[0].find("::"), std::string::npos) << "no method of the code is named: " << told[0];
}

TEST_F(PlugInHost, UnloadWritesBackTheNodesAScriptAdded) {
  Win32::Registry reg(registry);
  // Planted under the host's own key, so the load picks it up before the script runs. The disabled
  // flag has to survive the round trip, and the added server comes after it, enabled.
  ASSERT_TRUE(reg.setBinary(SizesKey(), "DRHostList", Utf16("127.0.0.2|false||")));
  const hostrun::Outcome r =
      Host({"-p", LUMOFORRHINO_PLUGIN, "-c", "ScriptCall SetDistributedRenderingAddServer 127.0.0.3"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::vector<uint8_t> stored;
  ASSERT_TRUE(reg.queryBinary(SizesKey(), "DRHostList", stored)) << hostrun::ReadFile(registry);
  EXPECT_EQ(stored, Utf16("127.0.0.2|false|127.0.0.3|true||"));
}

TEST_F(PlugInHost, WhileTheFrameBufferPumpsMessagesRendersAndTearDownWait) {
  const hostrun::Outcome r = Host({"-p", LUMOFORRHINO_FIXTURE, "-c", "TestLumo pump"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Render requests fail (3), starts answer 0, the windows stay.
  EXPECT_NE(r.out.find("while pumping: render 3, start 0, windows destroyed 0\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("pumped 1, windows kept\n"), std::string::npos) << r.out;
}

// ---------------------------------------------------------------------------
// Conversions

TEST(Conversions, HostTransformToCoreTransform) {
  // The matrix is written row by row as the host stores it, and the expected axes are its columns.
  // In the rotation case column 0 reads 0, 1, 0 downwards and column 1 reads -1, 0, 0; a
  // transposed conversion would swap the signs.
  struct Case {
    const char* what;
    double rows[4][4];
    float axes[3][3];  // column vectors
    float offset[3];
  };
  const Case cases[] = {
      {"identity",
       {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}},
       {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
       {0, 0, 0}},
      {"translation",
       {{1, 0, 0, 1}, {0, 1, 0, 2}, {0, 0, 1, 3}, {0, 0, 0, 1}},
       {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
       {1, 2, 3}},
      {"rotation about z, columns not rows",
       {{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}},
       {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}},
       {0, 0, 0}},
      {"projective row ignored",
       {{2, 0, 0, 4}, {0, 3, 0, 5}, {0, 0, 4, 6}, {0.5, 0.25, 7, 9}},
       {{2, 0, 0}, {0, 3, 0}, {0, 0, 4}},
       {4, 5, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ON_Xform x;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) x.m_xform[i][j] = c.rows[i][j];
    LmUtils::Transform t;
    OnXformToTransform(t, x);
    for (int j = 0; j < 3; ++j) {
      // Exact comparison works because the expected numbers are small whole numbers, which a float
      // holds without rounding.
      EXPECT_EQ(t.m.f[j].x, c.axes[j][0]) << j;
      EXPECT_EQ(t.m.f[j].y, c.axes[j][1]) << j;
      EXPECT_EQ(t.m.f[j].z, c.axes[j][2]) << j;
    }
    // The offset is the last column of the first three rows. In the projective case it stays 4, 5,
    // 6: the 9 in the corner does not divide it.
    EXPECT_EQ(t.offs.x, c.offset[0]);
    EXPECT_EQ(t.offs.y, c.offset[1]);
    EXPECT_EQ(t.offs.z, c.offset[2]);
  }
}

TEST(Conversions, CoreColourToHostColour) {
  ON_Color c;
  ColorToOnColor(LmUtils::Color(1.0f, 0.5f, 0.0f), c);
  EXPECT_EQ(c.Red(), 255);
  // 0.5 times 255 is 127.5, so the tolerance accepts rounding either way. The two ends of the
  // range must be exact.
  EXPECT_NEAR(c.Green(), 128, 1);
  EXPECT_EQ(c.Blue(), 0);
}

TEST(Conversions, WideHostTextToNarrow) {
  struct Case {
    const char* what;
    std::wstring source;
    bool ok;
    std::string expected;  // the target afterwards
  };
  // The target starts with known text, so a refused conversion that still touched it would show.
  // Empty input also leaves it alone although it returns true, so a caller cannot rely on the
  // target being cleared.
  const std::string kept = "kept";
  const Case cases[] = {
      {"empty: true, target unchanged", L"", true, kept},
      {"ASCII", L"C:\\Scenes\\a.orvopt", true, "C:\\Scenes\\a.orvopt"},
      {"non-ASCII as UTF-8", L"Bl\u00FCte \u6587", true, "Bl\xC3\xBCte \xE6\x96\x87"},
      {"2047 characters", std::wstring(2047, L'x'), true, std::string(2047, 'x')},
      {"2048 characters", std::wstring(2048, L'x'), false, kept},
      {"narrow form above 2047 bytes", std::wstring(1024, L'\u00FC'), false, kept},
      {"a lone surrogate has no narrow form", std::wstring(L"a") + wchar_t(0xD800), false, kept},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ON_String target(kept.c_str());
    EXPECT_EQ(ON_wStringToON_String(ON_wString(c.source), target), c.ok);
    EXPECT_EQ(target.str(), c.expected);
  }
}

// ---------------------------------------------------------------------------
// Host text utilities

TEST(HostText, StringsAndIdentifiers) {
  EXPECT_EQ(fromONString(ON_String("")), L"");
  EXPECT_EQ(fromONString(ON_String("Bl\xC3\xBCte")), L"Bl\u00FCte");
  EXPECT_EQ(fromONwString(ON_wString(L"")), L"");
  EXPECT_EQ(fromONwString(toONwString(L"a\u6587b")), L"a\u6587b");
  const ON_UUID id = ON_UuidFromString("6f1c93d2-4a7b-4e58-9b2d-13c8e0a5f7b4");
  // Lower-case input comes back in upper case, with hyphens and without braces.
  EXPECT_EQ(uuidToString(id), "6F1C93D2-4A7B-4E58-9B2D-13C8E0A5F7B4");
}

TEST(HostText, DocumentPathAndSelection) {
  ASSERT_TRUE(RhinoHost::NewDocument());
  CRhinoDoc& doc = *RhinoApp().ActiveDoc();
  // A new document has no path yet, and that reads as empty text.
  EXPECT_EQ(GetActiveDocumentPath(), L"");
  doc.SetPathName(L"/scenes/Bl\u00FCte.json");
  EXPECT_EQ(GetActiveDocumentPath(), L"/scenes/Bl\u00FCte.json");

  std::string error;
  ASSERT_TRUE(RhinoHost::ReadDocumentText(doc, R"({"format": "rhinohost-document", "version": 1, "objects": [
      {"type": "box", "name": "A", "min": [0, 0, 0], "max": [1, 1, 1]},
      {"type": "box", "name": "B", "min": [2, 0, 0], "max": [3, 1, 1], "mode": "hidden"},
      {"type": "box", "name": "C", "min": [4, 0, 0], "max": [5, 1, 1], "mode": "locked"},
      {"type": "box", "name": "D", "min": [6, 0, 0], "max": [7, 1, 1]}]})",
                                          false, L".", error))
      << error;
  ON_SimpleArray<const CRhinoObject*> selected;
  GetSelectedObjects(selected);
  EXPECT_EQ(selected.Count(), 0) << "nothing selected, nothing appended";

  std::vector<const CRhinoObject*> all;
  // Plain pointers that do not own the objects; they are good only while the document keeps them.
  for (const auto& o : doc.Objects()) all.push_back(o.get());
  ASSERT_EQ(all.size(), 4u);
  ON_wString idText;
  ON_UuidToString(all[0]->ModelObjectId(), idText);
  EXPECT_EQ(objectIdText(*all[0]), fromONwString(idText));
  // A is normal, B hidden and C locked. D is left out here because it enters the array by hand
  // below.
  for (const CRhinoObject* o : {all[0], all[1], all[2]}) o->Select(true);
  selected.Append(all[3]);  // already there: stays in front
  GetSelectedObjects(selected);
  // D from before, then A and C: GetSelectedObjects appends in document order and does not clear
  // the array it is given.
  ASSERT_EQ(selected.Count(), 3) << "the hidden one is neither normal nor locked";
  EXPECT_EQ(selected[0], all[3]);
  EXPECT_EQ(selected[1], all[0]);
  EXPECT_EQ(selected[2], all[2]);
}

}  // namespace
