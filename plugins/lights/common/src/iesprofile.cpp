// The photometric web (lights/iesprofile.h).
#include "lights/iesprofile.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include <sys/stat.h>

namespace LmUtils {

namespace {

constexpr float kPiF = 3.1415927f;
// 180 / pi: std::atan2, std::acos and std::asin give radians, while the angle lists of a profile
// are in degrees.
constexpr float kToDegrees = 57.2957763671875f;

// The format takes the path as its one string argument. A null path prints as empty text, and a
// message longer than the buffer is cut off at 511 characters.
ErrorCode profileError(const char *format, const char *path) {
  char text[512];
  std::snprintf(text, sizeof text, format, path ? path : "");
  return ErrorCode::make(nullptr, text, 0, -1);
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Compares the n characters at a, which need no end mark, with the whole of the zero-terminated b,
// folding ASCII letters only. Both must end together: "INCLUDED" against "INCLUDE" stops at i = 7
// with n = 8 and is no match.
bool equalsNoCase(const char *a, size_t n, const char *b) {
  size_t i = 0;
  for (; i < n && b[i]; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = char(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = char(y - 'a' + 'A');
    if (x != y) return false;
  }
  return i == n && b[i] == 0;
}

// A reader over the file's text: whole lines for the TILT part, then
// whitespace-separated words for the numbers.
class Reader {
 public:
  // Keeps pointers into the caller's text and copies nothing, so the text must outlive the reader
  // and the words it hands out.
  Reader(const char *text, size_t size) : p_(text), end_(text + size) {}

  // The next line without its end of line; false at the end of the text.
  bool line(const char *&start, size_t &n) {
    if (p_ >= end_) return false;
    start = p_;
    while (p_ < end_ && *p_ != '\n') ++p_;
    n = size_t(p_ - start);
    if (n > 0 && start[n - 1] == '\r') --n;
    // Steps over the newline so that the next call starts on the next line. A text ending in a
    // newline yields no extra empty line after it.
    if (p_ < end_) ++p_;
    return true;
  }
  // The next word; false at the end of the text.
  bool word(const char *&start, size_t &n) {
    while (p_ < end_ && isBlank(*p_)) ++p_;
    if (p_ >= end_) return false;
    start = p_;
    while (p_ < end_ && !isBlank(*p_)) ++p_;
    n = size_t(p_ - start);
    return true;
  }
  // The number of words left (the reader does not move).
  size_t wordsLeft() const {
    // Counts the starts of words, that is, each change from blank to non-blank. If the reader
    // stands inside a word, the rest of that word counts as one.
    size_t count = 0;
    bool inWord = false;
    for (const char *q = p_; q < end_; ++q) {
      const bool blank = isBlank(*q);
      if (!blank && !inWord) ++count;
      inWord = !blank;
    }
    return count;
  }

 private:
  const char *p_;
  const char *end_;
};

// A whole word as a finite number with the period as the decimal mark.
bool toFloat(const char *s, size_t n, float &out) {
  // std::from_chars refuses a leading plus, so it is taken off here; a second sign, as in "+-5",
  // must then be refused by hand.
  if (n > 0 && *s == '+') {
    ++s;
    --n;
    if (n > 0 && (*s == '-' || *s == '+')) return false;
  }
  float v = 0.0f;
  const auto r = std::from_chars(s, s + n, v, std::chars_format::general);
  // The whole word has to be used up, so "12abc" fails. "1e50" fails as out of range, and "inf"
  // and "nan", which std::from_chars accepts, fail the finite test. On failure out keeps its
  // value.
  if (r.ec != std::errc() || r.ptr != s + n || !std::isfinite(v)) return false;
  out = v;
  return true;
}

// A whole word as an int; a decimal with an integral value is accepted too
// ("1.0" for a count).
bool toInt(const char *s, size_t n, int &out) {
  const char *q = s;
  size_t m = n;
  if (m > 0 && *q == '+') {
    ++q;
    --m;
    if (m > 0 && (*q == '-' || *q == '+')) return false;
  }
  int v = 0;
  const auto r = std::from_chars(q, q + m, v, 10);
  // "1.0" stops at the period here and goes on to the decimal reading below.
  if (r.ec == std::errc() && r.ptr == q + m) {
    out = v;
    return true;
  }
  double d = 0.0;
  const auto rd = std::from_chars(q, q + m, d, std::chars_format::general);
  if (rd.ec != std::errc() || rd.ptr != q + m || !std::isfinite(d)) return false;
  // The range is tested before the cast, since converting a double outside the int range is
  // undefined. "1e2" gives 100; "2.5" is refused.
  if (d != std::floor(d) || d < double(INT_MIN) || d > double(INT_MAX)) return false;
  out = int(d);
  return true;
}

bool readFloat(Reader &rd, float &out) {
  const char *s;
  size_t n;
  return rd.word(s, n) && toFloat(s, n, out);
}

bool readInt(Reader &rd, int &out) {
  const char *s;
  size_t n;
  return rd.word(s, n) && toInt(s, n, out);
}

// One listed value: a word that is not a number counts as 0.
float readValue(Reader &rd) {
  // The bad word has still been consumed, so the values after it keep their places in the list.
  float v = 0.0f;
  return readFloat(rd, v) ? v : 0.0f;
}

// Picks the opening's shape from the signs of its three dimensions alone; sampleOpening switches
// on the number. A width of -0.4 with zero length and height gives 2, a disc. Sign patterns not
// listed give 0, a point.
int shapeOf(float w, float l, float h) {
  auto sign = [](float x) { return x > 0.0f ? 1 : (x < 0.0f ? -1 : 0); };
  const int W = sign(w), L = sign(l), H = sign(h);
  if (W >= 0 && L >= 0 && H >= 0) return (W || L || H) ? 1 : 0;
  if (W < 0 && L == 0 && H == 0) return 2;
  if (W < 0 && L == 0 && H < 0) return 3;
  if (W < 0 && L == 0 && H > 0) return 4;
  if (W == 0 && L > 0 && H < 0) return 5;
  if (W > 0 && L == 0 && H < 0) return 6;
  if (W < 0 && L > 0 && H >= 0) return 7;
  if (W > 0 && L < 0 && H >= 0) return 8;
  if (W < 0 && L > 0 && H < 0) return 9;
  if (W > 0 && L < 0 && H < 0) return 10;
  return 0;
}

// The bracketing index of an angle in an ascending list.
int bracket(const std::vector<float> &a, float x) {
  // The list must not be empty. The result is the last index whose angle is not above x, clamped
  // to the list, so it can be n - 1, which has no right neighbour; nextHorizontal and verticalAt
  // deal with that. The negated test also sends a NaN to 0.
  const int n = int(a.size());
  if (!(x > a[0])) return 0;
  if (x >= a[size_t(n - 1)]) return n - 1;
  int lo = 0, hi = n - 1;
  // Keeps a[lo] <= x < a[hi] until the two are adjacent. With {0, 45, 90} and x = 50, mid is 1, 45
  // is below 50, so lo becomes 1 and the search ends.
  while (hi - lo > 1) {
    const int mid = (lo + hi) / 2;
    const float e = a[size_t(mid)];
    if (e < x) {
      lo = mid;
    } else if (e == x) {
      lo = mid;
      break;
    } else {
      hi = mid;
    }
  }
  return lo;
}

float fraction(float x, float a1, float a2) {
  // Equal angles give 0 instead of a division by zero. This happens at the last row, where
  // verticalAt returns the same row as its own neighbour.
  if (!(a2 - a1 > 1e-6f)) return 0.0f;
  const float f = (x - a1) / (a2 - a1);
  return f > 0.0f ? (f < 1.0f ? f : 1.0f) : 0.0f;
}

float lerp(float a, float b, float f) { return (1.0f - f) * a + f * b; }

bool near(float a, float b) { return std::fabs(a - b) < 1e-6f; }

}  // namespace

// ---------------------------------------------------------------------------
// Reading

void IESProfile::clear() {
  *this = IESProfile();
}

// Clears first, so a failed load leaves no values of an earlier profile behind; getCandela answers
// 1 for such an empty web.
ErrorCode IESProfile::load(const char *path) {
  clear();
  if (!path) return ErrorCode::make(nullptr, kNoProfile, 0, -1);
  std::string text;
  {
    // The pointer closes the file on every return below.
    std::unique_ptr<FILE, int (*)(FILE *)> f(std::fopen(path, "r"), &std::fclose);
    // Only a regular file: a folder, a pipe or a device is no profile (and
    // a device may never end).
    struct stat st;
    // The test is made on the opened handle, so the file examined is the file read. The null test
    // must come first, before fileno.
    if (!f || fstat(fileno(f.get()), &st) != 0 || !S_ISREG(st.st_mode)) return profileError(kCannotOpen, path);
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f.get())) > 0) text.append(chunk, n);
    // std::fread returns 0 at the end and on an error alike; without this test a broken read would
    // be parsed as a shorter file.
    if (std::ferror(f.get())) return profileError(kCannotOpen, path);
  }
  return parse(text.data(), text.size(), path);
}

