// BRDF and BSDF samplers, the material and BSDF interfaces and the core's
// samplers built on them (the layered BSDF, the self-illumination sampler).
//
// A material shades a hit through a BSDF sampler: it asks a BSDF interface
// for one (newBSDF), asks the core for the light at the hit (evalLight with
// the sampler's BRDF for the hit side), lets the sampler spawn its secondary
// rays (traceBSDFForward) and hands the sampler back (deleteBSDF) before its
// shade returns. The conventions every sampler keeps are written down in
// docs/shade.md ("Densities, light colours and MIS"); in short:
//   - densities are relative to uniform sampling of the hemisphere: a
//     direction drawn uniformly from a solid angle O has density 2 pi / O, a
//     cosine-weighted one 2 cos(theta); DENSITY_CERTAIN (1e18) stands for a
//     certain direction (a delta light, a mirror);
//   - eval answers filter x light x 0.5 x d for the BRDF's own density d of
//     the light direction, times the MIS weight p^2 / (p^2 + d^2) against the
//     light's density p; a light hands over light colours scaled so that this
//     gives the reflected radiance (docs/shade.md, "Densities, light colours and MIS");
//   - every operation that takes light colours by reference multiplies them
//     by the part of the light that passes the sampler to what lies beneath
//     (its transparency): that is how layers cascade.
//
// The order of the virtual operations is fixed; classes append theirs.
#pragma once
#include "lumo/context.h"
#include "lumo/types.h"
#include "sdk/plugin.h"

namespace LmUtils {

constexpr InterfaceID EXT_MATERIAL = EXT_MATERIAL_ID;
constexpr InterfaceID EXT_BSDF = 0x0000000077770020ull;
// The per-object surface record of a wrapper material (no name text).
constexpr InterfaceID EXT_SURFACE_PROPERTIES = 0x00000000FFFF0003ull;

// A direction that is certain (delta lights, mirror rays) and an unbounded
// ray length.
constexpr float DENSITY_CERTAIN = 1e18f;

// Component bits of eval's flags word (a light's component mask).
constexpr int BRDF_COMPONENT_DIFFUSE = 1;
constexpr int BRDF_COMPONENT_SPECULAR = 2;

// The power-heuristic weight of a sample drawn with density `own` when the
// same direction could also have been drawn with density `other`:
// own^2 / (own^2 + other^2). Certain densities (1e18) are exact.
inline float misWeight(float own, float other) {
  float a = own * own, b = other * other;
  float s = a + b;
  return s > 0.0f ? a / s : 0.0f;
}

class BRDFSampler;
class BSDFSampler;
class ShadeEngine;

// The two sides of a surface: 0 the side the geometric normal faces, 1 the
// other one. The core asks a BSDF sampler for the BRDF of the side the ray
// arrives from (BSDF_SIDE_BACK when rc.backSide).
enum BSDFSide { BSDF_SIDE_FRONT = 0, BSDF_SIDE_BACK = 1 };
inline BSDFSide hitSide(const LumoContext &rc) { return rc.backSide ? BSDF_SIDE_BACK : BSDF_SIDE_FRONT; }

// Turns the context to the other side of its surface: the normals
// (flipNormal, which also toggles secondSide) and the back-side flag. Done
// twice it gives the context back as it was.
inline void flipContextSide(LumoContext &rc) {
  rc.flipNormal();
  rc.backSide ^= 1;
}
// Turns the context over for a scope when `on`, and back when the scope
// ends (also by an exception).
class ContextTurn {
 public:
  ContextTurn(LumoContext &rc, int on) : rc_(rc), on_(on != 0) {
    if (on_) flipContextSide(rc_);
  }
  ~ContextTurn() {
    if (on_) flipContextSide(rc_);
  }
  ContextTurn(const ContextTurn &) = delete;
  ContextTurn &operator=(const ContextTurn &) = delete;

