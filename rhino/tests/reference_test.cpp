// The reference page of the plug-in's commands and script methods: the
// committed page is the one its tables make, it names every command the
// plug-in registers in the host and every method the host can call, and
// `rhinohost --help` lists the commands and points at it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <utility>
#include <set>
#include <string>

#include "hostrun.h"

namespace fs = std::filesystem;

namespace {

class ReferencePage : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("reference_" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  hostrun::Outcome Host(const std::vector<std::string>& args) {
    return hostrun::Run(RHINOHOST_PROGRAM, args, dir, "env ORVANE_REGISTRY=" + hostrun::Quote((dir / "r.ini").string()));
  }
  fs::path dir;
};

TEST_F(ReferencePage, TheCommittedPageIsTheOneTheTablesMake) {
  const hostrun::Outcome check = hostrun::Run(REFERENCE_PROGRAM, {REFERENCE_PAGE}, dir);
  EXPECT_EQ(check.status, 0) << check.err;
  // A page that differs is found, with the line.
  const fs::path changed = dir / "changed.md";
  std::string page = hostrun::ReadFile(REFERENCE_PAGE);
  const size_t at = page.find("| `SetFixedRateSubdivs` |");
  ASSERT_NE(at, std::string::npos);
  page.insert(at + 3, "x");
  std::ofstream(changed, std::ios::binary) << page;
  const hostrun::Outcome differs = hostrun::Run(REFERENCE_PROGRAM, {changed.string()}, dir);
  EXPECT_EQ(differs.status, 1);
  EXPECT_NE(differs.err.find("differs from the tables in the code"), std::string::npos) << differs.err;
}

TEST_F(ReferencePage, NamesEveryCommandAndMethodTheHostReaches) {
  const std::string page = hostrun::ReadFile(REFERENCE_PAGE);
  // The commands --help lists once the plug-in has loaded.
  const hostrun::Outcome help = Host({"-p", LUMOFORRHINO_PLUGIN, "--help"});
  ASSERT_EQ(help.status, 0) << help.err;
  EXPECT_NE(help.out.find("docs/reference.md"), std::string::npos) << help.out;
  const size_t list = help.out.find("Commands of the loaded plug-ins:\n  ");
  ASSERT_NE(list, std::string::npos) << help.out;
  const std::string line = help.out.substr(list + 35, help.out.find('\n', list + 35) - list - 35);
  std::set<std::string> commands;
  for (size_t start = 0; start < line.size();) {
    const size_t comma = line.find(", ", start);
    commands.insert(line.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    start = comma == std::string::npos ? line.size() : comma + 2;
  }
  EXPECT_EQ(commands.size(), 21u) << line;
  for (const std::string& name : commands) EXPECT_NE(page.find("| `" + name + "` |"), std::string::npos) << name;

  // The defaults the page gives are what a new document answers.
  const hostrun::Outcome calls = Host({"-p", LUMOFORRHINO_PLUGIN, "-c", "ScriptCall GetIrradianceMapHSubdivisions", "-c",
                                       "ScriptCall GetLightMapSubdivisions"});
  ASSERT_EQ(calls.status, 0) << calls.out << calls.err;
  for (const auto& [method, value] : {std::pair<std::string, std::string>{"GetIrradianceMapHSubdivisions", "50"},
                                      {"GetLightMapSubdivisions", "1000"}}) {
    EXPECT_NE(calls.out.find(method + " = " + value + "\n"), std::string::npos) << calls.out;
    EXPECT_NE(page.find("| `" + method + "` | - | long | `subdivs` | " + value + " |"), std::string::npos) << method;
  }
}

}  // namespace
