// Option files: the page layout, a round trip of every field, multi-page
// payloads, the files that are refused, and saves that never destroy an
// existing file.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "core/alloptions.h"
#include "core/optionfile.h"
#include "core/paramgroups.h"
#include "core/textutils.h"
#include "optionstest_support.h"

using namespace TavLumoCore;
using namespace optionstest;

namespace {

// Runs OrvOptFile against real files, giving each test a temporary folder of its own. Tests save
// options or write raw bytes by hand, then read the file back or load it into a second AllOptions
// and compare the stored bytes. The base fixture collects the messages, so a refusal can be
// checked by its text as well as by its return value.
class OptionFileTest : public OptionsTest {
 protected:
  void SetUp() override {
    OptionsTest::SetUp();
    // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable array
    // and not a pointer to a literal.
    char pattern[] = "/tmp/orvopt-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder = pattern;
  }
  void TearDown() override {
    // rmdir takes only an empty folder, so the files go first. unlink does not remove subfolders;
    // a test that makes one has to delete it itself.
    for (const auto &name : listFolder()) ::unlink((folder + "/" + name).c_str());
    ::rmdir(folder.c_str());
    OptionsTest::TearDown();
  }

  std::wstring pathOf(const std::string &name) const { return utf8ToWide(folder + "/" + name); }
  // Names come in the order readdir gives, which is not sorted. A folder that cannot be opened
  // yields an empty list.
  std::vector<std::string> listFolder() const {
    std::vector<std::string> names;
    if (DIR *dir = ::opendir(folder.c_str())) {
      while (dirent *e = ::readdir(dir)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
      }
      ::closedir(dir);
    }
    return names;
  }
  // A file that cannot be opened gives empty Bytes, the same result as a file of zero length.
  Bytes readFile(const std::wstring &path) const {
    std::ifstream in(toNativePath(path), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  void writeFile(const std::wstring &path, const Bytes &bytes) const {
    std::ofstream out(toNativePath(path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
  }

  std::string folder;
  OrvOptFile file;
};

// Every stored word of the parameter block with a value of its own.
void markStoredWords(OrvaneParams &p) {
  // The field's type selects the kind of mark: int32_t, float, and otherwise a text. Each mark is
  // computed from the word number, so a word loaded into the wrong place shows up.
  forEachParamWord(static_cast<LmUtils::LumoParams &>(p), [](const ParamWordInfo &info, auto &field) {
    using T = std::decay_t<decltype(field)>;
    // The round trip test skips by this same condition. Change both together, or it will expect
    // marks that were never set.
    if (info.storedSince == kParamWordNotStored || info.word == 147) return;
    if constexpr (std::is_same_v<T, int32_t>) {
      field = 5000 + info.word;
    } else if constexpr (std::is_same_v<T, float>) {
      // Word 10 becomes 5.125. Steps of one eighth are exact in binary at this size, so the test
      // may compare with == after loading.
      field = float(info.word) * 0.5f + 0.125f;
    } else {
      field.set(("C:/maps/word" + std::to_string(info.word) + ".bin").c_str());
    }
  });
}

TEST_F(OptionFileTest, RoundTripKeepsEveryField) {
  AllOptions saved = sampleOptions();
  markStoredWords(saved.params);
  saved.frameData.currentFrame = 9;
  saved.frameData.camTransform.offs = LmUtils::Vector(1, 2, 3);
  saved.stampInfo.font.weight = 400;
  saved.physicalCamera.focal_length.setKey(85.0, 0.0);
  // The space and the accented letter also take the path through the conversion from wide text to
  // a native path.
  const std::wstring path = pathOf("all fields \u00e9.orvopt");
  ASSERT_TRUE(file.SaveToFile(saved, path));

  AllOptions loaded;
  ASSERT_TRUE(file.LoadFromFile(loaded, path));
  for (const auto &field : allOptionFields()) EXPECT_TRUE(field.same(loaded, saved)) << field.name;
  forEachParamWord(static_cast<const LmUtils::LumoParams &>(loaded.params),
                   [&](const ParamWordInfo &info, const auto &field) {
                     if (info.storedSince == kParamWordNotStored || info.word == 147) return;
                     using T = std::decay_t<decltype(field)>;
                     if constexpr (std::is_same_v<T, LmUtils::ParamText>) {
                       EXPECT_STREQ(field.get(), ("C:/maps/word" + std::to_string(info.word) + ".bin").c_str());
                     } else if constexpr (std::is_same_v<T, float>) {
                       EXPECT_EQ(field, float(info.word) * 0.5f + 0.125f) << "word " << info.word;
                     } else {
                       EXPECT_EQ(field, 5000 + info.word) << "word " << info.word;
                     }
                   });
  // The field table compares nested records by their stored bytes, where a member that is never
  // written would go unnoticed. Reading single members here closes that gap.
  EXPECT_EQ(loaded.frameData.currentFrame, 9);
  EXPECT_EQ(loaded.frameData.camTransform.offs.y, 2.0f);
  EXPECT_EQ(loaded.stampInfo.font.weight, 400);
  EXPECT_EQ(loaded.physicalCamera.focal_length.getValue(0.0), 85.0);
  EXPECT_EQ(optionBytes(loaded), optionBytes(saved));
  EXPECT_TRUE(messages.empty());
}

TEST_F(OptionFileTest, TheFileIsThePayloadInWholePages) {
  const AllOptions options = sampleOptions();
  const std::wstring path = pathOf("layout.orvopt");
  ASSERT_TRUE(file.SaveToFile(options, path));
  const Bytes bytes = readFile(path);
  const Bytes payload = optionBytes(options);
  // The sample payload is shorter than one page, so the file is exactly one page: payload first,
  // zeros up to the end.
  ASSERT_EQ(bytes.size(), 4096u);
  EXPECT_TRUE(std::equal(payload.begin(), payload.end(), bytes.begin()));
  EXPECT_TRUE(
      std::all_of(bytes.begin() + std::ptrdiff_t(payload.size()), bytes.end(), [](uint8_t b) { return b == 0; }));
  // The version word is (23 << 16) | 1 = 0x00170001, stored low byte first as 01 00 17 00.
  EXPECT_EQ(bytes[0], 0x01);
  EXPECT_EQ(bytes[2], 0x17);
  // Only the target is left in the folder.
  EXPECT_EQ(listFolder(), std::vector<std::string>{"layout.orvopt"});
}

TEST_F(OptionFileTest, LongPayloadsTakeSeveralPages) {
  AllOptions options;
  // The limit counts characters, not UTF-8 bytes, so a path of full length with two-byte letters
  // must still be accepted.
  const std::wstring longest(kMaxOptionPathLength, L'\u00df');  // two UTF-8 bytes each
  for (std::wstring *p :
       {&options.outputFile, &options.rawImageFile, &options.irradianceMapFile, &options.irradianceMapAutoSaveFile,
        &options.lightCacheFile, &options.lightCacheAutoSaveFile, &options.photonMapFile,
        &options.photonMapAutoSaveFile, &options.causticsMapFile, &options.causticsMapAutoSaveFile}) {
    *p = longest;
  }
  const std::wstring path = pathOf("long.orvopt");
  ASSERT_TRUE(file.SaveToFile(options, path));
  const Bytes bytes = readFile(path);
  EXPECT_EQ(bytes.size() % 4096, 0u);
  // Ten paths of 2047 two-byte letters take 40940 bytes, which in whole pages means at least ten.
  EXPECT_GE(bytes.size(), 10u * 2047u * 2u);
  AllOptions loaded;
  ASSERT_TRUE(file.LoadFromFile(loaded, path));
  EXPECT_EQ(optionBytes(loaded), optionBytes(options));
}

TEST_F(OptionFileTest, ExtraBytesAfterThePayloadAreIgnored) {
  const AllOptions options = sampleOptions();
  const std::wstring path = pathOf("extended.orvopt");
  ASSERT_TRUE(file.SaveToFile(options, path));
  Bytes bytes = readFile(path);
  // One page plus 5000 bytes is 9096, no multiple of 4096, so loading must not insist on whole
  // pages or on zero padding.
  bytes.insert(bytes.end(), 5000, 0xAB);
  writeFile(path, bytes);
  AllOptions loaded;
  ASSERT_TRUE(file.LoadFromFile(loaded, path));
  EXPECT_EQ(optionBytes(loaded), optionBytes(options));
}

TEST_F(OptionFileTest, RefusedFilesLeaveTheOptionsAndSayWhy) {
  struct Case {
    const char *name;
    Bytes content;
    const wchar_t *says;
  };
  Bytes oldVersion = buildOptionsPayload(sampleOptions(), 12);
  Bytes cutShort = buildOptionsPayload(sampleOptions(), 23);
  // Major 23 ends with specifyFilmWidth, a four-byte integer, so exactly that field is lost.
  cutShort.resize(cutShort.size() - 4);  // the last field is missing
  // The version word decides most of these cases: a zero word means no options, 12.1 is a refused
  // major, and 0x5A5A in both halves reads as 23130.23130.
  const Case cases[] = {
      {"zero bytes.orvopt", Bytes(), L"is empty"},
      {"zero page.orvopt", Bytes(4096, 0), L"holds no options"},
      {"version 12.orvopt", oldVersion, L"version 12.1"},
      {"garbage.orvopt", Bytes(37, 0x5A), L"version 23130.23130"},
      {"cut short.orvopt", cutShort, L"ends before the options do"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring path = pathOf(c.name);
    writeFile(path, c.content);
    AllOptions options = sampleOptions();
    const Bytes before = optionBytes(options);
    // Messages pile up over the whole test, so they are cleared before each load that must report
    // exactly one.
    messages.clear();
    EXPECT_FALSE(file.LoadFromFile(options, path));
    EXPECT_EQ(optionBytes(options), before);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find(c.says), std::wstring::npos) << wideToUtf8(messages[0]);
    EXPECT_NE(messages[0].find(utf8ToWide(c.name)), std::wstring::npos) << wideToUtf8(messages[0]);
  }

  AllOptions options;
  messages.clear();
  EXPECT_FALSE(file.LoadFromFile(options, pathOf("missing.orvopt")));
  EXPECT_TRUE(messageContains(L"cannot be opened"));
  messages.clear();
  EXPECT_FALSE(file.LoadFromFile(options, utf8ToWide(folder)));
  EXPECT_TRUE(messageContains(L"is not a file"));
}

TEST_F(OptionFileTest, FailedSavesKeepTheOldFile) {
  const std::wstring path = pathOf("keep.orvopt");
  const AllOptions original = sampleOptions();
  ASSERT_TRUE(file.SaveToFile(original, path));
  const Bytes before = readFile(path);

  // Options that cannot be stored write nothing.
  AllOptions bad;
  // 3000 characters exceed the path limit. The save must fail before the target is touched, and
  // its message names the field, the length and the file.
  bad.lightCacheFile = std::wstring(3000, L'x');
  messages.clear();
  EXPECT_FALSE(file.SaveToFile(bad, path));
  EXPECT_EQ(readFile(path), before);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find(L"light cache file has 3000 characters"), std::wstring::npos);
  EXPECT_NE(messages[0].find(L"keep.orvopt"), std::wstring::npos);

  // A folder that does not exist.
  messages.clear();
  EXPECT_FALSE(file.SaveToFile(original, pathOf("no such folder/x.orvopt")));
  EXPECT_TRUE(messageContains(L"could not be written"));

  // Saving over the file replaces it whole.
  AllOptions other;
  other.outputWidth = 1920;
  ASSERT_TRUE(file.SaveToFile(other, path));
  AllOptions loaded;
  ASSERT_TRUE(file.LoadFromFile(loaded, path));
  EXPECT_EQ(loaded.outputWidth, 1920);
  // Neither the failed saves nor the good ones may leave a second file behind.
  EXPECT_EQ(listFolder().size(), 1u);
}

}  // namespace
