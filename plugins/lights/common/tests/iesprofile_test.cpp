// The photometric web reader and its lookups against hand-written LM-63
// fixtures (tests/data/ies): each fixture's candela values follow a formula
// given here, so the expected values come from the formula and not from the
// reader.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "lights/iesprofile.h"

using namespace LmUtils;

namespace {

constexpr double kPi = 3.14159265358979;
constexpr double kDeg = kPi / 180.0;

std::string fixture(const char *name) { return std::string(LUMO_TEST_DATA_DIR) + "/ies/" + name; }

std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string messageOf(const ErrorCode &e) {
  char text[600];
  e.getText(text, sizeof text);
  return text;
}

// Local directions from the angles of each photometric type (degrees).
Vector typeC(double h, double v) {
  return Vector(float(std::sin(v * kDeg) * std::cos(h * kDeg)), float(std::sin(v * kDeg) * std::sin(h * kDeg)),
                float(-std::cos(v * kDeg)));
}
Vector typeA(double h, double v) {
  return Vector(float(std::cos(v * kDeg) * std::sin(h * kDeg)), float(std::sin(v * kDeg)),
                float(-std::cos(v * kDeg) * std::cos(h * kDeg)));
}
Vector typeB(double h, double v) {
  return Vector(float(std::sin(v * kDeg)), float(std::cos(v * kDeg) * std::sin(h * kDeg)),
                float(-std::cos(v * kDeg) * std::cos(h * kDeg)));
}

// One fixture: its angle lists, the formula of its raw candela values and the
// factor (multiplier x ballast factor) the reader applies.
struct Web {
  const char *file;
  std::vector<double> horizontal, vertical;
  std::function<double(double, double)> f;
  double factor;
  Vector (*dir)(double, double);
};

std::vector<double> steps(double a, double b, double s) {
  std::vector<double> v;
  for (double x = a; x <= b + 1e-9; x += s) v.push_back(x);
  return v;
}

const std::vector<Web> &webs() {
  static const std::vector<Web> w = {
      {"c_full.ies", steps(0, 360, 45), steps(0, 180, 30), [](double h, double v) { return 100 + h + 2 * v; }, 1.5,
       typeC},
      {"c_quadrant.ies", steps(0, 90, 30), steps(0, 90, 15), [](double h, double v) { return 50 + h * h / 30 + v; },
       1.0, typeC},
      {"c_bilateral.ies", steps(0, 180, 45), steps(0, 180, 45), [](double h, double v) { return 10 + 0.5 * h + v; },
       1.0, typeC},
      {"c_0_350.ies", steps(0, 350, 10), {0, 90, 180}, [](double h, double) { return 10 + h; }, 1.0, typeC},
      {"c_single.ies", {0}, steps(0, 180, 30), [](double, double v) { return 100 - v / 2; }, 1.0, typeC},
      {"c_90_270.ies", steps(90, 270, 45), steps(0, 180, 45), [](double h, double v) { return h + v; }, 1.0, typeC},
      {"a_lateral.ies", steps(0, 90, 30), steps(-90, 90, 45), [](double h, double v) { return 200 + h + v; }, 1.0,
       typeA},
      {"b_lateral.ies", steps(0, 90, 30), steps(-90, 90, 45), [](double h, double v) { return 300 + h - v; }, 1.0,
       typeB},
  };
  return w;
}

IESProfile loaded(const char *file) {
  IESProfile p;
  const ErrorCode e = p.load(fixture(file).c_str());
  EXPECT_FALSE(e) << file << ": " << messageOf(e);
  return p;
}

// The candela answer the web's formula gives, over pi.
double expected(const Web &w, double h, double v) { return w.f(h, v) * w.factor / kPi; }

// Bilinear between the grid points around (h, v) that the test picks.
double bilinearOf(const Web &w, double h0, double h1, double v0, double v1, double h, double v) {
  const double fh = h1 > h0 ? (h - h0) / (h1 - h0) : 0.0, fv = v1 > v0 ? (v - v0) / (v1 - v0) : 0.0;
  return ((1 - fh) * ((1 - fv) * w.f(h0, v0) + fv * w.f(h0, v1)) + fh * ((1 - fv) * w.f(h1, v0) + fv * w.f(h1, v1))) *
         w.factor / kPi;
}

void expectRel(double got, double want, double rel, const std::string &what) {
  EXPECT_NEAR(got, want, rel * std::fabs(want) + 1e-6) << what;
}

// ---------------------------------------------------------------------------
// Reading

TEST(IESProfileRead, HeaderFieldsAndMarksOfEachFixture) {
  struct Case {
    const char *file;
    int type, horizontals, verticals;
    bool bilateral, quadrant, plane90to270;
  } cases[] = {
      {"c_full.ies", 1, 9, 7, false, false, false},     {"c_quadrant.ies", 1, 4, 7, true, true, false},
      {"c_bilateral.ies", 1, 5, 5, true, false, false}, {"c_0_350.ies", 1, 36, 3, false, false, false},
      {"c_single.ies", 1, 1, 7, true, true, false},     {"c_90_270.ies", 1, 5, 5, false, false, true},
      {"a_lateral.ies", 3, 4, 5, true, false, false},   {"b_lateral.ies", 2, 4, 5, true, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    const IESProfile p = loaded(c.file);
    EXPECT_EQ(p.photometricType, c.type);
    EXPECT_EQ(p.horizontalCount, c.horizontals);
    EXPECT_EQ(p.verticalCount, c.verticals);
    EXPECT_EQ(p.candela.size(), size_t(c.horizontals * c.verticals));
    EXPECT_EQ(p.bilateral, c.bilateral);
    EXPECT_EQ(p.quadrant, c.quadrant);
    EXPECT_EQ(p.plane90to270, c.plane90to270);
  }
  // The grid: one horizontal angle's values together, times multiplier 2
  // and ballast factor 0.75.
  const IESProfile full = loaded("c_full.ies");
  EXPECT_FLOAT_EQ(full.candela[0], 150.0f);
  EXPECT_FLOAT_EQ(full.candela[1], (100 + 60) * 1.5f) << "h 0, v 30";
  EXPECT_FLOAT_EQ(full.candela[7], (100 + 45) * 1.5f) << "h 45, v 0";
  EXPECT_FLOAT_EQ(full.firstHorizontal, 0.0f);
  EXPECT_FLOAT_EQ(full.lastHorizontal, 360.0f);
}

TEST(IESProfileRead, TiltWordDecidesWhatIsSkipped) {
  // The same web after four lines of tilt data (INCLUDE in mixed case, CRLF
  // line ends), after NONE, and after the name of a tilt file longer than
  // the word's field.
  for (const char *file : {"tilt_include.ies", "tilt_none.ies", "tilt_file.ies"}) {
    SCOPED_TRACE(file);
    const IESProfile p = loaded(file);
    ASSERT_EQ(p.verticalCount, 3);
    ASSERT_EQ(p.horizontalCount, 1);
    EXPECT_EQ(p.candela, (std::vector<float>{10.0f, 20.0f, 30.0f}));
  }
  // A lower-case TILT line and INCLUDE with a space before it.
  const std::string text =
      "tilt= include\n1\n3\n0 45 90\n1 0.9 0.8\n1 -1 1 3 1 1 2 0 0 0\n1 1 10\n0 90 180\n0\n10 20 30\n";
  IESProfile p;
  ASSERT_FALSE(p.parse(text.data(), text.size(), "lower"));
  EXPECT_EQ(p.candela, (std::vector<float>{10.0f, 20.0f, 30.0f}));
}

TEST(IESProfileRead, ValuesSpreadOverLinesAndUnreadableValues) {
  // Header, ballast and lists broken anywhere; a listed value that is no
  // number counts as 0; counts written as decimals are accepted.
  const std::string text =
      "TILT=NONE\n1\n-1 1\n3.0 2 1\n2 0\n0\n0 1\n1 10 0 90\n180 0 90 100\nabc\n300 40 50 60\n";
  IESProfile p;
  const ErrorCode e = p.parse(text.data(), text.size(), "spread");
  ASSERT_FALSE(e) << messageOf(e);
  EXPECT_EQ(p.verticalAngles, (std::vector<float>{0, 90, 180}));
  EXPECT_EQ(p.horizontalAngles, (std::vector<float>{0, 90}));
  EXPECT_EQ(p.candela, (std::vector<float>{100, 0, 300, 40, 50, 60}));
}

TEST(IESProfileRead, MalformedFilesFailWithTheirMessageAndLeaveTheProfileClear) {
  struct Case {
    std::string path;
    const char *format;
  } cases[] = {
      {fixture("missing.ies"), IESProfile::kCannotOpen},
      {"", IESProfile::kCannotOpen},
      {std::string(LUMO_TEST_DATA_DIR) + "/ies", IESProfile::kCannotOpen},  // a folder
      {"/dev/zero", IESProfile::kCannotOpen},                                // a device without end
      {fixture("bad_no_tilt.ies"), IESProfile::kNoPhotometricData},
      {fixture("bad_header_eof.ies"), IESProfile::kFormatError},
      {fixture("bad_header_word.ies"), IESProfile::kFormatError},
      {fixture("bad_ballast.ies"), IESProfile::kFormatError},
      {fixture("bad_zero_count.ies"), IESProfile::kFormatError},
      {fixture("bad_negative_count.ies"), IESProfile::kFormatError},
      {fixture("bad_overflow.ies"), IESProfile::kFormatError},
      {fixture("bad_short_grid.ies"), IESProfile::kFormatError},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    IESProfile p = loaded("c_full.ies");
    const ErrorCode e = p.load(c.path.c_str());
    ASSERT_TRUE(e);
    char want[600];
    std::snprintf(want, sizeof want, c.format, c.path.c_str());
    EXPECT_EQ(messageOf(e), want);
    EXPECT_EQ(e.first()->code, 0);
    EXPECT_EQ(e.first()->extra, -1);
    // Cleared, not half-filled: the lookup answers 1.
    EXPECT_FALSE(p.loaded());
    EXPECT_EQ(p.horizontalCount, 0);
    EXPECT_EQ(p.verticalCount, 0);
    EXPECT_EQ(p.photometricType, 2);
    EXPECT_EQ(p.getCandela(Vector(0, 0, -1), 2), 1.0f);
  }
  IESProfile p;
  EXPECT_EQ(messageOf(p.load(nullptr)), "No IES profile specified");
}

int openFiles() {
  int n = 0;
  for (const auto &e : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)e;
    ++n;
  }
  return n;
}

TEST(IESProfileRead, EveryLoadClosesItsFile) {
  const int before = openFiles();
  for (const char *file : {"c_full.ies", "bad_no_tilt.ies", "bad_header_eof.ies", "bad_short_grid.ies", "ies"}) {
    IESProfile p;
    p.load(fixture(file).c_str());
  }
  EXPECT_EQ(openFiles(), before);
}

TEST(IESProfileRead, CommaDecimalLocaleReadsTheSame) {
  IESProfile reference = loaded("c_full.ies");
  IESProfile tilted = loaded("tilt_include.ies");
  const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
  if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 is not generated";
  double check = 0.0;
  std::sscanf("0,5", "%lf", &check);
  IESProfile p, q;
  const ErrorCode e = p.loadInCLocale(fixture("c_full.ies").c_str());
  const ErrorCode f = q.loadInCLocale(fixture("tilt_include.ies").c_str());
  std::setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_EQ(check, 0.5) << "the locale reads commas";
  ASSERT_FALSE(e) << messageOf(e);
  ASSERT_FALSE(f) << messageOf(f);
  EXPECT_EQ(p.candela, reference.candela);
  EXPECT_EQ(p.verticalAngles, reference.verticalAngles);
  EXPECT_EQ(q.candela, tilted.candela);
  EXPECT_EQ(std::string(std::setlocale(LC_NUMERIC, nullptr)), saved) << "the locale is left alone";
}

// Every prefix of every fixture, and every fixture with one byte replaced,
// either loads or fails with a message; nothing is read outside the text and
// the lookups of whatever loaded stay finite.
TEST(IESProfileRead, TruncatedAndDamagedFixturesNeverCrash) {
  std::vector<std::string> files;
  for (const auto &e : std::filesystem::directory_iterator(std::string(LUMO_TEST_DATA_DIR) + "/ies"))
    files.push_back(e.path().string());
  ASSERT_GE(files.size(), 20u);
  const Vector dirs[] = {Vector(0, 0, -1), Vector(0, 0, 1), Vector(0.6f, -0.48f, 0.64f), Vector(-1, 0, 0),
                         Vector(0.1f, 0.9f, -0.4f)};
  auto probe = [&](const std::string &text, const std::string &what) {
    // A heap copy of exactly the text, so a read past its end is caught.
    std::vector<char> copy(text.begin(), text.end());
    IESProfile p;
    const ErrorCode e = p.parse(copy.data(), copy.size(), "x");
    if (e) {
      const std::string m = messageOf(e);
      EXPECT_TRUE(m == "File \"x\" does not contain photometric data" || m == "Error in IES profile format \"x\"")
          << what << ": " << m;
      EXPECT_FALSE(p.loaded()) << what;
      return;
    }
    for (const Vector &d : dirs)
      for (int mode = 0; mode < 3; ++mode) {
        const float c = p.getCandela(d, mode);
        ASSERT_TRUE(std::isfinite(c) && c >= 0.0f) << what << " mode " << mode;
      }
    const Vector q = p.sampleOpening(0.3f, 0.7f, 1.0f);
    ASSERT_TRUE(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z)) << what;
  };
  for (const std::string &file : files) {
    const std::string text = readFile(file);
    for (size_t n = 0; n <= text.size(); ++n) probe(text.substr(0, n), file + " cut at " + std::to_string(n));
    for (size_t i = 0; i < text.size(); ++i)
      for (char c : {'-', '9', 'x', ' ', '\n'}) {
        std::string damaged = text;
        damaged[i] = c;
        probe(damaged, file + " byte " + std::to_string(i) + " -> " + std::string(1, c));
      }
  }
}