// Reads into a local profile and moves it into place at the very end, so any error returns with
// this object cleared, never half filled. The text is not kept.
ErrorCode IESProfile::parse(const char *text, size_t size, const char *name) {
  clear();
  Reader rd(text, size);

  // The TILT line: the first line that starts with "TILT=".
  const char *line = nullptr;
  size_t n = 0;
  bool found = false;
  // Lines before the TILT line are skipped whatever they hold. The length test comes first so that
  // five characters exist to compare.
  while (rd.line(line, n))
    if (n >= 5 && equalsNoCase(line, 5, "TILT=")) {
      found = true;
      break;
    }
  if (!found) return profileError(kNoPhotometricData, name);
  // Its word: INCLUDE (any case) is followed by four lines of tilt data;
  // NONE or a tilt file's name by nothing.
  size_t i = 5;
  while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
  size_t j = i;
  while (j < n && !isBlank(line[j])) ++j;
  if (equalsNoCase(line + i, j - i, "INCLUDE"))
    for (int k = 0; k < 4 && rd.line(line, n); ++k) {
    }

  // The photometric header and the ballast line.
  IESProfile p;
  int lamps = 0, verticals = 0, horizontals = 0, type = 0, units = 0;
  float lumens = 0.0f, multiplier = 0.0f, ballast = 0.0f, ballastLamp = 0.0f, watts = 0.0f;
  // The words are taken in file order, and || evaluates from left to right and stops at the first
  // failure, so this order must not change.
  if (!readInt(rd, lamps) || !readFloat(rd, lumens) || !readFloat(rd, multiplier) || !readInt(rd, verticals) ||
      !readInt(rd, horizontals) || !readInt(rd, type) || !readInt(rd, units) || !readFloat(rd, p.width) ||
      !readFloat(rd, p.length) || !readFloat(rd, p.height))
    return profileError(kFormatError, name);
  if (!readFloat(rd, ballast) || !readFloat(rd, ballastLamp) || !readFloat(rd, watts))
    return profileError(kFormatError, name);
  (void)lamps;
  (void)lumens;

  // Every list holds at least one angle, and the file must hold every value
  // it announces (checked before anything is allocated).
  if (verticals < 1 || horizontals < 1) return profileError(kFormatError, name);
  // Multiplied in 64 bits, since the product of two ints can overflow an int: 100000 by 100000 is
  // 10^10 and is refused by the next line.
  const unsigned long long cells = (unsigned long long)verticals * (unsigned long long)horizontals;
  if (cells > (unsigned long long)INT_MAX) return profileError(kFormatError, name);
  const unsigned long long needed = cells + (unsigned long long)verticals + (unsigned long long)horizontals;
  // 19 vertical by 5 horizontal angles need 95 + 19 + 5 = 119 words. Words beyond those needed are
  // ignored.
  if (needed > (unsigned long long)rd.wordsLeft()) return profileError(kFormatError, name);

  p.photometricType = type;
  p.unit = units == 1 ? 1 : 2;
  p.openingShape = shapeOf(p.width, p.length, p.height);
  // The vertical list stands first in the file, then the horizontal one, then the intensities, so
  // the three reading loops must run in this order.
  p.verticalCount = verticals;
  p.verticalAngles.resize(size_t(verticals));
  for (float &a : p.verticalAngles) a = readValue(rd);
  p.horizontalCount = horizontals;
  p.horizontalAngles.resize(size_t(horizontals));
  for (float &a : p.horizontalAngles) a = readValue(rd);

  const float first = p.horizontalAngles.front(), last = p.horizontalAngles.back();
  p.firstHorizontal = first;
  p.lastHorizontal = last;
  // The last horizontal angle tells how much of the circle is listed: up to 90 a quarter, up to
  // 180 a half, 90 to 270 the other half. getCandela folds directions by these flags. A single
  // angle of 0 sets both flags, and its one column then serves all directions.
  if (type == 1) {
    if (last < 90.001f) {
      p.bilateral = p.quadrant = true;
    } else if (last < 180.001f) {
      p.bilateral = true;
    } else if (std::fabs(last - 270.0f) < 1e-6f && std::fabs(first - 90.0f) < 0.001f) {
      p.plane90to270 = true;
    }
  } else if (type == 2 || type == 3) {
    if (std::fabs(first) < 1e-5f && last - 90.0001f <= 0.0f) p.bilateral = true;
  }

  // The stored intensities already hold both factors: a listed 500 with multiplier 2 and ballast
  // 0.9 is kept as 900.
  const float scale = multiplier * ballast;
  p.candela.resize(size_t(cells));
  for (float &c : p.candela) {
    c = readValue(rd) * scale;
    // A product beyond the float range is no usable intensity.
    if (!std::isfinite(c)) c = 0.0f;
  }
  *this = std::move(p);
  return ErrorCode();
}

