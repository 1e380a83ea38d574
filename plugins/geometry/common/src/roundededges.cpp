// Rounded edges of a static mesh: the edge table with its per-vertex lists
// and smooth-edge marks, and the shading normal bent towards the mean of the
// two faces' normals near sharp edges.
#include <cmath>
#include <memory>

#include "geometry/meshinfo.h"

namespace LmUtils {

namespace {

Vector unitOrSame(const Vector &v) {
  const float l = v.length();
  return l > 1e-12f ? v / l : v;
}

// Two unit normals agree when their dot product is within `tolerance` of 1.
bool agree(const Vector &x, const Vector &y, float tolerance) { return std::fabs(dot(x, y) - 1.0f) < tolerance; }

// The corner normals of one sharp edge and the smooth normals of its ends.
struct EdgeNormals {
  Vector a0, a1;  // at vertex0, in face0 and face1
  Vector b0, b1;  // at vertex1, in face0 and face1
  Vector sa, sb;  // smooth vertex normals of vertex0 and vertex1
};

// What one edge adds to the rounded normal at p: false when the point lies
// beyond an end of the edge or farther than the radius from it; otherwise
// the bent normal n, scaled by how close the point is, and the weight w (the
// distance as a fraction of the radius).
bool edgeContribution(const Vector &a, const Vector &b, const EdgeNormals &en, const Vector &p, float radius,
                      Vector &n, float &w) {
  const Vector ab = b - a;
  const float len = ab.length();
  if (!(len >= 1e-6f)) return false;
  const Vector u = ab / len;
  const Vector foot = a + u * dot(u, p - a);
  const float ax = std::fabs(ab.x), ay = std::fabs(ab.y), az = std::fabs(ab.z);
  const int axis = az > ax && az > ay ? 2 : (ay > ax ? 1 : 0);
  if ((p - a)[axis] * (b - p)[axis] < -0.001f) return false;
  const float r2 = radius * radius;
  const float d2 = (foot - p).lengthSqr();
  if (d2 > r2) return false;
  w = std::sqrt(d2) / radius;
  const float strength = 1.0f - w;

  const float la = (foot - a).length(), lb = (foot - b).length();
  const bool nearA = la * la < r2, nearB = lb * lb < r2;
  auto lerp = [&](const Vector &x, const Vector &y) { return x * lb + y * la; };
  const float kAgree = 0.001f;
  const bool same0 = agree(en.a0, en.b0, kAgree), same1 = agree(en.a1, en.b1, kAgree);
  Vector n0, n1;
  if (!nearA && !nearB) {
    n0 = same0 ? en.a0 : unitOrSame(lerp(en.a0, en.b0));
    n1 = same1 ? en.a1 : unitOrSame(lerp(en.a1, en.b1));
  } else if (nearA && nearB) {
    n0 = unitOrSame(same0 ? lerp(en.sa, en.sb) : lerp(en.a0, en.b0));
    n1 = unitOrSame(same1 ? lerp(en.sa, en.sb) : lerp(en.a1, en.b1));
  } else if (!(same0 && same1)) {
    n0 = unitOrSame(lerp(en.a0, en.b0));
    n1 = unitOrSame(lerp(en.a1, en.b1));
  } else if (nearB) {
    n0 = unitOrSame(en.a0 * lb + en.sb * (radius - lb));
    n1 = unitOrSame(en.a1 * lb + en.sb * (radius - lb));
  } else {
    n0 = unitOrSame(en.a0 * la + en.sa * (radius - la));
    n1 = unitOrSame(en.a1 * la + en.sa * (radius - la));
  }
  const Vector sum = n0 + n1;
  const float sl = sum.length();
  n = sl > 1e-12f ? sum * (strength / sl) : sum;
  return true;
}

}  // namespace

Vector DefMeshInfo::edgeCornerNormal(int f, int vertex) const {
  const int *fv = faces + 3 * f;
  const int c = fv[0] == vertex ? 0 : (fv[1] == vertex ? 1 : 2);
  if (faceNormals && normals && f < numFaceNormalFaces) {
    const int k = faceNormals[3 * f + c];
    if (k >= 0 && k < numNormals) return unitOrSame(normals[k]);
  }
  Vector n;
  return unitOrSame(getFaceNormal(n, f));
}

const MeshEdges *DefMeshInfo::buildEdges() {
  MeshEdges *ready = edgeData.load(std::memory_order_acquire);
  if (ready) return ready;
  std::lock_guard<std::mutex> guard(edgeLock);
  ready = edgeData.load(std::memory_order_acquire);
  if (ready) return ready;

  std::unique_ptr<MeshEdges> m(new MeshEdges());
  const int nv = numVertices > 0 ? numVertices : 0;
  m->faceEdges.assign(size_t(numFaces) * 3, -1);
  // Edges keyed by their smaller vertex, newest first.
  std::vector<int> head(size_t(nv), -1), next;
  for (int f = numFaces - 1; f >= 0; --f) {
    const int *fv = faces + 3 * f;
    for (int j = 0; j < 3; ++j) {
      const int a = fv[j], b = fv[(j + 1) % 3], opposite = fv[(j + 2) % 3];
      const int lo = a < b ? a : b, hi = a < b ? b : a;
      int found = -1;
      for (int k = head[size_t(lo)]; k >= 0; k = next[size_t(k)]) {
        const MeshEdge &e = m->edges[size_t(k)];
        const int other = e.vertex0 == lo ? e.vertex1 : e.vertex0;
        if (other == hi && e.faceCount < 2) {
          found = k;
          break;
        }
      }
      if (found >= 0) {
        MeshEdge &e = m->edges[size_t(found)];
        e.face1 = f;
        e.side1 = j;
        e.opposite1 = opposite;
        e.faceCount = 2;
      } else {
        found = int(m->edges.size());
        // An edge from a vertex to itself is closed at once: nothing joins it.
        m->edges.push_back({a, b, f, -1, j, -1, opposite, -1, a == b ? 2 : 1});
        next.push_back(head[size_t(lo)]);
        head[size_t(lo)] = found;
      }
      m->faceEdges[size_t(3 * f + j)] = found;
    }
  }

  m->vertexStart.assign(size_t(nv), 0);
  m->vertexCount.assign(size_t(nv), 0);
  for (const MeshEdge &e : m->edges) {
    ++m->vertexCount[size_t(e.vertex0)];
    ++m->vertexCount[size_t(e.vertex1)];
  }
  int at = 0;
  for (int v = 0; v < nv; ++v) {
    m->vertexStart[size_t(v)] = at;
    at += m->vertexCount[size_t(v)];
    if (m->vertexCount[size_t(v)] > m->maxVertexEdges) m->maxVertexEdges = m->vertexCount[size_t(v)];
  }
  m->vertexList.assign(size_t(at), 0);
  std::vector<int> filled(size_t(nv), 0);
  for (int i = 0; i < int(m->edges.size()); ++i) {
    for (int v : {m->edges[size_t(i)].vertex0, m->edges[size_t(i)].vertex1})
      m->vertexList[size_t(m->vertexStart[size_t(v)] + filled[size_t(v)]++)] = i;
  }

  m->smoothEdges.assign(size_t(numFaces) * 3 / 8 + 1, 0);
  for (int i = 0; i < int(m->edges.size()); ++i) {
    const MeshEdge &e = m->edges[size_t(i)];
    if (e.faceCount < 2 || e.face0 < 0 || e.face1 < 0) continue;
    const Vector m0 = edgeCornerNormal(e.face0, e.vertex0), m1 = edgeCornerNormal(e.face1, e.vertex0);
    if (agree(m0, m1, 0.0001f)) m->smoothEdges[size_t(i) / 8] |= static_cast<unsigned char>(1u << (i % 8));
  }
  ready = m.release();
  edgeData.store(ready, std::memory_order_release);
  return ready;
}

Vector &DefMeshInfo::getRoundedNormal(Vector &out, int face, const Vector &bary, float radius, int includeSurface) {
  if (face < 0 || face >= numFaces) return out = Vector();
  const MeshEdges *edges = buildEdges();
  const Vector *smooth = getSmoothVertexNormals();
  Vector p, n;
  getPoint(p, face, bary);
  n = unitOrSame(getSmoothNormal(n, face, bary));
  // No radius: nothing lies within it (and the weights would divide by 0).
  if (!(radius > 0.0f) || !std::isfinite(radius)) return out = n;

  Vector sum;
  float weight = 1.0f;
  int contributing = 0;
  bool ownSeen[3] = {false, false, false};
  const int *fe = &edges->faceEdges[size_t(3 * face)];
  for (int c = 0; c < 3; ++c) {
    const int v = faces[3 * face + c];
    const int *list = &edges->vertexList[0] + edges->vertexStart[size_t(v)];
    for (int k = 0; k < edges->vertexCount[size_t(v)]; ++k) {
      const int ei = list[k];
      if (edges->isSmooth(ei)) continue;
      const int own = fe[0] == ei ? 0 : (fe[1] == ei ? 1 : (fe[2] == ei ? 2 : -1));
      if (own >= 0) {
        if (ownSeen[own]) continue;
        ownSeen[own] = true;
      }
      const MeshEdge &e = edges->edges[size_t(ei)];
      if (e.faceCount < 2 || e.face1 < 0) continue;
      EdgeNormals en;
      en.a0 = edgeCornerNormal(e.face0, e.vertex0);
      en.a1 = edgeCornerNormal(e.face1, e.vertex0);
      en.b0 = edgeCornerNormal(e.face0, e.vertex1);
      en.b1 = edgeCornerNormal(e.face1, e.vertex1);
      en.sa = smooth[e.vertex0];
      en.sb = smooth[e.vertex1];
      Vector bent;
      float w = 0;
      if (!edgeContribution(vertices[e.vertex0], vertices[e.vertex1], en, p, radius, bent, w)) continue;
      sum = sum * w + bent * weight;
      weight *= w;
      ++contributing;
    }
  }
  Vector r = includeSurface ? sum + n * weight : (contributing ? sum : n);
  return out = unitOrSame(r);
}

}  // namespace LmUtils
