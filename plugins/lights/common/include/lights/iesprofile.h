// The photometric web of one luminaire, read from an LM-63 text file: the
// candela value in a direction of the light's local frame (the luminaire
// shines down its local -z axis) and points of its luminous opening for
// soft shadows.
//
// The reader takes the TILT line (tilt data is skipped, never applied), the
// ten-value photometric header, the ballast line, the vertical and the
// horizontal angles and the candela values, each group across any line
// breaks. Numbers are read with the period as the decimal mark whatever the
// process locale. The file is outside input: counts are checked against the
// values the file holds before anything is allocated, and a file that cannot
// be used leaves the profile cleared (getCandela then answers 1).
//
// Threads: load and clear run while no render thread reads the profile;
// getCandela and sampleOpening only read it.
#pragma once
#include <cstddef>
#include <vector>

#include "lumo/errorcode.h"
#include "lumo/geom.h"

namespace LmUtils {

class IESProfile {
 public:
  // The messages of a failed load (the file's path in the quotes).
  static constexpr const char *kNoProfile = "No IES profile specified";
  static constexpr const char *kCannotOpen = "Cannot open IES profile \"%s\"";
  static constexpr const char *kNoPhotometricData = "File \"%s\" does not contain photometric data";
  static constexpr const char *kFormatError = "Error in IES profile format \"%s\"";

  IESProfile() = default;
  IESProfile(const IESProfile &) = default;
  IESProfile &operator=(const IESProfile &) = default;

  // load under the C numeric conventions; the reader never depends on the
  // process locale, so this is load itself (the locale is not touched: it
  // is shared with the host's UI thread).
  ErrorCode loadInCLocale(const char *path) { return load(path); }
  // Clears the profile and reads the file; an error record (code 0, extra
  // -1, one of the messages above) when the file cannot be used, after
  // which the profile is clear. The file is closed on every path.
  ErrorCode load(const char *path);
  // The same over text already in memory; `name` goes into the messages.
  ErrorCode parse(const char *text, size_t size, const char *name);
  // Releases the lists; both counts 0, type 2.
  void clear();
  bool loaded() const { return !candela.empty(); }
  // The web's largest candela value over pi (getCandela's scale); 1
  // without a loaded web.
  float peakCandela() const;

  // The candela value in local direction d divided by pi: interpolation
  // mode 0 the grid value at the bracketing indices, 1 bilinear, 2 smooth
  // (through the grid values), any other 0. Without a loaded web, 1.
  float getCandela(const Vector &d, int mode) const;
  // A point of the luminous opening (local frame) for sample values u, v in
  // [0, 1), in metres divided by `scale`.
  Vector sampleOpening(float u, float v, float scale) const;

  // The fields, in the order of the web's description.
  int photometricType = 2;  // 1 type C, 2 type B, 3 type A
  int horizontalCount = 0;
  std::vector<float> horizontalAngles;  // degrees, file order
  int verticalCount = 0;
  std::vector<float> verticalAngles;  // degrees, file order
  // horizontalCount x verticalCount values, those of one horizontal angle
  // together, times the candela multiplier and the ballast factor.
  std::vector<float> candela;
  bool bilateral = false;  // also the lateral mark of types A and B
  bool quadrant = false;
  bool plane90to270 = false;
  float firstHorizontal = 0.0f, lastHorizontal = 0.0f;
  int openingShape = 0;  // 0-10, from the signs of width, length and height
  float width = 0.0f, length = 0.0f, height = 0.0f;
  int unit = 2;  // 1 feet, 2 metres

 private:
  struct Neighbour {
    int index;
    float angle;
  };
  float grid(int c, int r) const { return candela[size_t(c) * size_t(verticalCount) + size_t(r)]; }
  // Neighbours along the horizontal list (with the wrap or the mirror at its
  // end) and along the vertical list (clamped to its ends).
  Neighbour nextHorizontal(int c) const;
  Neighbour previousHorizontal(int c) const;
  Neighbour verticalAt(int r) const;
  bool mirrorsAtLast() const;
  float bilinear(float h, float v, int c, int r) const;
  float interpolate(float h, float v, int c, int r) const;
  // The smooth step along the horizontal list in row r, and along the
  // vertical list in column c.
  float smoothHorizontal(float h, int c, int r) const;
  float smoothVertical(float v, int c, int r) const;
};

// The smooth step through four neighbours (positions x0..x3, values y0..y3)
// at x, the positions taken relative to x0 modulo 360.
float iesSmoothStep(const float x[4], const float y[4], float at);

}  // namespace LmUtils
