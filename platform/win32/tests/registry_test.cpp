#include "win32/registry.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace {

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/orvreg_XXXXXX";
    dir_ = mkdtemp(tmpl);
    path_ = dir_ + "/sub/registry.ini";
  }
  void TearDown() override {
    std::remove(path_.c_str());
    std::remove((dir_ + "/sub").c_str());
    std::remove(dir_.c_str());
  }
  std::string dir_, path_;
};

const char *kKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane";

TEST_F(RegistryTest, TypedValuesRoundTripAndSurviveReopen) {
  Win32::Registry reg(path_);
  EXPECT_FALSE(reg.keyExists(kKey));
  ASSERT_TRUE(reg.setString(kKey, "common_dir", "C:\\Orvane \"common\"\n\xc3\xa9"));
  ASSERT_TRUE(reg.setDword(kKey, "MatEd_cx", 0x320));
  ASSERT_TRUE(reg.setBinary(kKey, "blob", {0x00, 0x7f, 0xff}));
  ASSERT_TRUE(reg.setBinary(kKey, "empty", {}));

  Win32::Registry again(path_);
  std::string s;
  uint32_t d = 0;
  std::vector<uint8_t> b;
  ASSERT_TRUE(again.queryString(kKey, "common_dir", s));
  EXPECT_EQ(s, "C:\\Orvane \"common\"\n\xc3\xa9");
  ASSERT_TRUE(again.queryDword(kKey, "MatEd_cx", d));
  EXPECT_EQ(d, 0x320u);
  ASSERT_TRUE(again.queryBinary(kKey, "blob", b));
  EXPECT_EQ(b, (std::vector<uint8_t>{0x00, 0x7f, 0xff}));
  ASSERT_TRUE(again.queryBinary(kKey, "empty", b));
  EXPECT_TRUE(b.empty());
}

TEST_F(RegistryTest, NamesCompareWithoutCaseAndTypesAreChecked) {
  Win32::Registry reg(path_);
  ASSERT_TRUE(reg.setDword(kKey, "TexEd_cx", 7));
  uint32_t d = 0;
  std::string s;
  EXPECT_TRUE(reg.queryDword("hkey_local_machine\\software\\ORVANE", "texed_CX", d));
  EXPECT_EQ(d, 7u);
  EXPECT_FALSE(reg.queryString(kKey, "TexEd_cx", s));  // wrong type
  EXPECT_FALSE(reg.queryDword(kKey, "missing", d));
  EXPECT_FALSE(reg.queryDword("HKEY_CURRENT_USER\\Nothing", "x", d));
  // Overwriting keeps one value.
  ASSERT_TRUE(reg.setDword(kKey, "TEXED_CX", 9));
  EXPECT_TRUE(reg.queryDword(kKey, "TexEd_cx", d));
  EXPECT_EQ(d, 9u);
  EXPECT_TRUE(reg.deleteValue(kKey, "texed_cx"));
  EXPECT_FALSE(reg.queryDword(kKey, "TexEd_cx", d));
  EXPECT_TRUE(reg.keyExists(kKey));
}

TEST_F(RegistryTest, ReadsHandWrittenFileAndSkipsBrokenLines) {
  Win32::Registry reg(path_);
  ASSERT_TRUE(reg.createKey("X"));
  {
    std::ofstream out(path_);
    out << "; hand written\n"
        << "stray=line before any key\n"
        << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane]\n"
        << "common_dir=/srv/orvane\n"
        << "\"n\"=dword:zz\n"
        << "\"h\"=hex:01,1ff\n"
        << "\"ok\"=hex:0a, 0b\n";
  }
  std::string s;
  uint32_t d;
  std::vector<uint8_t> b;
  EXPECT_TRUE(reg.queryString(kKey, "common_dir", s));
  EXPECT_EQ(s, "/srv/orvane");
  EXPECT_FALSE(reg.queryDword(kKey, "n", d));
  EXPECT_FALSE(reg.queryBinary(kKey, "h", b));
  EXPECT_TRUE(reg.queryBinary(kKey, "ok", b));
  EXPECT_EQ(b, (std::vector<uint8_t>{0x0a, 0x0b}));
}

TEST_F(RegistryTest, DefaultPathFollowsEnvironment) {
  setenv("ORVANE_REGISTRY", "/tmp/some/reg.ini", 1);
  EXPECT_EQ(Win32::Registry::defaultPath(), "/tmp/some/reg.ini");
  unsetenv("ORVANE_REGISTRY");
  setenv("XDG_CONFIG_HOME", "/tmp/cfg", 1);
  EXPECT_EQ(Win32::Registry::defaultPath(), "/tmp/cfg/orvane/registry.ini");
}

TEST_F(RegistryTest, UnwritableFileReportsFailure) {
  Win32::Registry reg("/proc/no/such/place/registry.ini");
  EXPECT_FALSE(reg.setDword("K", "v", 1));
}

}  // namespace
