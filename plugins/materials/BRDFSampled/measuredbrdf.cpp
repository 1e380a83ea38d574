// The measured BRDF's table, warp, factorisation and sampler data.
#include "measuredbrdf.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <thread>

#include "lumo/progress.h"

namespace LmUtils {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;

float clampf(float x, float lo, float hi) {
  // A NaN falls to the lower bound.
  if (!(x >= lo)) return lo;
  return x > hi ? hi : x;
}

// f(begin, end) over [0, n) in contiguous blocks on up to `threads` threads,
// each with at least about 2^14 units of work (`cost` per index). Every
// index is handled by one call, so results do not depend on the count.
template <class F>
void parallelFor(int n, int threads, int64_t cost, const F &f) {
  // Widened to 64 bits before the product, so a large n with a large cost does not overflow. With
  // n = 1000 and cost = 100 the work is 100000 >> 14 = 6 blocks, so at most 6 threads run however
  // many were allowed.
  const int64_t blocks = int64_t(n) * std::max<int64_t>(1, cost) >> 14;
  const int t = int(std::max<int64_t>(1, std::min<int64_t>({int64_t(threads), int64_t(n), blocks})));
  if (t <= 1) {
    f(0, n);
    return;
  }
  std::vector<std::thread> workers;
  workers.reserve(size_t(t - 1));
  // Rounded up so that t blocks cover n. With n = 5 and t = 4 the block is 2, giving [0, 2), [2,
  // 4) and [4, 5); the fourth range would start at 6, past the end, and the b < e test drops it.
  const int block = (n + t - 1) / t;
  for (int i = 1; i < t; ++i) {
    const int b = i * block, e = std::min(n, b + block);
    if (b < e) workers.emplace_back([&f, b, e] { f(b, e); });
  }
  // The calling thread takes the first block itself. The joins must come before the return, since
  // the workers hold f by reference.
  f(0, std::min(n, block));
  for (auto &w : workers) w.join();
}

// The cell of u in a cumulative table of n cells (cdf[0] = 0, cdf[n] the
// total) and the continuous position s in [0, n]. A total that is not
// positive (or not finite) makes the position uniform.
int pickCell(const float *cdf, int n, float u, float &s) {
  const float total = cdf[n];
  if (!(total >= 1e-6f) || !std::isfinite(total)) {
    s = clampf(u, 0.0f, 1.0f) * float(n);
    const int i = std::min(n - 1, std::max(0, int(s)));
    return i;
  }
  const float x = clampf(u, 0.0f, 1.0f) * total;
  // upper_bound finds the first entry above x, so the entry before it starts the cell, and cells
  // of zero width are passed over. For the table {0, 1, 1, 4} and u = 0.5, x is 2, the cell is 2
  // and s = 2 + (2 - 1) / 3 = 2.33.
  int i = int(std::upper_bound(cdf, cdf + n + 1, x) - cdf) - 1;
  i = std::min(n - 1, std::max(0, i));
  while (i > 0 && !(cdf[i + 1] > cdf[i])) --i;  // x at the total: the last cell with weight
  const float w = cdf[i + 1] - cdf[i];
  s = float(i) + (w > 0.0f ? clampf((x - cdf[i]) / w, 0.0f, 1.0f) : 0.5f);
  return i;
}

// The density (relative to uniform over [0, 1]) of cell i of a cumulative
// table of n cells; uniform for a table without weight.
float cellDensity(const float *cdf, int n, int i) {
  const float total = cdf[n];
  // The same test as in pickCell, so a table sampled uniformly there also reports a uniform
  // density here.
  if (!(total >= 1e-6f) || !std::isfinite(total)) return 1.0f;
  // Scaled by n so that the densities average 1 over the cells. The table {0, 1, 1, 4} gives 0.75,
  // 0 and 2.25.
  return (cdf[i + 1] - cdf[i]) / total * float(n);
}

}  // namespace

// ---------------------------------------------------------------------------

PairAngles pairAngles(const Vector &v, const Vector &l) {
  // Describes the pair by its half vector H and by where v lies around H. Polar angles are in
  // units of pi / 2, phiD in units of pi and phiH in units of 2 pi. For v = (0, 0, 1) and l = (1,
  // 0, 0), H is 45 degrees from the normal, so th = td = 0.5, ph = 0 and pd = 0.5.
  const Vector H = normalize(l + v);
  const float thetaH = std::acos(clampf(H.z, -1.0f, 1.0f));
  float phiH = std::atan2(H.y, H.x);
  const Vector B1 = normalize(Vector(H.y, -H.x, 0.0f));
  const Vector B2 = normalize(cross(H, B1));
  const float thetaD = std::acos(clampf(dot(v, H), -1.0f, 1.0f));
  const float phiD = std::atan2(dot(v, B2), dot(v, B1));
  PairAngles a;
  a.th = thetaH / float(kPi / 2);
  a.td = thetaD / float(kPi / 2);
  // The absolute value folds phiD and -phiD onto one table entry, so the table spans half a turn
  // of the difference azimuth.
  a.pd = std::fabs(phiD) / float(kPi);
  if (phiH < 0.0f) phiH += float(kTwoPi);
  a.ph = phiH / float(kTwoPi);
  return a;
}

