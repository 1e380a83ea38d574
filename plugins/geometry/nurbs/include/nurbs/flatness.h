// Flatness measures of the tessellation: how far a middle point lies from
// the chord of two end points, in pixels of the image.
#pragma once
#include "nurbs/surfaceevaluator.h"

#include <lumo/types.h>

namespace LmUtils {

class FlatnessEvaluator {
public:
  virtual ~FlatnessEvaluator() = default;
  // Deviation of m from the chord a-b; larger means less flat.
  virtual double evaluate(const Vector *a, const Vector *b, const Vector *m) = 0;
};

// What the projected measure reads of the frame at every call.
struct PixelView {
  Vector cameraPosition;
  float fieldOfView = 1; // radians
  int imageWidth = 0;    // pixels
};

// World-space points seen from the camera: the angle under which the
// deviation appears, in pixels (image width · angle / field of view).
// Only reads its inputs, so concurrent calls are safe.
class ProjectedPixelLengthEvaluator : public FlatnessEvaluator {
public:
  explicit ProjectedPixelLengthEvaluator(const PixelView *view) : view_(view) {}
  double evaluate(const Vector *a, const Vector *b, const Vector *m) override;

private:
  const PixelView *view_;
};

// Homogeneous trim points (x·w, y·w, w) mapped onto the surface at
// (u, v) = (y / w, x / w) and measured by the wrapped evaluator. Writes
// into its surface evaluator: one thread at a time.
class TrimsFlatnessEvaluator : public FlatnessEvaluator {
public:
  TrimsFlatnessEvaluator(SurfaceEvaluator &surface, FlatnessEvaluator &wrapped) : surface_(surface), wrapped_(wrapped) {}
  // A point of weight 0 (or not finite) has no place on the surface: 0.
  double evaluate(const Vector *a, const Vector *b, const Vector *m) override;

private:
  SurfaceEvaluator &surface_;
  FlatnessEvaluator &wrapped_;
};

} // namespace LmUtils
