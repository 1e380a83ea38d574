// The core's parts of the BRDF and BSDF samplers: the default trace
// forward, the standard BSDF shading, the layered BSDF and the
// self-illumination sampler's trace.
#include "lumo/bsdf.h"

#include <cmath>
#include <new>

#include "lumo/channels.h"
#include "lumo/dmc.h"
#include "lumo/shade.h"

namespace LmUtils {

RenderChannelsInfo RenderChannelsInfo::reflectChannels = {1, {RENDER_ELEMENT_REFLECTION, 0, 0, 0}};
RenderChannelsInfo RenderChannelsInfo::refractChannels = {1, {RENDER_ELEMENT_REFRACTION, 0, 0, 0}};

namespace {

// NaN also becomes 0, because it fails the first comparison; -0.5 gives 0 and 1.7 gives 1.
inline Color clamp01(const Color &c) {
  auto f = [](float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; };
  return Color(f(c.r), f(c.g), f(c.b));
}

inline bool finiteColor(const Color &c) { return std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b); }

// Whether a stack of one layer (with a BRDF) hides nothing of it: the
// stack's transparency clamps to +0 in every channel and the layer's is
// zero, so every weight of the cascade (1 - 0) is exactly 1. The stack's
// operations then answer, to the bit, what their loops give without the
// multiplications by those weights (x * 1 is x).
inline bool wholeWeights(const Color &stack, const Color &layer) {
  // The negated tests let negative and NaN stack values count as zero, just as clamp01 treats
  // them. The layer's own transparency is not clamped in the loops, so here it must equal zero
  // exactly.
  return !(stack.r > 0.0f) && !(stack.g > 0.0f) && !(stack.b > 0.0f) && layer.r == 0.0f && layer.g == 0.0f &&
         layer.b == 0.0f;
}

// A stack of exactly one layer with a BRDF whose weights are all whole.
template <class Layer>
inline bool oneWholeLayer(int count, const Layer *layers, const Color &stack) {
  // The count is tested first, so layer 0 is not read when the array is empty.
  return count == 1 && layers[0].brdf && wholeWeights(stack, layers[0].transparency);
}

// The engine that serves contexts whose core has none: default switches,
// no lights, no environment.
ShadeEngine &fallbackEngine() {
  // Built on first use and then shared by all contexts that lack an engine of their own.
  static ShadeEngine engine;
  return engine;
}

ShadeEngine &engineOf(const LumoContext &rc) {
  ShadeEngine *e = getShadeEngine(rc);
  return e ? *e : fallbackEngine();
}

// What a layer's BRDF lets through, asked on the side the layer was made on.
inline Color layerPassed(BRDFSampler *brdf, int otherSide, LumoContext &rc) {
  // The turn lasts until the return value has been computed, so the caller gets the context back
  // on its own side.
  ContextTurn turn(rc, otherSide);
  return brdf->getTransparency(rc);
}

// Gives a sampler back when the scope ends, also by an exception.
struct SamplerReturn {
  // The sampler goes back to the same interface and context that made it.
  LumoContext &rc;
  BSDFInterface *bsdf;
  BSDFSampler *sampler;
  ~SamplerReturn() { bsdf->deleteBSDF(rc, sampler); }
};

}  // namespace

// ---------------------------------------------------------------------------
// BRDFSampler

Color BRDFSampler::getOpacity(LumoContext &rc, const Color &) {
  // A transparency of 0.3 gives an opacity of 0.7. The second argument is not used in this
  // default.
  return Color::whiteComplement(getTransparency(rc));
}

// The color is assigned, not added, and holds just what traceSecondary returned. Direct light is
// added by shadeBSDF afterwards.
void BRDFSampler::traceForward(LumoContext &rc, int doDiffuse) {
  Color secondary = engineOf(rc).traceSecondary(rc, *this, doDiffuse);
  Color t = getTransparency(rc);
  rc.result.color = secondary;
  rc.result.transparency = t;
  rc.result.alpha = getOpacity(rc, Color::whiteComplement(t));
  rc.result.alphaTransparency = getAlphaTransparency(rc, t);
}


// ---------------------------------------------------------------------------
// BSDFSampler