// ---------------------------------------------------------------------------
// Lookups

bool IESProfile::mirrorsAtLast() const {
  const float last = lastHorizontal;
  return near(last, 360.0f) || near(last, 180.0f) || near(last, 90.0f) || near(last, 270.0f);
}

// Returns the next column and the angle to use for it, which may lie beyond the list so that
// angles keep rising. With {0, 90, 180}, the neighbour of column 2 is column 1 at 2 * 180 - 90 =
// 270. A list ending at none of the mirror angles wraps to column 0 at 360.
IESProfile::Neighbour IESProfile::nextHorizontal(int c) const {
  const int n = horizontalCount;
  if (n == 1) return {c, horizontalAngles[size_t(c)]};
  if (c < n - 1) return {c + 1, horizontalAngles[size_t(c + 1)]};
  if (mirrorsAtLast()) return {n - 2, 2.0f * lastHorizontal - horizontalAngles[size_t(n - 2)]};
  return {0, 360.0f};
}

// For the first column the neighbour is a reflection: with {0, 45, 90} it is column 1 at -45. A
// single column is its own neighbour at its own angle.
IESProfile::Neighbour IESProfile::previousHorizontal(int c) const {
  if (c > 0) return {c - 1, horizontalAngles[size_t(c - 1)]};
  // Mirrored about the first angle.
  const int k = horizontalCount > 1 ? 1 : 0;
  return {k, 2.0f * firstHorizontal - horizontalAngles[size_t(k)]};
}

