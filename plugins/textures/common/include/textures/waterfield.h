// The ocean height field of the water textures: a grid of wave heights made
// from a random wave spectrum (drawn from an explicitly seeded generator, so
// every render node draws the same one), advanced to a frame's time and
// turned into heights by a two-dimensional Fourier transform.
//
// One field hangs on each renderer that renders water (EXT_WATER_HEIGHT_FIELD,
// reference counted like the shared noise): the first water texture of a
// render attaches it at render begin, the others take a reference, and the
// last render end detaches and deletes it. A preview renderer and a main
// renderer thus never share or free each other's grid. Render begin, frame
// begin and render end run on one thread while nothing shades, so the count
// and the grid need no lock; shading only reads the grid.
#pragma once
#include <complex>
#include <cstdint>
#include <vector>

#include "sdk/plugin.h"

namespace LmUtils {

constexpr InterfaceID EXT_WATER_HEIGHT_FIELD = 0x0000000077A213CAull;

// The unnormalised 2D discrete Fourier transform of a rows x cols grid
// (entry (r, c) at r * cols + c), in place: entry (p, q) becomes
// sum over (r, c) of entry (r, c) * exp(-2 pi i (r p / rows + c q / cols)).
// Radix 2 over every column, then every row; both sizes must be powers of
// two (false, and nothing changed, otherwise).
bool fft2D(std::complex<double> *data, int rows, int cols);

class WaterHeightField : public PluginInterface {
 public:
  // The grid of the water texture.
  static constexpr int kGridSize = 512;
  // The seed of the spectrum's generator.
  static constexpr uint32_t kSpectrumSeed = 1;

  // A size x size grid (a power of two, at least 4; any other size gives a
  // field without a grid, whose height is 0 everywhere). The spectrum is
  // zero until drawSpectrum.
  explicit WaterHeightField(int size = kGridSize);

  InterfaceID getInterfaceID() override { return EXT_WATER_HEIGHT_FIELD; }
  PluginBase *getPlugin() override { return nullptr; }
  const char *getInterfaceName() override { return "EXT_WATER_HEIGHT_FIELD"; }
  // Deletes the object (in the library that made it).
  virtual void destroy() { delete this; }

  int size() const { return n_; }
  // The wave spectrum h0 (entry (r, c) at r * size + c), drawn with a
  // 15-bit generator seeded with `seed`: Phillips amplitudes times pairs of
  // Gaussian numbers.
  void drawSpectrum(uint32_t seed = kSpectrumSeed);
  std::vector<std::complex<double>> &spectrum() { return h0_; }
  // The heights at a time (in frame-time units): every wave advanced by its
  // dispersion, transformed, with the checkerboard sign of the centred
  // spectrum taken off. Nothing is done when the field already holds that
  // time.
  void update(double time);
  const std::vector<std::complex<double>> &heights() const { return h_; }
  // The height at (x, y), repeating with period 1 in both: bilinear over
  // the grid (x along columns, y along rows), scaled by 1/4.
  double height(double x, double y) const;

  int refCount = 0;

 private:
  int n_ = 0;
  std::vector<std::complex<double>> h0_, h_;
  bool updated_ = false;
  double time_ = 0;
};

}  // namespace LmUtils
