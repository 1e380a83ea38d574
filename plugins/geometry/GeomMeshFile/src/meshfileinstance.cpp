// MeshFileInstance with its shade data and shade instance.
#include <cmath>

#include "geommeshfile/meshproxy.h"
#include "lumo/rayserver.h"
#include "lumo/renderer.h"

namespace LmUtils {

namespace {

// Rejects zero, NaN and infinite normals. A squared length too big for a float counts as infinite:
// a component of 1e20 squares to 1e40.
bool usableNormal(const Vector &n) {
  const float l = n.lengthSqr();
  return l > 0.0f && std::isfinite(l);
}

// The inverse through cofactors; all zeros for a determinant of exactly 0.
Matrix inverseOrZero(const Matrix &a) {
  const float d = a.determinant();
  if (d == 0.0f) return Matrix::zero();
  // The inverse is the transposed cofactor matrix over the determinant. For diag(2, 4, 5) the
  // determinant is 40 and the cofactors are 20, 10 and 8, giving 0.5, 0.25 and 0.2.
  Matrix r = cofactorMatrix(a).transposed();
  for (int c = 0; c < 3; ++c) r[c] = r[c] / d;
  return r;
}

}  // namespace

// ---------------------------------------------------------------------------
// MeshFileInstance

MeshFileInstance::MeshFileInstance(MeshInterface *source, VoxelLocks *voxelLocks, PluginBase *plugin,
                                   MaterialInterface *mtl, BSDFInterface *b, int objectID, PluginInterface *vol,
                                   LightList *lights, const Transform &baseTM)
    : BaseInstance(mtl, b, objectID, vol, lights, baseTM, plugin), reader(source), locks(voxelLocks) {
  // Both shade objects are members that point back at their instance, so the instance must stay at
  // its address.
  shadeData.instance = this;
  shadeInstance.instance = this;
}

MeshFileInstance::~MeshFileInstance() = default;

void MeshFileInstance::compileGeometry(LumoRenderer *renderer, const Transform *transforms, const double *times,
                                       int numSamples) {
  BaseInstance::compileGeometry(renderer, transforms, times, numSamples);
  owner = nullptr;
  // Reset before the early returns below, so a compile that places nothing does not keep the
  // reader and transform of an earlier one.
  interfacePrimitive.init(nullptr, nullptr, Transform::identity(), nullptr, this);
  if (sampleCount < 1) return;
  // A proxy does not move within a frame: the first sample places it.
  transform = tms[0];
  RayServerInterface *rs = getRayServer(renderer);
  if (!rs || !reader || reader->getNumVoxels() <= 0) return;
  const float det = transform.m.determinant();
  // NaN compares unequal to zero and passes the first test; isfinite catches it, along with
  // infinity.
  if (!(det != 0.0f) || !std::isfinite(det)) return;  // no inverse: the proxy is left out
  interfacePrimitive.init(reader, locks, transform, renderer ? renderer->getThreadManager() : nullptr, this);
  rs->addStaticPrimitive(&interfacePrimitive, this, rs->newId());
}

int MeshFileInstance::clearGeometry(LumoRenderer *renderer) {
  interfacePrimitive.init(nullptr, nullptr, Transform::identity(), nullptr, this);
  return BaseInstance::clearGeometry(renderer);
}

// Finds the voxel through the hit primitive. A hit that is on none of this instance's expanded
// voxels yields the zero vector, not an error.
Vector MeshFileInstance::getFaceNormal(const RayRecord &rr) {
  StaticMeshVoxelPrimitive *vp = interfacePrimitive.voxelOf(rr.hitPrimitive);
  return vp ? vp->getFaceNormal(rr) : Vector(0, 0, 0);
}

Vector MeshFileInstance::getShadingNormal(const RayRecord &rr) {
  StaticMeshVoxelPrimitive *vp = interfacePrimitive.voxelOf(rr.hitPrimitive);
  return vp ? vp->getShadingNormal(rr) : Vector(0, 0, 0);
}

// The shading pointers and volume are set before the voxel is looked up, so they are valid even
// when the early return leaves the face index, normals and corners as they were.
void MeshFileInstance::fillHit(const RayRecord &rr, IntersectionData *is) {
  is->shadeable = static_cast<BSDFShadeable *>(&shadeData);
  is->shadeData = static_cast<LumoShadeData *>(&shadeData);
  is->shadeInstance = static_cast<LumoShadeInstance *>(&shadeInstance);
  is->volume = volume;
  is->extFlags = 0;
  StaticMeshVoxelPrimitive *vp = interfacePrimitive.voxelOf(rr.hitPrimitive);
  if (!vp || !vp->tree || rr.faceIndex < 0 || uint32_t(rr.faceIndex) >= vp->tree->numFaces()) return;
  is->faceIndex = rr.faceIndex;
  is->faceNormal = vp->getFaceNormal(rr);
  const Vector n = vp->getShadingNormal(rr);
  // Missing or degenerate shading normals fall back to the face normal.
  is->normal = usableNormal(n) ? n : is->faceNormal;
  const uint32_t f = uint32_t(rr.faceIndex);
  const Vector p0 = transform.transformPoint(vp->tree->corner(f, 0));
  is->corners[0] = p0;
  // Entry 0 is a world-space point, while entries 1 and 2 are edges from it. World corners
  // (1,0,0), (3,0,0), (1,2,0) are stored as (1,0,0), (2,0,0), (0,2,0).
  is->corners[1] = transform.transformPoint(vp->tree->corner(f, 1)) - p0;
  is->corners[2] = transform.transformPoint(vp->tree->corner(f, 2)) - p0;
}

// ---------------------------------------------------------------------------
// MeshFileShadeData

void MeshFileShadeData::shade(LumoContext &rc) {
  // A material takes precedence over the BSDF; with neither, the context is left untouched.
  if (instance->material)
    instance->material->shade(rc);
  else if (instance->bsdf)
    BSDFShadeable::shade(rc);
}

BSDFSampler *MeshFileShadeData::newBSDF(LumoContext &rc, int flags) {
  return instance->bsdf ? instance->bsdf->newBSDF(rc, flags) : nullptr;
}

void MeshFileShadeData::deleteBSDF(LumoContext &rc, BSDFSampler *s) {
  if (instance->bsdf) instance->bsdf->deleteBSDF(rc, s);
}

PluginInterface *MeshFileShadeData::getInterface(InterfaceID id) {
  if (sameInterfaceID(id, EXT_MAPPED_SURFACE)) return static_cast<MappedSurface *>(this);
  if (sameInterfaceID(id, EXT_SURFACE_INFO)) return static_cast<SurfaceInfoInterface *>(this);
  if (sameInterfaceID(id, EXT_BSDF)) return static_cast<BSDFInterface *>(this);
  if (sameInterfaceID(id, EXT_DEFAULT_SHADE_DATA)) return static_cast<DefaultLumoShadeData *>(this);
  if (sameInterfaceID(id, EXT_LIGHT_LIST)) return static_cast<LightListInterface *>(this);
  // The qualified call is required: a virtual call would come straight back to this override and
  // recurse without end.
  return static_cast<LumoShadeData *>(this)->LumoShadeData::getInterface(id);
}

int MeshFileShadeData::getInstanceID(LumoContext &) { return instance->renderID; }

int MeshFileShadeData::queryMaterial(LumoContext &rc) {
  return instance->material ? instance->material->getSurfaceTag(rc) : 0;
}

LightList *MeshFileShadeData::getLightList() { return instance->lightList; }

// A record is three 4-byte words, so word 2 of face 5 is at index 3 * 5 + 2 = 17. Answers 0
// without a voxel, without the channel or for a face beyond its records.
int MeshFileShadeData::faceInfoWord(LumoContext &rc, int word) {
  const StaticMeshVoxelPrimitive *vp = instance->hitVoxel(rc);
  if (!vp) return 0;
  const MeshChannel *info = voxelChannel(*vp->voxel, MESH_CHANNEL_FACE_INFO, 12);
  const int f = rc.hit.faceIndex;
  if (!info || f < 0 || uint32_t(f) >= info->numElements) return 0;
  return static_cast<const int32_t *>(info->data)[3 * size_t(f) + size_t(word)];
}

int MeshFileShadeData::getMaterialID(LumoContext &rc) { return faceInfoWord(rc, 2); }

int MeshFileShadeData::getSecondaryFaceID(LumoContext &rc) { return faceInfoWord(rc, 0); }

// Builds a transform whose offset is the uvw at the hit and whose matrix tells how uvw changes
// with world position. Missing or inconsistent channel data gives the identity.
Transform MeshFileShadeData::getMapChannelTransform(LumoContext &rc, int channel) {
  const StaticMeshVoxelPrimitive *vp = instance->hitVoxel(rc);
  const int id = meshMapChannelId(channel);
  const int f = rc.hit.faceIndex;
  if (!vp || !vp->tree || id < 0 || f < 0 || uint32_t(f) >= vp->tree->numFaces()) return Transform::identity();
  const MeshChannel *uvw = voxelChannel(*vp->voxel, uint16_t(id), 12);
  if (!uvw) return Transform::identity();
  // The uvw faces are the uvw channel's dependent channel; a damaged file
  // without them maps like a missing channel.
  const MeshChannel *faces = voxelChannel(*vp->voxel, uvw->depChannelId, 12);
  // The uvw face list has its own length, so the check against the voxel's face count does not
  // cover it.
  if (!faces || uint32_t(f) >= faces->numElements) return Transform::identity();
  const uint32_t *tf = static_cast<const uint32_t *>(faces->data) + 3 * size_t(f);
  // The indices come from the file and are checked before they are used to read the uvw data.
  if (tf[0] >= uvw->numElements || tf[1] >= uvw->numElements || tf[2] >= uvw->numElements)
    return Transform::identity();
  const float *tv = static_cast<const float *>(uvw->data);
  Vector t[3];
  for (int c = 0; c < 3; ++c) t[c] = Vector(tv[3 * tf[c]], tv[3 * tf[c] + 1], tv[3 * tf[c] + 2]);

  // Derivatives of the object-space position along u and v on the face.
  const Vector p0 = vp->tree->corner(uint32_t(f), 0);
  const Vector e1 = vp->tree->corner(uint32_t(f), 1) - p0, e2 = vp->tree->corner(uint32_t(f), 2) - p0;
  const float du1 = t[1].x - t[0].x, du2 = t[2].x - t[0].x;
  const float dv1 = t[1].y - t[0].y, dv2 = t[2].y - t[0].y;
  const float det = du1 * dv2 - du2 * dv1;
  Vector dPdu(0, 0, 0), dPdv(0, 0, 0);
  if (std::fabs(det) >= 1e-12f) {
    // Solves e1 = du1 * dPdu + dv1 * dPdv and e2 = du2 * dPdu + dv2 * dPdv by Cramer's rule. With
    // e1 = (2,0,0), e2 = (0,3,0), du1 = dv2 = 0.5 and dv1 = du2 = 0, det is 0.25, dPdu is (4,0,0)
    // and dPdv is (0,6,0).
    dPdu = (e1 * dv2 - e2 * dv1) / det;
    dPdv = (e2 * du1 - e1 * du2) / det;
  } else {
    // The uv triangle has practically no area, so dividing by det would blow up. Each derivative
    // is taken from a single edge along which its coordinate changes, and stays zero if neither
    // edge qualifies.
    if (std::fabs(du1) > 1e-6f)
      dPdu = e1 / du1;
    else if (std::fabs(du2) > 1e-6f)
      dPdu = e2 / du2;
    if (std::fabs(dv1) > 1e-6f)
      dPdv = e1 / dv1;
    else if (std::fabs(dv2) > 1e-6f)
      dPdv = e2 / dv2;
  }
  Vector nrm = cross(dPdu, dPdv);
  const float len = nrm.length();
  // A near-zero cross product, as from parallel derivatives, is left unscaled to avoid dividing by
  // almost nothing.
  if (len >= 1e-6f) nrm = nrm / len;
  const Vector &b = rc.hit.bary;
  // bary holds the weights of corners 0, 1 and 2 in x, y and z.
  const Vector at = t[0] * b.x + t[1] * b.y + t[2] * b.z;
  // Object-space derivatives to world space, then inverted: the columns of
  // the result are the changes of u, v and w along world x, y and z.
  const Matrix &m = instance->transform.m;
  // With the identity as object transform, the columns (4,0,0), (0,6,0), (0,0,1) invert to
  // diag(1/4, 1/6, 1): one unit along x changes u by 0.25. A determinant of 0 gives a zero matrix,
  // so uvw is constant around the hit.
  return Transform(inverseOrZero(Matrix(m * dPdu, m * dPdv, m * nrm)), at);
}

// ---------------------------------------------------------------------------
// MeshFileShadeInstance

PluginInterface *MeshFileShadeInstance::getInterface(InterfaceID id) {
  if (sameInterfaceID(id, EXT_DEFAULT_SHADE_INSTANCE)) return static_cast<DefaultLumoShadeInstance *>(this);
  if (sameInterfaceID(id, EXT_OBJECT_SHADE_INSTANCE)) return static_cast<ObjectShadeInstance *>(this);
  return LumoShadeInstance::getInterface(id);
}

Vector MeshFileShadeInstance::getObjectPoint(LumoContext &rc) {
  const StaticMeshVoxelPrimitive *vp = instance->hitVoxel(rc);
  const int f = rc.hit.faceIndex;
  if (vp && vp->tree && f >= 0 && uint32_t(f) < vp->tree->numFaces()) {
    const Vector p0 = vp->tree->corner(uint32_t(f), 0);
    // Interpolating the stored corners avoids a trip through the inverse transform. Corner 0's
    // weight is implied: y = 0.25 and z = 0.5 leave it 0.25. Hits without a usable voxel face
    // convert the world point instead.
    return p0 + (vp->tree->corner(uint32_t(f), 1) - p0) * rc.hit.bary.y +
           (vp->tree->corner(uint32_t(f), 2) - p0) * rc.hit.bary.z;
  }
  return worldToObjectPoint(rc, rc.hit.point);
}

Vector MeshFileShadeInstance::worldToObjectVector(LumoContext &, const Vector &v) {
  // Directions use the matrix without the translation. Before any sample is compiled this and the
  // three conversions below return their input unchanged.
  return instance->sampleCount > 0 ? instance->inverseTms[0].m * v : v;
}

Vector MeshFileShadeInstance::worldToObjectPoint(LumoContext &, const Vector &p) {
  return instance->sampleCount > 0 ? instance->inverseTms[0].transformPoint(p) : p;
}

Vector MeshFileShadeInstance::objectToWorldVector(LumoContext &, const Vector &v) {
  return instance->sampleCount > 0 ? instance->tms[0].m * v : v;
}

Vector MeshFileShadeInstance::objectToWorldPoint(LumoContext &, const Vector &p) {
  return instance->sampleCount > 0 ? instance->tms[0].transformPoint(p) : p;
}

Vector MeshFileShadeInstance::getBasePoint(LumoContext &rc, int useFirstSample) {
  // Goes through object space, then out by the placed transform or by baseTM.
  const Transform &base = useFirstSample ? instance->transform : instance->baseTM;
  return base.transformPoint(getObjectPoint(rc));
}

Vector MeshFileShadeInstance::getBaseDirection(LumoContext &rc, int useFirstSample) {
  const Transform &base = useFirstSample ? instance->transform : instance->baseTM;
  // Normalised because a scaling transform would change the direction's length.
  return normalize(base.m * worldToObjectVector(rc, rc.rayDir));
}

Vector MeshFileShadeInstance::baseNormal(const Vector &n, int useFirstSample) {
  const Transform &base = useFirstSample ? instance->transform : instance->baseTM;
  // World to object for a normal: the transpose of the object's matrix.
  const Vector obj = instance->transform.m.transposed() * n;
  // The cofactor matrix is the inverse transpose times the determinant, so it carries normals
  // without a division, and normalize removes the extra size. If both transforms are diag(2, 1,
  // 1), world normal (1,1,0) becomes (2,1,0) in object space, then diag(1, 2, 2) turns it into
  // (2,2,0), the original direction.
  const Vector b = normalize(cofactorMatrix(base.m) * obj);
  return instance->flipped ? -b : b;
}

Vector MeshFileShadeInstance::getBaseNormal(LumoContext &rc, int useFirstSample) {
  return baseNormal(rc.N, useFirstSample);
}

Vector MeshFileShadeInstance::getBaseGeometricNormal(LumoContext &rc, int useFirstSample) {
  // Same path as getBaseNormal, but from the hit's geometric normal instead of the context's N.
  return baseNormal(rc.hit.faceNormal, useFirstSample);
}

}  // namespace LmUtils
