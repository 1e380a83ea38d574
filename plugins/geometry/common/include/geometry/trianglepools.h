// The library's two triangle pools, from which lazy primitives (displaced,
// smoothed and NURBS geometry) take the flat triangles they insert into the
// raycaster when they expand, and to which they return them when they
// collapse.
//
// Both pools are shared (locked) and live from the library's load to its
// unload: static initialisation makes staticTrianglePool and then
// movingTrianglePool; at exit (or unload) they are destroyed in the reverse
// order and free every block, also blocks whose triangles are still handed
// out. An owner must therefore have returned all its triangles before the
// library goes away; the pools do not check.
//
//   StaticTriangle *t = poolNew<StaticTriangle>(staticTrianglePool, owner, id, a, b, c);
//   ...
//   poolDelete(t);
#pragma once
#include "geometry/fixedsizepool.h"
#include "sdk/primitivetriangle.h"

namespace LmUtils {

// A moving triangle with the link of its generator's list behind it (the
// static triangle carries its own `next`).
class LinkedMovingTriangle : public MovingTriangle {
 public:
  LinkedMovingTriangle *next = nullptr;
};

// Objects: StaticTriangle.
extern FixedSizePool staticTrianglePool;
// Objects: LinkedMovingTriangle.
extern FixedSizePool movingTrianglePool;

}  // namespace LmUtils
