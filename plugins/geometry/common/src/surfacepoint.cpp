// Shading a point of a mesh before any ray has hit it: a hit record staged in
// the caller's context, with a temporary shade data that maps the point.
#include "geometry/meshinfo.h"
#include "lumo/framedata.h"
#include "lumo/renderer.h"

namespace LmUtils {

PluginInterface *MeshShadeData::getInterface(InterfaceID id) {
  if (sameInterfaceID(id, EXT_MAPPED_SURFACE)) return static_cast<MappedSurface *>(this);
  return fallback ? fallback->getInterface(id) : nullptr;
}

Transform MeshShadeData::getMapChannelTransform(LumoContext &rc, int channel) {
  const int n = meshInfo ? meshInfo->getNumMapChannels() : 0;
  for (int i = 0; i < n; ++i) {
    MapChannel *ch = meshInfo->getMapChannel(i);
    if (!ch || ch->channelIndex != channel) continue;
    Transform d;
    ch->getUVW(rc, d, *meshInfo);
    return Transform(d.m * tm->m.inverse(), d.offs);
  }
  return Transform::identity();
}

void DefMeshInfo::shadeSurfacePoint(LumoContext &rc, int face, const Vector &bary, int dirMode, int rayFlags,
                                    double time, const Transform &tm, const Matrix &nm, MeshShader *shader,
                                    LumoShadeData *shadeData, LumoShadeInstance *shadeInstance) {
  // A face outside the mesh has no point to stage: the shader does not run.
  if (face < 0 || face >= numFaces) return;
  const int *fv = faces + 3 * face;
  const Vector c0 = tm.transformPoint(vertices[fv[0]]);
  const Vector c1 = tm.transformPoint(vertices[fv[1]]);
  const Vector c2 = tm.transformPoint(vertices[fv[2]]);
  const Vector p = c0 * bary[0] + c1 * bary[1] + c2 * bary[2];
  Vector n;
  const Vector smooth = nm * getSmoothNormal(n, face, bary);

  // Towards the point from the viewing position (the frame's camera), or
  // from the point itself against its normal. A context outside a frame has
  // no viewing position and takes the second form.
  LumoRenderer *renderer = rc.getRenderer();
  LumoFrameData *frame = renderer ? renderer->getFrameData() : nullptr;
  Ray ray;
  if (dirMode != 0 && frame) {
    ray.p = frame->camTransform.offs;
    ray.dir = normalize(p - ray.p);  // zero, not NaN, for a point at the camera
  } else {
    ray.p = p;
    ray.dir = -smooth;
  }
  rc.clear(0, 0, nullptr, 0, nullptr);
  rc.setRay(0.0, 0.0, ray, rayFlags, time, 0.0, LUMO_RAY_FAR, nullptr, Color(1.0f));
  rc.skipFaceId = 0;

  MeshShadeData temp(&tm, this, shadeData);
  IntersectionData record;
  record.shadeable = nullptr;
  record.shadeInstance = shadeInstance;
  record.shadeData = &temp;
  record.volume = nullptr;
  record.object = nullptr;
  record.extFlags = 0;
  record.faceId = 0;
  const float dirLen2 = rc.rayDir.lengthSqr();
  record.distance = dirLen2 > 0.0f ? double(dot(p - rc.rayOrigin, rc.rayDir)) / double(dirLen2) : 0.0;
  record.point = p;
  record.normal = smooth;
  record.faceNormal = nm * getFaceNormal(n, face);
  record.faceIndex = face;
  record.bary = bary;
  record.corners[0] = c0;
  record.corners[1] = c1 - c0;
  record.corners[2] = c2 - c0;
  rc.setRayResult(HITKIND_SURFACE, &record, 0);
  if (shader) shader->shade(rc);
  // The staged shade data ends here: the context must not keep naming it.
  if (rc.hit.shadeData == &temp) rc.hit.shadeData = nullptr;
}

}  // namespace LmUtils