// Rows do not wrap: an index outside the list gives the end row, so the smooth lookups see that
// row repeated.
IESProfile::Neighbour IESProfile::verticalAt(int r) const {
  if (r < 0) r = 0;
  if (r > verticalCount - 1) r = verticalCount - 1;
  return {r, verticalAngles[size_t(r)]};
}

float IESProfile::bilinear(float h, float v, int c, int r) const {
  const Neighbour hn = nextHorizontal(c);
  const Neighbour vn = verticalAt(r + 1);
  const float fh = fraction(h, horizontalAngles[size_t(c)], hn.angle);
  const float fv = fraction(v, verticalAngles[size_t(r)], vn.angle);
  // Blends along the vertical list in both columns first, then between the columns.
  return lerp(lerp(grid(c, r), grid(c, vn.index), fv), lerp(grid(hn.index, r), grid(hn.index, vn.index), fv), fh);
}

// Interpolates between points 1 and 2 with points 0 and 3 shaping the slopes, for uneven spacing
// too. It solves for the parameter s at which the angle curve reaches the wanted angle, then
// evaluates the value curve at s. Angles 0, 10, 20, 30 at 15 give s = 0.5; values 0, 100, 100, 0
// then give 112.5, so results can exceed the listed values.
float iesSmoothStep(const float xs[4], const float ys[4], float at) {
  // Brings a difference into 0 to 360, which lets the four angles cross the end of the circle:
  // 340, 350, 360, 10 become 0, 10, 20, 30.
  auto reduce = [](float p) { return p - 360.0f * std::floor(p * 0.0027777778f); };
  const float x0 = 0.0f, x1 = reduce(xs[1] - xs[0]), x2 = reduce(xs[2] - xs[0]), x3 = reduce(xs[3] - xs[0]);
  const float x = reduce(at - xs[0]);
  const float y0 = ys[0], y1 = ys[1], y2 = ys[2], y3 = ys[3];
  // Covers coinciding middle points, such as the repeated last row, and an angle at or before
  // point 1.
  if (x2 - x1 < 1e-5f || !(x > x1)) return y1;
  if (x >= x2) return y2;
  const float span = (x2 - x0) + (x3 - x1);
  if (!(span > 1e-6f)) return lerp(y1, y2, (x - x1) / (x2 - x1));
  const float C = (x2 - x1) / span;
  const float m1 = C * (y2 - y0), m2 = C * (y3 - y1);
  const float t1 = C * (x2 - x0), t2 = C * (x3 - x1);
  const float D = t2 - t1, w = 0.5f * ((x2 - x1) + t1 - t2);
  float s;
  // Solves D s^2 + 2 w s + (x1 - x) = 0. With even spacing D is 0, and the linear branch avoids
  // dividing by it.
  if (std::fabs(D) > 1e-5f) {
    const float J = w * w - (x1 - x) * D;
    if (J < 0.0f) return y1;
    s = (std::sqrt(J) - w) / D;
  } else if (std::fabs(w) > 1e-5f) {
    s = (x - x1) / (2.0f * w);
  } else {
    return y1;
  }
  s = s > 0.0f ? (s < 1.0f ? s : 1.0f) : 0.0f;
  return (1.0f - s) * (y1 + s * m1) + s * (y2 - (1.0f - s) * m2);
}

