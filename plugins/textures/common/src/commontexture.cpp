/*
 * Turns the raw colour of a derived texture into its final one, and blends two optionally textured
 * colours for the noise textures. CommonTexture::getTexColor looks in the per-thread cache, else
 * asks evalColor, runs the result through applyPipeline and stores it. The transparency, alpha and
 * intensity outputs hold no colour of their own: they call their owner's getTexColor, so several
 * outputs read for one ray can share a cached evaluation. The cache and the noise reference live
 * from renderBegin to renderEnd, and frameBegin empties the cache in between.
 */
#include "textures/commontexture.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "lumo/progress.h"
#include "lumo/renderer.h"
#include "textures/uvwgenbase.h"

namespace LmUtils {

// Without a renderer or a progress callback the message is dropped. Text beyond 511 characters is
// cut off by vsnprintf.
void textureWarning(LumoRenderer *renderer, const char *format, ...) {
  ProgressCallback *progress = renderer ? renderer->getProgressCallback() : nullptr;
  if (!progress) return;
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // The finished text goes through "%s" so that a percent sign in it, say from a plug-in's name,
  // is not read as a format again.
  progress->logWarning("%s", text);
}

Color overlayTexColor(LumoContext &rc, TextureInterface *tex, const Color &base, float m) {
  // The negated test also returns the base for a NaN weight.
  if (!tex || !(m >= 1e-12f)) return base;
  const Color saved = rc.colorMult;
  // The nested texture sees the context's multiplier scaled by its weight. The old value must be
  // put back, since the caller goes on using the same context.
  rc.colorMult = saved * m;
  const AColor c = tex->getTexColor(rc);
  rc.colorMult = saved;
  // An alpha outside 0 .. 1 would otherwise make the base's share negative or larger than 1.
  const float a = c.alpha < 0.0f ? 0.0f : (c.alpha > 1.0f ? 1.0f : c.alpha);
  return c.color * m + base * (1.0f - m * a);
}

// ---------------------------------------------------------------------------
// TwoColorNoiseTexture

TwoColorNoiseTexture::TwoColorNoiseTexture(LumoPluginDesc *desc) : LumoTexture(desc) {
  // Without a parameter list nothing is bound and the members keep their initial values. The names
  // must match those in addRows.
  if (!paramList_) return;
  paramList_->setParamCache("uvwgen", &uvwgen_);
  paramList_->setParamCache("persistence", &persistence_);
  paramList_->setParamCache("amplitude_ratio", &amplitudeRatio_);
  paramList_->setParamCache("frequency_ratio", &frequencyRatio_);
  paramList_->setParamCache("frequency1", &frequency1_);
  paramList_->setParamCache("amplitude1", &amplitude1_);
  paramList_->setParamCache("octaves", &octaves_);
  paramList_->setParamCache("noiseType", &noiseType_);
  paramList_->setParamCache("inflection", &inflection_);
  paramList_->setParamCache("mix_ratio", &mixRatio_);
  paramList_->setParamCache("bias", &bias_);
  paramList_->setParamCache("color1", &color1_);
  paramList_->setParamCache("color2", &color2_);
  paramList_->setParamCache("color1_tex", &color1Tex_);
  paramList_->setParamCache("color2_tex", &color2Tex_);
  paramList_->setParamCache("color1_tex_mult", &color1TexMult_);
  paramList_->setParamCache("color2_tex_mult", &color2TexMult_);
  paramList_->setParamCache("use_3d_mapping", &use3dMapping_);
}

void TwoColorNoiseTexture::addRows(LumoParameterListDesc &d, bool withSize) {
  d.addParamPlugin("uvwgen", EXT_UVWGEN, kParamSingle);
  d.addParamFloat("persistence", 1.0f, kParamSingle, "amplitude(i+1) = amplitude(i) / persistence");
  d.addParamFloat("amplitude_ratio", 1.0f, kParamSingle, "amplitude(i+1) = amplitude(i) * amplitude_ratio");
  d.addParamFloat("frequency_ratio", 2.0f, kParamSingle, "frequency(i+1) = frequency(i) * frequency_ratio");
  d.addParamFloat("frequency1", 1.0f, kParamSingle, "The starting frequency (just like size)");
  d.addParamFloat("amplitude1", 1.0f, kParamSingle, "The starting amplitude");
  d.addParamInt("octaves", 3, kParamSingle);
  d.addParamInt("noiseType", 0, kParamSingle,
                "0: just noise(), 1: Perlin noise, 2: inflected Perlin noise, 3: marble (with Perlin)");
  // The constructor binds no member to this row, so a type that asks for it has to read it itself.
  if (withSize) d.addParamFloat("size", 1.0f, kParamSingle, "scale");
  d.addParamInt("inflection", 0, kParamSingle, "1: inflected, 0: not inflected");
  d.addParamFloat("mix_ratio", 0.5f, kParamSingle, "0: color1 only, 1: color2 only, 0.5(def.): 50%-50%");
  d.addParamFloat("bias", 0.0f, kParamSingle, "similiar to contrast");
  d.addParamColor("color1", Color(1.0f), kParamSingle);
  d.addParamColor("color2", Color(0.0f), kParamSingle);
  d.addParamTexture("color1_tex", kParamSingle);
  d.addParamTexture("color2_tex", kParamSingle);
  d.addParamFloat("color1_tex_mult", 1.0f, kParamSingle);
  d.addParamFloat("color2_tex_mult", 1.0f, kParamSingle);
  d.addParamBool("use_3d_mapping", 1, kParamSingle);
}

void TwoColorNoiseTexture::frameBegin(LumoRenderer *renderer) {
  LumoPluginInterface::frameBegin(renderer);
  // Resolved anew each frame because the parameter may name another plug-in; a texture connected
  // in the generator's place yields null.
  uvwGen_ = resolveUVWGen(uvwgen_);
}

AColor TwoColorNoiseTexture::blend(LumoContext &rc, float t) const {
  const Color c1 = overlayTexColor(rc, color1Tex_, color1_, color1TexMult_);
  const Color c2 = overlayTexColor(rc, color2Tex_, color2_, color2TexMult_);
  return AColor(c1 + (c2 - c1) * t, 1.0f);
}

void TwoColorNoiseTexture::getTexColorBounds(AColor *lower, AColor *upper) {
  Color lo[2], hi[2];
  TextureInterface *tex[2] = {color1Tex_, color2Tex_};
  const Color base[2] = {color1_, color2_};
  const float mult[2] = {color1TexMult_, color2TexMult_};
  for (int i = 0; i < 2; ++i) {
    lo[i] = hi[i] = base[i];
    if (!tex[i]) continue;
    AColor l, h;
    tex[i]->getTexColorBounds(&l, &h);
    // The mix of overlayTexColor with alpha taken as 1: a texture range of 0 .. 1 over base 0.2 at
    // weight 0.5 becomes 0.1 .. 0.6.
    lo[i] = l.color * mult[i] + base[i] * (1.0f - mult[i]);
    hi[i] = h.color * mult[i] + base[i] * (1.0f - mult[i]);
  }
  AColor l(lo[0], 1.0f), h(hi[0], 1.0f);
  unionBounds(l, h, AColor(lo[1], 1.0f), AColor(hi[1], 1.0f));
  if (lower) *lower = l;
  if (upper) *upper = h;
}

// ---------------------------------------------------------------------------
// Outputs

AColor CommonTransparencyTex::getTexColor(LumoContext &rc) {
  const float a = owner->getTexColor(rc).alpha;
  return AColor(1.0f - a, 1.0f - a, 1.0f - a, 1.0f);
}

void CommonTransparencyTex::getTexColorBounds(AColor *lower, AColor *upper) {
  AColor l, u;
  owner->getTexColorBounds(&l, &u);
  // The bounds trade places because transparency falls as alpha rises: alpha 0.2 .. 0.9 gives
  // transparency 0.1 .. 0.8.
  if (lower) *lower = AColor(1.0f - u.alpha, 1.0f - u.alpha, 1.0f - u.alpha, 1.0f);
  if (upper) *upper = AColor(1.0f - l.alpha, 1.0f - l.alpha, 1.0f - l.alpha, 1.0f);
}

float CommonAlphaTex::getTexFloat(LumoContext &rc) { return owner->getTexColor(rc).alpha; }

void CommonAlphaTex::getTexFloatBounds(float *lower, float *upper) {
  AColor l, u;
  owner->getTexColorBounds(&l, &u);
  if (lower) *lower = l.alpha;
  if (upper) *upper = u.alpha;
}

float CommonIntensTex::getTexFloat(LumoContext &rc) {
  const AColor c = owner->getTexColor(rc);
  return (c.color.r + c.color.g + c.color.b) / 3.0f;
}

void CommonIntensTex::getTexFloatBounds(float *lower, float *upper) {
  AColor l, u;
  owner->getTexColorBounds(&l, &u);
  // The mean grows with each channel, so the mean of the channel minima is a valid lower bound
  // even if no single colour reaches it.
  if (lower) *lower = (l.color.r + l.color.g + l.color.b) / 3.0f;
  if (upper) *upper = (u.color.r + u.color.g + u.color.b) / 3.0f;
}

// ---------------------------------------------------------------------------
// CommonTexture

CommonTexture::CommonTexture(LumoPluginDesc *desc, int flags)
    : LumoTexture(desc),
      outTransparency_(static_cast<TextureInterface *>(this)),
      outAlpha_(static_cast<TextureInterface *>(this)),
      outIntensity_(static_cast<TextureInterface *>(this)),
      flags_(flags) {
  if (!paramList_) return;
  paramList_->setParamCache("compatibility_with", &compatibility_with);
  paramList_->setParamCache("alpha_from_intensity", &alpha_from_intensity);
  paramList_->setParamCache("invert", &invert);
  paramList_->setParamCache("invert_alpha", &invert_alpha);
  paramList_->setParamCache("color_mult", &color_mult);
  paramList_->setParamCache("color_offset", &color_offset);
  paramList_->setParamCache("alpha_mult", &alpha_mult);
  paramList_->setParamCache("alpha_offset", &alpha_offset);
  paramList_->setParamCache("nouvw_color", &nouvw_color);
  paramList_->setOutputParamCache("color", static_cast<TextureInterface *>(this));
  paramList_->setOutputParamCache("out_transparency", &outTransparency_);
  paramList_->setOutputParamCache("out_alpha", &outAlpha_);
  paramList_->setOutputParamCache("out_intensity", &outIntensity_);
}

// The noise reference goes with renderEnd; a texture deleted in the middle
// of a render leaves it to the other holders.
CommonTexture::~CommonTexture() = default;

void CommonTexture::addCommonParams(LumoParameterListDesc &d) {
  d.addParamInt("compatibility_with", 0, kParamSingle,
                "This is used to differentiate between textures exported from different applications. The value "
                "means : 0 - 3dsMax(this is also the default), 1 - Maya, ...");
  d.addParamBool("alpha_from_intensity", 0, kParamSingle,
                 "If true, the resulting alpha is the color intensity; otherwise the alpha is taken from the bitmap "
                 "alpha");
  d.addParamBool("invert", 0, kParamSingle, "If true, the resulting texture color will be inverted");
  d.addParamBool("invert_alpha", 1, kParamSingle,
                 "If true and invert is on, the resulting texture alpha will be inverted too. If false, just the "
                 "color will be inverted");
  d.addParamTexture("color_mult", AColor(1, 1, 1, 1), kParamSingle, "A multiplier for the texture color");
  d.addParamTexture("color_offset", AColor(0, 0, 0, 0), kParamSingle, "An additional offset for the texture color");
  d.addParamTextureFloat("alpha_mult", 1.0f, kParamSingle, "A multiplier for the texture alpha");
  d.addParamTextureFloat("alpha_offset", 0.0f, kParamSingle, "An additional offset for the texture alpha");
  d.addParamTexture("nouvw_color", AColor(0.5f, 0.5f, 0.5f, 1.0f), kParamSingle,
                    "The color when there are no valid uvw coordinates");
  d.addOutputParamTexture("color", "The resulting color");
  d.addOutputParamTexture("out_transparency", "The resulting transparency");
  d.addOutputParamTextureFloat("out_alpha", "The resulting alpha");
  d.addOutputParamTextureFloat("out_intensity", "The resulting intensity");
}

// Each call needs a matching renderEnd: the noise pointer is overwritten here without giving back
// a reference it may still hold.
void CommonTexture::renderBegin(LumoRenderer *renderer) {
  cache_.build(renderThreadCount(renderer));
  noise_ = nullptr;
  if (!(flags_ & kFlagNoise)) return;
  noise_ = acquireSharedNoise(renderer);
}

void CommonTexture::renderEnd(LumoRenderer *renderer) {
  cache_.release();
  // Has to be the renderer given to renderBegin, as the last release detaches the noise from it. A
  // texture without kFlagNoise passes null here.
  releaseSharedNoise(renderer, noise_);
}

void CommonTexture::frameBegin(LumoRenderer *renderer) {
  LumoPluginInterface::frameBegin(renderer);
  // Emptied every frame, since a ray id that comes up again would otherwise find the previous
  // frame's colour.
  cache_.prepareFrame(renderThreadCount(renderer));
}

void CommonTexture::invertStep(AColor &c) const {
  if (!invert) return;
  // Clamps below at 0 but not above at 1: an input of 1.5 becomes 0, while -0.5 becomes 1.5.
  auto inv = [](float x) {
    const float y = 1.0f - x;
    return y > 0.0f ? y : 0.0f;
  };
  c.color.r = inv(c.color.r);
  c.color.g = inv(c.color.g);
  c.color.b = inv(c.color.b);
  if (invert_alpha) c.alpha = inv(c.alpha);
}

// Overwrites alpha, including one that invertStep has just inverted, with the mean of the colour
// as it stands at that moment.
void CommonTexture::intensityStep(AColor &c) const {
  if (alpha_from_intensity) c.alpha = (c.color.r + c.color.g + c.color.b) / 3.0f;
}

// The mode decides whether inversion and intensity alpha come before (1) or after (0) the
// multipliers and offsets; with other values neither runs. For colour 0.25, multiplier 0.5, offset
// 0.1 and invert on, mode 0 gives 1 - 0.225 = 0.775 and mode 1 gives 0.75 * 0.5 + 0.1 = 0.475.
// With alpha_from_intensity, mode 0 replaces the alpha that alpha_mult and alpha_offset produced,
// while mode 1 applies them to the intensity.
AColor CommonTexture::applyPipeline(AColor c, LumoContext &rc) const {
  if (compatibility_with == 1) {
    invertStep(c);
    intensityStep(c);
  }
  if (color_mult) {
    const AColor m = color_mult->getTexColor(rc);
    c.color.r *= m.color.r;
    c.color.g *= m.color.g;
    c.color.b *= m.color.b;
  }
  if (color_offset) {
    const AColor o = color_offset->getTexColor(rc);
    c.color.r += o.color.r;
    c.color.g += o.color.g;
    c.color.b += o.color.b;
  }
  if (alpha_mult) c.alpha *= alpha_mult->getTexFloat(rc);
  if (alpha_offset) c.alpha += alpha_offset->getTexFloat(rc);
  if (compatibility_with == 0) {
    invertStep(c);
    intensityStep(c);
  }
  return c;
}

AColor CommonTexture::getTexColor(LumoContext &rc) {
  if (const AColor *hit = cache_.lookup(rc)) return *hit;
  bool valid = true;
  AColor c(0, 0, 0, 0);
  evalColor(c, rc, valid);
  // The fallback colour skips the pipeline and is not cached, so each further lookup at this point
  // runs evalColor again.
  if (!valid) return nouvw_color ? nouvw_color->getTexColor(rc) : noUVWColor();
  c = applyPipeline(c, rc);
  cache_.store(rc, c);
  return c;
}

void CommonTexture::getTexColorBounds(AColor *lowerOut, AColor *upperOut) {
  AColor L, U;
  evalColorRange(L, U);
  auto pos = [](float t) { return t > 0.0f ? t : 0.0f; };
  if (invert) {
    for (int k = 0; k < 3; ++k) {
      // Inversion swaps the ends, 0.2 .. 0.7 becoming 0.3 .. 0.8, so both new values are computed
      // before either is written.
      const float l = pos(1.0f - U.color[k]), u = pos(1.0f - L.color[k]);
      L.color[k] = l;
      U.color[k] = u;
    }
    if (invert_alpha) {
      const float l = pos(1.0f - U.alpha), u = pos(1.0f - L.alpha);
      L.alpha = l;
      U.alpha = u;
    }
  }
  if (alpha_from_intensity) {
    L.alpha = (L.color.r + L.color.g + L.color.b) / 3.0f;
    U.alpha = (U.color.r + U.color.g + U.color.b) / 3.0f;
  }
  // A negative factor can turn a range around, so all four end products are compared: -1 .. 2
  // times -3 .. 1 gives 3, -1, -6 and 2, hence -6 .. 3.
  auto product = [](float &lo, float &hi, float ml, float mu) {
    const float p[4] = {lo * ml, lo * mu, hi * ml, hi * mu};
    lo = *std::min_element(p, p + 4);
    hi = *std::max_element(p, p + 4);
  };
  if (color_mult) {
    AColor mL, mU;
    color_mult->getTexColorBounds(&mL, &mU);
    for (int k = 0; k < 3; ++k) product(L.color[k], U.color[k], mL.color[k], mU.color[k]);
  }
  if (color_offset) {
    AColor oL, oU;
    color_offset->getTexColorBounds(&oL, &oU);
    for (int k = 0; k < 3; ++k) {
      L.color[k] += oL.color[k];
      U.color[k] += oU.color[k];
    }
  }
  if (alpha_mult) {
    float aL = 0, aU = 0;
    alpha_mult->getTexFloatBounds(&aL, &aU);
    product(L.alpha, U.alpha, aL, aU);
  }
  if (alpha_offset) {
    float bL = 0, bU = 0;
    alpha_offset->getTexFloatBounds(&bL, &bU);
    L.alpha += bL;
    U.alpha += bU;
  }
  // Either output pointer may be null when the caller wants just one bound.
  if (lowerOut) *lowerOut = L;
  if (upperOut) *upperOut = U;
}

}  // namespace LmUtils