Color MeasuredBrdfTable::read(const PairAngles &a) const {
  if (!bitmap || thetaDCount < 1 || phiHCount < 1 || width < 1 || height < 1) return Color(0.0f);
  // Bitmap columns come in one block per thetaD, each thetaHCount wide; rows come in one block per
  // phiH, each phiDCount high. The block index is a whole number while the position inside it
  // stays fractional. With 4 blocks of 90 columns, td = 0.5 and th = 0.5 give x = 2 * 90 + 45 =
  // 225 of 360. The upper clamp keeps the conversion to int in range.
  const int iD = std::min(thetaDCount - 1, std::max(0, int(std::floor(clampf(a.td, 0.0f, 1e6f) * thetaDCount))));
  const float x = float(iD * thetaHCount) + clampf(a.th * float(thetaHCount), 0.0f, float(thetaHCount));
  const int iH = std::min(phiHCount - 1, std::max(0, int(std::floor(clampf(a.ph, 0.0f, 1e6f) * phiHCount))));
  const float y = float(iH * phiDCount) + clampf(a.pd * float(phiDCount), 0.0f, float(phiDCount));
  const float uv[2] = {x / float(width), y / float(height)};
  AColor c;
  bitmap->getColor(c, uv, 0);
  return c.color;
}

Color MeasuredBrdfTable::value(const Vector &v, const Vector &l) const {
  if (!(l.z > 0.0f)) return Color(0.0f);
  // The factor 2 pi is the inverse of the uniform hemisphere density. Dividing this value by a
  // density taken relative to uniform, as HalfVectorWarp::lookup does, gives BRDF times cosine
  // over the solid angle density.
  return brdf(v, l) * float(kTwoPi * l.z);
}

bool MeasuredBrdfTable::configure(BitmapBufferInterface *bmp, int nThetaD, int nPhiD, ProgressCallback *progress) {
  bitmap = bmp;
  // Zeroed first and set again only after the last check. Each failing path also leaves bitmap
  // null, which makes read return black.
  thetaHCount = phiHCount = thetaDCount = phiDCount = 0;
  if (!bmp) {
    width = height = 0;
    if (progress) progress->logWarning("[BRDFSampled] No bitmap specified\n");
    return false;
  }
  int w = 0, h = 0;
  bmp->getSize(w, h);
  width = w;
  height = h;
  if (w <= 0 || h <= 0) {
    bitmap = nullptr;
    if (progress) progress->logWarning("[BRDFSampled] No bitmap dimensions specified\n");
    return false;
  }
  int td, pd;
  // Explicit counts are used if either is really given. Otherwise one phiH block is assumed: a 512
  // x 128 bitmap gives pd = 128 and td = 4, hence th = 128 and ph = 1. A bitmap narrower than high
  // gives td = 0 and is refused below.
  if (nThetaD != 0 || nPhiD > 1) {
    td = nThetaD;
    pd = nPhiD;
  } else {
    pd = h;
    td = w / h;
  }
  if (td < 1 || pd < 1) {
    bitmap = nullptr;
    if (progress)
      progress->logWarning(
          "[BRDFSampled] The numbers of angular samples (%i x %i) do not fit the bitmap resolution (%i x %i)\n", td,
          pd, w, h);
    return false;
  }
  const int th = w / td, ph = h / pd;
  // Integer division drops remainders, so multiplying back detects sizes that do not divide
  // evenly: 500 columns in 3 blocks give 166, and 166 * 3 = 498. It also refuses more blocks than
  // pixels, where th or ph would be 0.
  if (th * td != w || ph * pd != h) {
    bitmap = nullptr;
    if (progress)
      progress->logWarning(
          "Sampling bitmap resolution (%i x %i) does not match the given number of angular samples (%i x %i)\n", w, h,
          td, pd);
    return false;
  }
  thetaDCount = td;
  phiDCount = pd;
  thetaHCount = th;
  phiHCount = ph;
  return true;
}

// ---------------------------------------------------------------------------

HalfVectorWarp::Frame HalfVectorWarp::viewFrame(float c, float f) {
  Frame fr;
  const float s = std::sqrt(std::max(0.0f, 1.0f - c * c));
  const double a = kTwoPi * double(f);
  fr.v = Vector(s * float(std::cos(a)), s * float(std::sin(a)), c);
  fr.Z = Vector(0, 0, 1);
  // Near the normal the view's projection on the surface is too short to give a direction, so the
  // fixed axes below are used instead.
  if (c < 0.999999f) {
    const float len = std::sqrt(fr.v.x * fr.v.x + fr.v.y * fr.v.y);
    if (len > 0.0f) {
      // X follows the view's projection on the surface, so azimuths in this frame are relative to
      // the view. Y is X turned clockwise as seen from above; forward and inverse must use the
      // same frame for their azimuths to cancel.
      fr.X = Vector(fr.v.x / len, fr.v.y / len, 0.0f);
      fr.Y = Vector(fr.v.y / len, -fr.v.x / len, 0.0f);
      return fr;
    }
  }
  fr.X = Vector(1, 0, 0);
  fr.Y = Vector(0, 1, 0);
  return fr;
}

HalfVectorWarp::Frame HalfVectorWarp::viewFrame(const Vector &v) {
  double f = std::atan2(double(v.y), double(v.x)) / kTwoPi;
  if (f < 0.0) f += 1.0;
  Frame fr = viewFrame(v.z, float(f));
  fr.v = v;  // the view as given, not rebuilt from its angles
  return fr;
}

Vector HalfVectorWarp::forward(const Frame &f, double u1, double u2, float &density) const {
  const double n = n_;
  // Inverts the cumulative distribution of a cosine power lobe around the normal. With exponent 1
  // and u1 = 0.25, ct is 0.5, a half vector 60 degrees off the normal; u1 = 1 gives the normal
  // itself.
  const double ct = std::pow(std::max(0.0, u1), 1.0 / (n + 1.0));
  const double st = std::sqrt(std::max(0.0, 1.0 - ct * ct));
  const double phi = kTwoPi * u2;
  const Vector h = f.X * float(st * std::cos(phi)) + f.Y * float(st * std::sin(phi)) + f.Z * float(ct);
  // Mirrors the view about h. The result can point below the surface, which lookup tests for.
  const Vector l = h * (2.0f * dot(f.v, h)) - f.v;
  const float hl = dot(h, l);
  // The half vector's density is turned into one for l by the factor 1 / (4 h.l). The usual 1 / (2
  // pi) is left out, so the density is relative to uniform over the hemisphere. The threshold
  // keeps the division away from zero.
  density = hl >= 1e-8f ? float((n + 1.0) * std::pow(ct, n) * 0.25 / hl) : 0.0f;
  return l;
}