 private:
  LumoContext &rc_;
  bool on_;
};

// The normal the lights work with at a hit: the shading normal.
inline Vector getDiffuseNormal(const LumoContext &rc) { return rc.N; }

// The render elements that receive a sampler's traced secondary colour.
class RenderChannelsInfo {
 public:
  int numChannels = 0;
  int aliases[4] = {0, 0, 0, 0};
  // Reflection (102) and refraction (103).
  static RenderChannelsInfo reflectChannels;
  static RenderChannelsInfo refractChannels;
};

// ---------------------------------------------------------------------------
// The BRDF sampler: one side of a surface at one hit.
class BRDFSampler {
 public:
  // 1. The diffuse colour for a light multiplier m; m is then multiplied by
  //    the light passing the sampler.
  virtual Color getDiffuseColor(Color &lightMult) = 0;
  // 2. The normal of the sampler's diffuse lighting (default: the context's).
  virtual Vector getDiffuseNormal(LumoContext &rc) { return LmUtils::getDiffuseNormal(rc); }
  // 3. An estimate of what the sampler makes of light m (lights use it for
  //    their cut-off); m is then multiplied by the light passing the sampler.
  virtual Color getLightMult(Color &lightMult) = 0;
  // 4. The light reflected towards the viewer from light arriving along the
  //    unit direction `dir` (towards the light). light: the shadowed light
  //    colour, lightUnshadowed: the same without shadows; lightDensity: the
  //    light's density p of the direction (DENSITY_CERTAIN for delta lights);
  //    flags: component bits (BRDF_COMPONENT_*). Both colours are then
  //    multiplied by the light passing the sampler.
  virtual Color eval(LumoContext &rc, const Vector &dir, Color &light, Color &lightUnshadowed, float lightDensity,
                     int flags) = 0;
  // 5. The light evaluation of the current light is scaled by k (the core's
  //    1 / samples taken).
  virtual void multiplyLight(float k) {}
  // 6. The core has finished the light with index lightIndex.
  virtual void lightFinished(int lightIndex) {}
  // 7. 0 when the sampler takes no direct light (the core then skips it).
  virtual int wantsLight() { return 1; }
  // 8. Writes the hit's result into rc.result: colour from the sampler's
  //    secondary rays (getNumSamples, getNewContext, setupContext; docs/shade.md
  //    "Secondary rays"), transparency, alpha (getOpacity) and alpha
  //    transparency (getAlphaTransparency). doDiffuse 0 asks for no diffuse
  //    (GI) rays. The core's implementation.
  virtual void traceForward(LumoContext &rc, int doDiffuse);
  // 9. Samples of one getNewContext (0: one sample).
  virtual int getNumSamples(LumoContext &rc, int doDiffuse) { return 0; }
  // 10. The light passing the sampler to what lies beneath.
  virtual Color getTransparency(LumoContext &rc) = 0;
  // 11. The transparency the alpha channel sees, given the transparency
  //     (default: unchanged).
  virtual Color getAlphaTransparency(LumoContext &rc, const Color &transparency) { return transparency; }
  // 12. The coverage for the alpha channel; `offered` is the caller's
  //     suggestion. Default: 1 - getTransparency, at least 0 per channel.
  virtual Color getOpacity(LumoContext &rc, const Color &offered);
  // 13. A lent context for the sampler's secondary rays, or null; writes the
  //     sampler identifier of the rays' DMC sequence to samplerId. The new
  //     context's ray weight is the colour its traced light is weighted by.
  virtual LumoContext *getNewContext(LumoContext &rc, int &samplerId, int doDiffuse) = 0;
  // 14. Sets up sample `sampleIndex` of the new context for the value u
  //     (dimension 0; getDMCParam(rc, 1) and on give further dimensions):
  //     direction, origin, window and density. Non-zero when the ray is
  //     usable.
  virtual float setupContext(LumoContext &rc, LumoContext &nrc, float u, int sampleIndex) = 0;
  // 15. The render elements of the traced colour, or null.
  virtual RenderChannelsInfo *getRenderChannels() { return nullptr; }
  // 16, 17. Sub-samplers (layered samplers) and their weights.
  virtual int getNumSubBRDFs() { return 0; }
  virtual BRDFSampler *getSubBRDF(int index, Color &weight) { return nullptr; }
  // 18. Light the surface emits.
  virtual Color getSelfIllumination(LumoContext &rc) { return Color(0.0f); }
  virtual ~BRDFSampler() = default;