float IESProfile::smoothHorizontal(float h, int c, int r) const {
  const Neighbour prev = previousHorizontal(c);
  const Neighbour next = nextHorizontal(c);
  // Looked up from the neighbour's index, so after a wrap to column 0 it is column 1 at its listed
  // angle, below the others; iesSmoothStep reduces it back into order.
  const Neighbour after = nextHorizontal(next.index);
  const float xs[4] = {prev.angle, horizontalAngles[size_t(c)], next.angle, after.angle};
  const float ys[4] = {grid(prev.index, r), grid(c, r), grid(next.index, r), grid(after.index, r)};
  return iesSmoothStep(xs, ys, h);
}

float IESProfile::smoothVertical(float v, int c, int r) const {
  const Neighbour n[4] = {verticalAt(r - 1), verticalAt(r), verticalAt(r + 1), verticalAt(r + 2)};
  const float xs[4] = {n[0].angle, n[1].angle, n[2].angle, n[3].angle};
  const float ys[4] = {grid(c, n[0].index), grid(c, n[1].index), grid(c, n[2].index), grid(c, n[3].index)};
  return iesSmoothStep(xs, ys, v);
}

float IESProfile::interpolate(float h, float v, int c, int r) const {
  // The curve needs four points, so a direction with fewer angles is blended linearly while the
  // other may still be smooth.
  const bool smoothH = horizontalCount >= 4, smoothV = verticalCount >= 4;
  if (!smoothH && !smoothV) return bilinear(h, v, c, r);
  if (!smoothH) {
    const Neighbour hn = nextHorizontal(c);
    const float fh = fraction(h, horizontalAngles[size_t(c)], hn.angle);
    return lerp(smoothVertical(v, c, r), smoothVertical(v, hn.index, r), fh);
  }
  if (!smoothV) {
    const Neighbour vn = verticalAt(r + 1);
    const float fv = fraction(v, verticalAngles[size_t(r)], vn.angle);
    return lerp(smoothHorizontal(h, c, r), smoothHorizontal(h, c, vn.index), fv);
  }
  // Along the horizontal list in four rows, then along the vertical list
  // through the four results.
  const Neighbour n[4] = {verticalAt(r - 1), verticalAt(r), verticalAt(r + 1), verticalAt(r + 2)};
  float xs[4], ys[4];
  for (int k = 0; k < 4; ++k) {
    xs[k] = n[k].angle;
    ys[k] = smoothHorizontal(h, c, n[k].index);
  }
  return iesSmoothStep(xs, ys, v);
}