void HalfVectorWarp::inverse(const Frame &f, const Vector &l, float &u1, float &u2, float &density) const {
  const Vector H = normalize(f.v + l);
  const double hX = dot(H, f.X), hY = dot(H, f.Y), hZ = std::max(0.0f, dot(H, f.Z));
  const double n = n_;
  // Undoes the power in forward: with exponent 1, hZ = 0.5 gives back u1 = 0.25. The two must
  // change together, or sampled directions and queried densities no longer match.
  u1 = float(std::pow(hZ, n + 1.0));
  double a = std::atan2(hY, hX) / kTwoPi;
  if (a < 0.0) a += 1.0;
  u2 = float(a);
  const float hl = dot(H, l);
  // A half vector below the surface is not a sample of the warp.
  density = hl >= 1e-8f && hZ > 0.0 ? float((n + 1.0) * std::pow(hZ, n) * 0.25 / hl) : 0.0f;
}

float HalfVectorWarp::density(const Frame &f, const Vector &l) const {
  float u1, u2, p;
  inverse(f, l, u1, u2, p);
  return p;
}

bool HalfVectorWarp::lookup(double u1, double u2, float cosThetaV, float phi01, Color &result) const {
  result = Color(0.0f);
  const Frame f = viewFrame(cosThetaV, phi01);
  float p = 0.0f;
  const Vector l = forward(f, u1, u2, p);
  if (l.z < 0.0f || cosThetaV < 0.0f || !(p > 0.0f)) return false;
  const Color value = table_ ? table_->value(f.v, normalize(l)) : Color(0.0f);
  // This is the BRDF times cosine over the sampling density, so its mean over the unit square
  // estimates the albedo for this view. Failure leaves black in result, which lets callers ignore
  // the return value.
  const Color c = value / p;
  if (!std::isfinite(c.r) || !std::isfinite(c.g) || !std::isfinite(c.b)) return false;
  result = c;
  return true;
}

// Chooses the lobe exponent from the table's response to a view along the normal, so that the warp
// puts samples where the table is bright. The table must be configured first, since a null table
// or one without positive samples gives the default exponent.
void HalfVectorWarp::fitExponent() {
  constexpr int kSamples = 200;
  double c[kSamples], value[kSamples];
  double m = 0.0;
  const Vector v(0, 0, 1);
  for (int i = kSamples - 1; i >= 0; --i) {
    c[i] = 1.0 - ((i + 0.5) / kSamples) * std::sin(kPi / 4);
    const double s = std::sqrt(1.0 - c[i] * c[i]);
    // With the view on the normal, the light lies at twice the half vector's angle, so the double
    // angle formulas give it. For c = 0.9, s is 0.436 and l is (0.785, 0, 0.62).
    const Vector l(float(2.0 * c[i] * s), 0.0f, float(2.0 * c[i] * c[i] - 1.0));
    const float x = table_ ? table_->brdf(v, l).maxComponent() : 0.0f;
    value[i] = std::isfinite(x) ? double(x) : 0.0;
    m = std::max(m, value[i]);
  }
  if (!(m > 0.0)) {
    n_ = kDefaultExponent;
    return;
  }
  // Least squares of a c^(n - 1) against the samples, the amplitude a solved
  // for each n (the highlight's peak at c = 1 is not among the samples, so
  // it is not taken as known); the error is minimised over ln(1 + n) in
  // [0, ln(1 + 10^4)] by golden-section search.
  auto error = [&](double t) {
    const double n = std::expm1(t);
    double ff = 0.0, fy = 0.0, yy = 0.0;
    for (int i = 0; i < kSamples; ++i) {
      // The power is n - 1 because for this view h.l equals c, and the warp's density c^n / (h.l)
      // is then proportional to c^(n - 1). Dividing by the peak m keeps the sums in a moderate
      // range without moving the minimum.
      const double f = std::pow(c[i], n - 1.0), y = value[i] / m;
      ff += f * f;
      fy += f * y;
      yy += y * y;
    }
    // The squared error left after the best amplitude fy / ff has been put in, so the search has
    // one unknown instead of two.
    return ff > 0.0 ? yy - fy * fy / ff : yy;
  };
  const double golden = 0.5 * (std::sqrt(5.0) - 1.0);
  double lo = 0.0, hi = std::log1p(1e4);
  double x1 = hi - golden * (hi - lo), x2 = lo + golden * (hi - lo);
  double e1 = error(x1), e2 = error(x2);
  // Each step keeps one of the two inner points and computes one new error, shrinking the interval
  // to 0.618 of its length. After 90 steps it is below double precision. x1 < x2 must hold, so the
  // order of the assignments matters: the kept point moves before its old place is overwritten.
  for (int step = 0; step < 90; ++step) {
    if (e1 <= e2) {
      hi = x2;
      x2 = x1;
      e2 = e1;
      x1 = hi - golden * (hi - lo);
      e1 = error(x1);
    } else {
      lo = x1;
      x1 = x2;
      e1 = e2;
      x2 = lo + golden * (hi - lo);
      e2 = error(x2);
    }
  }
  const double n = std::expm1(0.5 * (lo + hi));
  if (!std::isfinite(n)) return;
  n_ = float(std::min(1e4, std::max(0.0, n)));
}

