// The lumo-plugins tool lists the libraries and types of a plug-in folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace {

const std::string kTool = std::string(LUMO_BUILD_DIR) + "/bin/lumo-plugins";
const std::string kFixtures = std::string(LUMO_BUILD_DIR) + "/fixtures/plugins/";

struct ToolRun {
  std::string out;
  int status;
};

// Runs the tool through the shell and returns its standard output and exit code; error output is
// discarded. The arguments go in unquoted, so a caller has to quote patterns itself. A status of
// -1 means that the pipe could not be opened or the tool did not exit normally.
ToolRun run(const std::string &args) {
  ToolRun r{"", -1};
  FILE *p = popen((kTool + " " + args + " 2>/dev/null").c_str(), "r");
  if (!p) return r;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, p)) r.out.append(buf, n);
  // pclose waits for the tool to end, so the output is drained first; a tool blocked on a full
  // pipe would not finish.
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

}  // namespace

TEST(PluginTool, ListsLibrariesTypesAndDuplicates) {
  // The folder is given without its final slash, yet the printed paths have one.
  ToolRun r = run(kFixtures + "basic");
  EXPECT_EQ(r.status, 0);
  std::string expected = kFixtures +
                         "basic/lumo_alpha.so\n"
                         "  Alpha: Fixture library alpha\n"
                         "  0x0000000000007001  AlphaOne\n"
                         "  0x0000000000007002  AlphaTwo\n" +
                         kFixtures +
                         "basic/lumo_beta.so\n"
                         "  Beta: Fixture library beta\n"
                         "  0x0000000000007101  BetaOne\n"
                         "  0x0000000000007001  BetaDup  (duplicate id of AlphaOne, not registered)\n" +
                         kFixtures +
                         "basic/lumo_gamma.so\n"
                         "  Gamma: Fixture library gamma\n"
                         "  0x0000000000007201  GammaOne\n"
                         "  0x0000000000007202  GammaTwo\n"
                         "  0x0000000000007202  GammaTwin  (duplicate id of GammaTwo, not registered)\n"
                         "3 libraries, 7 types\n";
  // The total of 7 types counts the two duplicates, which the tool lists but does not register.
  EXPECT_EQ(r.out, expected);
}

TEST(PluginTool, PatternEmptyFolderAndUsage) {
  // The single quotes keep the shell from expanding the pattern before the tool sees it.
  ToolRun one = run(kFixtures + "basic/ 'lumo_g*.so'");
  EXPECT_EQ(one.status, 0);
  EXPECT_NE(one.out.find("lumo_gamma.so"), std::string::npos);
  EXPECT_EQ(one.out.find("lumo_alpha.so"), std::string::npos);

  ToolRun none = run(kFixtures + "empty");
  // Finding nothing gives status 1 but still prints the totals; wrong usage, such as a pattern
  // containing a slash, gives 2.
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, "0 libraries, 0 types\n");

  EXPECT_EQ(run("").status, 2);
  EXPECT_EQ(run(kFixtures + " a/b").status, 2);
}
