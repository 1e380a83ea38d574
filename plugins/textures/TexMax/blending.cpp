/*
 * Implements the parts shared by textures that mix two colours by an amount a derived type
 * supplies. Evaluation asks getBlendAmount for the weight, skips the colour that would not
 * contribute, and otherwise fetches both and passes them to blendMix. The mapped variant gets a
 * point and its footprint, while the other works from the shading context and may leave the weight
 * unclamped.
 */
#include "blending.h"

#include <cmath>

namespace LmUtils {

// Both addBaseParams functions call this, so the two bases declare the same colour rows.
void addBlendColorParams(LumoParameterListDesc &d) {
  d.addParamTexture("color1", kParamSingle, "First color");
  d.addParamTexture("color2", kParamSingle, "Second color");
}

// ---------------------------------------------------------------------------
// BlendingTexture

BlendingTexture::BlendingTexture(LumoPluginDesc *desc) : MappedTexture(desc, kFlags) {
  if (!paramList_) return;
  paramList_->setParamCache("use_3d_mapping", &use_3d_mapping);
  paramList_->setParamCache("color1", &color1);
  paramList_->setParamCache("color2", &color2);
}

void BlendingTexture::addBaseParams(LumoParameterListDesc &d) {
  addCommonParams(d);
  d.addParamBool("use_3d_mapping", 1, kParamSingle);
  addMappingParams(d);
  addBlendColorParams(d);
}

void BlendingTexture::evalMappedColor(AColor &result, LumoContext &rc, const Vector &p) {
  // A zero footprint stands for a point lookup, so both entry points share one blending path.
  evalMappedColorFiltered(result, rc, p, Vector(0, 0, 0));
}

void BlendingTexture::evalMappedColorFiltered(AColor &result, LumoContext &rc, const Vector &p,
                                              const Vector &filter) {
  const float b = getBlendAmount(p, filter);
  if (!(b >= 0.000001f)) {
    result = texColorOr(color1, rc, blendColor1Default());
  } else if (b > 0.999999f) {
    result = texColorOr(color2, rc, blendColor2Default());
  } else {
    const AColor c1 = texColorOr(color1, rc, blendColor1Default());
    const AColor c2 = texColorOr(color2, rc, blendColor2Default());
    result = blendMix(c1, c2, b);
  }
}

void BlendingTexture::evalMappedColorRange(AColor &lower, AColor &upper) {
  // The blend amount is not consulted; the bounds are asked from the two colours alone.
  eitherBounds(color1, blendColor1Default(), color2, blendColor2Default(), &lower, &upper);
}

// ---------------------------------------------------------------------------
// BlendingTexture3d

BlendingTexture3d::BlendingTexture3d(LumoPluginDesc *desc) : CommonTexture(desc, 0) {
  if (!paramList_) return;
  paramList_->setParamCache("color1", &color1);
  paramList_->setParamCache("color2", &color2);
}

void BlendingTexture3d::addBaseParams(LumoParameterListDesc &d) {
  addCommonParams(d);
  addBlendColorParams(d);
}

void BlendingTexture3d::evalColor(AColor &result, LumoContext &rc, bool &) {
  // Must be true before the call, since a derived type may leave the flag untouched.
  bool clamp = true;
  float a = getBlendAmount(rc, clamp);
  if (clamp) {
    if (a > 1.0f)
      a = 1.0f;
    else if (!(a > 0.0f))
      a = 0.0f;
  }
  // An unclamped NaN fails this comparison too and ends at color1.
  if (!(std::fabs(a) >= 0.000001f)) {
    result = texColorOr(color1, rc, blendColor1Default());
  } else if (std::fabs(1.0f - a) < 0.000001f) {
    result = texColorOr(color2, rc, blendColor2Default());
  } else {
    const AColor c1 = texColorOr(color1, rc, blendColor1Default());
    const AColor c2 = texColorOr(color2, rc, blendColor2Default());
    // An unclamped amount of 1.5 gives -0.5 of color1 plus 1.5 of color2.
    result = blendMix(c1, c2, a);
  }
}

void BlendingTexture3d::evalColorRange(AColor &lower, AColor &upper) {
  eitherBounds(color1, blendColor1Default(), color2, blendColor2Default(), &lower, &upper);
}

}  // namespace LmUtils