// ---------------------------------------------------------------------------

void FloatMatrix::resize(int rows, int cols) {
  rows_ = std::max(0, rows);
  cols_ = std::max(0, cols);
  // Entries are cleared as well as allocated; multiply adds into its result and relies on this
  // start. The size is computed in size_t to avoid int overflow.
  data_.assign(size_t(rows_) * size_t(cols_), 0.0f);
}

FloatMatrix FloatMatrix::multiply(const FloatMatrix &a, const FloatMatrix &b, int threads) {
  FloatMatrix p;
  // Shapes that do not fit give an empty 0 x 0 matrix instead of an error, so callers have to pass
  // matching sizes.
  if (a.cols_ != b.rows_) return p;
  p.resize(a.rows_, b.cols_);
  // Threads split the rows of the result, so no two write the same entry. The inner loop runs
  // along rows of b and p, which keeps memory access sequential.
  parallelFor(a.rows_, threads, int64_t(a.cols_) * b.cols_, [&](int r0, int r1) {
    for (int r = r0; r < r1; ++r) {
      float *out = p.row(r);
      for (int k = 0; k < a.cols_; ++k) {
        const float x = a.at(r, k);
        const float *br = b.row(k);
        for (int c = 0; c < b.cols_; ++c) out[c] += x * br[c];
      }
    }
  });
  return p;
}

double nmfDivergence(const FloatMatrix &A, const FloatMatrix &W, const FloatMatrix &H) {
  const FloatMatrix P = FloatMatrix::multiply(W, H);
  double d = 0.0;
  for (int i = 0; i < A.rows(); ++i)
    for (int j = 0; j < A.cols(); ++j) {
      const double a = A.at(i, j), p = P.at(i, j);
      // One term of the generalised Kullback-Leibler divergence, 0 where a equals p. For a = 2 and
      // p = 1 it is 2 ln 2 - 2 + 1 = 0.386. As a goes to 0 the term tends to p, which the other
      // branch adds without taking a logarithm of 0.
      if (a > 0.0) d += a * std::log(a / p) - a + p;
      else d += p;
    }
  return d;
}

void factorizeNonNegative(const FloatMatrix &A, int k, float tolerance, int maxIterations, FloatMatrix &W,
                          FloatMatrix &H, uint32_t seed, int threads, NmfObserver *onRound) {
  // Approximates A (m x n) by W (m x k) times H (k x n) with multiplicative updates, which keep
  // non-negative data non-negative. The fixed seed and the fill order, W before H, determine the
  // start values, so changing either changes the factors.
  const int m = A.rows(), n = A.cols();
  k = std::max(1, k);
  W.resize(m, k);
  H.resize(k, n);
  std::mt19937 gen(seed);
  // Start values in (0, 1]: a start of exactly 0 would never move.
  auto start = [&gen] { return float((gen() >> 8) + 1) * (1.0f / 16777216.0f); };
  for (int i = 0; i < m; ++i)
    for (int a = 0; a < k; ++a) W.at(i, a) = start();
  for (int a = 0; a < k; ++a)
    for (int j = 0; j < n; ++j) H.at(a, j) = start();

  std::vector<float> colSumW(static_cast<size_t>(k)), rowSumH(static_cast<size_t>(k));
  bool changed = true;
  // Counting starts at 1, so at most maxIterations - 1 rounds run; a limit of 1 returns the random
  // start values.
  for (int iteration = 1; iteration < maxIterations && changed; ++iteration) {
    // H update: H[a][j] *= sum_i W[i][a] A[i][j] / P[i][j] / sum_i W[i][a].
    FloatMatrix P = FloatMatrix::multiply(W, H, threads);
    for (int a = 0; a < k; ++a) {
      double s = 0.0;
      for (int i = 0; i < m; ++i) s += W.at(i, a);
      colSumW[size_t(a)] = float(s);
    }
    // Bytes rather than vector<bool>, whose packed bits would make threads working on neighbouring
    // columns write to the same memory.
    std::vector<char> hChanged(size_t(n), 0);
    // Each call changes only its own columns of H and reads P from before the update, so the
    // result does not depend on how columns are split. For a 1 x 1 case with A = 4, W = 1 and H =
    // 2, P is 2, s is 2 and H becomes 4, which reproduces A.
    parallelFor(n, threads, int64_t(m) * k, [&](int j0, int j1) {
      for (int j = j0; j < j1; ++j)
        for (int a = 0; a < k; ++a) {
          if (!(colSumW[size_t(a)] > 0.0f)) continue;
          double s = 0.0;
          for (int i = 0; i < m; ++i) {
            const float p = P.at(i, j);
            // Entries with a zero product are skipped, since the ratio has no finite value there.
            if (p != 0.0f) s += double(A.at(i, j)) / p * W.at(i, a);
          }
          s /= colSumW[size_t(a)];
          const float old = H.at(a, j);
          H.at(a, j) = float(old * s);
          if (std::fabs(H.at(a, j) - old) > tolerance) hChanged[size_t(j)] = 1;
        }
    });
    // W update with the new H: W[i][a] *= sum_j H[a][j] A[i][j] / P[i][j] / sum_j H[a][j].
    P = FloatMatrix::multiply(W, H, threads);
    // Both these sums and P are taken after the H update. Using the earlier H in either would mix
    // two states in one step.
    for (int a = 0; a < k; ++a) {
      double s = 0.0;
      for (int j = 0; j < n; ++j) s += H.at(a, j);
      rowSumH[size_t(a)] = float(s);
    }
    std::vector<char> wChanged(size_t(m), 0);
    parallelFor(m, threads, int64_t(n) * k, [&](int i0, int i1) {
      for (int i = i0; i < i1; ++i)
        for (int a = 0; a < k; ++a) {
          if (!(rowSumH[size_t(a)] > 0.0f)) continue;  // a term without weight stays as it is
          double s = 0.0;
          for (int j = 0; j < n; ++j) {
            const float p = P.at(i, j);
            if (p != 0.0f) s += double(A.at(i, j)) / p * H.at(a, j);
          }
          s /= rowSumH[size_t(a)];
          const float old = W.at(i, a);
          W.at(i, a) = float(old * s);
          if (std::fabs(W.at(i, a) - old) > tolerance) wChanged[size_t(i)] = 1;
        }
    });
    // The tolerance is absolute, so it stops sooner on data with small values. One entry moving by
    // more than it, in either factor, is enough for another round.
    changed = std::find(hChanged.begin(), hChanged.end(), 1) != hChanged.end() ||
              std::find(wChanged.begin(), wChanged.end(), 1) != wChanged.end();
    if (onRound) onRound->round(W, H);
  }
}