void BSDFSampler::traceBSDFForward(LumoContext &rc, int doDiffuse) {
  // The side that was hit picks the BRDF. A sampler without one for that side shades as opaque
  // black, which agrees with the zero transparency that getBSDFTransparency reports.
  BRDFSampler *brdf = getBRDF(hitSide(rc));
  if (brdf) {
    brdf->traceForward(rc, doDiffuse);
  } else {
    rc.result.setOpaqueBlack();
  }
}

Color BSDFSampler::getBSDFTransparency(LumoContext &rc) {
  BRDFSampler *brdf = getBRDF(hitSide(rc));
  return brdf ? brdf->getTransparency(rc) : Color(0.0f);
}

Color evalLightBSDF(LumoContext &rc, BSDFSampler *bsdf) {
  BRDFSampler *brdf = getHitBRDF(rc, bsdf);
  return brdf ? rc.evalLight(brdf) : Color(0.0f);
}

// ---------------------------------------------------------------------------
// Standard shading

void shadeBSDF(LumoContext &rc, BSDFInterface *bsdf, int flags) {
  // Without an interface or a sampler the result in rc stays as the caller left it.
  if (!bsdf) return;
  BSDFSampler *s = bsdf->newBSDF(rc, flags);
  if (!s) return;
  // Placed right after the null test, so both the shadow exit and the normal one give the sampler
  // back.
  SamplerReturn back{rc, bsdf, s};
  // A shadow ray needs only what gets through: no light is evaluated, nothing is traced, and the
  // color is black.
  if (rc.rayFlags & RAYFLAG_SHADOW) {
    Color t = s->getBSDFTransparency(rc);
    rc.result.color = Color(0.0f);
    rc.result.transparency = t;
    rc.result.alpha = Color::whiteComplement(t);
    rc.result.alphaTransparency = t;
    return;
  }
  // Direct light waits in a local because tracing overwrites rc.result.color. Storing it there
  // first would lose it.
  Color light = evalLightBSDF(rc, s);
  s->traceBSDFForward(rc, 1);
  rc.result.color += light;
}

void BSDFShadeable::shade(LumoContext &rc) { shadeBSDF(rc, static_cast<BSDFInterface *>(this), 0); }

PluginInterface *BSDFShadeable::getInterface(InterfaceID id) {
  if (sameInterfaceID(id, EXT_BSDF)) return static_cast<BSDFInterface *>(this);
  return Shadeable::getInterface(id);
}

DefaultLumoSurfaceProperties *getSurfaceProperties(const LumoContext &rc) {
  if (!rc.surfaceProperties) return nullptr;
  PluginInterface *i = rc.surfaceProperties->getInterface(EXT_SURFACE_PROPERTIES);
  // static_cast checks nothing, so the interface must first identify itself as the one asked for.
  if (!i || !sameInterfaceID(i->getInterfaceID(), EXT_SURFACE_PROPERTIES)) return nullptr;
  return static_cast<DefaultLumoSurfaceProperties *>(i);
}

// ---------------------------------------------------------------------------
// LayeredBSDF

LayeredBSDF::LayeredBSDF() = default;

// Frees the layer records only; the samplers that they point to are not deleted here.
LayeredBSDF::~LayeredBSDF() { delete[] layers_; }

// Starts a new stack and must come before setBSDF, since it clears every layer and sets the range
// of valid indices. All state of an earlier use is reset, so one object can serve many shading
// points.
void LayeredBSDF::setNumBSDFs(LumoContext &rc, int n, int) {
  if (n < 0) n = 0;
  if (n > capacity_) {
    // At least doubles the array: capacity 4 grows to 8 for five layers, and to 12 for twelve.
    // Nothing is copied because all layers are cleared below, and allocating before deleting keeps
    // the old array intact if new throws.
    int cap = capacity_ * 2 > n ? capacity_ * 2 : n;
    Layer *fresh = new Layer[size_t(cap)];
    delete[] layers_;
    layers_ = fresh;
    capacity_ = cap;
  }
  count_ = n;
  for (int i = 0; i < n; ++i) layers_[i] = Layer();
  transparency_ = Color(0.0f);
  backSide_ = rc.backSide ? 1 : 0;
  // Kept for getSubBRDF, which gets no context of its own, so rc must still exist when that is
  // called.
  context_ = &rc;
  // -1 means that no side has been resolved, and makes the next query look up the BRDFs.
  resolvedSide_ = -1;
  sideSelection_ = -1;
  channels_ = nullptr;
  contextLayer_ = -1;
}

