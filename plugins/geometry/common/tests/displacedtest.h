// Shared by the displacement tests: a raycaster that records what lazy
// primitives insert, the primitive a mesh triangle answers its face index
// to, and the recursive expansion of a still displaced triangle.
#pragma once
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "geometry/displacedtriangles.h"

namespace DisplacedTest {

using namespace LmUtils;

// Records insertions; ids handed out back to back from 1.
template <class Box>
class RecordingRaycaster : public DynamicRaycaster<Box> {
 public:
  int nextId = 1;
  int reservations = 0;
  std::set<DynamicPrimitive<Box> *> live;
  std::vector<DynamicPrimitive<Box> *> inserted;  // in insertion order since the last clear

  void primitiveCollapsing(int, DynamicPrimitive<Box> *) override {}
  void insertPrimitive(int, DynamicPrimitive<Box> *prim, GeometryGenerator *owner, int id) override {
    prim->owner = owner;
    prim->id = id;
    EXPECT_TRUE(live.insert(prim).second);
    inserted.push_back(prim);
  }
  void removePrimitive(int, DynamicPrimitive<Box> *prim) override { EXPECT_EQ(live.erase(prim), 1u); }
  int reserveIds(int n) override {
    ++reservations;
    const int first = nextId;
    nextId += n;
    return first;
  }
  int newId() override { return nextId++; }
};

// The primitive a mesh triangle answers its face index to.
class FaceOwner : public GeometryGenerator {
 public:
  int first = 100;
  int getLocalIndex(GenericPrimitive *child) override { return child->id - first; }
};

// Expands a piece and, recursively, every expandable child it inserts;
// answers the micro-triangles reached.
inline void expandAll(RecordingRaycaster<StaticBox> &rc, DynamicPrimitive<StaticBox> *p,
                      std::vector<StaticTriangle *> &micro, std::vector<DynamicPrimitive<StaticBox> *> *expanded = nullptr) {
  const size_t before = rc.inserted.size();
  p->expand(&rc, 0);
  if (expanded) expanded->push_back(p);
  const std::vector<DynamicPrimitive<StaticBox> *> kids(rc.inserted.begin() + long(before), rc.inserted.end());
  for (auto *k : kids) {
    if (k->getKindFlags() == PRIMKIND_STATIC_TRIANGLE)
      micro.push_back(static_cast<StaticTriangle *>(k));
    else
      expandAll(rc, k, micro, expanded);
  }
}

}  // namespace DisplacedTest