// ---------------------------------------------------------------------------
// Lookups

TEST(IESProfileLookup, GridPointsGiveCandelaOverPiInEveryMode) {
  for (const Web &w : webs()) {
    SCOPED_TRACE(w.file);
    const IESProfile p = loaded(w.file);
    const size_t nh = w.horizontal.size(), nv = w.vertical.size();
    for (size_t i = 0; i < nh; ++i)
      for (size_t j = 0; j < nv; ++j) {
        const double h = w.horizontal[i], v = w.vertical[j];
        // Straight down every horizontal angle is the same direction.
        if (w.dir == typeC && v == 0.0 && nh > 1) continue;
        const std::string at = "h " + std::to_string(h) + " v " + std::to_string(v);
        // Mode 0 answers the grid value of the cell the angle lies in: a hair
        // inside the cell above the point (below the last point).
        const double dh = i + 1 < nh ? 0.05 : -0.05, dv = j + 1 < nv ? 0.05 : -0.05;
        const double gh = i + 1 < nh ? h : w.horizontal[nh > 1 ? i - 1 : i];
        const double gv = j + 1 < nv ? v : w.vertical[nv > 1 ? j - 1 : j];
        expectRel(p.getCandela(w.dir(h + dh, v + dv), 0), expected(w, gh, gv), 1e-5, "mode 0 " + at);
        // The interpolations pass through the grid values.
        for (int mode : {1, 2}) expectRel(p.getCandela(w.dir(h, v), mode), expected(w, h, v), 1e-4, at);
      }
  }
}

