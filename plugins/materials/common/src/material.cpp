// The material base: interface query, standard shading, colour guard.
#include "materials/material.h"

#include <cmath>

#include "lumo/progress.h"

namespace LmUtils {

// Gives materials their common behaviour: answering interface queries, shading through a BSDF
// sampler and replacing bad colour channels. shadeStandard gets a sampler from newBSDF, writes
// either the shadow result or the direct plus traced light, and hands the sampler to deleteBSDF on
// both paths. Without a sampler it returns false and leaves the result alone.
PluginInterface *LumoMaterial::getInterface(InterfaceID id) {
  if (sameInterfaceID(id, EXT_MATERIAL)) return static_cast<MaterialInterface *>(this);
  if (sameInterfaceID(id, EXT_BSDF)) return static_cast<BSDFInterface *>(this);
  return LumoPlugin::getInterface(id);
}

bool LumoMaterial::shadeStandard(LumoContext &rc, int flags) {
  BSDFSampler *sampler = newBSDF(rc, flags);
  if (!sampler) return false;
  if (rc.rayFlags & RAYFLAG_SHADOW) {
    setShadowResult(rc, sampler->getBSDFTransparency(rc));
  } else {
    const Color c = evalLightBSDF(rc, sampler);
    sampler->traceBSDFForward(rc, 1);
    rc.result.color += c;
    finishShade(rc);
  }
  deleteBSDF(rc, sampler);
  return true;
}

bool shadesBackAsFront(LumoContext &rc, BSDFSampler *sampler) {
  if (!rc.backSide || !sampler) return false;
  // The parent's hit as it is shaded (turned or not): the ray went off
  // behind that surface.
  const LumoContext *p = rc.parentContext;
  // A negative dot means the ray runs against the parent's normal: direction (0, 0, -1) with
  // normal (0, 0, 1) gives -1.
  if (p && p->hitKind && dot(rc.unitDir, p->hit.faceNormal) < 0.0f) return false;
  if (sampler->getBSDFTransparency(rc).maxComponent() > 0.0f) return false;
  return !sampler->shadesOwnBackSide();
}

PluginBase *paramPlugin(LumoParameterList *list, const char *name, double time) {
  LumoPluginParameter *p = list ? list->getParam(name) : nullptr;
  return p ? p->getPluginValue(0, time, nullptr) : nullptr;
}

void InvalidColorGuard::repair(LumoContext &rc, const char *materialName, Color &color) {
  // exchange returns the old value, so when several threads meet bad colours at once just one of
  // them logs.
  if (warned_.exchange(1, std::memory_order_relaxed) == 0) {
    LumoRenderer *renderer = rc.getRenderer();
    ProgressCallback *progress = renderer ? renderer->getProgressCallback() : nullptr;
    if (progress)
      progress->logWarning("Material \"%s\" produced overbright or invalid color (rgb=%f %f %f).\n",
                           materialName ? materialName : "", double(color.r), double(color.g), double(color.b));
  }
  // Infinities and NaN fail isfinite; -0.0 is not below zero and stays, as do large finite values.
  for (int i = 0; i < 3; ++i)
    if (!std::isfinite(color[i]) || color[i] < 0.0f) color[i] = 0.0f;
}

}  // namespace LmUtils