// Index 0 is the top layer, the first to receive light. An index outside the count is ignored. The
// cached side is dropped because the new sampler's BRDF is not yet known.
void LayeredBSDF::setBSDF(int index, BSDFSampler *bsdf, const Color &layerTransparency, int side) {
  if (index < 0 || index >= count_) return;
  layers_[index].bsdf = bsdf;
  layers_[index].brdf = nullptr;
  layers_[index].transparency = layerTransparency;
  layers_[index].otherSide = (side & LAYER_OTHER_SIDE) ? 1 : 0;
  resolvedSide_ = -1;
}

void LayeredBSDF::resolve(BSDFSide side) {
  for (int i = 0; i < count_; ++i) {
    Layer &l = layers_[i];
    // A layer marked for the other side is asked for its front when the stack shows its back, and
    // the reverse.
    const BSDFSide own = l.otherSide ? (side == BSDF_SIDE_BACK ? BSDF_SIDE_FRONT : BSDF_SIDE_BACK) : side;
    l.brdf = l.bsdf ? l.bsdf->getBRDF(own) : nullptr;
  }
  resolvedSide_ = int(side);
}

// (The layers' resolve in place: twice a shading point.)
#if defined(__GNUC__)
__attribute__((flatten))
#endif
BRDFSampler *LayeredBSDF::getBRDF(BSDFSide side) {
  // Selection 1 admits just the side recorded in setNumBSDFs, selection 0 refuses the back, and -1
  // admits both.
  if (sideSelection_ == 1 && int(side) != backSide_) return nullptr;
  if (sideSelection_ == 0 && side == BSDF_SIDE_BACK) return nullptr;
  // The layers' BRDFs of this side are kept from the last resolve (eval,
  // traceForward and the rest use them as they are); a new layer or a new
  // layer count resolves again.
  if (resolvedSide_ != int(side)) resolve(side);
  bool anySampler = false, anyBRDF = false;
  for (int i = 0; i < count_; ++i) {
    if (layers_[i].bsdf) anySampler = true;
    if (layers_[i].brdf) anyBRDF = true;
  }
  // Null is the answer only when there are samplers and none serves this side. An empty stack
  // returns itself and is fully clear, since its transparency is t + (1 - t).
  if (anySampler && !anyBRDF) return nullptr;
  return this;
}

void LayeredBSDF::traceBSDFForward(LumoContext &rc, int doDiffuse) { BSDFSampler::traceBSDFForward(rc, doDiffuse); }

// Sends light down through the layers and returns the sum of what fn answers. On entry light is
// what arrives; on return it is what leaves below. fn gets its share by reference and must leave
// in it what its BRDF lets through.
template <class F>
Color LayeredBSDF::cascade(Color &light, F &&fn) {
  if (resolvedSide_ < 0) resolve(backSide_ ? BSDF_SIDE_BACK : BSDF_SIDE_FRONT);
  if (oneWholeLayer(count_, layers_, transparency_)) {
    const Layer &l = layers_[0];
    const Color t(0.0f);
    Color part = light;
    Color sum(0.0f);
    sum += fn(l.brdf, part);
    // The products with zero matter for unusual input: infinite light times 0 is NaN, and the loop
    // below gives NaN as well.
    const Color pass = light * l.transparency + part;
    light = light * t + pass;
    return sum;
  }
  const Color t = clamp01(transparency_);
  Color pass = light * (Color(1.0f) - t);
  Color sum(0.0f);
  for (int i = 0; i < count_; ++i) {
    const Layer &l = layers_[i];
    if (!l.brdf) continue;
    // Example with stack transparency 0.2, layer transparency 0.25 and light 1: pass is 0.8 and
    // part 0.6. If fn leaves 0.1 of it, pass becomes 0.2 + 0.1 = 0.3, and light ends as 0.2 + 0.3
    // = 0.5.
    Color part = pass * (Color(1.0f) - l.transparency);
    sum += fn(l.brdf, part);
    pass = pass * l.transparency + part;
  }
  light = light * t + pass;
  return sum;
}

