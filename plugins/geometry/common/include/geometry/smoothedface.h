// The set-up of one smoothed face: its edge levels from the segment counts
// of its edges, and the one-ring of each of its corners gathered from the
// mesh's edge table in the form drawSmoothedTriFace expects.
#pragma once
#include "geometry/dynamicarray.h"

namespace LmUtils {

struct SmoothedMeshData;

// The smallest L >= 0 with 2^L not below the segment count (0 and 1 give 0,
// 2 gives 1, 3 and 4 give 2, 5 to 8 give 3, ...), at most kMaxSubdivLevel.
int smoothedEdgeLevel(int segments);

// Walks the fan of triangles around one vertex of triangle t0, starting
// across its edge at startSlot and appending the far end of every further
// edge met: direction 2 turns around vertex startSlot + 1 (away from t0
// across the edge before it), direction 1 around vertex startSlot. Answers
// true when the fan closed (back at the start edge), false at an edge that
// does not join exactly two triangles. A fan that has not closed after
// visiting as many triangles as the mesh holds (a mesh not consistently
// oriented) is treated as open.
bool walkFan(const SmoothedMeshData &mesh, int t0, int startSlot, DynamicArray<int> &list, int direction);

// The rings of the three corners of triangle t: list k is the ring of the
// triangle's vertex k + 1 (patch corner (k + 1) mod 3): its previous corner
// first, the neighbours around it away from the face, its next corner, then
// the vertex itself; boundary index k is -1 for a closed fan, else the
// position where the ring is open. The lists are emptied first.
void gatherCornerRings(const SmoothedMeshData &mesh, int t, DynamicArray<int> lists[3], int boundaryIndices[3]);

// What a smoothed triangle's initialisation sets up before its box is
// computed: the three edge levels from the segment counts (segment count i
// belongs to edge i), the largest of them, and the corner rings. Answers the
// bytes the three lists hold (element size times capacity).
int setupSmoothedFace(const int segments[3], const SmoothedMeshData &mesh, int t, int edgeLevels[3], int &maxLevel,
                      DynamicArray<int> lists[3], int boundaryIndices[3]);

}  // namespace LmUtils
