// DefMeshInfo: reading, validating and welding a static mesh; its geometric
// queries; the map channels' uvw and derivatives.
#include "geometry/meshinfo.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "lumo/smoothsurface.h"
#include "sdk/meshtree.h"
#include "sdk/sysinfo.h"

namespace LmUtils {

namespace {

// A list count; a single value (-1) or garbage counts as no list.
int listCount(LumoPluginParameter *p, double t) {
  const int n = p->getCount(t);
  return n > 0 ? n : 0;
}

// A vector list: shared when the parameter hands out its list, else copied.
int readVectors(LumoPluginParameter *p, double t, RefBufferVector &buf) {
  const int n = listCount(p, t);
  buf.share(p->getVectorList(t));
  // The shorter of the reported count and the shared list's length wins, so neither can lead a
  // reader past the end.
  if (!buf.empty()) return n < buf.count ? n : buf.count;
  if (n == 0) return 0;
  buf.allocate(n);
  for (int i = 0; i < n; ++i) buf.data[i] = p->getVector(i, t);
  return n;
}

// A float index that is no valid int becomes -1 (out of range everywhere).
int toIndex(float v) { return v > -2147483648.0f && v < 2147483648.0f ? int(v) : -1; }

// Faces: an integer list (3 per face, trailing values ignored) or a list of
// vectors (one per face, truncated toward zero). Answers the face count.
int readFaces(LumoPluginParameter *p, double t, RefBufferInt &buf) {
  const int n = listCount(p, t);
  buf.share(p->getIntList(t));
  if (!buf.empty()) return (n < buf.count ? n : buf.count) / 3;
  if (n == 0) return 0;
  // The type of the first element decides how the whole list is read.
  if (p->getType(0, t) == kParamTypeInt) {
    const int count = n / 3;
    if (count == 0) return 0;
    buf.allocate(count * 3);
    for (int i = 0; i < count * 3; ++i) buf.data[i] = p->getInt(i, t);
    return count;
  }
  buf.allocate(n * 3);
  for (int f = 0; f < n; ++f) {
    const Vector v = p->getVector(f, t);
    buf.data[3 * f] = toIndex(v.x);
    buf.data[3 * f + 1] = toIndex(v.y);
    buf.data[3 * f + 2] = toIndex(v.z);
  }
  return n;
}

bool indexOk(int i, int n) { return i >= 0 && i < n; }

// Keeps the entries of the faces not marked bad (3 ints per face when
// `stride` is 3, one int when 1) of a list that covers `count` faces.
int compactInts(RefBufferInt &buf, const int *data, int count, int stride, const unsigned char *bad) {
  // The survivors are counted first so that the new list is allocated at its exact size.
  int kept = 0;
  for (int f = 0; f < count; ++f) kept += bad[f] ? 0 : 1;
  RefBufferInt out;
  if (kept > 0) {
    out.allocate(kept * stride);
    int k = 0;
    for (int f = 0; f < count; ++f)
      if (!bad[f]) {
        for (int c = 0; c < stride; ++c) out.data[k * stride + c] = data[f * stride + c];
        ++k;
      }
  }
  // The data pointer may lead into buf's own list, so buf is switched over only after the copying
  // is done. If no face is kept, buf ends up empty.
  buf.share(out);
  out.release();
  return kept;
}

// The quicksort of the weld: an index permutation by one coordinate; the
// middle element is the pivot and equal keys go right of it. The smaller
// part is sorted recursively, the larger one by iterating, so hostile input
// cannot exhaust the stack (the parts are disjoint: the result is the same
// in any order).
void sortByAxis(int *perm, int lo, int hi, const Vector *v, int axis) {
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    // The pivot waits at the end while smaller keys gather below store, then moves to store, its
    // final place.
    std::swap(perm[mid], perm[hi]);
    const float pivot = v[perm[hi]][axis];
    int store = lo;
    for (int i = lo; i < hi; ++i)
      if (v[perm[i]][axis] < pivot) std::swap(perm[i], perm[store++]);
    std::swap(perm[store], perm[hi]);
    // Recursing only into the smaller part at most halves the range each time, so the depth stays
    // near the base-2 logarithm of the count.
    if (store - lo < hi - store) {
      sortByAxis(perm, lo, store - 1, v, axis);
      lo = store + 1;
    } else {
      sortByAxis(perm, store + 1, hi, v, axis);
      hi = store - 1;
    }
  }
}

// Sorts [lo, hi] by the axis and sweeps runs within the threshold of their
// first element; z-runs map their members to the first.
void weldRange(int *perm, int lo, int hi, const Vector *v, int axis, float d, int *&map, int numVerts) {
  // Distances are taken from the first element of a run, not from its neighbor, so runs do not
  // chain. With d = 0.1, the keys 0, 0.08 and 0.15 give one run of the first two, and 0.15 starts
  // another.
  sortByAxis(perm, lo, hi, v, axis);
  int s = lo;
  while (s <= hi) {
    int e = s;
    while (e + 1 <= hi && v[perm[e + 1]][axis] - v[perm[s]][axis] <= d) ++e;
    if (e > s) {
      if (axis < 2) {
        // Only positions s to e are sorted again by the next axis; the sweep has finished with
        // them, so its own order beyond e is undisturbed.
        weldRange(perm, s, e, v, axis + 1, d, map, numVerts);
      } else {
        // The map is created at the first merge, starting as the identity. A map that is still
        // null tells the caller that nothing was close enough to weld.
        if (!map) {
          map = geomAllocArray<int>(numVerts);
          for (int i = 0; i < numVerts; ++i) map[i] = i;
        }
        // The runs are disjoint and perm[s] keeps mapping to itself, so one lookup reaches the
        // final vertex and no chains have to be followed.
        for (int k = s + 1; k <= e; ++k) map[perm[k]] = perm[s];
      }
    }
    s = e + 1;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// MapChannel

void MapChannel::clear() {
  // The derivatives and the face tree are caches made from the uvw lists, so they go together with
  // them. No query may be running on this channel meanwhile.
  geomFree(derivs.exchange(nullptr));
  delete tree.exchange(nullptr);
  uvwFacesBuf.release();
  uvwVertsBuf.release();
  uvwFaces = nullptr;
  uvwVerts = nullptr;
  numUVWFaces = numUVWVerts = 0;
}

// Finds the matrix that takes the edges e1 and e2 to the uvw edges d1 and d2, and the normal n to
// d3. For corners (0,0,0), (2,0,0), (0,2,0) with uvw (0,0,0), (1,0,0), (0,1,0), n is (0,0,4) and
// det 16, and the result is diagonal with 0.5, 0.5 and 0.25.
bool computeUVWDerivs(const Vector p[3], const Vector t[3], Matrix &result) {
  const double e1[3] = {double(p[1].x) - p[0].x, double(p[1].y) - p[0].y, double(p[1].z) - p[0].z};
  const double e2[3] = {double(p[2].x) - p[0].x, double(p[2].y) - p[0].y, double(p[2].z) - p[0].z};
  const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
  const double det = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
  // Written as a negation so that a NaN is refused too, along with triangles that have no area.
  // The result is then the zero matrix.
  if (!(det > 0.0) || !std::isfinite(det)) {
    result = Matrix::zero();
    return false;
  }
  auto crossd = [](const double a[3], const double b[3], double r[3]) {
    r[0] = a[1] * b[2] - a[2] * b[1];
    r[1] = a[2] * b[0] - a[0] * b[2];
    r[2] = a[0] * b[1] - a[1] * b[0];
  };
  // Rows of A^-1 for A = [e1, e2, n]: (e2 x n, n x e1, e1 x e2) / det.
  double r0[3], r1[3];
  crossd(e2, n, r0);
  crossd(n, e1, r1);
  // The third uvw direction is the cross product of the other two, which supplies the column the
  // triangle itself leaves open.
  const Vector d1 = t[1] - t[0], d2 = t[2] - t[0], d3 = cross(d1, d2);
  for (int j = 0; j < 3; ++j) {
    const double a = r0[j] / det, b = r1[j] / det, c = n[j] / det;
    result[j] = Vector(float(d1.x * a + d2.x * b + d3.x * c), float(d1.y * a + d2.y * b + d3.y * c),
                       float(d1.z * a + d2.z * b + d3.z * c));
  }
  return true;
}

// Runs under the channel's lock, taken by getUVW, so that only one thread builds the array.
void MapChannel::buildVertexDerivs(const MeshInfo &mesh) {
  if (numUVWVerts <= 0 || numUVWFaces <= 0) return;
  Matrix *acc = geomAllocArray<Matrix>(numUVWVerts);
  int *counts = geomAllocArray<int>(numUVWVerts);
  for (int i = 0; i < numUVWVerts; ++i) {
    acc[i] = Matrix::zero();
    counts[i] = 0;
  }
  // The channel may list more or fewer faces than the mesh; only faces present in both have
  // positions as well as uvw.
  const int nf = numUVWFaces < mesh.getNumFaces() ? numUVWFaces : mesh.getNumFaces();
  const int *mf = mesh.getFaces();
  const Vector *mv = mesh.getVertices();
  for (int k = 0; k < nf; ++k) {
    const int *tf = uvwFaces + 3 * k;
    const Vector p[3] = {mv[mf[3 * k]], mv[mf[3 * k + 1]], mv[mf[3 * k + 2]]};
    Vector t[3];
    // A uvw index out of range reads as the origin for this solve, and the loop below adds nothing
    // for that corner.
    for (int c = 0; c < 3; ++c) t[c] = indexOk(tf[c], numUVWVerts) ? uvwVerts[tf[c]] : Vector();
    Matrix m;
    // A face without area is left out of the count as well, so it does not pull the averages
    // toward zero.
    if (!computeUVWDerivs(p, t, m)) continue;
    for (int c = 0; c < 3; ++c)
      if (indexOk(tf[c], numUVWVerts)) {
        for (int j = 0; j < 3; ++j) acc[tf[c]][j] += m[j];
        ++counts[tf[c]];
      }
  }
  // A plain mean over the faces that use the uvw vertex, not weighted by area. Two faces with 0.5
  // and 1.5 in an entry give 1.0; a vertex no face reaches keeps its zero matrix.
  for (int i = 0; i < numUVWVerts; ++i)
    if (counts[i] > 0)
      for (int j = 0; j < 3; ++j) acc[i][j] = acc[i][j] / float(counts[i]);
  geomFree(counts);
  // The release store comes after the last write, so a thread that sees the pointer through an
  // acquire load also sees the finished matrices.
  derivs.store(acc, std::memory_order_release);
}

int MapChannel::findFace(const Vector &uvw, Vector &bary, float tolerance) {
  // Once the tree exists, queries take no lock. Otherwise the pointer is read again under the
  // lock, because another thread may have built the tree while this one waited.
  TexFaceTree *t = tree.load(std::memory_order_acquire);
  if (!t) {
    std::lock_guard<std::mutex> guard(lock);
    t = tree.load(std::memory_order_acquire);
    if (!t) {
      // Built whole before it is published. This runs on a render thread,
      // so a build that runs out of memory must not throw out of here: it
      // publishes nothing, the query finds no face and the next one tries
      // again.
      try {
        std::unique_ptr<TexFaceTree> fresh(new TexFaceTree());
        for (int f = numUVWFaces - 1; f >= 0; --f) {
          const int *tf = uvwFaces + 3 * f;
          // A face with a bad uvw index is left out of the tree. The others carry their own number
          // f, so the answer is a face of the channel however many were skipped.
          if (!indexOk(tf[0], numUVWVerts) || !indexOk(tf[1], numUVWVerts) || !indexOk(tf[2], numUVWVerts)) continue;
          const Vector c[3] = {uvwVerts[tf[0]], uvwVerts[tf[1]], uvwVerts[tf[2]]};
          TexFace face;
          if (TexFaceTree::makeFace(c, f, face)) fresh->faces.push_back(face);
        }
        fresh->build(nullptr);
        t = fresh.release();
      } catch (const MemPoolError &) {
        return -1;
      } catch (const std::bad_alloc &) {
        return -1;
      }
      tree.store(t, std::memory_order_release);
    }
  }
  return t->findFace(uvw.x, uvw.y, tolerance, bary);
}

Vector MapChannel::uvwAt(int f, const Vector &b) const {
  // A face outside the channel gives zero, and in the loop below a corner with a bad index
  // contributes nothing.
  if (f < 0 || f >= numUVWFaces) return Vector();
  const int *tf = uvwFaces + 3 * f;
  Vector r;
  for (int c = 0; c < 3; ++c)
    if (indexOk(tf[c], numUVWVerts)) r += uvwVerts[tf[c]] * b[c];
  return r;
}

void MapChannel::getUVW(const LumoContext &rc, Transform &result, const MeshInfo &mesh) {
  // The result is set before the checks so that each early return leaves a zero matrix and zero
  // uvw behind.
  result = Transform(Matrix::zero(), Vector());
  const int f = rc.hit.faceIndex;
  const Vector &b = rc.hit.bary;
  if (f < 0 || f >= numUVWFaces || f >= mesh.getNumFaces()) return;
  const int *tf = uvwFaces + 3 * f;
  if (!indexOk(tf[0], numUVWVerts) || !indexOk(tf[1], numUVWVerts) || !indexOk(tf[2], numUVWVerts)) return;
  // A smooth channel mixes per-vertex derivatives, which run continuously across faces that share
  // uvw vertices. Otherwise the matrix is constant over the face and jumps at its edges.
  if (smooth) {
    const Matrix *d = derivs.load(std::memory_order_acquire);
    if (!d) {
      std::lock_guard<std::mutex> guard(lock);
      d = derivs.load(std::memory_order_acquire);
      if (!d) {
        buildVertexDerivs(mesh);
        d = derivs.load(std::memory_order_acquire);
      }
    }
    if (d)
      for (int j = 0; j < 3; ++j) result.m[j] = d[tf[0]][j] * b[0] + d[tf[1]][j] * b[1] + d[tf[2]][j] * b[2];
  } else {
    const int *mf = mesh.getFaces() + 3 * f;
    const Vector *mv = mesh.getVertices();
    const Vector p[3] = {mv[mf[0]], mv[mf[1]], mv[mf[2]]};
    const Vector t[3] = {uvwVerts[tf[0]], uvwVerts[tf[1]], uvwVerts[tf[2]]};
    // A face without area writes a zero matrix here, and the uvw below is still filled in.
    computeUVWDerivs(p, t, result.m);
  }
  result.offs = uvwVerts[tf[0]] * b[0] + uvwVerts[tf[1]] * b[1] + uvwVerts[tf[2]] * b[2];
}

// ---------------------------------------------------------------------------
// DefMeshInfo

DefMeshInfo::DefMeshInfo(const MeshParams &p, const char *meshName, double t, const int *compileStamp)
    : params(p), name(meshName ? meshName : ""), time(t), compileStamp_(compileStamp) {}

DefMeshInfo::~DefMeshInfo() { clearMesh(); }

void DefMeshInfo::clearMesh() {
  verticesBuf.release();
  facesBuf.release();
  normalsBuf.release();
  faceNormalsBuf.release();
  mtlIDsBuf.release();
  // These pointers lead into the buffers just released, so they are reset together with their
  // counts.
  vertices = normals = nullptr;
  faces = faceNormals = mtlIDs = nullptr;
  numVertices = numFaces = numNormals = numFaceNormalFaces = numMtlIDs = 0;
  geomFree(smoothNormals.exchange(nullptr));
  delete edgeData.exchange(nullptr);
  // The mesh owns its channels: compile creates them with new, and this is where they are deleted.
  for (int i = 0; i < channels.count; ++i) delete channels[i];
  channels.release();
  numDroppedFaces = 0;
}

void DefMeshInfo::compile(ProgressCallback *progress) {
  // A matching stamp means the lists are still current and the call does nothing. Without a stamp
  // to compare, each call compiles again.
  if (compileStamp_ && *compileStamp_ == compiledStamp_) return;
  const double t = time;
  // Everything read earlier is dropped here, so pointers obtained from a previous compile are no
  // longer valid.
  clearMesh();
  compiledStamp_ = compileStamp_ ? *compileStamp_ : -1;
  ++numCompiles;
  debugPrintf("Compiling geometry\n");

  if (params.vertices) {
    numVertices = readVectors(params.vertices, t, verticesBuf);
    vertices = verticesBuf.data;
  }
  if (params.faces) {
    numFaces = readFaces(params.faces, t, facesBuf);
    faces = facesBuf.data;
  }
  // Faces with a vertex index outside the vertex list are dropped (with
  // their normal, uvw and material entries), so no query reads past a list.
  unsigned char *bad = geomAllocArray<unsigned char>(numFaces);
  // Faces are only marked here. Removal waits until the other lists have been read, because those
  // are numbered by the original faces.
  bool anyBad = false;
  for (int f = 0; f < numFaces; ++f) {
    bad[f] = 0;
    for (int c = 0; c < 3; ++c)
      if (!indexOk(faces[3 * f + c], numVertices)) bad[f] = 1;
    anyBad = anyBad || bad[f];
  }
  if (anyBad && progress) progress->logWarning("Face vertex index out of range for mesh \"%s\".\n", name);

  if (params.normals) {
    numNormals = readVectors(params.normals, t, normalsBuf);
    normals = normalsBuf.data;
  }
  if (params.faceNormals) {
    const int m = readFaces(params.faceNormals, t, faceNormalsBuf);
    faceNormals = faceNormalsBuf.data;
    numFaceNormalFaces = m;
    bool outOfRange = false;
    // Stops at the first bad index, since one warning is enough. The entries stay in the list, and
    // the normal queries check each index when they use it.
    for (int i = 0; i < 3 * m && !outOfRange; ++i) outOfRange = !indexOk(faceNormals[i], numNormals);
    if (outOfRange && progress)
      progress->logWarning("There are out of range face normal vertices for mesh \"%s\"\n", name);
    if (m != numFaces && progress)
      progress->logWarning("Face normals count (%i) doesn't match face count (%i) for mesh \"%s\"\n", m, numFaces,
                           name);
  }

  int allSmooth = 1;
  DynamicArray<int> smoothList(100);
  if (params.smoothDerivs) {
    // The parameter has two forms: a list holds the channel indices to smooth, while a count of -1
    // means one flag for all channels.
    const int c = params.smoothDerivs->getCount(t);
    if (c >= 1)
      for (int i = 0; i < c; ++i) smoothList.append(params.smoothDerivs->getInt(i, t));
    else if (c == -1)
      allSmooth = params.smoothDerivs->getBool(0, t) ? 1 : 0;
  }

  const int numChannels = params.mapChannels ? listCount(params.mapChannels, t) : 0;
  for (int c = 0; c < numChannels; ++c) {
    MapChannel *ch = new MapChannel();
    // Appended before anything is read, so the mesh owns the channel even if its element cannot be
    // entered; the channel then stays in the list without uvw data.
    channels.append(ch);
    LumoPluginParameter *p = params.mapChannels;
    const int h = p->enterElement(c);
    if (!h) continue;
    ch->channelIndex = p->getInt(0, t);
    // With the list 1, 3 only channels whose index is 1 or 3 become smooth; an empty list leaves
    // the choice to the single flag. The comparison uses channelIndex, not the position c.
    if (smoothList.count == 0) {
      ch->smooth = allSmooth;
    } else {
      for (int i = 0; i < smoothList.count; ++i)
        if (smoothList[i] == ch->channelIndex) ch->smooth = 1;
    }
    // Element 0 holds the channel index, 1 the uvw vertices and 2 the uvw faces. Each entered
    // element is left before the next is entered, and the outer one last.
    if (const int h1 = p->enterElement(1)) {
      ch->numUVWVerts = readVectors(p, t, ch->uvwVertsBuf);
      ch->uvwVerts = ch->uvwVertsBuf.data;
      p->leaveElement(h1);
    }
    if (const int h2 = p->enterElement(2)) {
      ch->numUVWFaces = readFaces(p, t, ch->uvwFacesBuf);
      ch->uvwFaces = ch->uvwFacesBuf.data;
      p->leaveElement(h2);
      if (ch->numUVWFaces != numFaces && progress)
        progress->logWarning("Texture face count (%i) doesn't match face count (%i) for mesh \"%s\"\n",
                             ch->numUVWFaces, numFaces, name);
      for (int i = 0; i < 3 * ch->numUVWFaces; ++i)
        if (!indexOk(ch->uvwFaces[i], ch->numUVWVerts)) {
          if (progress) progress->logWarning("Face texture vertex index out of range for mesh \"%s\".\n", name);
          break;
        }
    }
    p->leaveElement(h);
  }

  if (params.faceMtlIDs) {
    const int k = listCount(params.faceMtlIDs, t);
    if (k > 0) {
      mtlIDsBuf.share(params.faceMtlIDs->getIntList(t));
      if (mtlIDsBuf.empty()) {
        mtlIDsBuf.allocate(k);
        for (int i = 0; i < k; ++i) mtlIDsBuf.data[i] = params.faceMtlIDs->getInt(i, t);
        numMtlIDs = k;
      } else {
        // A shared list may be shorter than the reported count, so the smaller number limits later
        // lookups.
        numMtlIDs = k < mtlIDsBuf.count ? k : mtlIDsBuf.count;
      }
      mtlIDs = mtlIDsBuf.data;
      if (k != numFaces && progress)
        progress->logWarning("Face mtlIDs count (%i) doesn't match face count (%i) for mesh \"%s\"\n", k, numFaces,
                             name);
    }
  }

  // Has to come before the faces are shared as normal indices below, so that both lists describe
  // the same remaining faces, and before welding, which looks up each face index in its map.
  if (anyBad) dropBadFaces(bad);
  geomFree(bad);

  // Normals without normal indices are per vertex: the faces index them
  // (and keep doing so on the unwelded indices).
  if (numNormals > 0 && !faceNormals && numFaces > 0) {
    faceNormalsBuf.share(facesBuf);
    faceNormals = faceNormalsBuf.data;
    numFaceNormalFaces = numFaces;
  }
  // Welding comes last and replaces only the face list. If vertices 0 and 5 merge, their faces
  // share one position but still read normals 0 and 5, so a hard edge stays hard.
  if (params.weldThreshold) weldVertices(params.weldThreshold->getFloat(0, t));
}

void DefMeshInfo::dropBadFaces(const unsigned char *bad) {
  const int oldFaces = numFaces;
  // A list may be longer or shorter than the face list: extra entries are cut and missing ones
  // stay missing. With 10 faces, 7 material ids and face 2 bad, 9 faces and 6 ids remain.
  auto covered = [&](int n) { return n < oldFaces ? n : oldFaces; };
  if (faceNormals) {
    numFaceNormalFaces = compactInts(faceNormalsBuf, faceNormals, covered(numFaceNormalFaces), 3, bad);
    faceNormals = faceNormalsBuf.data;
  }
  for (int i = 0; i < channels.count; ++i) {
    MapChannel *ch = channels[i];
    if (!ch->uvwFaces) continue;
    ch->numUVWFaces = compactInts(ch->uvwFacesBuf, ch->uvwFaces, covered(ch->numUVWFaces), 3, bad);
    ch->uvwFaces = ch->uvwFacesBuf.data;
  }
  if (mtlIDs) {
    numMtlIDs = compactInts(mtlIDsBuf, mtlIDs, covered(numMtlIDs), 1, bad);
    mtlIDs = mtlIDsBuf.data;
  }
  // The per-face lists above are compacted with the same marks and the old face count, so entry f
  // in each of them still belongs to face f.
  numFaces = compactInts(facesBuf, faces, oldFaces, 3, bad);
  faces = facesBuf.data;
  numDroppedFaces = oldFaces - numFaces;
}

void DefMeshInfo::weldVertices(float d) {
  // The negated test refuses a NaN as well as a negative threshold. Zero is allowed and merges
  // vertices whose coordinates are equal.
  if (numVertices < 2 || !(d >= 0.0f)) return;
  int *perm = geomAllocArray<int>(numVertices);
  for (int i = 0; i < numVertices; ++i) perm[i] = i;
  int *map = nullptr;
  weldRange(perm, 0, numVertices - 1, vertices, 0, d, map, numVertices);
  geomFree(perm);
  if (!map) return;
  if (numFaces > 0) {
    // The indices go into a new list because the old one may be shared with the parameter or with
    // the face normals, which must keep the unwelded numbers.
    RefBufferInt welded;
    welded.allocate(numFaces * 3);
    for (int i = 0; i < numFaces * 3; ++i) welded.data[i] = map[faces[i]];
    facesBuf.share(welded);
    welded.release();
    faces = facesBuf.data;
  }
  geomFree(map);
}

StaticBox &DefMeshInfo::getBBox(StaticBox &box) const {
  box.init();
  // Runs over all vertices, including those that no face uses, such as the ones welding has
  // replaced.
  for (int i = 0; i < numVertices; ++i) box.add(vertices[i]);
  return box;
}

Vector &DefMeshInfo::getFaceNormal(Vector &out, int f) const {
  if (f < 0 || f >= numFaces) return out = Vector();
  const int *fv = faces + 3 * f;
  const Vector &p0 = vertices[fv[0]];
  // Not normalized: the length is twice the area of the triangle. The corners (0,0,0), (2,0,0) and
  // (0,2,0) give (0,0,4) for an area of 2.
  return out = cross(vertices[fv[1]] - p0, vertices[fv[2]] - p0);
}

Vector &DefMeshInfo::getSmoothNormal(Vector &out, int f, const Vector &w) const {
  if (f < 0 || f >= numFaces) return out = Vector();
  // Listed normals are used only if all three indices are valid; otherwise the flat face normal
  // stands in. The weighted sum is not normalized.
  if (faceNormals && normals && f < numFaceNormalFaces) {
    const int *k = faceNormals + 3 * f;
    if (indexOk(k[0], numNormals) && indexOk(k[1], numNormals) && indexOk(k[2], numNormals))
      return out = normals[k[0]] * w[0] + normals[k[1]] * w[1] + normals[k[2]] * w[2];
  }
  return getFaceNormal(out, f);
}

void DefMeshInfo::getCornerNormals(Vector out[3], int f) const {
  if (f < 0 || f >= numFaces) {
    out[0] = out[1] = out[2] = Vector();
    return;
  }
  if (faceNormals && normals && f < numFaceNormalFaces) {
    const int *k = faceNormals + 3 * f;
    if (indexOk(k[0], numNormals) && indexOk(k[1], numNormals) && indexOk(k[2], numNormals)) {
      // The products by zero stay: they keep what an infinite or undefined
      // neighbour makes of the sum, as getSmoothNormal's.
      const Vector &a = normals[k[0]], &b = normals[k[1]], &c = normals[k[2]];
      out[0] = a * 1.0f + b * 0.0f + c * 0.0f;
      out[1] = a * 0.0f + b * 1.0f + c * 0.0f;
      out[2] = a * 0.0f + b * 0.0f + c * 1.0f;
      return;
    }
  }
  // Without usable listed normals the face is flat, so its three corners share one normal.
  getFaceNormal(out[0], f);
  out[1] = out[2] = out[0];
}

Vector DefMeshInfo::shadowLift(const IntersectionData &hit, const Transform *tm, const Matrix *nm) const {
  const int f = hit.faceIndex;
  // Without a normal list there is no smooth surface to lift toward, so the offset is zero.
  if (numNormals <= 0 || f < 0 || f >= numFaces) return Vector();
  const int *fv = faces + 3 * f;
  // Placed as they are, the corners and normals are the lists' own (the
  // identity's products by 1 and 0 change at most the sign of a zero).
  Vector p[3] = {vertices[fv[0]], vertices[fv[1]], vertices[fv[2]]};
  // The corners are placed first because the hit is compared with them, and a hit that does not
  // lie on them gets no lift.
  if (tm)
    for (Vector &c : p) c = tm->transformPoint(c);
  if (!hitOnCorners(p, hit)) return Vector();
  Vector n[3];
  const int *k = faceNormals && normals && f < numFaceNormalFaces ? faceNormals + 3 * f : nullptr;
  if (k && indexOk(k[0], numNormals) && indexOk(k[1], numNormals) && indexOk(k[2], numNormals)) {
    for (int i = 0; i < 3; ++i) n[i] = nm ? *nm * normals[k[i]] : normals[k[i]];
  } else {
    getFaceNormal(n[0], f);
    if (nm) n[0] = *nm * n[0];
    // Three equal normals describe a flat face, for a face whose listed normals are missing or out
    // of range.
    n[1] = n[2] = n[0];
  }
  return smoothSurfaceLift(p, n, hit.point, hit.bary);
}

Vector &DefMeshInfo::getPoint(Vector &out, int f, const Vector &w) const {
  if (f < 0 || f >= numFaces) return out = Vector();
  const int *fv = faces + 3 * f;
  return out = vertices[fv[0]] * w[0] + vertices[fv[1]] * w[1] + vertices[fv[2]] * w[2];
}

int DefMeshInfo::getFaceMtlID(const LumoContext &rc) const {
  const int f = rc.hit.faceIndex;
  // Faces beyond the end of the id list get material 0, as do meshes without ids.
  return mtlIDs && f >= 0 && f < numMtlIDs && f < numFaces ? mtlIDs[f] : 0;
}

const MapChannel *DefMeshInfo::findChannel(int channel) const {
  // If two channels carry the same index, the first one in the list wins.
  for (int i = 0; i < channels.count; ++i)
    if (channels[i]->channelIndex == channel) return channels[i];
  return nullptr;
}

Transform &DefMeshInfo::getMapChannelTransform(Transform &out, const LumoContext &rc, int channel,
                                               const Matrix &m) const {
  // The const is cast away because getUVW may build the channel's derivative cache on first use.
  MapChannel *ch = const_cast<MapChannel *>(findChannel(channel));
  if (!ch) return out = Transform::identity();
  Transform d;
  ch->getUVW(rc, d, *this);
  // The product applies m first and the channel's derivatives second; the uvw position itself does
  // not depend on m.
  out.m = d.m * m;
  out.offs = d.offs;
  return out;
}

// Angle-weighted vertex normals; faces without area and corners without an
// angle add nothing, and the cosine is kept inside [-1, 1].
void DefMeshInfo::buildSmoothNormals() {
  // A mesh without vertices still asks for one entry, so there is an array to publish and a null
  // pointer can keep meaning not built yet.
  Vector *sn = geomAllocArray<Vector>(numVertices > 0 ? numVertices : 1);
  for (int i = 0; i < numVertices; ++i) sn[i] = Vector();
  auto unit = [](const Vector &v, bool &ok) {
    const float l = v.length();
    // A vector too short or not finite is reported as unusable instead of being divided by its
    // length.
    ok = l > 1e-12f && std::isfinite(l);
    return ok ? v / l : v;
  };
  for (int f = 0; f < numFaces; ++f) {
    const int *fv = faces + 3 * f;
    Vector n;
    getFaceNormal(n, f);
    bool ok;
    n = unit(n, ok);
    if (!ok) continue;
    for (int c = 0; c < 3; ++c) {
      // The corners are looked up through the welded faces, so faces that met at merged vertices
      // now add to one common normal.
      const Vector &v = vertices[fv[c]];
      bool okA, okB;
      const Vector a = unit(vertices[fv[(c + 1) % 3]] - v, okA);
      const Vector b = unit(vertices[fv[(c + 2) % 3]] - v, okB);
      if (!okA || !okB) continue;
      float cs = dot(a, b);
      // Rounding can push the cosine of a vanishing angle above 1, where acos gives NaN; that
      // corner would weigh nothing, so it is skipped. Below -1 the angle is a half turn and is
      // kept by clamping.
      if (cs > 1.0f) continue;
      if (cs < -1.0f) cs = -1.0f;
      // The unit face normal counts by the angle at the corner, so splitting a flat face does not
      // change its weight: a right angle adds 1.571, and two halves of 0.785 add the same.
      sn[fv[c]] += n * std::acos(cs);
    }
  }
  for (int i = 0; i < numVertices; ++i) {
    const float l = sn[i].length();
    // A vertex with no contributions, or with ones that cancel out, keeps its near-zero sum, so
    // callers must expect a normal without a direction.
    if (l > 1e-12f) sn[i] = sn[i] / l;
  }
  smoothNormals.store(sn, std::memory_order_release);
}

const Vector *DefMeshInfo::getSmoothVertexNormals() {
  // The array is built once, by the first caller. The second load under the lock keeps a thread
  // that waited from building it again.
  Vector *sn = smoothNormals.load(std::memory_order_acquire);
  if (sn) return sn;
  std::lock_guard<std::mutex> guard(smoothLock);
  sn = smoothNormals.load(std::memory_order_acquire);
  if (!sn) {
    buildSmoothNormals();
    sn = smoothNormals.load(std::memory_order_acquire);
  }
  return sn;
}

Vector DefMeshInfo::cornerNormal(int f, int corner, int smooth) {
  if (f < 0 || f >= numFaces || corner < 0 || corner > 2) return Vector();
  // A nonzero smooth flag passes over the listed normals in favor of the angle-weighted ones,
  // which also serve when the listed index is missing or out of range.
  if (!smooth && faceNormals && normals && f < numFaceNormalFaces) {
    const int k = faceNormals[3 * f + corner];
    if (indexOk(k, numNormals)) return normals[k];
  }
  return getSmoothVertexNormals()[faces[3 * f + corner]];
}

Vector &DefMeshInfo::getVertexNormal(Vector &out, int face, int corner, int smooth) {
  return out = cornerNormal(face, corner, smooth);
}

StaticBox &DefMeshInfo::getDisplacedBox(StaticBox &box, float dmin, float dmax, const Transform &tm, const Matrix &nm,
                                        int smooth) {
  box.init();
  for (int f = 0; f < numFaces; ++f)
    for (int c = 0; c < 3; ++c) {
      const Vector p = tm.transformPoint(vertices[faces[3 * f + c]]);
      // The listed normal may have any length and the matrix may change it, so dmin and dmax are
      // divided by the length after the transform. For p.z = 5, n = (0,0,4), dmin = -1 and dmax =
      // 2, the box takes in z = 4 and z = 7.
      const Vector n = nm * cornerNormal(f, c, smooth);
      const float l = n.length();
      if (!(l > 1e-8f)) continue;
      box.add(p + n * (dmin / l));
      box.add(p + n * (dmax / l));
    }
  return box;
}

MovingBox &DefMeshInfo::getMovingDisplacedBox(MovingBox &box, float dmin, float dmax, int smooth, float t0, float t1,
                                              const Transform &tm0, const Transform &tm1, const Matrix &nm0,
                                              const Matrix &nm1, MeshInfo *endMesh) {
  DefMeshInfo *end = this;
  // The end mesh is used only if both counts agree, so the same f and c are valid in both meshes.
  // Otherwise this mesh serves for both ends and only the transforms move it. An end mesh that
  // passes must be a DefMeshInfo.
  if (endMesh && endMesh->getNumVertices() == numVertices && endMesh->getNumFaces() == numFaces)
    end = static_cast<DefMeshInfo *>(endMesh);
  box.init();
  box.tStart = t0;
  box.tEnd = t1;
  // Equal times give no velocity (nothing to divide by): a still box.
  const float dt = t1 - t0;
  for (int f = 0; f < numFaces; ++f)
    for (int c = 0; c < 3; ++c) {
      Vector a[2], b[2];
      for (int s = 0; s < 2; ++s) {
        DefMeshInfo *m = s ? end : this;
        const Vector p = (s ? tm1 : tm0).transformPoint(m->vertices[m->faces[3 * f + c]]);
        const Vector n = (s ? nm1 : nm0) * m->cornerNormal(f, c, smooth);
        const float l = n.length();
        // Without a usable normal both displacement limits fall back to the corner itself.
        a[s] = b[s] = p;
        if (l > 1e-8f) {
          a[s] = p + n * (dmin / l);
          b[s] = p + n * (dmax / l);
        }
      }
      // Array a follows the corner at dmin from start to end, and b does the same at dmax.
      for (const Vector *pair : {a, b}) {
        const Vector vel = dt != 0.0f ? (pair[1] - pair[0]) / dt : Vector();
        // The position is carried back to time zero, so that a point at time t is pos + vel * t.
        // Moving from 10 at t0 = 1 to 14 at t1 = 3 gives velocity 2 and position 8, and 8 + 2 * 3
        // is 14 again.
        box.pos.add(pair[0] - vel * t0);
        box.vel.add(vel);
      }
    }
  return box;
}

namespace {

// Clears the record's object part (the pointers, flags and hit id).
void clearRecordHead(IntersectionData *record) {
  record->primitive = nullptr;
  record->shadeable = nullptr;
  record->shadeInstance = nullptr;
  record->shadeData = nullptr;
  record->volume = nullptr;
  record->object = nullptr;
  record->extFlags = 0;
  record->faceId = 0;
}

}  // namespace

int DefMeshInfo::invertMapping(const Vector &uvw, int channel, IntersectionData *record, const Transform *tm,
                               const Matrix *nm, float tolerance) {
  if (!record) return 0;
  const Transform identityTm = Transform::identity();
  const Matrix identityNm = Matrix::identity();
  if (!tm) tm = &identityTm;
  if (!nm) nm = &identityNm;
  MapChannel *ch = const_cast<MapChannel *>(findChannel(channel));
  Vector w;
  // An unknown channel is treated like a uvw point that no face covers.
  const int f = ch ? ch->findFace(uvw, w, tolerance) : -1;
  // A channel may list more faces than the mesh has: those have no surface.
  if (f < 0 || f >= numFaces) {
    // On a miss only the object part is cleared; the position, normals and face index keep what
    // the caller had in them, so the return value must be checked first.
    clearRecordHead(record);
    return 0;
  }
  clearRecordHead(record);
  record->distance = 0.0;
  record->faceIndex = f;
  record->bary = w;
  Vector n;
  // Both normals keep the length that the mesh data and the matrix give them.
  record->faceNormal = *nm * getFaceNormal(n, f);
  record->normal = *nm * getSmoothNormal(n, f, w);
  Vector p;
  record->point = tm->transformPoint(getPoint(p, f, w));
  const int *fv = faces + 3 * f;
  // The first corner is stored as a position and the other two as edges from it. Subtracting after
  // the transform removes the translation from the edges.
  const Vector c0 = tm->transformPoint(vertices[fv[0]]);
  record->corners[0] = c0;
  record->corners[1] = tm->transformPoint(vertices[fv[1]]) - c0;
  record->corners[2] = tm->transformPoint(vertices[fv[2]]) - c0;
  return 1;
}

}  // namespace LmUtils