// Scaled by 1 / pi as in getCandela, with the same 1 for an empty web. It is the peak of the
// listed values; mode 2 can rise above it.
float IESProfile::peakCandela() const {
  if (candela.empty()) return 1.0f;
  float peak = 0.0f;
  for (float value : candela) peak = std::max(peak, value);
  return peak / kPiF;
}

// The direction must have unit length, since its components go to std::acos and std::asin. In type
// 1, straight down (0, 0, -1) is vertical angle 0. The clamp absorbs rounding just beyond 1, which
// would give NaN.
float IESProfile::getCandela(const Vector &d, int mode) const {
  if (candela.empty()) return 1.0f;
  auto clamp1 = [](float x) { return x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x); };
  float h, v;
  switch (photometricType) {
    case 1: {
      const float y = bilateral ? std::fabs(d.y) : d.y, x = quadrant ? std::fabs(d.x) : d.x;
      h = std::atan2(y, x);
      // std::atan2 gives -180 to 180 degrees, the list runs up to 360: -90 becomes 270.
      if (h < 0.0f) h += 2.0f * kPiF;
      v = std::acos(clamp1(-d.z));
      break;
    }
    case 3:
      h = std::atan2(d.x, -d.z);
      v = std::asin(clamp1(d.y));
      break;
    case 2:
      h = std::atan2(d.y, -d.z);
      v = std::asin(clamp1(d.x));
      break;
    default:
      return 1.0f;
  }
  h *= kToDegrees;
  v *= kToDegrees;
  if (!std::isfinite(h) || !std::isfinite(v)) return 0.0f;

  // The symmetries of LM-63: a web of 90 to 270 degrees is mirrored about
  // the 90-270 plane, the lateral web of types A and B about the 0 plane.
  if (photometricType == 1 && plane90to270) {
    // Reflects the unlisted half into the listed one: 30 becomes 150 and 300 becomes 240.
    if (h < 90.0f) h = 180.0f - h;
    if (h > 270.0f) h = 540.0f - h;
  } else if (photometricType != 1 && bilateral) {
    h = std::fabs(h);
  }
  // Angles beyond the lists: mirrored back at a symmetry plane, between the
  // last angle and 360 towards the first (type C), else the nearest end.
  if (h > lastHorizontal) {
    if (mirrorsAtLast())
      h = 2.0f * lastHorizontal - h;
    else if (photometricType != 1 || h >= 360.0f)
      h = lastHorizontal;
  }
  if (h < firstHorizontal) h = firstHorizontal;
  // A direction outside the vertical list takes the end row: with a list ending at 90, an angle of
  // 120 is read at 90.
  if (v < verticalAngles.front()) v = verticalAngles.front();
  if (v > verticalAngles.back()) v = verticalAngles.back();

  const int c = bracket(horizontalAngles, h), r = bracket(verticalAngles, v);
  float value;
  switch (mode) {
    case 0:
      // Takes the lower bracket, not the nearest entry: between 0 and 45, an angle of 40 still
      // reads the value at 0.
      value = grid(c, r);
      break;
    case 1:
      value = bilinear(h, v, c, r);
      break;
    case 2:
      value = interpolate(h, v, c, r);
      break;
    default:
      value = 0.0f;
  }
  // The smooth curve can dip below zero between listed values, so negatives are cut here; a NaN
  // becomes 0 as well.
  return (value > 0.0f ? value : 0.0f) / kPiF;
}