// ---------------------------------------------------------------------------

bool FactoredSampler::validSizes(int rVt, int rVp, int rHt, int rHp, int J, int K) {
  if (rVt < 1 || rVp < 1 || rHt < 1 || rHp < 1 || J < 1 || K < 1) return false;
  if (int64_t(J) * K > kMaxTerms) return false;
  const int64_t rows = int64_t(rHt) * rHp, cols = int64_t(rVt) * rVp;
  // The separate limits come first so that the 64-bit product of rows and columns cannot overflow.
  // They also keep the int products in build in range.
  return rows <= (1 << 28) && cols <= (1 << 28) && rows * cols <= (int64_t(1) << 28);
}

void FactoredSampler::clear() {
  warp_ = nullptr;
  rVt_ = rVp_ = rHt_ = rHp_ = J_ = K_ = 0;
  viewWeights_ = FloatMatrix();
  thetaFactors_.clear();
  phiFactors_.clear();
  thetaCdf_.clear();
  phiCdf_.clear();
  termWeights_.clear();
  termCdf_.clear();
  normalization_ = 1.0f;
}

bool FactoredSampler::build(HalfVectorWarp *warp, int rVt, int rVp, int rHt, int rHp, int J, int K, int threads) {
  // Checked before clear, so a refused call leaves an earlier build intact.
  if (!warp || !validSizes(rVt, rVp, rHt, rHp, J, K)) return false;
  clear();
  // The exponent must be fitted before any lookup, since it decides which direction each cell
  // stands for. Changing it after the build would make the stored factors describe other
  // directions. The warp is kept by pointer and has to outlive its use here.
  warp->fitExponent();
  warp_ = warp;
  rVt_ = rVt;
  rVp_ = rVp;
  rHt_ = rHt;
  rHp_ = rHp;
  J_ = J;
  K_ = K;

  const int rows = rHt * rHp, cols = rVt * rVp;
  FloatMatrix M(rows, cols);
  std::vector<double> average(size_t(cols), 0.0);
  parallelFor(cols, threads, int64_t(rows) * 64, [&](int c0, int c1) {
    for (int col = c0; col < c1; ++col) {
      // A column is a view cell, cosine index times rVp plus azimuth index, the same layout
      // viewColumn computes. A row is a half vector cell, jp * rHt + jt. Each call fills only its
      // own columns.
      const int it = col / rVp, ip = col % rVp;
      const float cv = (it + 0.5f) / float(rVt), fv = (ip + 0.5f) / float(rVp);
      double sum = 0.0;
      for (int jp = 0; jp < rHp; ++jp)
        for (int jt = 0; jt < rHt; ++jt) {
          Color c;
          warp->lookup((jt + 0.5) / rHt, (jp + 0.5) / rHp, cv, fv, c);
          float x = c.maxComponent();
          if (!std::isfinite(x) || x < 0.0f) x = 0.0f;
          M.at(jp * rHt + jt, col) = x;
          sum += x;
        }
      // The mean over the whole unit square (directions the warp sends
      // below the surface reflect nothing) estimates the view's albedo.
      average[size_t(col)] = sum / double(rows);
    }
  });
  // The largest average, the view along the normal included (the view
  // cells' centres stop half a cell short of it, where many tables have
  // their largest albedo).
  double maxAverage = 0.0, normalSum = 0.0;
  for (double a : average) maxAverage = std::max(maxAverage, a);
  for (int jp = 0; jp < rHp; ++jp)
    for (int jt = 0; jt < rHt; ++jt) {
      Color c;
      warp->lookup((jt + 0.5) / rHt, (jp + 0.5) / rHp, 1.0f, 0.0f, c);
      const float x = c.maxComponent();
      if (std::isfinite(x) && x > 0.0f) normalSum += x;
    }
  maxAverage = std::max(maxAverage, normalSum / rows);

  FloatMatrix W;
  // Splits M into J functions of the half vector, the columns of W, and their weights per view
  // cell in viewWeights_ (J x cols).
  factorizeNonNegative(M, J, kTolerance, kIterations, W, viewWeights_, 0x5A3D1u, threads);

  thetaFactors_.resize(size_t(J));
  phiFactors_.resize(size_t(J));
  const int terms = J * K;
  thetaCdf_.assign(size_t(terms) * size_t(rHt + 1), 0.0f);
  phiCdf_.assign(size_t(terms) * size_t(rHp + 1), 0.0f);
  termWeights_.assign(size_t(terms), 0.0f);
  for (int t = 0; t < J; ++t) {
    FloatMatrix T(rHt, rHp);
    // One column of W, reshaped into a theta by phi grid, is split again into K products of a
    // theta function and a phi function. Each product can then be sampled as two independent
    // one-dimensional choices.
    for (int jt = 0; jt < rHt; ++jt)
      for (int jp = 0; jp < rHp; ++jp) T.at(jt, jp) = W.at(jp * rHt + jt, t);
    factorizeNonNegative(T, K, kTolerance, kIterations, thetaFactors_[size_t(t)], phiFactors_[size_t(t)],
                         0x71C0u + uint32_t(t), threads);
    for (int k = 0; k < K; ++k) {
      // Terms are numbered with k running fastest, so with K = 3, t = 1 and k = 2 give term 5. The
      // per-term and per-view tables all use this order.
      const int n = t * K + k;
      float *tc = &thetaCdf_[size_t(n) * size_t(rHt + 1)];
      float *pc = &phiCdf_[size_t(n) * size_t(rHp + 1)];
      for (int jt = 0; jt < rHt; ++jt) tc[jt + 1] = tc[jt] + thetaFactors_[size_t(t)].at(jt, k);
      for (int jp = 0; jp < rHp; ++jp) pc[jp + 1] = pc[jp] + phiFactors_[size_t(t)].at(k, jp);
      // The sum of a product term over its grid is the product of the two one-dimensional sums,
      // which are the last cumulative entries.
      termWeights_[size_t(n)] = tc[rHt] * pc[rHp];
    }
  }
  // The term choice of every view column.
  termCdf_.assign(size_t(cols) * size_t(terms + 1), 0.0f);
  for (int col = 0; col < cols; ++col) {
    float *cdf = &termCdf_[size_t(col) * size_t(terms + 1)];
    for (int t = 0; t < J; ++t)
      for (int k = 0; k < K; ++k) {
        const int n = t * K + k;
        float w = termWeights_[size_t(n)] * viewWeights_.at(t, col);
        if (!std::isfinite(w) || w < 0.0f) w = 0.0f;
        cdf[n + 1] = cdf[n] + w;
      }
  }
  // A table so nearly black that its inverse overflows a float renders as
  // a black one does.
  const double inverse = maxAverage > 0.0 && std::isfinite(maxAverage) ? 1.0 / maxAverage : 1.0;
  // Scales the largest estimated albedo to 1: a maximum average of 0.25 gives a factor of 4.
  normalization_ = std::isfinite(inverse) && inverse <= double(std::numeric_limits<float>::max()) ? float(inverse) : 1.0f;
  return true;
}

