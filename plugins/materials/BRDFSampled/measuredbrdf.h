// The measured BRDF's table, half-vector warp and factored importance
// sampling.
//
// The table is a bitmap of tiles: theta_d count tile columns and phi_h count
// tile rows, each tile theta_h count pixels wide and phi_d count pixels tall
// (x over theta_h, y over phi_d; y counted from the bitmap's bottom edge as
// the bitmap-buffer coordinates run). The table holds the BRDF f of a pair
// of directions in the half/difference angles; the value the sampler works
// with is 2 pi f cos(theta_l), the reflected share relative to uniform
// sampling of the hemisphere (what the core's densities are relative to).
//
// The warp maps the unit square to light directions for a view through a
// half-vector lobe cos^n(theta_h) about the normal, with n fitted to the
// table. The factored sampler resamples the table through the warp into a
// matrix (half cells x view cells), splits it into view terms and each
// term's half part into theta x phi products by non-negative factorisation,
// and samples directions from cumulative tables of the factors.
#pragma once
#include <cstdint>
#include <vector>

#include "lumo/bitmapbuffer.h"
#include "lumo/types.h"

namespace LmUtils {

class ProgressCallback;

// Normalised angles of a pair (local view v, local light l, both unit, z
// along the normal): th = theta_h / (pi/2), td = theta_d / (pi/2),
// pd = |phi_d| / pi, ph = phi_h / 2pi in [0, 1).
struct PairAngles {
  float th = 0, td = 0, pd = 0, ph = 0;
};
PairAngles pairAngles(const Vector &v, const Vector &l);

struct MeasuredBrdfTable {
  BitmapBufferInterface *bitmap = nullptr;  // null: no usable table (every value black)
  int width = 0, height = 0;
  int thetaHCount = 0, phiHCount = 0, thetaDCount = 0, phiDCount = 0;

  // The table at normalised angles.
  Color read(const PairAngles &a) const;
  // The BRDF f of a pair.
  Color brdf(const Vector &v, const Vector &l) const { return read(pairAngles(v, l)); }
  // 2 pi f cos(theta_l) of a pair; black for l below the surface.
  Color value(const Vector &v, const Vector &l) const;

  // The tile geometry of a bitmap for the angular parameters (0 and 1: from
  // the bitmap's shape). False, with one warning through `progress` (may be
  // null), when there is no bitmap, no size, a count below 1, or a size the
  // counts do not divide; the table is then unusable.
  bool configure(BitmapBufferInterface *bitmap, int nThetaD, int nPhiD, ProgressCallback *progress);
};

class HalfVectorWarp {
 public:
  static constexpr float kDefaultExponent = 10.0f;

  explicit HalfVectorWarp(const MeasuredBrdfTable *table = nullptr) : table_(table) {}

  // A local frame of a view (cos theta_v, phi_v / 2pi): X and Y follow the
  // view's azimuth, Z is the normal.
  struct Frame {
    Vector v, X, Y, Z;
  };
  static Frame viewFrame(float cosTheta, float phi01);
  static Frame viewFrame(const Vector &v);

  // Unit-square sample to a light direction; `density` is the direction's
  // density relative to uniform sampling of the hemisphere (0 when the
  // half vector is perpendicular to the light).
  Vector forward(const Frame &f, double u1, double u2, float &density) const;
  // The sample of a pair and its density.
  void inverse(const Frame &f, const Vector &l, float &u1, float &u2, float &density) const;
  float density(const Frame &f, const Vector &l) const;

  // The table's value of the sample's direction divided by its density;
  // false (black) for a light direction below the surface, a view below
  // it, a zero density or a value that is not finite.
  bool lookup(double u1, double u2, float cosThetaV, float phi01, Color &result) const;

  // Fits n so that a c^(n - 1) follows the table's highlight (the view along
  // the normal, c = cos theta_h) in the least squares; a black table keeps
  // the default exponent.
  void fitExponent();

  float exponent() const { return n_; }
  void setExponent(float n) { n_ = n; }
  const MeasuredBrdfTable *table() const { return table_; }