// ---------------------------------------------------------------------------
// The luminous opening

Vector IESProfile::sampleOpening(float u, float v, float scale) const {
  // Turns two numbers from 0 to 1 into a point on the opening, centred on the origin. Dimensions
  // keep their sign from the file; a negative one marks a round extent, and its half, without the
  // sign, is the radius.
  const float W = width, L = length, H = height;
  const float c = std::cos(2.0f * kPiF * v), s = std::sin(2.0f * kPiF * v);
  const float cu = std::cos(2.0f * kPiF * u), su = std::sin(2.0f * kPiF * u);
  // The square root spreads points evenly over a disc's area: a quarter of them, u up to 0.25,
  // fall within half the radius.
  const float r = std::sqrt(u);
  // Height spread evenly over -1 to 1 gives an even spread over a sphere's surface; sg is the
  // circle's radius at that height.
  const float g = 2.0f * u - 1.0f, sg = std::sqrt(std::max(0.0f, 1.0f - g * g));
  Vector p(0, 0, 0);
  switch (openingShape) {
    case 1:
      p = Vector((u - 0.5f) * W, (v - 0.5f) * L, 0.0f);
      break;
    case 2:
      p = Vector(-0.5f * W * r * c, -0.5f * W * r * s, 0.0f);
      break;
    case 3:
      p = Vector(-0.5f * W * sg * c, -0.5f * W * sg * s, -0.5f * W * g);
      break;
    case 4:
      // The side of an upright cylinder: u turns around it, v runs along its height. The next two
      // shapes lay it along y and x.
      p = Vector(-0.5f * W * cu, -0.5f * W * su, (v - 0.5f) * H);
      break;
    case 5:
      p = Vector(-0.5f * H * cu, (v - 0.5f) * L, -0.5f * H * su);
      break;
    case 6:
      p = Vector((v - 0.5f) * W, -0.5f * H * cu, -0.5f * H * su);
      break;
    case 7:
      p = Vector(-0.5f * W * r * c, 0.5f * L * r * s, 0.0f);
      break;
    case 8:
      p = Vector(0.5f * W * r * c, -0.5f * L * r * s, 0.0f);
      break;
    case 9:
      p = Vector(-0.5f * W * sg * c, 0.5f * L * sg * s, -0.5f * H * g);
      break;
    case 10:
      p = Vector(0.5f * W * sg * c, -0.5f * L * sg * s, -0.5f * H * g);
      break;
    default:
      break;
  }
  // Unit 1 is feet, converted to metres; the other unit is left as it is.
  if (unit == 1) p = p * 0.3048f;
  // The scale must not be zero; with 0.01, half a metre becomes 50.
  return p / scale;
}

}  // namespace LmUtils
