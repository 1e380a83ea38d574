// The inverse mapping when the texture-space tree cannot get memory: the
// query answers "not found" instead of throwing, and a later query builds
// the tree. The pools allocate with the non-throwing new, which this file
// replaces so that it can be made to fail.
#include <gtest/gtest.h>

#include <new>

#include "geometry/meshinfo.h"
#include "geomtest.h"

using namespace LmUtils;
using namespace GeomTest;

namespace {
bool failNothrowNew = false;
}  // namespace

void *operator new(std::size_t n, const std::nothrow_t &) noexcept {
  if (failNothrowNew) return nullptr;
  try {
    return ::operator new(n);
  } catch (...) {
    return nullptr;
  }
}

void *operator new[](std::size_t n, const std::nothrow_t &) noexcept {
  if (failNothrowNew) return nullptr;
  try {
    return ::operator new[](n);
  } catch (...) {
    return nullptr;
  }
}

TEST(InvertMappingMemory, AFailedTreeBuildFindsNothingAndTheNextQueryBuildsIt) {
  MeshLists q = unitQuad();
  Compiled c(q);
  const Transform tm(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), Vector(0, 0, 0));
  const Matrix nm(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1));
  IntersectionData rec;
  failNothrowNew = true;
  int found = -2;
  EXPECT_NO_THROW(found = c.mesh->invertMapping(Vector(0.75f, 0.75f, 0), 1, &rec, &tm, &nm, 0.0f));
  failNothrowNew = false;
  EXPECT_EQ(found, 0);
  EXPECT_EQ(c.mesh->findChannel(1)->tree.load(), nullptr) << "nothing published";
  EXPECT_EQ(c.mesh->invertMapping(Vector(0.75f, 0.75f, 0), 1, &rec, &tm, &nm, 0.0f), 1);
  EXPECT_EQ(rec.faceIndex, 0);
  EXPECT_NE(c.mesh->findChannel(1)->tree.load(), nullptr);
}