 private:
  const MeasuredBrdfTable *table_;
  float n_ = kDefaultExponent;
};

// A row-major matrix of floats.
class FloatMatrix {
 public:
  FloatMatrix() = default;
  FloatMatrix(int rows, int cols) { resize(rows, cols); }
  void resize(int rows, int cols);  // contents zeroed
  int rows() const { return rows_; }
  int cols() const { return cols_; }
  float &at(int r, int c) { return data_[size_t(r) * size_t(cols_) + size_t(c)]; }
  float at(int r, int c) const { return data_[size_t(r) * size_t(cols_) + size_t(c)]; }
  const float *row(int r) const { return data_.data() + size_t(r) * size_t(cols_); }
  float *row(int r) { return data_.data() + size_t(r) * size_t(cols_); }
  bool operator==(const FloatMatrix &o) const {
    return rows_ == o.rows_ && cols_ == o.cols_ && data_ == o.data_;
  }

  // a x b on up to `threads` threads (0 x 0 when the sizes do not fit).
  static FloatMatrix multiply(const FloatMatrix &a, const FloatMatrix &b, int threads = 1);

 private:
  int rows_ = 0, cols_ = 0;
  std::vector<float> data_;
};

// A (m x n, non-negative) ~ W (m x k) x H (k x n) by the multiplicative
// updates that lower the generalised Kullback-Leibler divergence, from a
// start drawn by a generator seeded with `seed`; at most maxIterations - 1
// rounds, fewer once no factor changes by more than `tolerance`. The result
// does not depend on the thread count. `onRound`, when set, sees every round.
struct NmfObserver {
  virtual ~NmfObserver() = default;
  virtual void round(const FloatMatrix &W, const FloatMatrix &H) = 0;
};
void factorizeNonNegative(const FloatMatrix &A, int k, float tolerance, int maxIterations, FloatMatrix &W,
                          FloatMatrix &H, uint32_t seed, int threads = 1, NmfObserver *onRound = nullptr);
// The generalised Kullback-Leibler divergence of A from W x H.
double nmfDivergence(const FloatMatrix &A, const FloatMatrix &W, const FloatMatrix &H);

class FactoredSampler {
 public:
  static constexpr int kMaxTerms = 4096;       // view terms x half terms
  static constexpr float kTolerance = 0.001f;  // of the factorisations
  static constexpr int kIterations = 150;

  // True when the resolutions and term counts can be built (each at least
  // 1, J x K at most kMaxTerms, the matrix within 2^28 elements).
  static bool validSizes(int rVt, int rVp, int rHt, int rHp, int J, int K);

  // Resamples the warp's table, factorises it and builds the tables; the
  // warp's exponent is refitted first. Nothing is built (false) for sizes
  // validSizes refuses. The same input gives the same data on any number of
  // threads.
  bool build(HalfVectorWarp *warp, int rVt, int rVp, int rHt, int rHp, int J, int K, int threads = 1);
  void clear();

  bool built() const { return warp_ != nullptr; }
  // 1 / the largest average value over the view cells and the view along
  // the normal (1 before a build and for a black table).
  float normalization() const { return normalization_; }
  const HalfVectorWarp *warp() const { return warp_; }

  // A light direction for the local view v from three uniform numbers, with
  // its density relative to uniform sampling of the hemisphere (0 for a
  // direction the warp cannot reach). Needs a build.
  Vector sample(const Vector &v, float uc, float u1, float u2, float &probability) const;
  // The density with which sample() draws l for v.
  float probability(const Vector &v, const Vector &l) const;

  // The sizes and factors (for statistics and tests).
  int viewThetaRes() const { return rVt_; }
  int viewPhiRes() const { return rVp_; }
  int halfThetaRes() const { return rHt_; }
  int halfPhiRes() const { return rHp_; }
  int viewTerms() const { return J_; }
  int halfTerms() const { return K_; }
  const FloatMatrix &viewWeights() const { return viewWeights_; }
  const std::vector<FloatMatrix> &thetaFactors() const { return thetaFactors_; }
  const std::vector<FloatMatrix> &phiFactors() const { return phiFactors_; }
  const std::vector<float> &thetaTables() const { return thetaCdf_; }
  const std::vector<float> &phiTables() const { return phiCdf_; }
  const std::vector<float> &termTables() const { return termCdf_; }