TEST(IESProfileLookup, BilinearBetweenGridPoints) {
  struct Case {
    const char *file;
    double h0, h1, v0, v1;  // the cell
    double h, v;
  } cases[] = {
      {"c_full.ies", 90, 135, 30, 60, 100, 41},        {"c_full.ies", 315, 360, 150, 180, 340, 170},
      {"c_quadrant.ies", 30, 60, 15, 30, 47, 22},      {"c_quadrant.ies", 60, 90, 75, 90, 80, 85},
      {"c_bilateral.ies", 135, 180, 0, 45, 150, 10},   {"c_single.ies", 0, 0, 60, 90, 123, 71},
      {"c_90_270.ies", 180, 225, 90, 135, 200, 100},   {"a_lateral.ies", 30, 60, -45, 0, 40, -20},
      {"b_lateral.ies", 0, 30, 45, 90, 12, 60},        {"c_0_350.ies", 120, 130, 90, 180, 127, 100},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.file) + " h " + std::to_string(c.h) + " v " + std::to_string(c.v));
    const Web *w = nullptr;
    for (const Web &x : webs())
      if (std::string(x.file) == c.file) w = &x;
    ASSERT_NE(w, nullptr);
    const IESProfile p = loaded(c.file);
    expectRel(p.getCandela(w->dir(c.h, c.v), 1), bilinearOf(*w, c.h0, c.h1, c.v0, c.v1, c.h, c.v), 1e-4, "mode 1");
  }
}