int FactoredSampler::viewColumn(const Vector &v) const {
  double f = std::atan2(double(v.y), double(v.x)) / kTwoPi;
  if (f < 0.0) f += 1.0;
  if (!(f >= 0.0)) f = 0.0;  // NaN
  // Equal steps in the cosine, as in build. With rVt = 8 and rVp = 16, v.z = 0.7 gives row 5 and
  // an azimuth of a quarter turn gives 4, so the column is 5 * 16 + 4 = 84. The min brings v.z = 1
  // back into the last row.
  const int it = std::min(rVt_ - 1, std::max(0, int(std::floor(double(rVt_) * clampf(v.z, 0.0f, 1.0f)))));
  const int ip = std::min(rVp_ - 1, std::max(0, int(std::floor(double(rVp_) * f))));
  return it * rVp_ + ip;
}

float FactoredSampler::unitSquareDensity(int c, int i, int j) const {
  const int terms = J_ * K_;
  const float *cdf = &termCdf_[size_t(c) * size_t(terms + 1)];
  double p = 0.0;
  // Sums over all terms, not just the one a sample was drawn from, because several terms can
  // produce the same cell. The uniform choice for a view without weight mirrors pickCell.
  for (int n = 0; n < terms; ++n) {
    const double term = (cdf[terms] >= 1e-6f && std::isfinite(cdf[terms])) ? (cdf[n + 1] - cdf[n]) / cdf[terms]
                                                                           : 1.0 / terms;
    if (term <= 0.0) continue;
    p += term * cellDensity(&thetaCdf_[size_t(n) * size_t(rHt_ + 1)], rHt_, i) *
         cellDensity(&phiCdf_[size_t(n) * size_t(rHp_ + 1)], rHp_, j);
  }
  return float(p);
}

Vector FactoredSampler::sample(const Vector &v, float uc, float u1, float u2, float &probability) const {
  probability = 0.0f;
  if (!warp_) return v;
  const int c = viewColumn(v);
  const int terms = J_ * K_;
  float s;
  // u1 picks the term, uc the theta position and u2 the phi position. The fractional position
  // inside the chosen term cell is not used.
  const int m = pickCell(&termCdf_[size_t(c) * size_t(terms + 1)], terms, u1, s);
  float sTheta, sPhi;
  const int i = pickCell(&thetaCdf_[size_t(m) * size_t(rHt_ + 1)], rHt_, uc, sTheta);
  const int j = pickCell(&phiCdf_[size_t(m) * size_t(rHp_ + 1)], rHp_, u2, sPhi);
  const float puv = unitSquareDensity(c, i, j);
  float p = 0.0f;
  const Vector l = warp_->forward(HalfVectorWarp::viewFrame(v), double(sTheta) / rHt_, double(sPhi) / rHp_, p);
  // The density on the unit square times the warp's density, which makes the result relative to
  // uniform over the hemisphere. probability forms the same product from the inverse warp.
  probability = puv * p;
  return l;
}