  // The DMC value of the context's current sample loop in `dimension`.
  static float getDMCParam(LumoContext &rc, int dimension);
};

// ---------------------------------------------------------------------------
// The BSDF sampler: the per-hit object a BSDF hands out; it answers a BRDF
// sampler per side. A sampler class derives from BRDFSampler, then
// BSDFSampler.
class BSDFSampler {
 public:
  // The BRDF of one side, or null when the sampler has none there.
  virtual BRDFSampler *getBRDF(BSDFSide side) = 0;
  // The BRDF of the hit side traces forward (BRDFSampler::traceForward);
  // without one the hit is opaque black. The core's implementation.
  virtual void traceBSDFForward(LumoContext &rc, int doDiffuse);
  // Non-zero when the sampler, made for a back-side hit, shades that hit
  // itself as it comes (a translucent layer lit through the surface by the
  // light on the front; a layer that its own switch keeps dark on the back):
  // a double-sided material then does not turn the context over for it
  // (docs/shade.md, the double-sided materials). 0 by default.
  virtual int shadesOwnBackSide() { return 0; }
  virtual ~BSDFSampler() = default;

  // The light the surface lets through at the hit: the hit side's BRDF's
  // getTransparency; opaque (0, 0, 0) without one.
  Color getBSDFTransparency(LumoContext &rc);
};

// The BRDF of the hit side of a BSDF sampler (null for a null sampler).
inline BRDFSampler *getHitBRDF(LumoContext &rc, BSDFSampler *bsdf) {
  return bsdf ? bsdf->getBRDF(hitSide(rc)) : nullptr;
}
// The core's light at the hit for a BSDF sampler (its hit side's BRDF).
Color evalLightBSDF(LumoContext &rc, BSDFSampler *bsdf);

// ---------------------------------------------------------------------------
// The BSDF interface (EXT_BSDF): hands out per-hit samplers.
class BSDFInterface : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_BSDF; }
  const char *getInterfaceName() override { return "EXT_BSDF"; }
  // A sampler for the context's hit, or null. Bit 0 of flags asks for a
  // single-sided sampler. Samplers are given back with deleteBSDF of the
  // same interface, on the same thread, before the shade that took them
  // returns (the last taken first).
  virtual BSDFSampler *newBSDF(LumoContext &rc, int flags) = 0;
  // Gives a sampler back; null is ignored.
  virtual void deleteBSDF(LumoContext &rc, BSDFSampler *bsdf) = 0;
};

// The optional interface of a BSDF plug-in whose samplers shade as the one
// layer of a stack would (EXT_BSDF_IN_PLACE, answered by getInterface; the
// core's own diffuse BRDF answers it). A stack of that one layer that hides
// nothing of it (layer and stack transparency 0) answers every operation
// the core, the lights and the GI engines ask of it with its layer's answer:
// the light colours, the traced result, the transparency and the side. What
// the layer's sampler must then keep, asked of it in place of the stack:
// getRenderChannels null, shadesOwnBackSide 0, traceForward writing the
// transparency getTransparency answers (alpha its complement, alpha
// transparency the same) and leaving the ray weight and throughput as they
// are. A material whose stack is such a layer may shade with the layer's
// sampler in place of the stack (it drops a non-finite traced colour, as
// the stack does); any other plug-in's layer goes through the stack.
constexpr InterfaceID EXT_BSDF_IN_PLACE = 0x0000000077780013ull;
class InPlaceLayerInterface : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_BSDF_IN_PLACE; }
  const char *getInterfaceName() override { return "EXT_BSDF_IN_PLACE"; }
  // Non-zero when every sampler of the plug-in's newBSDF keeps the rules
  // above for this frame (asked at frame begin).
  virtual int shadesAsOneLayer() = 0;
};

// The material interface (EXT_MATERIAL) is MaterialInterface of context.h:
// shade(rc) shades the context's hit into rc.result (docs/shade.md "Shading a
// hit"); getSurfaceTag(rc) tells surfaces apart (0 by default).

// The standard shading of a hit through a BSDF interface: a shadow ray
// gets the shadow result of the sampler's transparency; any other ray the
// direct light plus what the sampler traces forward. Nothing happens when
// the interface answers no sampler. The sampler is given back before return.
void shadeBSDF(LumoContext &rc, BSDFInterface *bsdf, int flags);