TEST(IESProfileLookup, SmoothEqualsBilinearOnLinearData) {
  // The full-circle web is linear in both angles; away from the list ends
  // (where the neighbours are mirrored) the smooth step is the straight line.
  const IESProfile p = loaded("c_full.ies");
  const Web &w = webs()[0];
  for (double h : {50.0, 101.5, 180.0, 222.2, 300.0})
    for (double v : {3.0, 44.0, 95.5, 160.0, 179.0}) {
      const Vector d = typeC(h, v);
      const float m1 = p.getCandela(d, 1), m2 = p.getCandela(d, 2);
      expectRel(m2, m1, 1e-4, "h " + std::to_string(h) + " v " + std::to_string(v));
      expectRel(m1, expected(w, h, v), 1e-4, "linear");
    }
  // On the quadratic web the smooth step bends between the grid values.
  const IESProfile q = loaded("c_quadrant.ies");
  const float m1 = q.getCandela(typeC(45, 30), 1), m2 = q.getCandela(typeC(45, 30), 2);
  EXPECT_LT(m2, m1);
  EXPECT_GT(m2, (50 + 30 * 30 / 30.0 + 30) / kPi);
}

TEST(IESProfileLookup, SymmetriesFoldTheHorizontalAngle) {
  struct Case {
    const char *file;
    Vector dir, mirror;  // a direction and the one inside the web it reads
  } cases[] = {
      // Quadrant: every quadrant reads the first.
      {"c_quadrant.ies", typeC(140, 40), typeC(40, 40)},
      {"c_quadrant.ies", typeC(200, 70), typeC(20, 70)},
      {"c_quadrant.ies", typeC(290, 10), typeC(70, 10)},
      // Bilateral: y mirrored.
      {"c_bilateral.ies", typeC(300, 50), typeC(60, 50)},
      {"c_bilateral.ies", typeC(190, 120), typeC(170, 120)},
      // 90-270: mirrored about that plane.
      {"c_90_270.ies", typeC(30, 60), typeC(150, 60)},
      {"c_90_270.ies", typeC(300, 100), typeC(240, 100)},
      {"c_90_270.ies", typeC(10, 20), typeC(170, 20)},
      // Lateral marks of types A and B: mirrored about the 0 plane.
      {"a_lateral.ies", typeA(-40, 20), typeA(40, 20)},
      {"b_lateral.ies", typeB(-75, -30), typeB(75, -30)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    const IESProfile p = loaded(c.file);
    for (int mode : {0, 1, 2}) EXPECT_NEAR(p.getCandela(c.dir, mode), p.getCandela(c.mirror, mode), 1e-3) << mode;
  }
  // And the values are the web's there (quadrant at 150 reads 30).
  const Web &quadrant = webs()[1];
  const IESProfile p = loaded("c_quadrant.ies");
  expectRel(p.getCandela(typeC(150, 45), 1), expected(quadrant, 30, 45), 1e-4, "quadrant value");
  const Web &plane = webs()[5];
  const IESProfile q = loaded("c_90_270.ies");
  expectRel(q.getCandela(typeC(45, 90), 1), expected(plane, 135, 90), 1e-4, "90-270 value");
}

TEST(IESProfileLookup, OpenCircleInterpolatesTowardsZeroDegrees) {
  // Angles 0 to 350: between 350 and 360 the web runs back to the values of
  // 0 degrees (10 + h: 360 at 350, 10 at 0).
  const IESProfile p = loaded("c_0_350.ies");
  expectRel(p.getCandela(typeC(355, 45), 1), (360 + 10) / 2.0 / kPi, 1e-4, "halfway");
  expectRel(p.getCandela(typeC(352, 135), 1), (0.8 * 360 + 0.2 * 10) / kPi, 1e-4, "a fifth");
  const float smooth = p.getCandela(typeC(355, 45), 2);
  EXPECT_LT(smooth, 360 / kPi);
  EXPECT_GT(smooth, 10 / kPi);
  expectRel(p.getCandela(typeC(350, 45), 2), 360 / kPi, 1e-4, "through 350");
}

TEST(IESProfileLookup, AxesModesAndDefaults) {
  const IESProfile p = loaded("c_single.ies");
  for (int mode : {0, 1, 2}) {
    expectRel(p.getCandela(Vector(0, 0, -1), mode), 100 / kPi, 1e-5, "-z is vertical 0");
    expectRel(p.getCandela(Vector(0, 0, 1), mode), 10 / kPi, 1e-5, "+z is vertical 180");
    // Every direction uses the one column (mode 0: the cell above 90).
    expectRel(p.getCandela(typeC(237, mode == 0 ? 91 : 90), mode), 55 / kPi, 1e-4, "one column");
  }
  for (int mode : {3, -1, 7}) EXPECT_EQ(p.getCandela(Vector(0.3f, 0.4f, -0.5f), mode), 0.0f) << mode;
  // No web, a web of an unknown type, and negative values.
  EXPECT_EQ(IESProfile().getCandela(Vector(0, 0, -1), 2), 1.0f);
  const std::string unknown = "TILT=NONE\n1 -1 1 3 1 4 2 0 0 0\n1 1 10\n0 90 180\n0\n10 20 30\n";
  const std::string negative = "TILT=NONE\n1 -1 -1 3 1 1 2 0 0 0\n1 1 10\n0 90 180\n0\n10 20 30\n";
  IESProfile u, n;
  ASSERT_FALSE(u.parse(unknown.data(), unknown.size(), "u"));
  ASSERT_FALSE(n.parse(negative.data(), negative.size(), "n"));
  EXPECT_EQ(u.getCandela(Vector(0, 0, -1), 2), 1.0f);
  for (int mode : {0, 1, 2}) EXPECT_EQ(n.getCandela(Vector(0.2f, 0, -1), mode), 0.0f);
  // Outside the vertical list the nearest end answers, never an
  // extrapolation: an uplight web of 90-180 below the horizon.
  const std::string up = "TILT=NONE\n1 -1 1 4 1 1 2 0 0 0\n1 1 10\n90 120 150 180\n0\n100 0 0 0\n";
  IESProfile upl;
  ASSERT_FALSE(upl.parse(up.data(), up.size(), "up"));
  for (int mode : {0, 1, 2}) expectRel(upl.getCandela(Vector(0, 0, -1), mode), 100 / kPi, 1e-5, "below");
}

// ---------------------------------------------------------------------------
// The luminous opening

std::string openingWeb(float w, float l, float h, int units) {
  char text[256];
  std::snprintf(text, sizeof text, "TILT=NONE\n1 -1 1 3 1 1 %d %g %g %g\n1 1 10\n0 90 180\n0\n1 1 1\n", units, w, l,
                h);
  return text;
}

TEST(IESProfileOpening, PointsLieOnEachShape) {
  // level(p) is 1 on the shape's surface (or the rim of a flat shape) and at
  // most 1 inside a flat or open shape; `surface` says which.
  using Level = std::function<double(const Vector &)>;
  auto sq = [](double x) { return x * x; };
  struct Case {
    int shape;
    float w, l, h;
    bool surface;
    Level level;
    Level flat;  // what must be 0 (a flat shape's z, a cylinder's bound)
  } cases[] = {
      {0, 0, 0, 0, false, [](const Vector &p) { return double(p.length()); }, nullptr},
      {1, 0.6f, 0.4f, 0, false,
       [](const Vector &p) { return std::max(std::fabs(p.x) / 0.3, std::fabs(p.y) / 0.2); },
       [](const Vector &p) { return double(p.z); }},
      {2, -0.8f, 0, 0, false, [&](const Vector &p) { return std::sqrt(sq(p.x) + sq(p.y)) / 0.4; },
       [](const Vector &p) { return double(p.z); }},
      {3, -0.8f, 0, -0.8f, true, [&](const Vector &p) { return double(p.length()) / 0.4; }, nullptr},
      {4, -0.8f, 0, 0.5f, true, [&](const Vector &p) { return std::sqrt(sq(p.x) + sq(p.y)) / 0.4; },
       [](const Vector &p) { return std::max(0.0, std::fabs(p.z) - 0.25); }},
      {5, 0, 0.6f, -0.4f, true, [&](const Vector &p) { return std::sqrt(sq(p.x) + sq(p.z)) / 0.2; },
       [](const Vector &p) { return std::max(0.0, std::fabs(p.y) - 0.3); }},
      {6, 0.6f, 0, -0.4f, true, [&](const Vector &p) { return std::sqrt(sq(p.y) + sq(p.z)) / 0.2; },
       [](const Vector &p) { return std::max(0.0, std::fabs(p.x) - 0.3); }},
      {7, -0.8f, 0.4f, 0, false, [&](const Vector &p) { return std::sqrt(sq(p.x / 0.4) + sq(p.y / 0.2)); },
       [](const Vector &p) { return double(p.z); }},
      {8, 0.8f, -0.4f, 0.1f, false, [&](const Vector &p) { return std::sqrt(sq(p.x / 0.4) + sq(p.y / 0.2)); },
       [](const Vector &p) { return double(p.z); }},
      {9, -0.8f, 0.4f, -0.6f, true,
       [&](const Vector &p) { return std::sqrt(sq(p.x / 0.4) + sq(p.y / 0.2) + sq(p.z / 0.3)); }, nullptr},
      {10, 0.8f, -0.4f, -0.6f, true,
       [&](const Vector &p) { return std::sqrt(sq(p.x / 0.4) + sq(p.y / 0.2) + sq(p.z / 0.3)); }, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("shape " + std::to_string(c.shape));
    const std::string text = openingWeb(c.w, c.l, c.h, 2);
    IESProfile p;
    ASSERT_FALSE(p.parse(text.data(), text.size(), "opening"));
    EXPECT_EQ(p.openingShape, c.shape);
    double largest = 0.0;
    for (int i = 0; i < 16; ++i)
      for (int j = 0; j < 16; ++j) {
        const Vector q = p.sampleOpening((i + 0.5f) / 16, (j + 0.5f) / 16, 1.0f);
        const double level = c.level(q);
        largest = std::max(largest, level);
        if (c.shape == 0) {
          EXPECT_EQ(level, 0.0);
          continue;
        }
        if (c.surface) {
          EXPECT_NEAR(level, 1.0, 1e-4);
        } else {
          EXPECT_LE(level, 1.0 + 1e-5);
        }
        if (c.flat) {
          EXPECT_NEAR(c.flat(q), 0.0, 1e-6);
        }
      }
    // The samples spread over the whole shape.
    if (c.shape != 0) {
      EXPECT_GT(largest, 0.9);
    }
  }
}

TEST(IESProfileOpening, UnitsAndScale) {
  // A disc 2 feet across: radius 0.3048 m, then divided by the scale.
  const IESProfile feet = loaded("opening_feet.ies");
  EXPECT_EQ(feet.unit, 1);
  EXPECT_EQ(feet.openingShape, 2);
  const Vector rim = feet.sampleOpening(0.999999f, 0.25f, 0.5f);
  EXPECT_NEAR(rim.length(), 0.3048 / 0.5, 1e-4);
  // A 0.5 x 0.4 m rectangle in metres: its corner at (0, 0).
  const IESProfile metres = loaded("opening_metres.ies");
  EXPECT_EQ(metres.unit, 2);
  const Vector corner = metres.sampleOpening(0.0f, 0.0f, 2.0f);
  EXPECT_NEAR(corner.x, -0.125f, 1e-6);
  EXPECT_NEAR(corner.y, -0.1f, 1e-6);
  EXPECT_EQ(corner.z, 0.0f);
}

}  // namespace
