// The mesh instance bases, the triangle generators and MeshInstance.
#include "geometry/meshinstance.h"

#include <cmath>

#include "lumo/params.h"
#include "lumo/renderer.h"

namespace LmUtils {

namespace {

// One NaN or infinite component is enough to fail the whole vector.
bool finite(const Vector &v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The inverse through cofactors and the determinant (not checked for 0).
Transform inverseOf(const Transform &t) {
  const Matrix &m = t.m;
  const float d = m.determinant();
  // Each cross product divided by the determinant is one row of the inverse; the three are passed
  // in together and the transpose turns them into rows. With a uniform scale of 2, the determinant
  // is 8, each cross product has length 4, and 4 / 8 gives the expected 0.5.
  const Matrix rows(cross(m[1], m[2]) / d, cross(m[2], m[0]) / d, cross(m[0], m[1]) / d);
  Transform r;
  r.m = rows.transposed();
  // Undoing p -> m * p + offs means p -> r.m * p - r.m * offs, so r.m has to be complete before
  // this line.
  r.offs = -(r.m * t.offs);
  return r;
}

template <class I>
I *interfaceOf(PluginBase *p, InterfaceID id) {
  return p ? static_cast<I *>(p->getInterface(id)) : nullptr;
}

}  // namespace

// Rejects triangles with a non-finite corner or with no area, such as two equal corners or three
// in a line. The cross product is zero for those, and they have no usable face normal.
bool usableTriangle(const Vector p[3]) {
  return finite(p[0]) && finite(p[1]) && finite(p[2]) && cross(p[1] - p[0], p[2] - p[0]).lengthSqr() > 0.0f;
}

// Falls back to the geometric normal when the smooth one has zero, NaN or infinite squared length.
// The chosen vector is returned as it is, not normalized.
Vector smoothOrGeometricNormal(const Vector &smooth, const Vector &geometric) {
  const float l = smooth.lengthSqr();
  return l > 0.0f && std::isfinite(l) ? smooth : geometric;
}

// ---------------------------------------------------------------------------
// BaseInstance

BaseInstance::BaseInstance(MaterialInterface *mtl, BSDFInterface *b, int id, PluginInterface *vol, LightList *lights,
                           const Transform &base, PluginBase *source)
    : material(mtl), renderID(id), geomSource(source), bsdf(b), volume(vol), lightList(lights), baseTM(base),
      baseNormalTM(cofactorMatrix(base.m)) {}

BaseInstance::~BaseInstance() { releaseSamples(); }

// Pointers and count are reset together, so a later call cannot free the same arrays twice and
// loops over sampleCount find nothing.
void BaseInstance::releaseSamples() {
  geomFree(normalTms);
  geomFree(tms);
  geomFree(inverseTms);
  geomFree(times);
  normalTms = nullptr;
  tms = inverseTms = nullptr;
  times = nullptr;
  sampleCount = 0;
}

// Copies the samples, so the caller's arrays are not needed afterwards. Bad input (no samples or a
// null array) leaves the instance empty with sampleCount 0, which derived classes test after the
// call.
void BaseInstance::compileGeometry(LumoRenderer *, const Transform *transforms, const double *sampleTimes, int n) {
  releaseSamples();
  if (n < 1 || !transforms || !sampleTimes) return;
  sampleCount = n;
  normalTms = geomAllocArray<Matrix>(n);
  tms = geomAllocArray<Transform>(n);
  inverseTms = geomAllocArray<Transform>(n);
  times = geomAllocArray<double>(n);
  // Handedness is taken from the first sample and applied to all of them; a determinant of 0
  // counts as not flipped.
  flipped = transforms[0].m.determinant() >= 0.0f ? 0 : 1;
  for (int i = 0; i < n; ++i) {
    times[i] = sampleTimes[i];
    tms[i] = transforms[i];
    inverseTms[i] = inverseOf(tms[i]);
    // The cofactor matrix is the determinant times the inverse transpose, so it carries normals
    // correctly under non-uniform scale without a division. A mirror makes the determinant
    // negative and would reverse the normals, hence the negation: for a mirror in x, diag(1, -1,
    // -1) becomes diag(-1, 1, 1). Results are not unit length.
    Matrix nm = cofactorMatrix(tms[i].m);
    if (flipped)
      for (int c = 0; c < 3; ++c) nm[c] = -nm[c];
    normalTms[i] = nm;
  }
}

int BaseInstance::clearGeometry(LumoRenderer *) {
  releaseSamples();
  return 0;
}

void BaseInstance::setInstanceParams(MaterialInterface *mtl, BSDFInterface *b, int id, PluginInterface *vol,
                                     LightList *lights) {
  material = mtl;
  bsdf = b;
  renderID = id;
  volume = vol;
  lightList = lights;
}

// Here rayTime is a fraction of the whole sample range, with samples evenly spaced over it. With 5
// samples, rayTime 0.6 and j = 2, the blend factor is 4 * 0.6 - 2 = 0.4. The caller must pass a
// valid j.
SampleBlend blendSamples(const BaseInstance &inst, int j, int moving, double rayTime) {
  SampleBlend s;
  s.j = j;
  s.tm = inst.tms[j];
  // The last sample has no successor to blend with, so its transform is used unchanged.
  if (!moving || j + 1 >= inst.sampleCount) return s;
  float f = float((inst.sampleCount - 1) * rayTime - j);
  f = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
  s.f = f;
  const Transform &a = inst.tms[j], &b = inst.tms[j + 1];
  // Matrices are blended entry by entry, not as rotations: halfway between two samples 90 degrees
  // apart, the rotated axes shrink to about 0.71 of their length.
  for (int c = 0; c < 3; ++c) s.tm.m[c] = a.m[c] * (1.0f - f) + b.m[c] * f;
  s.tm.offs = a.offs * (1.0f - f) + b.offs * f;
  return s;
}

// ---------------------------------------------------------------------------
// BaseMeshInstance

BaseMeshInstance::BaseMeshInstance(MaterialInterface *mtl, BSDFInterface *b, int id, PluginInterface *vol,
                                   LightList *lights, const Transform &base, PluginBase *source,
                                   PluginBase *meshPlugin)
    : BaseInstance(mtl, b, id, vol, lights, base, source) {
  // Stays null when the plugin offers no mesh interface; compileGeometry then builds nothing.
  meshSource = interfaceOf<MeshInfoInterface>(meshPlugin, EXT_MESH_INFO);
  auto *lp = interfaceOf<LumoPluginInterface>(meshPlugin, EXT_LUMO_PLUGIN);
  LumoParameterList *list = lp ? lp->getParamList() : nullptr;
  if (!list) return;
  if (LumoPluginParameter *p = list->getParam("reference_mesh"))
    refMeshSource = interfaceOf<MeshInfoInterface>(p->getPluginValue(0, 0.0, nullptr), EXT_MESH_INFO);
  if (LumoPluginParameter *p = list->getParam("reference_transform")) refTM = p->getTransform(0, 0.0);
}

BaseMeshInstance::~BaseMeshInstance() { releaseMeshes(); }

PluginInterface *BaseMeshInstance::getInterface(InterfaceID id) {
  if (sameInterfaceID(id, EXT_INVERT_MAPPING)) return static_cast<InvertMappingInterface *>(this);
  return BaseInstance::getInterface(id);
}

// Has to run before BaseInstance::releaseSamples, which sets sampleCount to 0: the loop below
// would then hand no mesh back to its source.
void BaseMeshInstance::releaseMeshes() {
  if (meshSource && meshes)
    for (int i = 0; i < sampleCount; ++i)
      if (meshes[i]) meshSource->releaseMeshInfo(meshes[i]);
  geomFree(meshes);
  // These two arrays only borrow pointers held in meshes, so the arrays are freed but their
  // entries are not released again.
  geomFree(motionMeshes);
  geomFree(topologyMeshes);
  meshes = motionMeshes = topologyMeshes = nullptr;
  ownMesh = nullptr;
  placedAsIs = false;
  if (refMeshSource && refMesh) refMeshSource->releaseMeshInfo(refMesh);
  refMesh = nullptr;
}

void BaseMeshInstance::compileGeometry(LumoRenderer *renderer, const Transform *transforms, const double *sampleTimes,
                                       int n) {
  releaseMeshes();
  if (!meshSource) return;
  BaseInstance::compileGeometry(renderer, transforms, sampleTimes, n);
  // The base call may have rejected the input, so its sampleCount replaces the requested count
  // from here on.
  n = sampleCount;
  if (n < 1) return;
  meshes = geomAllocArray<MeshInfo *>(n);
  motionMeshes = geomAllocArray<MeshInfo *>(n);
  topologyMeshes = geomAllocArray<MeshInfo *>(n);
  for (int i = 0; i < n; ++i) meshes[i] = motionMeshes[i] = topologyMeshes[i] = nullptr;
  ProgressCallback *log = renderer ? renderer->getProgressCallback() : nullptr;
  for (int i = 0; i < n; ++i) {
    meshes[i] = meshSource->getMeshInfo(times[i]);
    if (meshes[i]) meshes[i]->compile(log);
  }
  // Topology is judged by vertex and face counts alone; the face indices are not compared.
  auto sameTopology = [](MeshInfo *a, MeshInfo *b) {
    return a && b && a->getNumVertices() == b->getNumVertices() && a->getNumFaces() == b->getNumFaces();
  };
  // motionMeshes[i] is the mesh to move towards during interval i, topologyMeshes[i] the earliest
  // match for its topology. With equal face counts and 100, 100 and 120 vertices, motionMeshes
  // holds meshes 1, 1, 2 and topologyMeshes holds 0, 0, 2. On a mismatch an entry stays on its own
  // mesh.
  for (int i = 0; i < n; ++i) {
    motionMeshes[i] = topologyMeshes[i] = meshes[i];
    if (i == n - 1) continue;
    if (sameTopology(meshes[i], meshes[i + 1])) motionMeshes[i] = meshes[i + 1];
    if (sameTopology(meshes[i], meshes[0])) topologyMeshes[i] = meshes[0];
  }
  // Null when the first mesh is missing or is another kind of MeshInfo.
  ownMesh = dynamic_cast<const DefMeshInfo *>(meshes[0]);
  placedAsIs = tms && normalTms && tms[0] == Transform() && normalTms[0] == Matrix();
  if (refMeshSource) {
    refMesh = refMeshSource->getMeshInfo(renderer ? renderer->getFrameTime() : 0.0);
    if (refMesh) refMesh->compile(log);
  }
}

int BaseMeshInstance::clearGeometry(LumoRenderer *renderer) {
  releaseMeshes();
  return BaseInstance::clearGeometry(renderer);
}

// Reports no hit, but still resets the record so that no stale data is left in it.
int BaseMeshInstance::invertMapping(const Vector &, int, IntersectionData *record, float) {
  if (record) *record = IntersectionData();
  return 0;
}

// Only a static instance can be searched; a moving or uncompiled one takes the base path and
// reports nothing found.
int MeshInstance::invertMapping(const Vector &uvw, int channel, IntersectionData *record, float radius) {
  if (!record) return 0;
  MeshInfo *mesh = meshes && sampleCount > 0 ? meshes[0] : nullptr;
  if (!staticGen || !mesh) return BaseMeshInstance::invertMapping(uvw, channel, record, radius);
  const int found = mesh->invertMapping(uvw, channel, record, &tms[0], &normalTms[0], radius);
  if (!found) return 0;
  record->shadeable = &staticGen->shadeData;
  record->shadeData = &staticGen->shadeData;
  record->shadeInstance = &staticGen->shadeInstance;
  record->volume = volume;
  // Same numbering as the ids given to the ray server, so fillCommon would recover the same
  // faceIndex from it.
  record->faceId = staticGen->first + record->faceIndex;
  return found;
}

// ---------------------------------------------------------------------------
// Generators

void MeshGeomGenBase::fillCommon(IntersectionData *is, BSDFShadeable *shadeable, LumoShadeData *shadeData,
                                 LumoShadeInstance *shadeInstance) const {
  is->shadeable = shadeable;
  is->shadeData = shadeData;
  is->shadeInstance = shadeInstance;
  is->volume = instance->volume;
  is->extFlags = 0;
  // Reverses the first + i numbering of the generators: with first 1000 and 12 faces, id 1007 is
  // face 7. The normal functions below read faceIndex and fall back on faceNormal, so both must be
  // set before they run.
  is->faceIndex = numFaces > 0 ? (is->faceId - first) % numFaces : 0;
  if (instance->flipped) is->faceNormal = -is->faceNormal;
}

void MeshGeomGenBase::fillStillNormal(MeshInfo *mesh, IntersectionData *is) const {
  Vector n;
  mesh->getSmoothNormal(n, is->faceIndex, is->bary);
  is->normal = smoothOrGeometricNormal(instance->normalTms[0] * n, is->faceNormal);
}

void MeshGeomGenBase::fillMovingNormal(const RayRecord &rr, MeshInfo *meshA, MeshInfo *meshB, int j, float t0,
                                       float t1, IntersectionData *is) const {
  // An interval of no length uses its start. Otherwise a ray at 0.3 in the interval 0.25 to 0.5
  // gets p = 0.2.
  float p = t1 > t0 ? (rr.time - t0) / (t1 - t0) : 0.0f;
  p = p < 0.0f ? 0.0f : (p > 1.0f ? 1.0f : p);
  Vector na, nb;
  meshA->getSmoothNormal(na, is->faceIndex, is->bary);
  meshB->getSmoothNormal(nb, is->faceIndex, is->bary);
  // Each normal goes through its own sample's matrix before blending. Opposite normals can cancel
  // out, which the fallback on the next line catches.
  const Vector n = (instance->normalTms[j] * na) * (1.0f - p) + (instance->normalTms[j + 1] * nb) * p;
  is->normal = smoothOrGeometricNormal(n, is->faceNormal);
}

StaticMeshGeomGen::StaticMeshGeomGen(MeshInstance *inst, RayServerInterface *rs) {
  begin(inst, rs);
  mesh = inst->meshes[0];
  numFaces = mesh ? mesh->getNumFaces() : 0;
  // Ids are reserved for all faces, including those skipped below, so that id minus first remains
  // the face index. numTriangles counts just the ones added.
  first = rs->reserveIds(numFaces);
  if (!mesh) return;
  const Vector *v = mesh->getVertices();
  const int *f = mesh->getFaces();
  const Transform &tm = inst->tms[0];
  for (int i = 0; i < numFaces; ++i) {
    const Vector p[3] = {tm.transformPoint(v[f[3 * i]]), tm.transformPoint(v[f[3 * i + 1]]),
                         tm.transformPoint(v[f[3 * i + 2]])};
    if (!usableTriangle(p)) continue;
    rs->addStaticTriangle(this, first + i, p[0], p[1], p[2]);
    ++numTriangles;
  }
}

MovingMeshGeomGen::MovingMeshGeomGen(MeshInstance *inst, RayServerInterface *rs, int j) {
  begin(inst, rs, j);
  meshFirst = inst->topologyMeshes[j];
  numFaces = meshA ? meshA->getNumFaces() : 0;
  first = rs->reserveIds(numFaces);
  if (!meshA || !meshB) return;
  const Vector *va = meshA->getVertices(), *vb = meshB->getVertices();
  // One index list serves both vertex arrays, so the two meshes need matching vertex numbering.
  const int *f = meshA->getFaces();
  const Transform &ta = inst->tms[j], &tb = inst->tms[j + 1];
  for (int i = 0; i < numFaces; ++i) {
    const Vector a[3] = {ta.transformPoint(va[f[3 * i]]), ta.transformPoint(va[f[3 * i + 1]]),
                         ta.transformPoint(va[f[3 * i + 2]])};
    const Vector b[3] = {tb.transformPoint(vb[f[3 * i]]), tb.transformPoint(vb[f[3 * i + 1]]),
                         tb.transformPoint(vb[f[3 * i + 2]])};
    // A triangle that is degenerate at either end of the interval is dropped for the whole
    // interval.
    if (!usableTriangle(a) || !usableTriangle(b)) continue;
    rs->addMovingTriangle(this, first + i, a, b, t0, t1);
    ++numTriangles;
  }
}

// ---------------------------------------------------------------------------
// MeshInstance

MeshInstance::MeshInstance(MaterialInterface *mtl, BSDFInterface *b, int id, PluginInterface *vol, LightList *lights,
                           const Transform &base, PluginBase *meshPlugin)
    : BaseMeshInstance(mtl, b, id, vol, lights, base, meshPlugin, meshPlugin) {}

// Generators go first, because they point into meshes that the base destructor releases.
MeshInstance::~MeshInstance() { deleteGenerators(); }

void MeshInstance::deleteGenerators() { deleteInstanceGenerators(staticGen, movingGens, numMovingGens); }

void MeshInstance::compileGeometry(LumoRenderer *renderer, const Transform *transforms, const double *sampleTimes,
                                   int n) {
  // The old generators refer to meshes that the base call is about to release.
  deleteGenerators();
  // Samples that span no time cannot move: the first one places the mesh.
  BaseMeshInstance::compileGeometry(renderer, transforms, sampleTimes, compiledSampleCount(sampleTimes, n));
  RayServerInterface *rs = getRayServer(renderer);
  if (!rs || sampleCount < 1) return;
  if (sampleCount == 1) {
    staticGen = new StaticMeshGeomGen(this, rs);
    return;
  }
  // Each generator covers the interval between two neighbouring samples, so 4 samples need 3 of
  // them.
  movingGens = geomAllocArray<MovingMeshGeomGen *>(sampleCount - 1);
  for (int j = 0; j < sampleCount - 1; ++j) {
    movingGens[j] = new MovingMeshGeomGen(this, rs, j);
    // Raised step by step so that the count covers only slots already filled, the array itself not
    // being cleared.
    numMovingGens = j + 1;
  }
}

int MeshInstance::clearGeometry(LumoRenderer *renderer) {
  // Same order as in the destructor: generators, then meshes, then transform samples.
  deleteGenerators();
  return BaseMeshInstance::clearGeometry(renderer);
}

}  // namespace LmUtils