// A shadeable object that is its own BSDF interface: its shade is the
// core's default BSDF shading (shadeBSDF with its own interface).
class BSDFShadeable : public Shadeable, public BSDFInterface {
 public:
  void shade(LumoContext &rc) override;
  // EXT_BSDF answers the BSDF part; other ids the attached list.
  PluginInterface *getInterface(InterfaceID id) override;
  PluginBase *getPlugin() override { return this; }
};

// ---------------------------------------------------------------------------
// Per-object surface properties (the wrapper material's record). A material
// attaches it to the context in its newBSDF (rc.surfaceProperties); the core
// reads the multipliers (docs/shade.md "Per-object multipliers").
class LumoSurfaceProperties : public PluginBase {};

class DefaultLumoSurfaceProperties : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_SURFACE_PROPERTIES; }
  const char *getInterfaceName() override { return nullptr; }

  float generate_gi = 1.0f;
  float receive_gi = 1.0f;
  float generate_caustics = 1.0f;
  float receive_caustics = 1.0f;
  float alpha_contribution = 1.0f;
  int matte_surface = 0;
  int shadows = 0;
  int affect_alpha = 0;
  Color shadow_tint_color;
  float shadow_brightness = 1.0f;
  float reflection_amount = 1.0f;
  float refraction_amount = 1.0f;
  float gi_amount = 1.0f;
  int no_gi_on_other_mattes = 1;
  int ready = 0;
  int gi_surface_id = 0;
};

// The record of a context's surface-properties object, or null.
DefaultLumoSurfaceProperties *getSurfaceProperties(const LumoContext &rc);

// ---------------------------------------------------------------------------
// The core's layered BSDF: a stack of BSDF samplers, layer 0 on top, with a
// transparency per layer (a layer of transparency t acts with weight 1 - t)
// and an overall transparency T. The cascade (docs/shade.md "Layered BSDF"): of the
// light reaching the stack, 1 - T (at least 0) enters layer 0; a layer
// weights what reaches it by 1 - t and passes on t of it plus what its own
// sampler lets through of the weighted part; the stack lets through T plus
// what passes the last layer. A layer without a sampler (or without a BRDF
// for the side asked) lets everything through. A layer set with the side
// flag (setBSDF's last argument, LAYER_OTHER_SIDE) holds a sampler made on
// the context turned to the other side (flipContextSide): the stack asks it
// for the BRDF of the other side and turns the context the same way around
// every call into it that takes the context.
class LayeredBSDF : public BRDFSampler, public BSDFSampler {
 public:
  LayeredBSDF();
  LayeredBSDF(const LayeredBSDF &) = delete;
  LayeredBSDF &operator=(const LayeredBSDF &) = delete;
  ~LayeredBSDF() override;

  // Empties the stack and makes room for n layers (each without a sampler
  // and with transparency 1 until setBSDF); remembers the context's hit
  // side; the side selection returns to "any side" and the render channels
  // to none. Allocates only when n exceeds the capacity so far.
  void setNumBSDFs(LumoContext &rc, int n, int flags);
  void setTransparency(const Color &transparency) { transparency_ = transparency; }
  const Color &getStackTransparency() const { return transparency_; }
  // Layer `index`: its sampler (null: an empty layer) and transparency; bit
  // 0 of `side` (LAYER_OTHER_SIDE) marks a sampler made for the other side.
  static constexpr int LAYER_OTHER_SIDE = 1;
  void setBSDF(int index, BSDFSampler *bsdf, const Color &layerTransparency, int side);
  int getNumBSDFs() const { return count_; }
  BSDFSampler *getBSDF(int index) const { return index >= 0 && index < count_ ? layers_[index].bsdf : nullptr; }
  void setRenderChannels(RenderChannelsInfo *channels) { channels_ = channels; }
  // -1: the stack answers getBRDF for any side (the default); 1: only for
  // the hit side; 0: for every side but BSDF_SIDE_BACK.
  void setSideSelection(int sideSelection) { sideSelection_ = sideSelection; }