Color LayeredBSDF::getDiffuseColor(Color &lightMult) {
  return cascade(lightMult, [](BRDFSampler *b, Color &part) { return b->getDiffuseColor(part); });
}

Color LayeredBSDF::getLightMult(Color &lightMult) {
  return cascade(lightMult, [](BRDFSampler *b, Color &part) { return b->getLightMult(part); });
}

Vector LayeredBSDF::getDiffuseNormal(LumoContext &rc) {
  if (resolvedSide_ < 0) resolve(backSide_ ? BSDF_SIDE_BACK : BSDF_SIDE_FRONT);
  // The topmost layer with a BRDF decides the normal; those below are not asked.
  for (int i = 0; i < count_; ++i)
    if (layers_[i].brdf) {
      ContextTurn turn(rc, layers_[i].otherSide);
      return layers_[i].brdf->getDiffuseNormal(rc);
    }
  return BRDFSampler::getDiffuseNormal(rc);
}

// Runs the same cascade for shadowed and unshadowed light side by side. Both use the same weights,
// and each BRDF call reduces both parts, so the two stay comparable from layer to layer.
Color LayeredBSDF::eval(LumoContext &rc, const Vector &dir, Color &light, Color &lightUnshadowed, float lightDensity,
                        int flags) {
  if (resolvedSide_ < 0) resolve(backSide_ ? BSDF_SIDE_BACK : BSDF_SIDE_FRONT);
  if (oneWholeLayer(count_, layers_, transparency_)) {
    const Layer &l = layers_[0];
    const Color t(0.0f);
    Color part = light, partU = lightUnshadowed;
    Color sum(0.0f);
    {
      ContextTurn turn(rc, l.otherSide);
      sum += l.brdf->eval(rc, dir, part, partU, lightDensity, flags);
    }
    const Color pass = light * l.transparency + part, passU = lightUnshadowed * l.transparency + partU;
    light = light * t + pass;
    lightUnshadowed = lightUnshadowed * t + passU;
    return sum;
  }
  const Color t = clamp01(transparency_);
  const Color in = Color(1.0f) - t;
  Color pass = light * in, passU = lightUnshadowed * in;
  Color sum(0.0f);
  for (int i = 0; i < count_; ++i) {
    const Layer &l = layers_[i];
    if (!l.brdf) continue;
    Color w = Color(1.0f) - l.transparency;
    Color part = pass * w, partU = passU * w;
    {
      // The turn covers this one call, as the next layer may belong to the opposite side.
      ContextTurn turn(rc, l.otherSide);
      sum += l.brdf->eval(rc, dir, part, partU, lightDensity, flags);
    }
    pass = pass * l.transparency + part;
    passU = passU * l.transparency + partU;
  }
  light = light * t + pass;
  lightUnshadowed = lightUnshadowed * t + passU;
  return sum;
}

// Works on the BRDFs of the last resolve and does not resolve itself, so before getBRDF or eval
// has run it changes nothing.
void LayeredBSDF::multiplyLight(float k) {
  for (int i = 0; i < count_; ++i)
    if (layers_[i].brdf) layers_[i].brdf->multiplyLight(k);
}

void LayeredBSDF::lightFinished(int lightIndex) {
  for (int i = 0; i < count_; ++i)
    if (layers_[i].brdf) layers_[i].brdf->lightFinished(lightIndex);
}

int LayeredBSDF::wantsLight() {
  if (resolvedSide_ < 0) resolve(backSide_ ? BSDF_SIDE_BACK : BSDF_SIDE_FRONT);
  for (int i = 0; i < count_; ++i)
    if (layers_[i].brdf && layers_[i].brdf->wantsLight()) return 1;
  return 0;
}

