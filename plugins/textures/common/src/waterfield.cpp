/*
 * Simulates a periodic water surface by giving random waves a phase that advances with time and
 * summing them with a Fourier transform. drawSpectrum fills the starting amplitudes h0_, update
 * turns them into the heights h_ for one time, and height interpolates in that grid. They have to
 * be called in this order, and update rewrites the grid that height reads. With a grid size of 0,
 * update does nothing and height returns 0.
 */
#include "textures/waterfield.h"

#include <cmath>
#include <utility>

#include "sdk/rand15.h"

namespace LmUtils {

namespace {

constexpr double kTwoPi = 6.283185307179586;
// The spectrum's constants, in the single precision they are given in.
const double kAmplitude = double(0.00008f);
const double kGravity = double(9.81f);
const double kLargestWave = 800.0 / double(9.81f);
const double kTimeScale = double(0.1f);
const double kHalfRoot2 = double(0.70710677f);
constexpr int kPatchSize = 128;

bool isPowerOfTwo(int n) { return n >= 1 && (n & (n - 1)) == 0; }

// One radix-2 transform of n values spaced `stride` apart, with the
// twiddles exp(-2 pi i k / n) for k < n / 2.
void fft1D(std::complex<double> *a, int n, int stride, const std::vector<std::complex<double>> &twiddles) {
  for (int i = 1, j = 0; i < n; ++i) {
    // Counts j upwards in bit-reversed order: for n = 8 it runs 4, 2, 6, 1 and so on. The test i <
    // j swaps each pair once; a second swap would undo the first.
    int bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i * stride], a[j * stride]);
  }
  for (int len = 2; len <= n; len <<= 1) {
    const int half = len >> 1, step = n / len;
    for (int start = 0; start < n; start += len)
      for (int k = 0; k < half; ++k) {
        std::complex<double> &x = a[(start + k) * stride], &y = a[(start + k + half) * stride];
        // Shorter passes share the table for n by skipping through it: for n = 8 and len = 4,
        // every second twiddle is used.
        const std::complex<double> t = y * twiddles[size_t(k * step)];
        y = x - t;
        x += t;
      }
  }
}

std::vector<std::complex<double>> twiddlesOf(int n) {
  std::vector<std::complex<double>> w(size_t(n / 2));
  for (int k = 0; k < n / 2; ++k) w[size_t(k)] = std::polar(1.0, -kTwoPi * k / n);
  return w;
}

// The wave number of grid index i (centred on the grid's middle).
double waveNumber(int i, int n) { return kTwoPi * (i - n / 2) / kPatchSize; }

}  // namespace

// Transforms in place, first the columns and then the rows. If either size is not a power of two
// it returns false and leaves the data untouched.
bool fft2D(std::complex<double> *data, int rows, int cols) {
  if (!isPowerOfTwo(rows) || !isPowerOfTwo(cols)) return false;
  const std::vector<std::complex<double>> wr = twiddlesOf(rows), wc = twiddlesOf(cols);
  for (int c = 0; c < cols; ++c) fft1D(data + c, rows, cols, wr);
  for (int r = 0; r < rows; ++r) fft1D(data + size_t(r) * cols, cols, 1, wc);
  return true;
}

WaterHeightField::WaterHeightField(int size) {
  if (size < 4 || !isPowerOfTwo(size)) return;
  n_ = size;
  h0_.assign(size_t(n_) * n_, std::complex<double>());
  h_.assign(size_t(n_) * n_, std::complex<double>());
}

void WaterHeightField::drawSpectrum(uint32_t seed) {
  Rand15 rng(seed);
  const double l2 = kLargestWave * kLargestWave;
  for (int r = 0; r < n_; ++r)
    for (int c = 0; c < n_; ++c) {
      const double kx = waveNumber(r, n_), ky = waveNumber(c, n_);
      const double k2 = kx * kx + ky * ky;
      // The zero wave gets no amplitude, which avoids a division by zero and leaves the surface
      // without a constant offset.
      const double p = k2 == 0.0 ? 0.0 : kAmplitude * std::exp(-1.0 / (k2 * l2)) * std::exp(-std::sqrt(k2)) / (k2 * k2);
      // A pair of Gaussian numbers by the polar method (drawn for every
      // entry, so the sequence does not depend on the amplitudes).
      double x1, x2, w;
      do {
        x1 = 2.0 * rng.next() / Rand15::kMax - 1.0;
        x2 = 2.0 * rng.next() / Rand15::kMax - 1.0;
        w = x1 * x1 + x2 * x2;
      } while (w >= 1.0);
      const double f = std::sqrt(-2.0 * std::log(w) / w);
      // The factor of about 0.7071 splits the variance evenly between real and imaginary parts, so
      // the mean squared magnitude is p.
      h0_[size_t(r) * n_ + c] = std::sqrt(p) * std::complex<double>(kHalfRoot2 * x1 * f, kHalfRoot2 * x2 * f);
    }
  updated_ = false;
}

void WaterHeightField::update(double time) {
  if (n_ == 0 || (updated_ && time == time_)) return;
  const double tau = kTimeScale * time;
  for (int r = 0; r < n_; ++r)
    for (int c = 0; c < n_; ++c) {
      const double kx = waveNumber(r, n_), ky = waveNumber(c, n_);
      const double omega = std::sqrt(std::sqrt(kx * kx + ky * ky) * kGravity);
      const size_t i = size_t(r) * n_ + c;
      // Starts from h0_ each time, so times can be asked for in any order and no rounding error
      // builds up.
      h_[i] = h0_[i] * std::polar(1.0, -omega * tau);
    }
  fft2D(h_.data(), n_, n_);
  for (int p = 0; p < n_; ++p)
    for (int q = 0; q < n_; ++q)
      if ((p + q) & 1) h_[size_t(p) * n_ + q].real(-h_[size_t(p) * n_ + q].real());
  updated_ = true;
  time_ = time;
}

// The surface repeats with period 1 in x and y, so -0.25 samples the same place as 0.75.
double WaterHeightField::height(double x, double y) const {
  if (n_ == 0) return 0.0;
  double fx = x - std::trunc(x), fy = y - std::trunc(y);
  if (fx < 0) fx += 1.0;
  if (fy < 0) fy += 1.0;
  if (!(fx >= 0.0 && fx < 1.0)) fx = 0.0;  // not a number or infinite, or -tiny + 1 rounded to 1
  if (!(fy >= 0.0 && fy < 1.0)) fy = 0.0;
  const double gx = fx * n_, gy = fy * n_;
  const int i = int(gx), j = int(gy);
  const double dx = gx - i, dy = gy - j;
  // The modulo joins the edges: with n_ = 128, x = 0.999 lies in column 127 and blends with column
  // 0.
  auto real = [this](int col, int row) { return h_[size_t(row % n_) * n_ + size_t(col % n_)].real(); };
  return 0.25 * ((1 - dx) * ((1 - dy) * real(i, j) + dy * real(i, j + 1)) +
                 dx * ((1 - dy) * real(i + 1, j) + dy * real(i + 1, j + 1)));
}

}  // namespace LmUtils