float FactoredSampler::probability(const Vector &v, const Vector &l) const {
  if (!warp_) return 0.0f;
  float u1, u2, p;
  warp_->inverse(HalfVectorWarp::viewFrame(v), l, u1, u2, p);
  // The min handles u1 = 1, which would otherwise index one past the last cell.
  const int i = std::min(rHt_ - 1, int(clampf(u1, 0.0f, 1.0f) * float(rHt_)));
  const int j = std::min(rHp_ - 1, int(clampf(u2, 0.0f, 1.0f) * float(rHp_)));
  return unitSquareDensity(viewColumn(v), i, j) * p;
}

// ---------------------------------------------------------------------------

namespace {

// The light direction of (s, phi) in a view frame: s = sin^2 theta_l, phi
// the azimuth / 2 pi from the frame's X.
Vector tabulatedDirection(const HalfVectorWarp::Frame &f, double s, double phi) {
  // Since cosine times solid angle is proportional to ds dphi, equal cells in (s, phi) carry equal
  // cosine weight. s = 0.25 gives sine 0.5 and cosine 0.866, 30 degrees off the normal.
  const double st = std::sqrt(clampf(float(s), 0.0f, 1.0f)), ct = std::sqrt(std::max(0.0, 1.0 - s));
  const double a = kTwoPi * phi;
  return f.X * float(st * std::cos(a)) + f.Y * float(st * std::sin(a)) + f.Z * float(ct);
}

}  // namespace

bool TabulatedSampler::validSizes(int rVt, int rVp, int rS, int rP) {
  if (rVt < 1 || rVp < 1 || rS < 1 || rP < 1) return false;
  constexpr int64_t kLimit = int64_t(1) << 28;
  // There is one more polar row than rVt, because nodes sit on both ends of the range from normal
  // to horizon. Azimuth wraps around and needs no extra node.
  const int64_t nodes = (int64_t(rVt) + 1) * rVp;
  if (nodes > kLimit || rS > kLimit || rP > kLimit) return false;
  const int64_t perNode = int64_t(rS) * (int64_t(rP) + 1) + rS + 1;
  return nodes * perNode <= kLimit;
}

void TabulatedSampler::clear() {
  table_ = nullptr;
  rVt_ = rVp_ = rS_ = rP_ = 0;
  rows_.clear();
  marginal_.clear();
  albedo_.clear();
  normalization_ = 1.0f;
}

bool TabulatedSampler::build(const MeasuredBrdfTable *table, int rVt, int rVp, int rS, int rP, int threads) {
  // Unlike FactoredSampler::build, this clears before checking, so a refused build leaves the
  // sampler empty.
  clear();
  if (!table || !validSizes(rVt, rVp, rS, rP)) return false;
  rVt_ = rVt;
  rVp_ = rVp;
  rS_ = rS;
  rP_ = rP;
  const int nodes = (rVt + 1) * rVp;
  rows_.assign(size_t(nodes) * size_t(rS) * size_t(rP + 1), 0.0f);
  marginal_.assign(size_t(nodes) * size_t(rS + 1), 0.0f);
  albedo_.assign(size_t(nodes), 0.0);

  // pi f of a light direction (the maximum channel), 0 when not finite. A
  // direction at the horizon is lifted a little above it.
  auto g = [table](const HalfVectorWarp::Frame &f, double s, double phi) {
    // Capping s at 1 - 1e-6 keeps the cosine at about 0.001 instead of 0.
    const Vector l = tabulatedDirection(f, std::min(s, 1.0 - 1e-6), phi);
    const float x = table->brdf(f.v, normalize(l)).maxComponent() * float(kPi);
    return std::isfinite(x) && x > 0.0f ? x : 0.0f;
  };
  parallelFor(nodes, threads, int64_t(2) * rS * rP, [&](int n0, int n1) {
    // One buffer per thread block, reused for its nodes. Neighbouring cells share corners, so
    // evaluating them once on an (rS + 1) x (rP + 1) grid costs about one lookup per cell.
    std::vector<float> corners(size_t(rS + 1) * size_t(rP + 1));
    for (int n = n0; n < n1; ++n) {
      const int it = n / rVp, ip = n % rVp;
      // The horizon's view lifted a little above the surface.
      const float cosV = std::max(1e-3f, std::min(1.0f, float(std::cos(double(it) / rVt * (kPi / 2)))));
      const HalfVectorWarp::Frame f = HalfVectorWarp::viewFrame(cosV, float(ip) / float(rVp));
      for (int i = 0; i <= rS; ++i)
        for (int j = 0; j <= rP; ++j) corners[size_t(i) * size_t(rP + 1) + size_t(j)] = g(f, double(i) / rS, double(j) / rP);
      double sum = 0.0;
      float *marginal = &marginal_[size_t(n) * size_t(rS + 1)];
      for (int i = 0; i < rS; ++i) {
        float *row = &rows_[(size_t(n) * size_t(rS) + size_t(i)) * size_t(rP + 1)];
        for (int j = 0; j < rP; ++j) {
          const float centre = g(f, (i + 0.5) / rS, (j + 0.5) / rP);
          sum += centre;
          const float *lo = &corners[size_t(i) * size_t(rP + 1) + size_t(j)], *hi = lo + (rP + 1);
          // The cell's weight is the largest of its centre and four corners, so a narrow highlight
          // touching only a corner still gets samples. The albedo sum uses the centre alone, so
          // this raised weight does not enter it.
          row[j + 1] = row[j] + std::max({centre, lo[0], lo[1], hi[0], hi[1]});
        }
        marginal[i + 1] = marginal[i] + row[rP];
      }
      // The mean of pi f over equal (s, phi) cells is the integral of f times cosine, the albedo
      // for this view.
      albedo_[size_t(n)] = sum / (double(rS) * rP);
    }
  });
  double maxAlbedo = 0.0;
  // Leaves out the last polar row, the nodes at the horizon, so that grazing views do not set the
  // normalisation.
  for (int n = 0; n < rVt * rVp; ++n) maxAlbedo = std::max(maxAlbedo, albedo_[size_t(n)]);
  // A table so nearly black that its inverse overflows a float renders as
  // a black one does.
  const double inverse = maxAlbedo > 0.0 && std::isfinite(maxAlbedo) ? 1.0 / maxAlbedo : 1.0;
  normalization_ = std::isfinite(inverse) && inverse <= double(std::numeric_limits<float>::max()) ? float(inverse) : 1.0f;
  // Set last, after the data is complete; sample and probability take a null table_ to mean that
  // nothing is built.
  table_ = table;
  return true;
}

