// The plug-in types the exports create, held against the libraries that are
// built: the host's other tests run against the recording library, which
// takes every name, so only this test sees an exported type that no library
// of the LumoPlugins folder registers.
#include "core/exportedtypes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "core/alloptions.h"
#include "core/plugman.h"
#include "core/textutils.h"

using namespace TavLumoCore;

namespace {

// The types whose libraries are not built yet, by the library that is to
// register each. The list shrinks as the libraries land: a listed type that
// a built library registers fails the test until its line goes.
struct NotBuiltYet {
  const char *type;
  const char *library;
};
// Empty while every exported type has its library; an entry reads
// {"TypeName", "lumo_Library"} with a comment saying what builds it.
const std::vector<NotBuiltYet> kNotBuiltYet = {};

const NotBuiltYet *listed(const char *type) {
  for (const NotBuiltYet &entry : kNotBuiltYet)
    if (std::strcmp(entry.type, type) == 0) return &entry;
  return nullptr;
}

bool inTable(const std::string &type) {
  for (const char *name : kExportedPluginTypes)
    if (type == name) return true;
  return false;
}

// The LumoPlugins folder loaded the way the host loads it (the core's own
// types, registered without any library, included).
class BuiltLibraries : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(manager.loadPlugins(utf8ToWide(LUMO_PLUGIN_DIR))) << LUMO_PLUGIN_DIR; }
  bool registered(const char *type) const { return manager.getPluginManager()->findPluginDescByName(type); }

  AllOptions options;
  LumoPlugman manager{&options};
};

TEST_F(BuiltLibraries, RegisterEveryExportedTypeButTheListedOnes) {
  int found = 0;
  for (const char *type : kExportedPluginTypes) {
    SCOPED_TRACE(type);
    const NotBuiltYet *entry = listed(type);
    if (registered(type)) {
      ++found;
      EXPECT_EQ(entry, nullptr) << "a built library registers it now: take it off the not-built list";
    } else {
      EXPECT_NE(entry, nullptr) << "exported, but no built library registers it and it is not listed as not built";
    }
  }
  // A listed type that is not exported (yet) leaves the list the same way.
  for (const NotBuiltYet &entry : kNotBuiltYet)
    EXPECT_FALSE(registered(entry.type)) << entry.type << " is registered now: " << entry.library << " is built";
  EXPECT_GE(found, int(std::size(kExportedPluginTypes)) - int(std::size(kNotBuiltYet)));
}

// The table is what the exports ask for only while the export code names
// no type outside it: a literal type name (an upper-case word with lower
// case in it; parameter names start in lower case) in an export source
// that the table lacks would reach the libraries unchecked. Wide literals
// (L"...") are names shown to the user, not types.
TEST(ExportedTypeTable, HoldsEveryTypeNameTheExportSourcesSpell) {
  const std::regex comment("//[^\n]*"), literal("(^|[^A-Za-z0-9_])\"([A-Z][A-Za-z0-9]*[a-z][A-Za-z0-9]*)\"");
  int files = 0;
  for (const auto &entry : std::filesystem::directory_iterator(LUMO_CORE_SOURCE_DIR)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("plugman", 0) != 0 || entry.path().extension() != ".cpp") continue;
    ++files;
    std::ifstream in(entry.path());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string code = std::regex_replace(text, comment, "");
    for (std::sregex_iterator it(code.begin(), code.end(), literal), end; it != end; ++it)
      EXPECT_TRUE(inTable((*it)[2].str()))
          << name << " names the type \"" << (*it)[2].str() << "\": name it through PluginType (core/exportedtypes.h)";
  }
  EXPECT_GE(files, 7) << "the export sources under " << LUMO_CORE_SOURCE_DIR;
  // The table names each type once.
  for (size_t i = 0; i < std::size(kExportedPluginTypes); ++i)
    for (size_t j = i + 1; j < std::size(kExportedPluginTypes); ++j)
      EXPECT_STRNE(kExportedPluginTypes[i], kExportedPluginTypes[j]);
}

}  // namespace
