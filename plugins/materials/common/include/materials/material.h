// The material plug-in base: a renderer plug-in with a material interface
// part (shade) and a BSDF interface part (newBSDF, deleteBSDF), the result
// kinds materials write, the standard shading through a material's own BSDF
// and the guard against invalid colours.
#pragma once
#include <atomic>
#include <limits>

#include "lumo/bsdf.h"
#include "lumo/lumoplugin.h"
#include "lumo/params.h"
#include "lumo/renderer.h"

namespace LmUtils {

// The three fixed results of the materials.
inline void setOpaqueBlackResult(LumoContext &rc) { rc.result.setOpaqueBlack(); }
inline void setInvisibleResult(LumoContext &rc) { rc.result.setInvisible(); }
// Colour 0, transparency T, alpha max(0, 1 - T), alpha transparency T.
inline void setShadowResult(LumoContext &rc, const Color &t) {
  rc.result.color = Color(0.0f);
  rc.result.transparency = t;
  rc.result.alpha = Color::whiteComplement(t);
  rc.result.alphaTransparency = t;
}

class LumoMaterial : public LumoPlugin, public MaterialInterface, public BSDFInterface {
 public:
  explicit LumoMaterial(LumoPluginDesc *desc) : LumoPlugin(desc) {}
  // EXT_MATERIAL, then EXT_BSDF, then EXT_LUMO_PLUGIN (high word 0), then
  // the attached-interface list.
  PluginInterface *getInterface(InterfaceID id) override;
  PluginBase *getPlugin() override { return this; }

  // The standard shading through the material's own BSDF (newBSDF with
  // `flags`): no sampler leaves the result untouched and answers false; a
  // shadow ray gets the shadow result of the sampler's transparency; any
  // other ray adds the direct light and what the sampler traces forward,
  // then finishShade. The sampler is given back before return.
  bool shadeStandard(LumoContext &rc, int flags = 0);

 protected:
  // What a material adds to the lit result of a ray other than a shadow ray
  // in shadeStandard, before the sampler goes back; nothing here.
  virtual void finishShade(LumoContext &rc) {}
};

// The double-sided rule for a hit on the back of a surface: true when a
// double-sided material shades it as a hit on its front seen from that
// side, on the context turned over (ContextTurn) for its whole shade, so
// that the sampler, the lights (their horizon and the start of their shadow
// rays) and the GI (its hemisphere and the normals it stores) all work on
// the side the ray arrives from. `sampler` is the material's sampler made
// on the context as it comes. A sampler that lets light through keeps its
// back as it is (seen through the surface), and so does a hit inside an
// object: a ray that left its parent's hit into the back of that surface
// (a refraction, a reflection inside a glass) sees the far side from
// within. So does a sampler that shades its back itself
// (BSDFSampler::shadesOwnBackSide).
bool shadesBackAsFront(LumoContext &rc, BSDFSampler *sampler);

// Keeps the side of a context (shading and hit normals, back-side and flip
// flags) and puts it back when the scope ends, also by an exception: the
// two-sided materials turn the context over (flipContextSide) around calls
// into their sub-materials.
class SavedSide {
 public:
  explicit SavedSide(LumoContext &rc)
      : rc_(rc), N_(rc.N), normal_(rc.hit.normal), faceNormal_(rc.hit.faceNormal), backSide_(rc.backSide),
        secondSide_(rc.secondSide) {}
  ~SavedSide() {
    rc_.N = N_;
    rc_.hit.normal = normal_;
    rc_.hit.faceNormal = faceNormal_;
    rc_.backSide = backSide_;
    rc_.secondSide = secondSide_;
  }
  SavedSide(const SavedSide &) = delete;
  SavedSide &operator=(const SavedSide &) = delete;

 private:
  LumoContext &rc_;
  Vector N_, normal_, faceNormal_;
  int backSide_, secondSide_;
};

// The plug-in that the parameter `name` of a list names at `time`, or null
// (no list, the parameter not set, or no plug-in); and its interface `id`.
PluginBase *paramPlugin(LumoParameterList *list, const char *name, double time);
template <class I>
I *paramInterface(LumoParameterList *list, const char *name, double time, InterfaceID id) {
  PluginBase *p = paramPlugin(list, name, time);
  return p ? static_cast<I *>(p->getInterface(id)) : nullptr;
}

// Replaces every colour channel that is not finite or is negative by 0; the
// first time per frame (reset()) it writes the warning
// Material "<name>" produced overbright or invalid color (rgb=r g b).
// through the renderer's progress callback. Any number of render threads.
class InvalidColorGuard {
 public:
  void reset() { warned_.store(0, std::memory_order_relaxed); }
  // Inline for the usual colour (every channel finite and not negative),
  // which every shading of a material checks.
  void check(LumoContext &rc, const char *materialName, Color &color) {
    if (valid(color.r) && valid(color.g) && valid(color.b)) return;
    repair(rc, materialName, color);
  }
  int hasWarned() const { return warned_.load(std::memory_order_relaxed); }

 private:
  // Finite and not negative (NaN fails both comparisons).
  static bool valid(float v) { return v >= 0.0f && v <= std::numeric_limits<float>::max(); }
  void repair(LumoContext &rc, const char *materialName, Color &color);

  std::atomic<int> warned_{0};
};

}  // namespace LmUtils
