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
// none still fails. A case with a "region" allowance compares instead the
// mean of each region of cases.json "regions" (the back wall, the side
// walls, the front floor of the rooms) per channel, and may render a
// smaller image than the reference (its host lines set the size) as long as
// every region's bounds fall on pixel edges there: a region is held to its
// allowance plus two standard errors of both sides, the reference's from
// its own neighbouring pixels (an independent renderer's pixels are
// independent), the host's as the case measured it ("region_noise"). A
// case with both a "region" allowance and a "block" tolerance renders at the
// references' size and holds both. Cases with a "disabled" reason (a known
// fault) are skipped with it; cases with a "long" reason (their cost) are
// skipped with it unless LUMO_REFERENCE_LONG=1, and then run as any other.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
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
  std::string longReason;         // why the case runs only on request (its measured cost)
  std::string options;            // an options file of options/ loaded first
  std::vector<std::string> host;  // the case's own command lines
  double mean = 0, block = 0;
  double region = 0;                // the regions' allowance; 0: blocks alone
  std::vector<double> regionNoise;  // the host's standard error of each region's mean, relative
};

// A rectangle of the references' pixels, [x0, x1) x [y0, y1).
struct Region {
  std::string name;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

struct Table {
  int bx = 8, by = 6;
  std::vector<Region> regions;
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
      for (const auto &r : j.at("regions")) {
        Region g;
        g.name = r.at("name").get<std::string>();
        const auto &box = r.at("box");
        g.x0 = box.at(0).get<int>();
        g.y0 = box.at(1).get<int>();
        g.x1 = box.at(2).get<int>();
        g.y1 = box.at(3).get<int>();
        t.regions.push_back(g);
      }
      for (const auto &c : j.at("cases")) {
        Case k;
        k.name = c.at("name").get<std::string>();
        k.document = c.at("document").get<std::string>();
        k.reference = c.at("reference").get<std::string>();
        k.host = c.value("host", std::vector<std::string>());
        k.options = c.value("options", std::string());
        k.mean = c.at("mean").get<double>();
        k.block = c.value("block", 0.0);
        k.region = c.value("region", 0.0);
        k.regionNoise = c.value("region_noise", std::vector<double>());
        k.noise = c.at("noise").get<std::string>();
        k.disabled = c.value("disabled", std::string());
        k.longReason = c.value("long", std::string());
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

// A region of a w0 x h0 reference in the pixels of a w x h image; false
// when one of its bounds falls inside a pixel there (the two would then
// average different parts of the view) or it is empty or off the image.
bool ScaleRegion(const Region &r, int w0, int h0, int w, int h, Region &out) {
  auto edge = [](int v, int from, int to, int &e) {
    if ((long(v) * to) % from != 0) return false;
    e = int(long(v) * to / from);
    return true;
  };
  out.name = r.name;
  return edge(r.x0, w0, w, out.x0) && edge(r.x1, w0, w, out.x1) && edge(r.y0, h0, h, out.y0) &&
         edge(r.y1, h0, h, out.y1) && 0 <= out.x0 && out.x0 < out.x1 && out.x1 <= w && 0 <= out.y0 &&
         out.y0 < out.y1 && out.y1 <= h;
}

// Per channel: a region's mean and the standard error of that mean from the
// differences of horizontally neighbouring pixels, which holds for pixels
// of independent samples over light that changes slowly across the region.
struct RegionMean {
  double mean[3] = {0, 0, 0}, error[3] = {0, 0, 0};
};

RegionMean MeasureRegion(const Image &im, const Region &r) {
  RegionMean m;
  auto at = [&im](int x, int y, int c) { return im.rgb[(size_t(y) * size_t(im.w) + size_t(x)) * 3 + size_t(c)]; };
  const int n = (r.x1 - r.x0) * (r.y1 - r.y0), pairs = (r.x1 - r.x0 - 1) * (r.y1 - r.y0);
  for (int c = 0; c < 3; ++c) {
    double s = 0, d2 = 0;
    for (int y = r.y0; y < r.y1; ++y)
      for (int x = r.x0; x < r.x1; ++x) {
        s += at(x, y, c);
        if (x + 1 < r.x1) d2 += (at(x + 1, y, c) - at(x, y, c)) * (at(x + 1, y, c) - at(x, y, c));
      }
    m.mean[c] = s / n;
    m.error[c] = pairs > 0 ? std::sqrt(d2 / (2.0 * pairs) / n) : 0.0;
  }
  return m;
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

// The long cases run when the environment asks for them.
bool LongCasesRequested() {
  const char *v = std::getenv("LUMO_REFERENCE_LONG");
  return v != nullptr && std::string(v) == "1";
}

class ReferenceRender : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("reference_" + GetParam().name + "_" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_P(ReferenceRender, MatchesTheReferenceInImageAndBlockOrRegionMeans) {
  const Case &k = GetParam();
  if (!k.disabled.empty()) GTEST_SKIP() << k.disabled;
  if (!k.longReason.empty() && !LongCasesRequested())
    GTEST_SKIP() << "long (LUMO_REFERENCE_LONG=1 runs it): " << k.longReason;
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
  const int bx = Cases().bx, by = Cases().by;
  if (k.region > 0) {
    // The same view at any size whose pixels the regions' bounds fall on.
    ASSERT_EQ(long(host.w) * ref.h, long(host.h) * ref.w) << host.w << " x " << host.h;
    if (k.block <= 0) {
      const Stats h = Measure(host, 1, 1), r = Measure(ref, 1, 1);
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(h.mean[c], r.mean[c], k.mean * r.mean[c] + 1e-4)
            << "image mean of channel " << c << " (tolerances from: " << k.noise << ")";
    }
    const std::vector<Region> &regions = Cases().regions;
    ASSERT_EQ(k.regionNoise.size(), regions.size());
    for (size_t i = 0; i < regions.size(); ++i) {
      Region hr, rr;
      ASSERT_TRUE(ScaleRegion(regions[i], ref.w, ref.h, host.w, host.h, hr)) << regions[i].name;
      ASSERT_TRUE(ScaleRegion(regions[i], ref.w, ref.h, ref.w, ref.h, rr)) << regions[i].name;
      const RegionMean hm = MeasureRegion(host, hr), rm = MeasureRegion(ref, rr);
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(hm.mean[c], rm.mean[c],
                    k.region * rm.mean[c] + 2 * std::hypot(rm.error[c], k.regionNoise[i] * rm.mean[c]))
            << regions[i].name << ", channel " << c << ": host / reference " << hm.mean[c] / rm.mean[c]
            << ", the reference's standard error " << rm.error[c] / rm.mean[c] << " (tolerances from: " << k.noise
            << ")";
    }
    // A case with both holds its blocks as well (at the references' size).
    if (k.block <= 0) return;
  }
  ASSERT_EQ(host.w, ref.w);
  ASSERT_EQ(host.h, ref.h);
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
  for (const Region &r : t.regions) EXPECT_TRUE(r.x0 < r.x1 && r.y0 < r.y1) << r.name;
  std::set<std::string> names, documents, references;
  for (const Case &k : t.cases) {
    EXPECT_TRUE(names.insert(k.name).second) << "case named twice: " << k.name;
    EXPECT_TRUE(fs::is_regular_file(kDir / "documents" / k.document)) << k.name;
    EXPECT_TRUE(fs::is_regular_file(kDir / "images" / k.reference)) << k.name;
    if (!k.options.empty()) {
      EXPECT_TRUE(fs::is_regular_file(kDir / "options" / k.options)) << k.name;
    }
    EXPECT_GT(k.mean, 0) << k.name;
    if (k.region > 0)
      EXPECT_EQ(k.regionNoise.size(), t.regions.size()) << "the host's noise of each region, for " << k.name;
    else
      EXPECT_GT(k.block, 0) << k.name;
    EXPECT_FALSE(k.noise.empty()) << "no measured noise behind the tolerances of " << k.name;
    EXPECT_TRUE(k.disabled.empty() || k.longReason.empty())
        << k.name << " is both disabled for a fault and long: a disabled case says its fault alone";
    documents.insert(k.document);
    references.insert(k.reference);
  }
  for (const auto &e : fs::directory_iterator(kDir / "documents"))
    EXPECT_TRUE(documents.count(e.path().filename().string())) << "no case renders " << e.path().filename();
  for (const auto &e : fs::directory_iterator(kDir / "images"))
    EXPECT_TRUE(references.count(e.path().filename().string())) << "no case compares with " << e.path().filename();
}

}  // namespace
