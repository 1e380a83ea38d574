// The subdivision engine: the refinement and limit rules, the walk (leaf
// ids, stopped edges, single leaves), affine invariance, limit positions and
// normals against the test's own subdivision of a one-ring, and the level
// limit.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "smoothedtest.h"

using namespace SmoothTest;

namespace {

using D3 = std::array<double, 3>;

D3 d3(const float *p) { return {p[0], p[1], p[2]}; }
D3 d3(const Vector &v) { return {v.x, v.y, v.z}; }
D3 operator+(D3 a, const D3 &b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
D3 operator-(D3 a, const D3 &b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
D3 operator*(double s, const D3 &a) { return {s * a[0], s * a[1], s * a[2]}; }
double dot3(const D3 &a, const D3 &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double len3(const D3 &a) { return std::sqrt(dot3(a, a)); }
double dist(const D3 &a, const D3 &b) { return len3(a - b); }

// A patch with rings loaded by hand, in storage of its own.
struct PatchFixture {
  RingVertex records[kRingStorageRows][3][16] = {};
  TriSubdivMesh::RingRow table[kRingStorageRows];
  TriSubdivMesh patch;
  PatchFixture() {
    for (int r = 0; r < kRingStorageRows; ++r)
      for (int c = 0; c < 3; ++c) table[r][c] = records[r][c];
    patch.bindCorners(table, 0);
  }
  // Ring of corner c from points (neighbours, then the corner).
  void load(int c, const std::vector<D3> &pts, int boundary) {
    for (size_t j = 0; j < pts.size(); ++j)
      for (int k = 0; k < 3; ++k) patch.ring[c][j].p[k] = patch.ring[c][j].p[k + 3] = float(pts[j][k]);
    patch.neighbourCount[c] = int(pts.size()) - 1;
    patch.boundaryIndex[c] = boundary;
  }
};

// A one-ring of n neighbours around a corner: neighbour j at angle
// 2 pi j / n (closed) or, open at l, entry (l + m) mod n at angle
// span * m / (n - 1) (span 1.4 pi, 0.7 pi for two neighbours, so that the
// face keeps its turn); radius and height jittered. The corner comes last.
std::vector<D3> makeRing(int n, int l, std::mt19937 &rng) {
  std::uniform_real_distribution<double> jitter(-0.25, 0.25);
  const double span = n == 2 ? 0.7 * M_PI : 1.4 * M_PI;
  std::vector<D3> pts(n + 1);
  for (int j = 0; j < n; ++j) {
    const double a = l < 0 ? 2.0 * M_PI * j / n : span * (((j - l) % n + n) % n) / (n - 1);
    const double r = 1.0 + jitter(rng);
    pts[j] = {r * std::cos(a), r * std::sin(a), jitter(rng)};
  }
  pts[n] = {0.05 * jitter(rng), 0.05 * jitter(rng), 0.3 + jitter(rng)};
  return pts;
}

// The test's own one-ring subdivision: Loop's vertex and edge rules, with
// the boundary rules (6 v + the two boundary neighbours) / 8 and edge
// midpoints along the boundary.
std::vector<D3> subdivideRing(const std::vector<D3> &r, int l) {
  const int n = int(r.size()) - 1;
  std::vector<D3> out(n + 1);
  const D3 &v = r[n];
  if (l < 0) {
    const double beta = 3.0 / 8.0 + 0.25 * std::cos(2.0 * M_PI / n);
    const double alpha = 5.0 / 8.0 - beta * beta;
    D3 sum{0, 0, 0};
    for (int j = 0; j < n; ++j) sum = sum + r[j];
    out[n] = (1.0 - alpha) * v + (alpha / n) * sum;
  } else {
    out[n] = 0.75 * v + 0.125 * (r[l - 1] + r[l]);
  }
  for (int j = 0; j < n; ++j) {
    if (l >= 0 && (j == l - 1 || j == l))
      out[j] = 0.5 * (v + r[j]);
    else
      out[j] = 0.375 * (v + r[j]) + 0.125 * (r[(j + n - 1) % n] + r[(j + 1) % n]);
  }
  return out;
}

// Closed rings of valence 3 to 12, then open rings of 2 to `openMax`
// neighbours with every boundary index.
struct RingCase {
  int n, l;
};
std::vector<RingCase> ringCases(int openMax) {
  std::vector<RingCase> rings;
  for (int n = 3; n <= 12; ++n) rings.push_back({n, -1});
  for (int n = 2; n <= openMax; ++n)
    for (int l = 1; l <= n - 1; ++l) rings.push_back({n, l});
  return rings;
}

// A mesh record with only vertex positions, and the lists of a face whose
// corner 0 has the given ring (vertex 0 the corner, 1 .. n its neighbours)
// and whose other corners are lone.
struct RingFace {
  SmoothedMeshData mesh;
  DynamicArray<int> lists[3];
  int boundary[3];
  RingFace(const std::vector<D3> &ring, int l) {
    const int n = int(ring.size()) - 1;
    mesh.vertexCount = n + 1;
    mesh.vertices = geomAllocArray<Vector>(n + 1);
    mesh.vertices[0] = Vector(float(ring[n][0]), float(ring[n][1]), float(ring[n][2]));
    for (int j = 0; j < n; ++j) mesh.vertices[1 + j] = Vector(float(ring[j][0]), float(ring[j][1]), float(ring[j][2]));
    // Corner 1 is ring entry n - 1 (vertex n), corner 2 ring entry 0 (vertex 1).
    for (int v : {0, 1, n}) lists[0].append(v);
    for (int v : {n, 0, 1}) lists[1].append(v);
    for (int j = 0; j < n; ++j) lists[2].append(1 + j);
    lists[2].append(0);
    boundary[0] = boundary[1] = 1;
    boundary[2] = l;
  }
  Leaf level0() {
    Collector cb;
    const int levels[3] = {0, 0, 0};
    drawSmoothedTriFace(mesh, levels, cb, lists, boundary, nullptr, -1);
    EXPECT_EQ(cb.leaves.size(), 1u);
    return cb.leaves.empty() ? Leaf{} : cb.leaves[0];
  }
};

TEST(Subdivision, PathDigits) {
  EXPECT_EQ(pathDigit(12, 0), 0);
  EXPECT_EQ(pathDigit(12, 1), 3);
  EXPECT_EQ(pathDigit(0x2d, 2), 2);
  EXPECT_EQ(withPathDigit(12, 0, 2), 14);
  EXPECT_EQ(withPathDigit(12, 1, 1), 4);
  EXPECT_EQ(withPathDigit(0, 9, 3), 3 << 18);
  EXPECT_EQ(pathDigit(withPathDigit(0, 15, 3), 15), 3);
}

// Valence 6: alpha = 3/8, so the new corner is 5/8 v + 1/16 of each
// neighbour, edge points 3/8 (v + p_j) + 1/8 (p_(j-1) + p_(j+1)), and the
// limit takes chi = 1/2.
TEST(Subdivision, RegularInteriorWeights) {
  std::mt19937 rng(6);
  PatchFixture f;
  const std::vector<D3> ring = makeRing(6, -1, rng);
  for (int c = 0; c < 3; ++c) f.load(c, ring, -1);
  TriSubdivMesh refined;
  f.patch.refine(refined);
  ASSERT_EQ(refined.neighbourCount[1], 6);
  ASSERT_EQ(refined.boundaryIndex[1], -1);
  const D3 &v = ring[6];
  D3 sum{0, 0, 0};
  for (int j = 0; j < 6; ++j) sum = sum + ring[j];
  EXPECT_LT(dist(d3(refined.ring[1][6].p), 0.625 * v + 0.0625 * sum), 1e-6);
  for (int j = 0; j < 6; ++j) {
    const D3 e = 0.375 * (v + ring[j]) + 0.125 * (ring[(j + 5) % 6] + ring[(j + 1) % 6]);
    EXPECT_LT(dist(d3(refined.ring[1][j].p), e), 1e-6) << j;
    EXPECT_LT(dist(d3(refined.ring[1][j].p + 3), e), 1e-6) << j;
  }
  float limit[6];
  f.patch.limitPosition(1, limit);
  EXPECT_LT(dist(d3(limit), 0.5 * v + (1.0 / 12.0) * sum), 1e-6);
}

// A lone triangle: every corner ring holds the two other corners, open at 1.
TEST(Subdivision, LoneTriangle) {
  SmoothedMeshData m;
  const Vector a(0, 0, 0), b(3, 0, 0), c(0, 2, 1);
  fillMesh(m, {a, b, c}, {{0, 1, 2}});
  FaceRings rings(m, 0);
  Collector cb;
  const int levels[3] = {0, 0, 0};
  rings.walk(m, levels, cb);
  ASSERT_EQ(cb.leaves.size(), 1u);
  const Leaf &leaf = cb.leaves[0];
  EXPECT_EQ(leaf.id, 0);
  EXPECT_EQ(cb.requests, 3);
  const D3 p[3] = {d3(a), d3(b), d3(c)};
  const D3 n = d3(normalize(cross(b - a, c - a)));
  for (int i = 0; i < 3; ++i) {
    const D3 expect = (1.0 / 6.0) * (4.0 * p[i] + p[(i + 1) % 3] + p[(i + 2) % 3]);
    EXPECT_LT(dist(d3(leaf.pos[i]), expect), 1e-6) << i;
    EXPECT_LT(dist(d3(leaf.nrm[i]), n), 1e-6) << i;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(leaf.params[i][k], i == k ? 1.0f : 0.0f);
  }

  // Refinement: new corners (6 v + the others) / 8, edge points midpoints.
  PatchFixture f;
  for (int i = 0; i < 3; ++i) f.load(i, {p[(i + 2) % 3], p[(i + 1) % 3], p[i]}, 1);
  TriSubdivMesh refined;
  f.patch.refine(refined);
  for (int i = 0; i < 3; ++i) {
    const D3 &prev = p[(i + 2) % 3], &next = p[(i + 1) % 3];
    EXPECT_LT(dist(d3(refined.ring[i][2].p), 0.125 * (6.0 * p[i] + prev + next)), 1e-6);
    EXPECT_LT(dist(d3(refined.ring[i][0].p), 0.5 * (p[i] + prev)), 1e-6);
    EXPECT_LT(dist(d3(refined.ring[i][1].p), 0.5 * (p[i] + next)), 1e-6);
  }
}

// Edge levels (3, 1, 1): 64 leaves; points on edges 1 and 2 below depth 1
// are interpolated, so they lie on the straight segments between the points
// of level 1, while edge 0 follows the curved surface. Displacement is only
// asked for the corners that are not interpolated.
TEST(Subdivision, StoppedEdgesInterpolate) {
  SmoothedMeshData m;
  bipyramidMesh(m, 5, 1.5f);
  FaceRings rings(m, 0);
  Collector cb;
  const int levels[3] = {3, 1, 1};
  rings.walk(m, levels, cb);
  ASSERT_EQ(cb.leaves.size(), 64u);

  // Every leaf corner, by its params (multiples of 1/8) on the face.
  std::map<std::array<int, 3>, D3> points;
  for (const Leaf &l : cb.leaves)
    for (int i = 0; i < 3; ++i) {
      const std::array<int, 3> key = {int(std::lround(l.params[i][0] * 8)), int(std::lround(l.params[i][1] * 8)),
                                      int(std::lround(l.params[i][2] * 8))};
      const D3 p = d3(l.pos[i]);
      auto it = points.find(key);
      if (it == points.end())
        points[key] = p;
      else
        EXPECT_LT(dist(it->second, p), 1e-6) << "corners at one parameter disagree";
    }
  EXPECT_EQ(points.size(), 45u);  // (8 + 1)(8 + 2) / 2
  // Edge 1 (corner 1 to 2: params (0, s, 8 - s)) and edge 2 (corner 2 to 0).
  for (int s = 1; s < 8; ++s) {
    if (s == 4) continue;
    const int lo = s < 4 ? 0 : 4, hi = lo + 4;
    const double t = (s - lo) / 4.0;
    const D3 on1 = (1 - t) * points[{0, lo, 8 - lo}] + t * points[{0, hi, 8 - hi}];
    EXPECT_LT(dist(points[{0, s, 8 - s}], on1), 1e-6) << "edge 1 at " << s;
    const D3 on2 = (1 - t) * points[{lo, 0, 8 - lo}] + t * points[{hi, 0, 8 - hi}];
    EXPECT_LT(dist(points[{s, 0, 8 - s}], on2), 1e-6) << "edge 2 at " << s;
  }
  const D3 mid = 0.5 * (points[{8, 0, 0}] + points[{4, 4, 0}]);
  EXPECT_GT(dist(points[{6, 2, 0}], mid), 1e-3) << "edge 0 keeps subdividing";
}

// Leaf ids of a full walk are 0 .. 4^M - 1, each once, and each leaf's
// params are those leafCornerParamsTri gives for its id.
TEST(Subdivision, LeafIdsAndParams) {
  SmoothedMeshData m;
  bipyramidMesh(m, 5);
  FaceRings rings(m, 3);
  Collector cb;
  const int levels[3] = {1, 3, 2};
  rings.walk(m, levels, cb);
  ASSERT_EQ(cb.leaves.size(), 64u);
  std::set<int> ids;
  for (const Leaf &l : cb.leaves) {
    ids.insert(l.id);
    float params[3][3];
    leafCornerParamsTri(3, l.id, params);
    for (int i = 0; i < 3; ++i)
      for (int k = 0; k < 3; ++k) EXPECT_EQ(params[i][k], l.params[i][k]) << "leaf " << l.id;
  }
  EXPECT_EQ(ids.size(), 64u);
  EXPECT_EQ(*ids.begin(), 0);
  EXPECT_EQ(*ids.rbegin(), 63);

  // Digit 3 at level 1, digit 0 at level 0: corner child 0 of the centre.
  float params[3][3];
  leafCornerParamsTri(2, 12, params);
  const float expect[3][3] = {{0.5f, 0.25f, 0.25f}, {0.25f, 0.25f, 0.5f}, {0.5f, 0.0f, 0.5f}};
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(params[i][k], expect[i][k]);
}

// A single-leaf walk hands over exactly the triangle of that leaf in the
// full walk, displacement included, bit for bit; it visits one patch per
// level.
TEST(Subdivision, SingleLeafEqualsFullWalk) {
  SmoothedMeshData m;
  fanMesh(m, 5, false, 0.4f);
  for (int face : {0, 2}) {
    FaceRings rings(m, face);
    auto bump = [](const float *p) { return 0.1f * p[0] * p[1] - 0.05f * p[2]; };
    std::vector<Vector> end(m.vertices, m.vertices + m.vertexCount);
    for (Vector &v : end) v += Vector(0.2f, -0.1f, 0.3f * v.x);
    Collector all;
    all.displace = bump;
    const int levels[3] = {2, 3, 1};
    rings.walk(m, levels, all, -1, end.data());
    ASSERT_EQ(all.leaves.size(), 64u);
    for (const Leaf &l : all.leaves) {
      Collector one;
      one.displace = bump;
      rings.walk(m, levels, one, l.id, end.data());
      ASSERT_EQ(one.leaves.size(), 1u);
      EXPECT_LE(one.requests, 3 * 4);
      const Leaf &o = one.leaves[0];
      EXPECT_EQ(o.id, l.id);
      EXPECT_EQ(0, std::memcmp(o.pos, l.pos, sizeof o.pos)) << "leaf " << l.id;
      EXPECT_EQ(0, std::memcmp(o.nrm, l.nrm, sizeof o.nrm)) << "leaf " << l.id;
      EXPECT_EQ(0, std::memcmp(o.params, l.params, sizeof o.params)) << "leaf " << l.id;
    }
  }
}

// The end halves of a moving face's records are, bit for bit, the start
// halves of a walk over its end positions (with the same displacement).
TEST(Subdivision, EndHalvesFollowTheEndPositions) {
  SmoothedMeshData m, atEnd;
  bipyramidMesh(m, 6, 0.7f);
  bipyramidMesh(atEnd, 6, 0.7f);
  std::vector<Vector> end(m.vertexCount);
  for (int v = 0; v < m.vertexCount; ++v)
    atEnd.vertices[v] = end[v] = Vector(m.vertices[v].y + 0.5f, 1.3f * m.vertices[v].x, m.vertices[v].z * 0.8f - 1.0f);
  FaceRings rings(m, 5);
  Collector moving, still;
  moving.displace = still.displace = [](const float *p) { return 0.1f * p[0] - 0.05f * p[2]; };
  const int levels[3] = {2, 3, 2};
  rings.walk(m, levels, moving, -1, end.data());
  rings.walk(atEnd, levels, still);
  ASSERT_EQ(moving.leaves.size(), 64u);
  ASSERT_EQ(still.leaves.size(), 64u);
  for (size_t t = 0; t < 64; ++t)
    for (int i = 0; i < 3; ++i)
      for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(moving.leaves[t].pos[i][k + 3], still.leaves[t].pos[i][k]) << "leaf " << t;
        EXPECT_EQ(moving.leaves[t].nrm[i][k + 3], still.leaves[t].nrm[i][k]) << "leaf " << t;
      }
}

// A face without end positions gives, bit for bit, what the same face
// gives with end positions equal to its start positions: both halves of
// every record alike.
TEST(Subdivision, StillFacesMatchUnmovedOnes) {
  SmoothedMeshData m;
  fanMesh(m, 5, false, 0.4f);
  const std::vector<Vector> same(m.vertices, m.vertices + m.vertexCount);
  for (int face : {0, 2, 4}) {
    FaceRings rings(m, face);
    Collector still, moving;
    still.displace = moving.displace = [](const float *p) { return 0.2f * p[1] - 0.1f; };
    const int levels[3] = {3, 1, 2};
    rings.walk(m, levels, still);
    rings.walk(m, levels, moving, -1, same.data());
    ASSERT_EQ(still.leaves.size(), 64u);
    ASSERT_EQ(moving.leaves.size(), 64u);
    for (size_t t = 0; t < 64; ++t) {
      const Leaf &a = still.leaves[t], &b = moving.leaves[t];
      EXPECT_EQ(0, std::memcmp(a.pos, b.pos, sizeof a.pos)) << "leaf " << t;
      EXPECT_EQ(0, std::memcmp(a.nrm, b.nrm, sizeof a.nrm)) << "leaf " << t;
      for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) {
          EXPECT_EQ(a.pos[i][k], a.pos[i][k + 3]);
          EXPECT_EQ(a.nrm[i][k], a.nrm[i][k + 3]);
        }
    }
  }
}

// The walk commutes with affine maps: a mesh mapped by A subdivides to the
// points of the original mapped by A, at every level; a planar mesh stays in
// its plane with the plane's normal, so a linear function of position (the
// plane's height) is reproduced. End positions are subdivided alike.
TEST(Subdivision, AffineInvariance) {
  const double A[3][4] = {{0.8, -0.3, 0.2, 1.0}, {0.1, 1.2, -0.4, -2.0}, {0.3, 0.2, 0.9, 0.5}};
  auto map = [&](const Vector &v) {
    float o[3];
    for (int r = 0; r < 3; ++r) o[r] = float(A[r][0] * v.x + A[r][1] * v.y + A[r][2] * v.z + A[r][3]);
    return Vector(o[0], o[1], o[2]);
  };
  SmoothedMeshData m, mapped;
  bipyramidMesh(m, 7, 0.8f);
  bipyramidMesh(mapped, 7, 0.8f);
  for (int v = 0; v < mapped.vertexCount; ++v) mapped.vertices[v] = map(m.vertices[v]);
  for (int level = 0; level <= 4; ++level) {
    const int levels[3] = {level, level, level};
    FaceRings r(m, 1), rm(mapped, 1);
    Collector a, b;
    r.walk(m, levels, a);
    rm.walk(mapped, levels, b);
    ASSERT_EQ(a.leaves.size(), b.leaves.size());
    double worst = 0;
    for (size_t t = 0; t < a.leaves.size(); ++t)
      for (int i = 0; i < 3; ++i) worst = std::max(worst, dist(d3(map(startOf(a.leaves[t].pos[i]))), d3(b.leaves[t].pos[i])));
    EXPECT_LT(worst, 2e-6) << "level " << level;
  }

  // A planar open fan in the plane z = 0.25 x - 0.5 y + 2, moving within it.
  SmoothedMeshData plane;
  fanMesh(plane, 6, false);
  auto height = [](double x, double y) { return 0.25 * x - 0.5 * y + 2.0; };
  std::vector<Vector> end(plane.vertexCount);
  for (int v = 0; v < plane.vertexCount; ++v) {
    Vector &p = plane.vertices[v];
    p.x = p.x * 1.7f + 0.3f * float(v % 3);
    p.z = float(height(p.x, p.y));
    end[v] = Vector(p.x + 0.5f, p.y - 0.25f, float(height(p.x + 0.5, p.y - 0.25)));
  }
  const D3 n = (1.0 / std::sqrt(1.0 + 0.0625 + 0.25)) * D3{-0.25, 0.5, 1.0};
  for (int face = 0; face < plane.faceCount; ++face)
    for (int level = 0; level <= 3; ++level) {
      FaceRings r(plane, face);
      Collector cb;
      const int levels[3] = {level, level + 1, level};
      r.walk(plane, levels, cb, -1, end.data());
      for (const Leaf &l : cb.leaves)
        for (int i = 0; i < 3; ++i)
          for (int h = 0; h < 6; h += 3) {
            const float *p = l.pos[i] + h;
            EXPECT_NEAR(p[2], height(p[0], p[1]), 2e-6) << "face " << face << " level " << level;
            EXPECT_LT(dist(d3(l.nrm[i] + h), n), 1e-4);
          }
    }
}

// Two faces sharing an edge of the same level produce the same points along
// it, whatever the levels of their other edges.
TEST(Subdivision, SharedEdgesMatch) {
  SmoothedMeshData m;
  bipyramidMesh(m, 5, 1.2f);
  // Faces 0 (0, 2, 3) and 2 (0, 3, 4) share the edge 0-3: edge 2 of face 0
  // and edge 0 of face 2, both at level 3 (the points between those of
  // level 3 are interpolated, in both faces alike).
  auto onEdge = [&](int face, const int levels[3], int a, int b) {
    FaceRings r(m, face);
    Collector cb;
    r.walk(m, levels, cb);
    const int *tv = m.triangles[face].vertex;
    const int ka = int(std::find(tv, tv + 3, a) - tv), kb = int(std::find(tv, tv + 3, b) - tv);
    std::map<int, D3> pts;  // by the weight of b in sixteenths
    for (const Leaf &l : cb.leaves)
      for (int i = 0; i < 3; ++i)
        if (l.params[i][3 - ka - kb] == 0.0f) pts[int(std::lround(l.params[i][kb] * 16))] = d3(l.pos[i]);
    return pts;
  };
  const int l0[3] = {4, 1, 3}, l2[3] = {3, 4, 2};
  const auto p0 = onEdge(0, l0, 0, 3), p2 = onEdge(2, l2, 0, 3);
  ASSERT_EQ(p0.size(), 17u);
  ASSERT_EQ(p2.size(), 17u);
  for (const auto &kv : p0) {
    ASSERT_TRUE(p2.count(kv.first));
    EXPECT_LT(dist(kv.second, p2.at(kv.first)), 1e-6) << kv.first;
  }
}

// Limit positions of closed rings of valence 3 to 12 and of open rings:
// the test's subdivision of the one-ring, applied 40 times, converges to
// the engine's limit position.
TEST(Subdivision, LimitPositionsConverge) {
  std::mt19937 rng(12);
  std::vector<RingCase> rings = ringCases(8);
  rings.push_back({40, -1});  // beyond the engine's weight tables
  for (const RingCase &r : rings) {
    SCOPED_TRACE(testing::Message() << "n " << r.n << " l " << r.l);
    std::vector<D3> ring = makeRing(r.n, r.l, rng);
    RingFace face(ring, r.l);
    const Leaf leaf = face.level0();
    for (int it = 0; it < 40; ++it) ring = subdivideRing(ring, r.l);
    // corner 0 is the ring's corner; mesh size about 2
    EXPECT_LT(dist(d3(leaf.pos[0]), ring[r.n]), 2e-6);
    EXPECT_LT(dist(d3(leaf.pos[0] + 3), ring[r.n]), 2e-6);
    for (int j = 0; j < r.n; ++j) EXPECT_LT(dist(ring[j], ring[r.n]), 1e-7) << "the ring has shrunk";
  }
}

// The left eigenvectors of the two leading eigenvalues below 1 of the
// test's one-ring subdivision matrix, by orthogonal iteration on its
// transpose within the vectors summing to 0 (those of the eigenvalue 1 are
// left out). Applied to the ring they give two tangents of the limit
// surface at its corner.
std::array<std::vector<double>, 2> leadingLeftEigenvectors(int n, int l) {
  const int m = n + 1;
  std::vector<std::vector<double>> S(m, std::vector<double>(m));  // S[row][col]
  for (int c = 0; c < m; ++c) {
    std::vector<D3> basis(m, D3{0, 0, 0});
    basis[c][0] = 1.0;
    const std::vector<D3> out = subdivideRing(basis, l);
    for (int r = 0; r < m; ++r) S[r][c] = out[r][0];
  }
  std::array<std::vector<double>, 2> x;
  std::mt19937 rng(m * 31 + l);
  std::uniform_real_distribution<double> u(-1, 1);
  for (auto &v : x) {
    v.resize(m);
    for (double &e : v) e = u(rng);
  }
  auto dot = [&](const std::vector<double> &a, const std::vector<double> &b) {
    double s = 0;
    for (int i = 0; i < m; ++i) s += a[i] * b[i];
    return s;
  };
  for (int it = 0; it < 600; ++it) {
    for (auto &v : x) {
      std::vector<double> t(m, 0.0);
      for (int r = 0; r < m; ++r)
        for (int c = 0; c < m; ++c) t[c] += S[r][c] * v[r];
      double mean = 0;
      for (double e : t) mean += e / m;
      for (double &e : t) e -= mean;
      v = t;
    }
    const double n0 = std::sqrt(dot(x[0], x[0]));
    for (double &e : x[0]) e /= n0;
    const double p = dot(x[0], x[1]);
    for (int i = 0; i < m; ++i) x[1][i] -= p * x[0][i];
    const double n1 = std::sqrt(dot(x[1], x[1]));
    for (double &e : x[1]) e /= n1;
  }
  return x;
}

// Limit normals of closed rings of valence 3 to 12, and of open rings of
// two and three neighbours, against the tangents from the test's own
// eigenvectors. (With more neighbours the across-tangent of an open ring is
// the classic estimate rather than an eigenvector of these rules; see
// BoundaryNormalsAgreeAroundTheVertex.)
TEST(Subdivision, LimitNormalsSpanTheTangentPlane) {
  std::mt19937 rng(3);
  for (const RingCase &r : ringCases(3)) {
    SCOPED_TRACE(testing::Message() << "n " << r.n << " l " << r.l);
    const std::vector<D3> ring = makeRing(r.n, r.l, rng);
    RingFace face(ring, r.l);
    const Leaf leaf = face.level0();
    const D3 n = d3(leaf.nrm[0]);
    EXPECT_NEAR(len3(n), 1.0, 1e-6);
    EXPECT_GT(n[2], 0.0) << "the normal faces the side the face turns to";
    const auto L = leadingLeftEigenvectors(r.n, r.l);
    D3 t[2] = {{0, 0, 0}, {0, 0, 0}};
    for (int k = 0; k < 2; ++k)
      for (int j = 0; j <= r.n; ++j) t[k] = t[k] + L[k][j] * ring[j];
    const D3 c = {t[0][1] * t[1][2] - t[0][2] * t[1][1], t[0][2] * t[1][0] - t[0][0] * t[1][2],
                  t[0][0] * t[1][1] - t[0][1] * t[1][0]};
    EXPECT_NEAR(std::fabs(dot3(c, n)) / len3(c), 1.0, 1e-6);
  }
}

// A boundary vertex gets one normal whichever face around it asks, also
// from faces whose ring opens away from the face: it is perpendicular to
// the boundary and faces the side the faces turn to.
TEST(Subdivision, BoundaryNormalsAgreeAroundTheVertex) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> jitter(-0.2f, 0.2f);
  for (int count = 2; count <= 9; ++count) {
    SCOPED_TRACE(testing::Message() << count << " faces");
    SmoothedMeshData m;
    fanMesh(m, count, false, 0.5f);
    for (int v = 1; v < m.vertexCount; ++v) m.vertices[v] += Vector(jitter(rng), jitter(rng), jitter(rng));
    const D3 along = d3(m.vertices[1]) - d3(m.vertices[count + 1]);
    D3 first{0, 0, 0};
    for (int f = 0; f < count; ++f) {
      FaceRings r(m, f);
      ASSERT_EQ(r.boundary[2], f == 0 ? count : (f == count - 1 ? 1 : count - f));
      Collector cb;
      const int levels[3] = {0, 0, 0};
      r.walk(m, levels, cb);
      ASSERT_EQ(cb.leaves.size(), 1u);
      const D3 n = d3(cb.leaves[0].nrm[0]);
      EXPECT_NEAR(len3(n), 1.0, 1e-6);
      EXPECT_GT(n[2], 0.5);
      EXPECT_LT(std::fabs(dot3(n, along)) / len3(along), 1e-6);
      if (f == 0)
        first = n;
      else
        EXPECT_LT(dist(n, first), 1e-6) << "face " << f;
    }
  }
}

// Degenerate rings give defined values: a closed ring whose neighbours
// coincide has a zero normal, an open ring with parallel tangents a short
// unnormalised one, and a face without area walks without NaN.
TEST(Subdivision, DegenerateRingsStayFinite) {
  PatchFixture f;
  const D3 o{1, 2, 3};
  f.load(0, {o, o, o, o, o}, -1);
  f.load(1, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0.5, 0, 0}}, 1);
  f.load(2, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, -1);  // two neighbours, closed
  for (int c = 0; c < 3; ++c) {
    float nrm[6], pos[6];
    f.patch.limitNormal(c, nrm);
    f.patch.limitPosition(c, pos);
    for (int k = 0; k < 6; ++k) {
      EXPECT_TRUE(std::isfinite(nrm[k])) << "corner " << c;
      EXPECT_TRUE(std::isfinite(pos[k])) << "corner " << c;
    }
  }
  float nrm[6];
  f.patch.limitNormal(0, nrm);
  EXPECT_LT(std::sqrt(nrm[0] * nrm[0] + nrm[1] * nrm[1] + nrm[2] * nrm[2]), 1e-12);
  f.patch.limitNormal(1, nrm);
  EXPECT_LT(std::sqrt(nrm[0] * nrm[0] + nrm[1] * nrm[1] + nrm[2] * nrm[2]), 1e-12);

  SmoothedMeshData m;
  fillMesh(m, {Vector(1, 1, 1), Vector(1, 1, 1), Vector(1, 1, 1)}, {{0, 1, 2}});
  FaceRings rings(m, 0);
  Collector cb;
  const int levels[3] = {2, 2, 2};
  rings.walk(m, levels, cb);
  ASSERT_EQ(cb.leaves.size(), 16u);
  for (const Leaf &l : cb.leaves)
    for (int i = 0; i < 3; ++i)
      for (int k = 0; k < 6; ++k) {
        EXPECT_TRUE(std::isfinite(l.pos[i][k]));
        EXPECT_TRUE(std::isfinite(l.nrm[i][k]));
      }
}

