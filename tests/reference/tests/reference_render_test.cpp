// The reference suite: each case of tests/reference/cases.json is a host
// document rendered through the host program and the plug-in to EXR, and
// compared with a committed reference that an independent renderer made from
// the same document (tests/reference/twins). The comparison takes the image
// mean per channel and the mean of each block of a grid (cases.json
// "blocks") per channel; a case's tolerances ("mean", "block") come from the
// noise measured in its reference over several seeds plus the noise of the
// host's own samples, and the case says so in its "noise" entry. A block is
// held to block x (reference + 20 % of the channel's image mean), so a dark
// block is not held to a tight ratio while light where the reference has
// none still fails. Cases with a "disabled" reason are skipped with it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "exrread.h"
#include "hostrun.h"

namespace fs = std::filesystem;

namespace {

const fs::path kDir = REFERENCE_DIR;

struct Case {
  std::string name, document, reference, noise, disabled;
  std::string options;            // an options file of options/ loaded first
  std::vector<std::string> host;  // the case's own command lines
  double mean = 0, block = 0;
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

struct Table {
  int bx = 8, by = 6;
  std::vector<Case> cases;
  std::string error;
};

const Table &Cases() {
  static const Table table = [] {
    Table t;
    try {
      std::ifstream in(kDir / "cases.json");
      const nlohmann::json j = nlohmann::json::parse(in);
      t.bx = j.at("blocks").at(0).get<int>();
      t.by = j.at("blocks").at(1).get<int>();
      for (const auto &c : j.at("cases")) {
        Case k;
        k.name = c.at("name").get<std::string>();
        k.document = c.at("document").get<std::string>();
        k.reference = c.at("reference").get<std::string>();
        k.host = c.value("host", std::vector<std::string>());
        k.options = c.value("options", std::string());
        k.mean = c.at("mean").get<double>();
        k.block = c.at("block").get<double>();
        k.noise = c.at("noise").get<std::string>();
        k.disabled = c.value("disabled", std::string());
        t.cases.push_back(k);
      }
    } catch (const std::exception &e) {
      t.error = e.what();
      t.cases.clear();
    }
    return t;
  }();
  return table;
}

struct Image {
  int w = 0, h = 0;
  std::vector<double> rgb;  // row by row from the top
};

bool ReadExr(const fs::path &file, Image &image) {
  std::vector<float> rgb;
  if (!exrread::readRgb(file.string(), image.w, image.h, rgb)) return false;
  image.rgb.assign(rgb.begin(), rgb.end());
  return true;
}

// Per channel: the image mean, and the mean of every block (bx by by, row by
// row from the top; a pixel belongs to block (x bx / w, y by / h)).
struct Stats {
  double mean[3] = {0, 0, 0};
  std::vector<double> blocks;  // (block, channel)
};

Stats Measure(const Image &im, int bx, int by) {
  Stats s;
  s.blocks.assign(size_t(bx * by * 3), 0.0);
  std::vector<int> count(size_t(bx * by), 0);
  for (int y = 0; y < im.h; ++y)
    for (int x = 0; x < im.w; ++x) {
      const size_t b = size_t((y * by / im.h) * bx + x * bx / im.w);
      ++count[b];
      for (int c = 0; c < 3; ++c) {
        const double v = im.rgb[(size_t(y) * size_t(im.w) + size_t(x)) * 3 + size_t(c)];
        s.mean[c] += v;
        s.blocks[b * 3 + size_t(c)] += v;
      }
    }
  for (double &m : s.mean) m /= double(im.w) * im.h;
  for (size_t b = 0; b < count.size(); ++b)
    for (int c = 0; c < 3; ++c) s.blocks[b * 3 + size_t(c)] /= std::max(1, count[b]);
  return s;
}

// The settings every case renders with: direct light from the document's
// own lights only, the image as rendered (linear, unclamped, no colour
// correction), a box of one pixel per sample.
const std::vector<std::string> kCommon = {"ScriptCall SetGIOn false",
                                          "ScriptCall SetDefaultLightsOn false",
                                          "ScriptCall SetCorrectRGBOn false",
                                          "ScriptCall SetColorMappingLinear 1 1",
                                          "ScriptCall SetGammaCorrectionOutput 1",
                                          "ScriptCall SetColorMappingClampOutputOn false",
                                          "ScriptCall SetAntialiasingFilterOn false 5 1.5"};

class ReferenceRender : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("reference_" + GetParam().name + "_" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_P(ReferenceRender, MatchesTheReferenceInImageAndBlockMeans) {
  const Case &k = GetParam();
  if (!k.disabled.empty()) GTEST_SKIP() << k.disabled;
  const fs::path image = dir / "host.exr";
  std::vector<std::string> args = {"-p", LUMOFORRHINO_PLUGIN, (kDir / "documents" / k.document).string()};
  // An options file replaces every render setting, so it comes first (named
  // from the documents' folder, where the host runs).
  if (!k.options.empty()) args.insert(args.end(), {"-c", "orvLoadOrvopt ../options/" + k.options});
  for (const auto &list : {kCommon, k.host})
    for (const auto &line : list) args.insert(args.end(), {"-c", line});
  args.insert(args.end(), {"-c", "Render", "-c", "SaveRenderWindowAs " + image.string()});
  // The host runs in the documents' folder, where a relative asset path of
  // a document (an IES light's file) finds its file.
  const hostrun::Outcome run =
      hostrun::Run(RHINOHOST_PROGRAM, args, dir, "cd " + hostrun::Quote((kDir / "documents").string()) + " &&");
  ASSERT_EQ(run.status, 0) << run.out << run.err;

  Image host, ref;
  ASSERT_TRUE(ReadExr(image, host)) << run.out << run.err;
  ASSERT_TRUE(ReadExr(kDir / "images" / k.reference, ref));
  ASSERT_EQ(host.w, ref.w);
  ASSERT_EQ(host.h, ref.h);
  const int bx = Cases().bx, by = Cases().by;
  const Stats h = Measure(host, bx, by), r = Measure(ref, bx, by);

  for (int c = 0; c < 3; ++c)
    EXPECT_NEAR(h.mean[c], r.mean[c], k.mean * r.mean[c] + 1e-4)
        << "image mean of channel " << c << " (tolerances from: " << k.noise << ")";
  // Every block outside its tolerance, as one map: host / reference of the
  // channels' sum, a * marking the blocks off.
  std::ostringstream map;
  int off = 0;
  for (int y = 0; y < by; ++y) {
    for (int x = 0; x < bx; ++x) {
      const size_t b = size_t(y * bx + x);
      bool bad = false;
      double hs = 0, rs = 0;
      for (size_t c = 0; c < 3; ++c) {
        const double hv = h.blocks[b * 3 + c], rv = r.blocks[b * 3 + c];
        bad |= std::fabs(hv - rv) > k.block * (rv + 0.2 * r.mean[c]) + 1e-4;
        hs += hv;
        rs += rv;
      }
      off += bad;
      char cell[48];
      std::snprintf(cell, sizeof cell, " %c%6.3f/%6.3f", bad ? '*' : ' ', hs, rs);
      map << cell;
    }
    map << "\n";
  }
  EXPECT_EQ(off, 0) << "blocks off by more than " << k.block << " (tolerances from: " << k.noise
                    << "; host / reference):\n"
                    << map.str();
}

std::string CaseName(const ::testing::TestParamInfo<Case> &info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Cases, ReferenceRender, ::testing::ValuesIn(Cases().cases), CaseName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ReferenceRender);

// The table itself: it reads, its names are unique, every case has its
// document, its reference and the noise its tolerances come from, and every
// document and reference of the suite is in a case.
TEST(ReferenceTable, NamesEveryDocumentAndReferenceItHolds) {
  const Table &t = Cases();
  ASSERT_TRUE(t.error.empty()) << t.error;
  ASSERT_FALSE(t.cases.empty());
  EXPECT_GT(t.bx, 0);
  EXPECT_GT(t.by, 0);
  std::set<std::string> names, documents, references;
  for (const Case &k : t.cases) {
    EXPECT_TRUE(names.insert(k.name).second) << "case named twice: " << k.name;
    EXPECT_TRUE(fs::is_regular_file(kDir / "documents" / k.document)) << k.name;
    EXPECT_TRUE(fs::is_regular_file(kDir / "images" / k.reference)) << k.name;
    if (!k.options.empty()) {
      EXPECT_TRUE(fs::is_regular_file(kDir / "options" / k.options)) << k.name;
    }
    EXPECT_GT(k.mean, 0) << k.name;
    EXPECT_GT(k.block, 0) << k.name;
    EXPECT_FALSE(k.noise.empty()) << "no measured noise behind the tolerances of " << k.name;
    documents.insert(k.document);
    references.insert(k.reference);
  }
  for (const auto &e : fs::directory_iterator(kDir / "documents"))
    EXPECT_TRUE(documents.count(e.path().filename().string())) << "no case renders " << e.path().filename();
  for (const auto &e : fs::directory_iterator(kDir / "images"))
    EXPECT_TRUE(references.count(e.path().filename().string())) << "no case compares with " << e.path().filename();
}

}  // namespace