Color LayeredBSDF::getTransparency(LumoContext &rc) {
  if (resolvedSide_ < 0) resolve(backSide_ ? BSDF_SIDE_BACK : BSDF_SIDE_FRONT);
  const Color t = clamp01(transparency_);
  Color pass = Color(1.0f) - t;
  for (int i = 0; i < count_; ++i) {
    const Layer &l = layers_[i];
    if (!l.brdf) continue;
    Color w = Color(1.0f) - l.transparency;
    // With stack transparency 0.2, layer transparency 0.5 and a BRDF that passes 0.4, pass is 0.8
    // * (0.5 + 0.5 * 0.4) = 0.56 and the result 0.76.
    pass = pass * (l.transparency + w * layerPassed(l.brdf, l.otherSide, rc));
  }
  return t + pass;
}

void LayeredBSDF::traceForward(LumoContext &rc, int doDiffuse) {
  if (resolvedSide_ < 0) resolve(backSide_ ? BSDF_SIDE_BACK : BSDF_SIDE_FRONT);
  if (oneWholeLayer(count_, layers_, transparency_)) {
    // The layer's weight is 1: it traces with the ray weight and throughput
    // as they are (and finds them so again afterwards).
    const Layer &l = layers_[0];
    const Color t(0.0f);
    const Color savedWeight = rc.rayWeight, savedThroughput = rc.throughput;
    rc.result.color = Color(0.0f);
    {
      ContextTurn turn(rc, l.otherSide);
      l.brdf->traceForward(rc, doDiffuse);
    }
    rc.rayWeight = savedWeight;
    rc.throughput = savedThroughput;
    Color acc(0.0f);
    const Color c = rc.result.color;
    // A color with NaN or infinity is dropped whole, so it cannot spread into the pixel; the
    // layer's transparency still counts.
    if (finiteColor(c)) acc += c;
    const Color pass = l.transparency + layerPassed(l.brdf, l.otherSide, rc);
    const Color total = t + pass;
    rc.result.color = acc;
    rc.result.transparency = total;
    rc.result.alpha = Color::whiteComplement(total);
    rc.result.alphaTransparency = total;
    return;
  }
  const Color t = clamp01(transparency_);
  const Color savedWeight = rc.rayWeight, savedThroughput = rc.throughput;
  Color pass = Color(1.0f) - t;
  Color acc(0.0f);
  for (int i = 0; i < count_; ++i) {
    const Layer &l = layers_[i];
    if (!l.brdf) continue;
    Color w = Color(1.0f) - l.transparency;
    Color lw = pass * w;
    // A layer whose weight is at most 1e-6 in its strongest channel is not traced, which saves its
    // rays, but it still dims what lies below.
    if (lw.maxComponent() > 1e-6f) {
      // Each layer scales the saved values, not those of the layer before: with a ray weight of
      // 0.5 and lw of 0.6 it traces at 0.3, and the next starts from 0.5 again.
      rc.rayWeight = savedWeight * lw;
      rc.throughput = savedThroughput * lw;
      rc.result.color = Color(0.0f);
      {
        ContextTurn turn(rc, l.otherSide);
        l.brdf->traceForward(rc, doDiffuse);
      }
      rc.rayWeight = savedWeight;
      rc.throughput = savedThroughput;
      Color c = rc.result.color;
      // The traced color comes without the layer's share in the stack, so lw is applied here.
      if (finiteColor(c)) acc += lw * c;
    }
    pass = pass * (l.transparency + w * layerPassed(l.brdf, l.otherSide, rc));
  }
  // Each traced layer wrote its own transparency and alpha into rc.result; the values of the whole
  // stack replace them.
  Color total = t + pass;
  rc.result.color = acc;
  rc.result.transparency = total;
  rc.result.alpha = Color::whiteComplement(total);
  rc.result.alphaTransparency = total;
}

// The first layer from the top that yields a context wins, and contextLayer_ remembers it for
// setupContext. The new context's weights are scaled by the layer's share, so its rays count as
// part of the stack.
LumoContext *LayeredBSDF::getNewContext(LumoContext &rc, int &samplerId, int doDiffuse) {
  if (resolvedSide_ < 0) resolve(backSide_ ? BSDF_SIDE_BACK : BSDF_SIDE_FRONT);
  const Color t = clamp01(transparency_);
  Color pass = Color(1.0f) - t;
  contextLayer_ = -1;
  for (int i = 0; i < count_; ++i) {
    const Layer &l = layers_[i];
    if (!l.brdf) continue;
    Color w = Color(1.0f) - l.transparency;
    LumoContext *nrc;
    {
      ContextTurn turn(rc, l.otherSide);
      nrc = l.brdf->getNewContext(rc, samplerId, doDiffuse);
    }
    if (nrc) {
      Color lw = pass * w;
      nrc->rayWeight *= lw;
      nrc->throughput *= lw;
      contextLayer_ = i;
      return nrc;
    }
    pass = pass * (l.transparency + w * layerPassed(l.brdf, l.otherSide, rc));
  }
  return nullptr;
}