// Levels above the limit are clamped: the walk's leaf, the leaf params and
// the storage of a face with a long ring (taken from the heap) stay within
// bounds.
TEST(Subdivision, LevelsAreClamped) {
  SmoothedMeshData m;
  bipyramidMesh(m, 40);  // apexes of valence 40
  FaceRings rings(m, 0);
  ASSERT_EQ(rings.lists[2].count, 41);
  const int huge[3] = {25, INT_MAX, -7};
  const int clamped[3] = {kMaxSubdivLevel, kMaxSubdivLevel, 0};
  for (int id : {0, 0x5a5a5, (1 << 20) - 1, 0x7fffffff}) {
    Collector a, b;
    rings.walk(m, huge, a, id);
    rings.walk(m, clamped, b, id);
    ASSERT_EQ(a.leaves.size(), 1u);
    ASSERT_EQ(b.leaves.size(), 1u);
    EXPECT_EQ(0, std::memcmp(a.leaves[0].pos, b.leaves[0].pos, sizeof a.leaves[0].pos));
    float p25[3][3], p10[3][3];
    leafCornerParamsTri(25, id, p25);
    leafCornerParamsTri(kMaxSubdivLevel, id, p10);
    EXPECT_EQ(0, std::memcmp(p25, p10, sizeof p25));
    EXPECT_EQ(0, std::memcmp(p10, a.leaves[0].params, sizeof p10));
  }
  // The apex ring (beyond the weight tables) converges like the others.
  std::vector<D3> ring;
  for (int j = 0; j < 40; ++j) ring.push_back(d3(m.vertices[rings.lists[2].items[j]]));
  ring.push_back(d3(m.vertices[0]));
  for (int it = 0; it < 60; ++it) ring = subdivideRing(ring, -1);
  Collector top;
  const int none[3] = {0, 0, 0};
  rings.walk(m, none, top);
  ASSERT_EQ(top.leaves.size(), 1u);
  EXPECT_LT(dist(d3(top.leaves[0].pos[0]), ring[40]), 2e-6);
}

// Rings outside the convention draw nothing.
TEST(Subdivision, MalformedRingsDrawNothing) {
  SmoothedMeshData m;
  bipyramidMesh(m, 4);
  const int levels[3] = {1, 1, 1};
  struct Case {
    const char *what;
    std::function<void(FaceRings &)> spoil;
  };
  const Case cases[] = {
      {"boundary index 0", [](FaceRings &r) { r.boundary[1] = 0; }},
      {"boundary index n", [](FaceRings &r) { r.boundary[1] = r.lists[1].count - 1; }},
      {"boundary index below -1", [](FaceRings &r) { r.boundary[0] = -2; }},
      {"one neighbour", [](FaceRings &r) { r.lists[2].count = 2; }},
      {"vertex out of range", [](FaceRings &r) { r.lists[0].items[1] = 99; }},
      {"negative vertex", [](FaceRings &r) { r.lists[2].items[0] = -1; }},
  };
  for (const Case &c : cases) {
    FaceRings r(m, 0);
    c.spoil(r);
    Collector cb;
    r.walk(m, levels, cb);
    EXPECT_TRUE(cb.leaves.empty()) << c.what;
    EXPECT_EQ(cb.requests, 0) << c.what;
  }
}

}  // namespace