 private:
  int viewColumn(const Vector &v) const;
  // The unit-square density at half cell (i, j) for view column c.
  float unitSquareDensity(int c, int i, int j) const;

  const HalfVectorWarp *warp_ = nullptr;
  int rVt_ = 0, rVp_ = 0, rHt_ = 0, rHp_ = 0, J_ = 0, K_ = 0;
  FloatMatrix viewWeights_;                // J x (rVt rVp)
  std::vector<FloatMatrix> thetaFactors_;  // J of rHt x K
  std::vector<FloatMatrix> phiFactors_;    // J of K x rHp
  std::vector<float> thetaCdf_;            // J K tables of rHt + 1
  std::vector<float> phiCdf_;              // J K tables of rHp + 1
  std::vector<float> termWeights_;         // J K
  std::vector<float> termCdf_;             // per view column, J K + 1
  float normalization_ = 1.0f;
};

// Reflection rays drawn from tables of the BRDF over the light directions
// of a set of views. A light direction is addressed in the view's frame (X
// along the view's azimuth, Z the normal) by s = sin^2 theta_l and the
// azimuth phi / 2 pi: uniform (s, phi) are cosine-weighted directions, so a
// table follows g = pi f, which is 2 pi f cos(theta_l) over the cosine
// density. The views are nodes even in theta_v (rVt + 1, the normal and the
// horizon included) and in phi_v (rVp); each node's table holds, for every
// cell of the (s, phi) grid, the largest g at the cell's corners and
// centre. A view between nodes draws from the tables of its neighbours,
// chosen with the weights of linear interpolation, and its density is the
// same blend: it follows the table's g to the second order of the node
// spacing, so value / density stays at the view's albedo (for a Lambert
// table exactly; for a glossy one within the grid's resolution). Built once
// a frame, read only by the render threads.
class TabulatedSampler {
 public:
  // True when every resolution is at least 1 and the tables stay within
  // 2^28 floats.
  static bool validSizes(int rVt, int rVp, int rS, int rP);

  // Tabulates the table (nothing is built, false, for sizes validSizes
  // refuses or without a table). The same data on any number of threads.
  bool build(const MeasuredBrdfTable *table, int rVt, int rVp, int rS, int rP, int threads = 1);
  void clear();
  bool built() const { return table_ != nullptr; }
  const MeasuredBrdfTable *table() const { return table_; }

  // 1 / the largest directional albedo of the table (the midpoint rule over
  // the grid) over the nodes above the horizon; 1 before a build and for a
  // black table.
  float normalization() const { return normalization_; }
  // The midpoint-rule albedo (of the maximum channel) of node (i_t, i_p)
  // at theta_v = i_t / rVt x pi / 2, phi_v = i_p / rVp x 2 pi.
  double albedo(int it, int ip) const { return albedo_[size_t(it * rVp_ + ip)]; }

  // A light direction for the local view v (z along the normal) from three
  // uniform numbers (u0 the node, u1 s, u2 phi), with its density relative
  // to uniform sampling of the hemisphere. Needs a build (else v with
  // density 0).
  Vector sample(const Vector &v, float u0, float u1, float u2, float &probability) const;
  // The density with which sample() draws l for v (0 below the surface).
  float probability(const Vector &v, const Vector &l) const;

 private:
  struct Blend {
    int node[4];
    float weight[4];
  };
  Blend blend(const Vector &v) const;
  // The density in the (s, phi) square of grid cell (i, j) of a node.
  float cellDensity(int node, int i, int j) const;

  const MeasuredBrdfTable *table_ = nullptr;
  int rVt_ = 0, rVp_ = 0, rS_ = 0, rP_ = 0;
  std::vector<float> rows_;      // per node: rS rows of rP + 1 cumulative values over phi
  std::vector<float> marginal_;  // per node: rS + 1 cumulative row totals over s
  std::vector<double> albedo_;   // per node
  float normalization_ = 1.0f;
};

}  // namespace LmUtils
