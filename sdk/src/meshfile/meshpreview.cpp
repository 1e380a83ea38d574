// Preview meshes: sphere, plane, normals, edges and the convex hull.
#include "sdk/meshpreview.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace LmUtils {

namespace {

// The float positions are widened to this before differences and cross products are taken, so
// rounding to float happens only when a result is stored.
struct DVec {
  double x = 0, y = 0, z = 0;
};
DVec toD(const Vector &v) { return {v.x, v.y, v.z}; }
DVec sub(const DVec &a, const DVec &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
DVec crossD(const DVec &a, const DVec &b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double dotD(const DVec &a, const DVec &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vector toF(const DVec &v) { return Vector(float(v.x), float(v.y), float(v.z)); }

// π as the 32-bit float the generators use.
constexpr float kPi = 3.1415927f;

}  // namespace

// Steps a linear congruential state, then adds the upper 32 bits of the sine of the shifted
// product. The bits of the double are taken with memcpy, as a pointer cast would break the
// aliasing rules. The sequence depends on the last bits of std::sin, so it can differ between
// maths libraries.
double PreviewRandom::next() {
  uint64_t t = uint64_t(25214903917ull) * state_ + 11u;
  double x = double(int64_t(t) >> 16);
  double s = std::sin(x);
  uint64_t bits;
  std::memcpy(&bits, &s, sizeof bits);
  state_ = (t + (bits >> 32)) & kMask;
  return double(state_ >> 18) / double(uint64_t(1) << 30);
}

// Swapping with an empty vector gives the storage back, which clearing the vector alone would not
// do.
void PreviewMesh::clear() {
  std::vector<PreviewFace>().swap(faces);
  std::vector<Vector>().swap(positions);
  std::vector<Vector>().swap(normals);
  std::vector<Vector>().swap(positions2);
  std::vector<Vector>().swap(normals2);
  std::vector<Vector>().swap(faceNormals);
  std::vector<float>().swap(faceWeights);
  std::vector<Vector>().swap(faceNormals2);
  std::vector<float>().swap(faceWeights2);
  std::vector<PreviewEdge>().swap(edges);
}

// A face weight is the length of the cross product, twice the triangle's area: legs of 3 and 4 at
// a right angle give 12. Vertex normals are sums of these products, so large faces count for more.
// Faces stay in the list even when they name a missing vertex; they then keep a zero normal and
// weight.
void PreviewMesh::computeNormals(int set) {
  const std::vector<Vector> &pos = set ? positions2 : positions;
  std::vector<Vector> &vnormals = set ? normals2 : normals;
  std::vector<Vector> &fnormals = set ? faceNormals2 : faceNormals;
  std::vector<float> &weights = set ? faceWeights2 : faceWeights;
  const size_t nv = pos.size();
  fnormals.assign(faces.size(), Vector());
  weights.assign(faces.size(), 0.0f);
  std::vector<DVec> sums(nv);
  for (size_t f = 0; f < faces.size(); ++f) {
    const int *v = faces[f].v;
    if (v[0] < 0 || v[1] < 0 || v[2] < 0 || size_t(v[0]) >= nv || size_t(v[1]) >= nv || size_t(v[2]) >= nv)
      continue;
    DVec a = toD(pos[size_t(v[0])]);
    DVec n = crossD(sub(toD(pos[size_t(v[1])]), a), sub(toD(pos[size_t(v[2])]), a));
    double len = std::sqrt(dotD(n, n));
    weights[f] = float(len);
    if (len > 0) fnormals[f] = toF({n.x / len, n.y / len, n.z / len});
    // weight x unit normal is the cross product itself
    for (int c = 0; c < 3; ++c) {
      DVec &s = sums[size_t(v[c])];
      s.x += n.x;
      s.y += n.y;
      s.z += n.z;
    }
  }
  vnormals.assign(nv, Vector());
  for (size_t i = 0; i < nv; ++i) {
    double len = std::sqrt(dotD(sums[i], sums[i]));
    if (len > 0) vnormals[i] = toF({sums[i].x / len, sums[i].y / len, sums[i].z / len});
  }
}

// Finds shared edges through one chain per vertex, chosen by the smaller of the two vertex
// numbers: 7 to 3 and 3 to 7 both look in chain 3 and meet in the same edge. Normals of set 0 are
// computed on the way, and convexHull relies on that.
void PreviewMesh::buildEdges(int reallocate) {
  edges.clear();
  if (reallocate) {
    std::vector<PreviewEdge>().swap(edges);
    edges.reserve(faces.size() * 3);
  }
  computeNormals(0);
  const int nv = numVertices();
  std::vector<std::vector<int>> chains(size_t(std::max(nv, 0)));
  for (size_t j = 0; j < faces.size(); ++j) {
    PreviewFace &face = faces[j];
    for (int k = 0; k < 3; ++k) {
      int a = face.v[k], b = face.v[(k + 1) % 3];
      if (a < 0 || b < 0 || a >= nv || b >= nv) {
        // The corner gets no edge, so users of face.e must expect -1.
        face.e[k] = -1;
        continue;
      }
      std::vector<int> &chain = chains[size_t(std::min(a, b))];
      int found = -1;
      for (int idx : chain) {
        const PreviewEdge &e = edges[size_t(idx)];
        if ((e.v[0] == a && e.v[1] == b) || (e.v[0] == b && e.v[1] == a)) {
          found = idx;
          break;
        }
      }
      if (found < 0) {
        PreviewEdge e;
        e.v[0] = a;
        e.v[1] = b;
        e.face[0] = int(j);
        e.corner[0] = k;
        e.opposite[0] = face.v[(k + 2) % 3];
        // All three values of the face are taken, not just the one of this corner; they are summed
        // over the adjoining faces here and turned into a mean at the end.
        for (int c = 0; c < 3; ++c) e.value[c] = face.edgeValue[c];
        e.numFaces = 1;
        e.flag = face.edgeValue[k] > 0 ? 1 : 0;
        found = int(edges.size());
        edges.push_back(e);
        chain.push_back(found);
      } else {
        PreviewEdge &e = edges[size_t(found)];
        for (int c = 0; c < 3; ++c) e.value[c] += face.edgeValue[c];
        ++e.numFaces;
        if (face.edgeValue[k] > 0) e.flag = 1;
        // Only the first two faces are recorded. A third face on the same edge still raises
        // numFaces and enters the mean.
        if (e.numFaces == 2) {
          e.face[1] = int(j);
          e.corner[1] = k;
          e.opposite[1] = face.v[(k + 2) % 3];
        }
      }
      face.e[k] = found;
    }
  }
  // The divisor is at least 1, since an edge is created together with its first face.
  for (PreviewEdge &e : edges)
    for (int c = 0; c < 3; ++c) e.value[c] /= float(e.numFaces);
}

// Lays a grid of (n + 1) by (n + 1) points over longitude and latitude. The first and last columns
// describe the same meridian but are separate vertices, so no edge is shared across that seam.
// With n below 1 the mesh stays empty.
void PreviewMesh::makeSphere(float radius, int n) {
  clear();
  if (n < 1) return;
  const int row = n + 1;
  positions.resize(size_t(row) * size_t(row));
  for (int i = 0; i <= n; ++i) {
    // For n = 4 the rows lie at -90, -45, 0, 45 and 90 degrees.
    float lat = (2.0f * float(i) / float(n) - 1.0f) * kPi / 2.0f;
    for (int j = 0; j <= n; ++j) {
      float lon = (float(j) / float(n)) * 2.0f * kPi;
      positions[size_t(row * i + j)] = Vector(radius * (std::cos(lon) * std::cos(lat)),
                                              radius * (std::sin(lon) * std::cos(lat)), radius * std::sin(lat));
    }
  }
  faces.resize(size_t(2) * size_t(n) * size_t(n));
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      int a = row * i + j;
      PreviewFace &f0 = faces[size_t(2 * (n * i + j))];
      PreviewFace &f1 = faces[size_t(2 * (n * i + j) + 1)];
      // One row is n + 1 vertices, so a + n + 1 is the same column in the next row and a + n + 2
      // the vertex beside it.
      f0.v[0] = a, f0.v[1] = a + n + 2, f0.v[2] = a + n + 1;
      f1.v[0] = a, f1.v[1] = a + 1, f1.v[2] = a + n + 2;
    }
  }
  computeNormals(0);
  // Collapsed faces go: the last face moves into the gap and is tested in turn.
  size_t f = 0;
  while (f < faces.size()) {
    // The normals and weights move along with the faces, because the three arrays are read by the
    // same index.
    if (faceWeights[f] < 1e-12f) {
      faces[f] = faces.back();
      faceNormals[f] = faceNormals.back();
      faceWeights[f] = faceWeights.back();
      faces.pop_back();
      faceNormals.pop_back();
      faceWeights.pop_back();
    } else {
      ++f;
    }
  }
  // Edges store face numbers, so they can be built only once the removals have stopped moving
  // faces.
  buildEdges(1);
}

// Builds a grid centred on the origin in the plane z = 0. Without jitter it is split into
// triangles directly; with jitter the inner points move and the triangles come from convexHull, in
// which case alternate has no effect.
void PreviewMesh::makePlane(float width, float height, int columns, int rows, float jitter, bool alternate) {
  clear();
  if (columns < 1 || rows < 1) return;
  const int c = columns, m = rows;
  // The seed is fixed, so the same arguments repeat the same pattern.
  PreviewRandom random(1);
  random.next();
  positions.resize(size_t(c + 1) * size_t(m + 1));
  for (int i = 0; i <= m; ++i) {
    for (int j = 0; j <= c; ++j) {
      double dx = 0, dy = 0;
      // Border points stay put, which keeps the outline a rectangle. The shift is measured in
      // cells: a jitter of 1 moves a point by at most half a cell each way.
      if (i > 0 && i < m && j > 0 && j < c) {
        dx = (random.next() - 0.5) * double(jitter);
        dy = (random.next() - 0.5) * double(jitter);
      }
      // With a width of 4 and 2 columns, unshifted points get x = -2, 0 and 2; y falls from half
      // the height as i grows.
      positions[size_t((c + 1) * i + j)] =
          Vector(float((double(j) + dx) * double(width) / double(c) - double(width) / 2.0),
                 float(double(height) / 2.0 - (double(i) + dy) * double(height) / double(m)), 0.0f);
    }
  }
  // The corners of a regular cell lie on one circle, so a Delaunay triangulation leaves the
  // diagonal open. Here it is chosen outright, and alternate turns it in cells where i + j is odd.
  if (jitter == 0.0f) {
    faces.resize(size_t(2) * size_t(c) * size_t(m));
    for (int i = 0; i < m; ++i) {
      for (int j = 0; j < c; ++j) {
        int p = (c + 1) * i + j, q = p + c + 1;
        PreviewFace &f0 = faces[size_t(2 * (c * i + j))];
        PreviewFace &f1 = faces[size_t(2 * (c * i + j) + 1)];
        if (alternate && ((i + j) & 1)) {
          f0.v[0] = p, f0.v[1] = q, f0.v[2] = q + 1;
          f1.v[0] = p, f1.v[1] = q + 1, f1.v[2] = p + 1;
        } else {
          f0.v[0] = p, f0.v[1] = q, f0.v[2] = p + 1;
          f1.v[0] = p + 1, f1.v[1] = q, f1.v[2] = q + 1;
        }
      }
    }
    buildEdges(1);
    return;
  }
  // Delaunay triangulation: the lower convex hull of the points lifted onto a paraboloid.
  for (Vector &p : positions) p.z = p.x * p.x + p.y * p.y;
  // This reorders positions, so the row and column layout no longer holds afterwards.
  convexHull();
  for (Vector &p : positions) p.z = 0.0f;
  computeNormals(0);
  size_t f = 0;
  while (f < faces.size()) {
    const Vector &n = faceNormals[f];
    // The hull's faces look outwards, so those of its lower side point to negative z. With z back
    // at 0, a unit normal is either straight up, straight down or zero for a collapsed face, and
    // only the downward ones stay.
    if (n.lengthSqr() < 1e-6f || n.z > -1e-6f) {
      faces[f] = faces.back();
      faceNormals[f] = faceNormals.back();
      faceWeights[f] = faceWeights.back();
      faces.pop_back();
      faceNormals.pop_back();
      faceWeights.pop_back();
    } else {
      ++f;
    }
  }
  buildEdges(1);
}

// Builds the first tetrahedron from points 0 to 3, swapping later points forward until point 1 is
// away from point 0, point 2 is off their line and point 3 is off their plane. No point is lost,
// but vertex numbers change. When the points run out, the search simply ends with the last
// candidates.
void PreviewMesh::initHull(float a, float b, float c) {
  std::vector<Vector> &p = positions;
  const size_t nv = p.size();
  if (nv < 4) return;
  for (size_t t = 2; (p[1] - p[0]).lengthSqr() < 1e-6f && t < nv; ++t) std::swap(p[1], p[t]);
  auto normalOf = [&p]() { return crossD(sub(toD(p[1]), toD(p[0])), sub(toD(p[2]), toD(p[0]))); };
  for (size_t t = 3; dotD(normalOf(), normalOf()) < 1e-6 && t < nv; ++t) std::swap(p[2], p[t]);
  DVec n = normalOf();
  auto offset = [&p, &n]() { return dotD(sub(toD(p[3]), toD(p[0])), n); };
  for (size_t t = 4; std::fabs(offset()) < 0.1 && t < nv; ++t) std::swap(p[3], p[t]);
  // Swapping two corners reverses the orientation, which puts point 3 behind face 0, 1, 2 and
  // makes that face look outwards.
  if (offset() > 0) std::swap(p[2], p[3]);

  // Each edge occurs in two faces and runs in opposite directions there, so all four faces are
  // wound alike.
  static const int kTetra[4][3] = {{0, 1, 2}, {0, 2, 3}, {1, 0, 3}, {2, 1, 3}};
  faces.assign(4, PreviewFace());
  for (int f = 0; f < 4; ++f) {
    for (int k = 0; k < 3; ++k) faces[size_t(f)].v[k] = kTetra[f][k];
    faces[size_t(f)].edgeValue[0] = a;
    faces[size_t(f)].edgeValue[1] = b;
    faces[size_t(f)].edgeValue[2] = c;
  }
  buildEdges(0);
}

// Adds the points one at a time: the faces a point can see are removed, and new faces join it to
// the horizon, the edges between seen and unseen faces. Fewer than four points give no faces.
void PreviewMesh::convexHull() {
  std::vector<PreviewEdge>().swap(edges);
  std::vector<PreviewFace>().swap(faces);
  std::vector<Vector>().swap(faceNormals);
  const int nv = numVertices();
  if (nv < 4) return;

  initHull(0.4f, 0.3f, 0.0f);

  // Working hull: face slots with their normals and a live list (newest
  // first), edges with their two faces. Every array grows as needed.
  struct HullEdge {
    int v[2];
    int face[2];
    bool alive;
  };
  std::vector<PreviewFace> slots(faces);
  std::vector<DVec> slotNormal;
  for (const Vector &fn : faceNormals) slotNormal.push_back(toD(fn));
  std::vector<char> alive(slots.size(), 1), visible(slots.size(), 0);
  // The list is linked by slot number, so a face can leave it without moving others, and the face
  // numbers held in edges stay valid.
  std::vector<int> prevLive(slots.size(), -1), nextLive(slots.size(), -1);
  std::vector<int> freeFaces;
  int head = -1;
  auto linkFace = [&](int f) {
    prevLive[size_t(f)] = -1;
    nextLive[size_t(f)] = head;
    if (head >= 0) prevLive[size_t(head)] = f;
    head = f;
  };
  auto unlinkFace = [&](int f) {
    int pv = prevLive[size_t(f)], nx = nextLive[size_t(f)];
    if (pv >= 0)
      nextLive[size_t(pv)] = nx;
    else
      head = nx;
    if (nx >= 0) prevLive[size_t(nx)] = pv;
  };
  for (int f = 0; f < int(slots.size()); ++f) linkFace(f);

  std::vector<HullEdge> hullEdges;
  std::vector<int> freeEdges;
  for (const PreviewEdge &e : edges) hullEdges.push_back({{e.v[0], e.v[1]}, {e.face[0], e.face[1]}, true});

  auto newFaceSlot = [&]() -> int {
    if (!freeFaces.empty()) {
      int f = freeFaces.back();
      freeFaces.pop_back();
      return f;
    }
    slots.emplace_back();
    slotNormal.emplace_back();
    alive.push_back(0);
    visible.push_back(0);
    prevLive.push_back(-1);
    nextLive.push_back(-1);
    return int(slots.size()) - 1;
  };
  // A reused slot may lie ahead of the edge loop below. The loop then passes over the new edge,
  // since both its faces are new and not visible.
  auto newEdge = [&](int v0, int v1, int f0, int f1) {
    HullEdge e{{v0, v1}, {f0, f1}, true};
    if (!freeEdges.empty()) {
      hullEdges[size_t(freeEdges.back())] = e;
      freeEdges.pop_back();
    } else {
      hullEdges.push_back(e);
    }
  };

  const std::vector<Vector> &pos = positions;
  DVec sum{};
  for (int i = 0; i < 4; ++i) {
    DVec q = toD(pos[size_t(i)]);
    sum.x += q.x, sum.y += q.y, sum.z += q.z;
  }
  int added = 4;
  // Remembers the first new face at a horizon vertex. Storing the point number with it makes marks
  // of earlier points stale by themselves, so the array needs no clearing.
  struct Mark {
    int point = -1;
    int face = -1;
  };
  std::vector<Mark> marks(static_cast<size_t>(nv));
  std::vector<int> visibleList;

  for (int k = 4; k < nv; ++k) {
    const DVec p = toD(pos[size_t(k)]);
    visibleList.clear();
    for (int f = head; f >= 0; f = nextLive[size_t(f)]) {
      DVec d = sub(p, toD(pos[size_t(slots[size_t(f)].v[0])]));
      // The first four normals have unit length, while those of added faces are plain cross
      // products, so the threshold is a distance only for the former. A point in the plane of a
      // face does not see it.
      if (dotD(slotNormal[size_t(f)], d) >= 1e-6) {
        visible[size_t(f)] = 1;
        visibleList.push_back(f);
      }
    }
    if (visibleList.empty()) continue;  // inside the hull
    // The visible faces leave the live list; their slots are reused only
    // after the edges have been examined, which still read their flags.
    for (int f : visibleList) {
      unlinkFace(f);
      alive[size_t(f)] = 0;
    }
    sum.x += p.x, sum.y += p.y, sum.z += p.z;
    ++added;
    // The mean of hull points lies within the hull and serves to tell the inside from the outside.
    const DVec centroid{sum.x / added, sum.y / added, sum.z / added};

    // The count is taken beforehand, so edges appended for this point are not examined.
    const size_t edgeCount = hullEdges.size();
    for (size_t ei = 0; ei < edgeCount; ++ei) {
      HullEdge &edge = hullEdges[ei];
      if (!edge.alive) continue;
      bool vis0 = visible[size_t(edge.face[0])] != 0;
      bool vis1 = visible[size_t(edge.face[1])] != 0;
      if (vis0 && vis1) {
        edge.alive = false;
        freeEdges.push_back(int(ei));
        continue;
      }
      if (!vis0 && !vis1) continue;
      int u = edge.v[0], v = edge.v[1];
      DVec pu = toD(pos[size_t(u)]), pvv = toD(pos[size_t(v)]);
      DVec normal = crossD(sub(pu, p), sub(pvv, p));
      // A normal towards the centroid points inwards; the corners are swapped with it so that
      // winding and normal agree.
      if (dotD(normal, sub(centroid, p)) > 0) {
        normal = {-normal.x, -normal.y, -normal.z};
        std::swap(u, v);
      }
      int nf = newFaceSlot();
      // newFaceSlot may have moved the arrays: look the edge up again.
      HullEdge &horizon = hullEdges[ei];
      PreviewFace face;
      face.v[0] = k, face.v[1] = u, face.v[2] = v;
      face.edgeValue[0] = 0.4f, face.edgeValue[1] = 0.3f, face.edgeValue[2] = 0.0f;
      slots[size_t(nf)] = face;
      slotNormal[size_t(nf)] = normal;
      alive[size_t(nf)] = 1;
      visible[size_t(nf)] = 0;
      linkFace(nf);
      // The new face takes the place of the visible one, and the edge keeps its unseen face.
      horizon.face[vis0 ? 0 : 1] = nf;
      for (int x : {u, v}) {
        Mark &mark = marks[size_t(x)];
        // The second horizon edge to reach a vertex supplies the other new face, and the edge from
        // k to that vertex joins the two.
        if (mark.point != k) {
          mark.point = k;
          mark.face = nf;
        } else {
          newEdge(k, x, mark.face, nf);
        }
      }
    }
    for (int f : visibleList) {
      visible[size_t(f)] = 0;
      freeFaces.push_back(f);
    }
  }

  faces.clear();
  for (int f = head; f >= 0; f = nextLive[size_t(f)]) faces.push_back(slots[size_t(f)]);
  buildEdges(1);
}

}  // namespace LmUtils
