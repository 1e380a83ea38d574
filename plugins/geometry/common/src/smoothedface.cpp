// The smoothed face set-up: edge levels and the fan walk of corner rings.
#include "geometry/smoothedface.h"

#include <algorithm>

#include "geometry/smoothedmeshdata.h"
#include "geometry/subdivision.h"

namespace LmUtils {

namespace {

// Rings seldom have more than seven entries (valence 6 and the centre).
constexpr int kRingStep = 8;

}  // namespace

// Picks the smallest level whose 2^level pieces cover the wanted segments: 5 segments give level 3
// (8 pieces), 1 or fewer give level 0, and kMaxSubdivLevel caps the result.
int smoothedEdgeLevel(int segments) {
  int level = 0;
  while (level < kMaxSubdivLevel && (1 << level) < segments) ++level;
  return level;
}

// Turns around one corner from face to face across shared edges, appending the far end of each new
// edge. True means the walk met its start edge again and the ring is closed; on false the entries
// found so far stay in the list.
bool walkFan(const SmoothedMeshData &mesh, int t0, int startSlot, DynamicArray<int> &list, int direction) {
  const TopoTriangle *tris = mesh.triangles;
  const int centre = tris[t0].vertex[direction == 2 ? (startSlot + 1) % 3 : startSlot];
  const int startEdge = tris[t0].edge[startSlot];
  int cur = t0, slot = startSlot;
  for (int steps = 0; steps <= mesh.faceCount; ++steps) {
    const TopoEdge &e = mesh.edges[tris[cur].edge[slot]];
    if (e.faceCount != 2) return false;
    const int other = e.face[0] == cur ? e.face[1] : e.face[0];
    const int edgeIndex = tris[cur].edge[slot];
    int s = 0;
    while (s < 3 && tris[other].edge[s] != edgeIndex) ++s;
    if (s == 3) return false;
    const int nextSlot = (s + direction) % 3;
    const int g = tris[other].edge[nextSlot];
    if (g == startEdge) return true;
    const TopoEdge &ge = mesh.edges[g];
    list.append(ge.vertex[0] == centre ? ge.vertex[1] : ge.vertex[0]);
    cur = other;
    slot = nextSlot;
  }
  return false;
}

// List k holds the ring around corner k + 1, not k: it starts with v[k] and ends with the centre,
// the layout drawSmoothedTriFace reads.
void gatherCornerRings(const SmoothedMeshData &mesh, int t, DynamicArray<int> lists[3], int boundaryIndices[3]) {
  const int *v = mesh.triangles[t].vertex;
  for (int k = 0; k < 3; ++k) {
    DynamicArray<int> &list = lists[k];
    list.release();
    list.step = kRingStep;
    boundaryIndices[k] = -1;
    list.append(v[k]);
    if (!walkFan(mesh, t, k, list, 2)) {
      DynamicArray<int> other(kRingStep);
      walkFan(mesh, t, (k + 1) % 3, other, 1);
      // The gap of an open ring lies between entries boundary - 1 and boundary. A lone triangle
      // gives, for k = 0, the list v0, v2, v1 with boundary 1.
      boundaryIndices[k] = list.count;
      for (int j = other.count - 1; j >= 0; --j) list.append(other[j]);
      list.append(v[(k + 2) % 3]);
    }
    list.append(v[(k + 1) % 3]);
  }
}

int setupSmoothedFace(const int segments[3], const SmoothedMeshData &mesh, int t, int edgeLevels[3], int &maxLevel,
                      DynamicArray<int> lists[3], int boundaryIndices[3]) {
  maxLevel = 0;
  for (int i = 0; i < 3; ++i) {
    edgeLevels[i] = smoothedEdgeLevel(segments[i]);
    maxLevel = std::max(maxLevel, edgeLevels[i]);
  }
  gatherCornerRings(mesh, t, lists, boundaryIndices);
  int bytes = 0;
  for (int k = 0; k < 3; ++k) bytes += int(sizeof(int)) * lists[k].capacity;
  return bytes;
}

}  // namespace LmUtils
