/*
 * Carries an object's bounding box from a wrapper material to a UVW generator through a cache
 * attached to the renderer. MtlObjBBox publishes its box for the current ray just before it calls
 * its base material; a UVWGenObjectBBox evaluated within that call finds the box and maps the hit
 * point into it. The material that creates the cache also prepares and frees it, while the others
 * reach it through the renderer.
 */
#include <cmath>

#include "lumo/renderer.h"
#include "lumo/shadedata.h"
#include "texmaxtypes.h"

namespace LmUtils {

// ---------------------------------------------------------------------------
// The cache

void MtlObjBBoxCache::publish(const LumoContext &rc, const ObjBBox &box) {
  // Boxes are filed by thread and ray depth. A rayId of 0 means no usable ray here: it is neither
  // stored nor looked up.
  const int thread = rc.getThreadIndex();
  if (!exists() || rc.rayId == 0 || rc.rayDepth < 0 || thread < 0 || thread >= numCells()) return;
  storeAt(thread, rc.rayDepth, rc.rayId, box);
}

const ObjBBox *MtlObjBBoxCache::find(const LumoContext &rc) const {
  const Cell *c = cell(rc.getThreadIndex());
  const int depth = rc.rayDepth;
  if (!c || rc.rayId == 0 || depth < 0 || depth >= c->count) return nullptr;
  const Entry &e = c->entries[depth];
  // The slot may still hold the box of an earlier ray at this depth, so the rayId must match. The
  // pointer leads into the cache and is for immediate use.
  return e.rayId == rc.rayId ? &e.value : nullptr;
}

MtlObjBBoxCache *findObjBBoxCache(LumoRenderer *renderer) {
  PluginInterface *i = renderer ? renderer->getInterface(EXT_MTL_OBJ_BBOX_CACHE) : nullptr;
  return i ? static_cast<MtlObjBBoxCache *>(i) : nullptr;
}

// ---------------------------------------------------------------------------
// UVWGenObjectBBox

void UVWGenObjectBBox::generateTransform(Transform &result, LumoContext &rc, uint8_t &valid) {
  // The unit box is the fallback without a published one: it leaves the point's coordinates
  // unchanged.
  ObjBBox box{Vector(0, 0, 0), Vector(1, 1, 1)};
  if (const MtlObjBBoxCache *cache = findObjBBoxCache(rc.getRenderer()))
    if (const ObjBBox *published = cache->find(rc)) box = *published;
  valid = 1;
  Matrix m;
  Vector t = rc.P;
  if (ObjectShadeInstance *o = getShadeInstanceInterface<ObjectShadeInstance>(rc, EXT_OBJECT_SHADE_INSTANCE)) {
    m = Matrix(o->worldToObjectVector(rc, Vector(1, 0, 0)), o->worldToObjectVector(rc, Vector(0, 1, 0)),
               o->worldToObjectVector(rc, Vector(0, 0, 1)));
    t = o->worldToObjectPoint(rc, rc.P);
  }
  for (int k = 0; k < 3; ++k) {
    float e = box.max[k] - box.min[k];
    // A flat box would divide by 0; an extent of 1 only shifts that axis. The negated test also
    // catches NaN.
    if (!(std::fabs(e) > 0.0f)) e = 1.0f;
    // For a box from 2 to 6, a coordinate of 3 becomes (3 - 2) / 4 = 0.25; the same component of
    // each axis vector is divided by 4 to match.
    t[k] = (t[k] - box.min[k]) / e;
    for (int j = 0; j < 3; ++j) m[j][k] /= e;
  }
  result = Transform(m, t);
}

// ---------------------------------------------------------------------------
// MtlObjBBox

MtlObjBBox::MtlObjBBox(LumoPluginDesc *desc) : LumoMaterial(desc) {
  if (!paramList_) return;
  paramList_->setParamCache("base_mtl", &base_mtl);
  paramList_->setParamCache("bbox_min", &bbox_min);
  paramList_->setParamCache("bbox_max", &bbox_max);
}

MtlObjBBox::~MtlObjBBox() { delete cache_; }

void MtlObjBBox::addParams(LumoParameterListDesc &d) {
  d.addParamPlugin("base_mtl", EXT_MATERIAL_ID, kParamSingle, "Base material");
  d.addParamVector("bbox_min", Vector(0, 0, 0), kParamSingle, "Min. coordinates for object bounding box");
  d.addParamVector("bbox_max", Vector(0, 0, 0), kParamSingle, "Max. coordinates for object bounding box");
}

void MtlObjBBox::renderBegin(LumoRenderer *renderer) {
  if (cache_) {
    // The renderer must let go of the cache before it is deleted, and only if the attached one is
    // this material's own.
    if (renderer && findObjBBoxCache(renderer) == cache_) renderer->detachInterface(cache_);
    delete cache_;
    cache_ = nullptr;
  }
  // Another material of the render made the cache already.
  if (!renderer || findObjBBoxCache(renderer)) return;
  cache_ = new MtlObjBBoxCache();
  cache_->build(renderThreadCount(renderer));
  // A refused cache is dropped at once, so after this method a cache_ that is set is also
  // attached.
  if (!renderer->attachInterface(cache_, 0)) {
    delete cache_;
    cache_ = nullptr;
  }
}

void MtlObjBBox::frameBegin(LumoRenderer *renderer) {
  LumoPluginInterface::frameBegin(renderer);
  baseMtl_ = base_mtl ? static_cast<MaterialInterface *>(base_mtl->getInterface(EXT_MATERIAL_ID)) : nullptr;
  baseBSDF_ = base_mtl ? static_cast<BSDFInterface *>(base_mtl->getInterface(EXT_BSDF)) : nullptr;
  if (cache_) cache_->prepareFrame(renderThreadCount(renderer));
}

void MtlObjBBox::renderEnd(LumoRenderer *renderer) {
  if (!cache_) return;
  if (renderer) renderer->detachInterface(cache_);
  delete cache_;
  cache_ = nullptr;
}

void MtlObjBBox::publish(LumoContext &rc) {
  // The lookup goes through the renderer because cache_ is null in a material that did not create
  // the cache.
  if (MtlObjBBoxCache *cache = findObjBBoxCache(rc.getRenderer())) cache->publish(rc, ObjBBox{bbox_min, bbox_max});
}

void MtlObjBBox::shade(LumoContext &rc) {
  if (!baseMtl_) {
    rc.result.setOpaqueBlack();
    return;
  }
  // Must precede the base's shade, during which the generator looks for the box.
  publish(rc);
  baseMtl_->shade(rc);
}

BSDFSampler *MtlObjBBox::newBSDF(LumoContext &rc, int flags) {
  if (!baseBSDF_) return nullptr;
  // The base may evaluate its textures while it builds the BSDF, so the box has to be in place
  // first.
  publish(rc);
  return baseBSDF_->newBSDF(rc, flags);
}

void MtlObjBBox::deleteBSDF(LumoContext &rc, BSDFSampler *bsdf) {
  if (baseBSDF_) baseBSDF_->deleteBSDF(rc, bsdf);
}

}  // namespace LmUtils