// Finds the four nodes around a view and their bilinear weights, which sum to 1. With rVt = 4 and
// rVp = 8, a polar angle of 33.75 degrees gives x = 1.5 and an azimuth of 15/16 gives y = 7.5. The
// nodes are then 15, 8, 23 and 16, each with weight 0.25, the azimuth wrapping from 7 to 0.
TabulatedSampler::Blend TabulatedSampler::blend(const Vector &v) const {
  double f = std::atan2(double(v.y), double(v.x)) / kTwoPi;
  if (f < 0.0) f += 1.0;
  if (!(f >= 0.0)) f = 0.0;  // NaN
  const double x = std::acos(double(clampf(v.z, 0.0f, 1.0f))) / (kPi / 2) * rVt_;
  const int it = std::min(rVt_ - 1, std::max(0, int(std::floor(x))));
  const float tt = clampf(float(x - it), 0.0f, 1.0f);
  const double y = f * rVp_;
  const int ip = std::min(rVp_ - 1, std::max(0, int(std::floor(y))));
  const float tp = rVp_ > 1 ? clampf(float(y - ip), 0.0f, 1.0f) : 0.0f;
  const int ip1 = (ip + 1) % rVp_;
  Blend b;
  b.node[0] = it * rVp_ + ip;
  b.node[1] = it * rVp_ + ip1;
  b.node[2] = (it + 1) * rVp_ + ip;
  b.node[3] = (it + 1) * rVp_ + ip1;
  b.weight[0] = (1.0f - tt) * (1.0f - tp);
  b.weight[1] = (1.0f - tt) * tp;
  b.weight[2] = tt * (1.0f - tp);
  b.weight[3] = tt * tp;
  return b;
}

float TabulatedSampler::cellDensity(int node, int i, int j) const {
  const float total = marginal_[size_t(node) * size_t(rS_ + 1) + size_t(rS_)];
  if (!(total > 0.0f) || !std::isfinite(total)) return 1.0f;
  const float *row = &rows_[(size_t(node) * size_t(rS_) + size_t(i)) * size_t(rP_ + 1)];
  // The chance of row i times that of cell j within it; the row total cancels. With 4 x 8 cells,
  // one holding 1/16 of the weight has density 32 / 16 = 2.
  return (row[j + 1] - row[j]) / total * float(rS_) * float(rP_);
}

Vector TabulatedSampler::sample(const Vector &v, float u0, float u1, float u2, float &probability) const {
  probability = 0.0f;
  if (!table_) return v;
  const Blend b = blend(v);
  int k = 3;
  float acc = 0.0f;
  // u0 picks one node with its blend weight as the chance, which draws from the blended
  // distribution without building a table for it.
  for (int m = 0; m < 3; ++m) {
    acc += b.weight[m];
    if (u0 < acc) {
      k = m;
      break;
    }
  }
  while (k > 0 && !(b.weight[k] > 0.0f)) --k;  // u0 at the top: the last node with weight
  const int node = b.node[k];
  float sS, sP;
  const int i = pickCell(&marginal_[size_t(node) * size_t(rS_ + 1)], rS_, u1, sS);
  pickCell(&rows_[(size_t(node) * size_t(rS_) + size_t(i)) * size_t(rP_ + 1)], rP_, u2, sP);
  // The direction is built in the frame of v itself, not the node's, so the stored pattern turns
  // with the view. probability measures its azimuth in that same frame.
  const Vector l = normalize(tabulatedDirection(HalfVectorWarp::viewFrame(v), double(sS) / rS_, double(sP) / rP_));
  // Returns the density of the whole blend, not of the chosen node, since the other nodes could
  // have produced this direction too.
  probability = this->probability(v, l);
  return l;
}

float TabulatedSampler::probability(const Vector &v, const Vector &l) const {
  if (!table_ || !(l.z > 0.0f)) return 0.0f;
  const HalfVectorWarp::Frame f = HalfVectorWarp::viewFrame(v);
  const float z = clampf(l.z, 0.0f, 1.0f);
  const float s = clampf(1.0f - z * z, 0.0f, 1.0f);
  double phi = std::atan2(double(dot(l, f.Y)), double(dot(l, f.X))) / kTwoPi;
  if (phi < 0.0) phi += 1.0;
  if (!(phi >= 0.0)) phi = 0.0;  // NaN
  const int i = std::min(rS_ - 1, std::max(0, int(s * float(rS_))));
  const int j = std::min(rP_ - 1, std::max(0, int(phi * rP_)));
  const Blend b = blend(v);
  float q = 0.0f;
  for (int m = 0; m < 4; ++m)
    if (b.weight[m] > 0.0f) q += b.weight[m] * cellDensity(b.node[m], i, j);
  // Converts a density over (s, phi) into one relative to uniform over the hemisphere. With q = 1
  // this is plain cosine sampling: z = 0.5 gives 1, the same as uniform, and z = 1 gives 2.
  return 2.0f * z * q;
}

}  // namespace LmUtils