  // BRDFSampler
  Color getDiffuseColor(Color &lightMult) override;
  Vector getDiffuseNormal(LumoContext &rc) override;
  Color getLightMult(Color &lightMult) override;
  Color eval(LumoContext &rc, const Vector &dir, Color &light, Color &lightUnshadowed, float lightDensity,
             int flags) override;
  void multiplyLight(float k) override;
  void lightFinished(int lightIndex) override;
  int wantsLight() override;
  void traceForward(LumoContext &rc, int doDiffuse) override;
  Color getTransparency(LumoContext &rc) override;
  LumoContext *getNewContext(LumoContext &rc, int &samplerId, int doDiffuse) override;
  float setupContext(LumoContext &rc, LumoContext &nrc, float u, int sampleIndex) override;
  RenderChannelsInfo *getRenderChannels() override { return channels_; }
  int getNumSubBRDFs() override;
  BRDFSampler *getSubBRDF(int index, Color &weight) override;
  Color getSelfIllumination(LumoContext &rc) override;
  // BSDFSampler: resolves every layer's BRDF for the side; answers the stack
  // (null when the side is not selected, or when layers have samplers but
  // none answers for the side).
  BRDFSampler *getBRDF(BSDFSide side) override;
  void traceBSDFForward(LumoContext &rc, int doDiffuse) override;

 private:
  struct Layer {
    BSDFSampler *bsdf = nullptr;
    BRDFSampler *brdf = nullptr;
    Color transparency{1.0f};
    int otherSide = 0;  // the sampler was made on the context turned over
  };
  template <class F>
  Color cascade(Color &light, F &&fn);
  void resolve(BSDFSide side);

  Layer *layers_ = nullptr;
  int count_ = 0;
  int capacity_ = 0;
  Color transparency_;
  int backSide_ = 0;
  int resolvedSide_ = -1;
  int sideSelection_ = -1;
  RenderChannelsInfo *channels_ = nullptr;
  int contextLayer_ = -1;  // the layer whose getNewContext answered
  LumoContext *context_ = nullptr;  // the context of the hit (setNumBSDFs)
};

// ---------------------------------------------------------------------------
// The core's self-illumination sampler (a header class that plug-ins
// compile in): emission, transparency and the emission's extra render
// channels; it reflects nothing and spawns no rays.
class LightBSDF : public BRDFSampler, public BSDFSampler {
 public:
  Color emission;
  Color transparency;
  const int *channelList = nullptr;  // extra render element ids, ended by 0; may be null
  int sideSelection = 0;
  // The back of the surface was hit: the back-side and normal-flip flags
  // together, so that a context turned over around a whole shade (a
  // double-sided material's back-side hit) still shows the back black
  // without doubleSided; and the side the context showed when the sampler
  // was made, the side it answers for with the side selection on.
  int backSideHit = 0;
  int hitSide = 0;
  int doubleSided = 0;

  // Sets the sampler for a hit (emission = colour x (1 - transparency)).
  void init(LumoContext &rc, const Color &color, const Color &transp, int doubleSidedFlag,
            const int *channels = nullptr) {
    transparency = transp;
    emission = color * Color::whiteComplement(transp);
    sideSelection = doubleSided = doubleSidedFlag;
    backSideHit = (rc.backSide ^ rc.secondSide) ? 1 : 0;
    hitSide = rc.backSide ? 1 : 0;
    channelList = channels;
  }

  Color getDiffuseColor(Color &lightMult) override {
    lightMult *= transparency;
    return Color(0.0f);
  }
  Color getLightMult(Color &lightMult) override { return getDiffuseColor(lightMult); }
  Color eval(LumoContext &, const Vector &, Color &light, Color &lightUnshadowed, float, int) override {
    light *= transparency;
    lightUnshadowed *= transparency;
    return Color(0.0f);
  }
  void traceForward(LumoContext &rc, int) override;
  Color getTransparency(LumoContext &rc) override {
    return (rc.rayFlags & 0x1000000) ? Color(0.0f) : transparency;
  }
  LumoContext *getNewContext(LumoContext &, int &, int) override { return nullptr; }
  float setupContext(LumoContext &, LumoContext &, float, int) override { return 0.0f; }
  Color getSelfIllumination(LumoContext &) override { return emission; }
  BRDFSampler *getBRDF(BSDFSide side) override {
    if (sideSelection) return int(side) == hitSide ? this : nullptr;
    return side == BSDF_SIDE_BACK ? nullptr : this;
  }
};

}  // namespace LmUtils