float LayeredBSDF::setupContext(LumoContext &rc, LumoContext &nrc, float u, int sampleIndex) {
  // 0 comes back when the last getNewContext found no layer, or when the stack was rebuilt since
  // and the index no longer leads to a BRDF.
  if (contextLayer_ < 0 || contextLayer_ >= count_ || !layers_[contextLayer_].brdf) return 0.0f;
  ContextTurn turn(rc, layers_[contextLayer_].otherSide);
  return layers_[contextLayer_].brdf->setupContext(rc, nrc, u, sampleIndex);
}

int LayeredBSDF::getNumSubBRDFs() {
  if (resolvedSide_ < 0) resolve(backSide_ ? BSDF_SIDE_BACK : BSDF_SIDE_FRONT);
  int n = 0;
  for (int i = 0; i < count_; ++i)
    if (layers_[i].brdf) ++n;
  return n;
}

// The index counts only layers that have a BRDF, as getNumSubBRDFs does: if layers 0 and 2 have
// one, index 1 is layer 2. For an index out of range the result is null and weight stays
// untouched.
BRDFSampler *LayeredBSDF::getSubBRDF(int index, Color &weight) {
  if (resolvedSide_ < 0) resolve(backSide_ ? BSDF_SIDE_BACK : BSDF_SIDE_FRONT);
  Color pass = Color(1.0f) - clamp01(transparency_);
  int n = 0;
  for (int i = 0; i < count_; ++i) {
    const Layer &l = layers_[i];
    if (!l.brdf) continue;
    Color w = Color(1.0f) - l.transparency;
    if (n++ == index) {
      weight = pass * w;
      return l.brdf;
    }
    // Without a context the BRDF cannot be asked what it passes, so it is taken to pass nothing.
    pass = pass * (l.transparency + (context_ ? w * layerPassed(l.brdf, l.otherSide, *context_) : Color(0.0f)));
  }
  return nullptr;
}

Color LayeredBSDF::getSelfIllumination(LumoContext &rc) {
  if (resolvedSide_ < 0) resolve(backSide_ ? BSDF_SIDE_BACK : BSDF_SIDE_FRONT);
  Color pass = Color(1.0f) - clamp01(transparency_);
  Color sum(0.0f);
  for (int i = 0; i < count_; ++i) {
    const Layer &l = layers_[i];
    if (!l.brdf) continue;
    Color w = Color(1.0f) - l.transparency;
    {
      ContextTurn turn(rc, l.otherSide);
      // Emission is weighted by the same share as in traceForward, but without the 1e-6 cutoff,
      // since no rays are saved here.
      sum += pass * w * l.brdf->getSelfIllumination(rc);
    }
    pass = pass * (l.transparency + w * layerPassed(l.brdf, l.otherSide, rc));
  }
  return sum;
}

// ---------------------------------------------------------------------------
// LightBSDF

void LightBSDF::traceForward(LumoContext &rc, int) {
  // A one-sided light is black from behind, yet its transparency is the same from both sides.
  Color c = (backSideHit && !doubleSided) ? Color(0.0f) : emission;
  rc.result.color = c;
  rc.result.transparency = transparency;
  rc.result.alpha = Color::whiteComplement(transparency);
  rc.result.alphaTransparency = transparency;
  if (rc.result.channels) {
    rc.result.channels->setColor(RENDER_ELEMENT_SELF_ILLUMINATION, c);
    // The extra channel list may be null; otherwise a zero id ends it.
    if (channelList)
      for (const int *id = channelList; *id; ++id) rc.result.channels->setColor(*id, c);
  }
}

}  // namespace LmUtils
