// Render elements of the shading core (shadechannels.h).
#include "shadechannels.h"

#include <algorithm>
#include <cmath>

namespace LmUtils {

namespace {

inline float mean3(const Color &c) { return (c.r + c.g + c.b) * (1.0f / 3.0f); }

// c / filter per component (0 where the filter is 0).
Color divideByFilter(const Color &c, const Color &filter) {
  return Color(filter.r != 0.0f ? c.r / filter.r : 0.0f, filter.g != 0.0f ? c.g / filter.g : 0.0f,
               filter.b != 0.0f ? c.b / filter.b : 0.0f);
}

Color diffuseFilter(BRDFSampler *brdf) {
  Color m(1.0f);
  return brdf->getDiffuseColor(m);
}

// The bit of an element in a mask of the elements from RENDER_ELEMENT_ATMOSPHERE on.
constexpr uint64_t elementBit(int alias) { return uint64_t(1) << (alias - RENDER_ELEMENT_ATMOSPHERE); }
static_assert(RENDER_ELEMENT_RAW_SHADOW - RENDER_ELEMENT_ATMOSPHERE < 64 &&
                  RENDER_ELEMENT_RAW_GI - RENDER_ELEMENT_ATMOSPHERE < 64,
              "the light and GI elements fit one mask");

constexpr uint64_t kLightElements = elementBit(RENDER_ELEMENT_DIFFUSE) | elementBit(RENDER_ELEMENT_LIGHTING) |
                                    elementBit(RENDER_ELEMENT_SPECULAR) | elementBit(RENDER_ELEMENT_SHADOW) |
                                    elementBit(RENDER_ELEMENT_RAW_LIGHT) | elementBit(RENDER_ELEMENT_RAW_SHADOW);
constexpr uint64_t kGIElements = elementBit(RENDER_ELEMENT_GI) | elementBit(RENDER_ELEMENT_RAW_GI);

}  // namespace

// Asked at every camera hit: one pass over the render's channels.
int wantsLightChannels(const RenderChannelSet &set) {
  return set.hasChannelOf(RENDER_ELEMENT_ATMOSPHERE, kLightElements);
}

void LightChannelSplitter::beginLight() {
  curDiffuse_ = curSpecular_ = curUnshadowed_ = Color(0.0f);
  curScale_ = 1.0f;
}

Color LightChannelSplitter::eval(LumoContext &rc, const Vector &dir, Color &light, Color &lightUnshadowed,
                                 float lightDensity, int flags) {
  // The parts are evaluated on copies of the light colours; the first call's
  // copies carry what the sampler lets through back to the light.
  Color l1 = light, u1 = lightUnshadowed;
  Color d = inner_->eval(rc, dir, l1, u1, lightDensity, flags & BRDF_COMPONENT_DIFFUSE);
  Color l2 = light, u2 = lightUnshadowed;
  Color s = inner_->eval(rc, dir, l2, u2, lightDensity, flags & BRDF_COMPONENT_SPECULAR);
  Color l3 = lightUnshadowed, u3 = lightUnshadowed;
  Color du = inner_->eval(rc, dir, l3, u3, lightDensity, flags & BRDF_COMPONENT_DIFFUSE);
  light = l1;
  lightUnshadowed = u1;
  curDiffuse_ += d;
  curSpecular_ += s;
  curUnshadowed_ += du;
  return d + s;
}

void LightChannelSplitter::multiplyLight(float k) {
  curScale_ *= k;
  inner_->multiplyLight(k);
}

void LightChannelSplitter::endLight(const Color &answer) {
  // The light's answer is the sum of the parts times the scale it applied;
  // when the parts add up to something, scale them to the answer itself.
  const float parts = mean3(curDiffuse_ + curSpecular_);
  const float a = mean3(answer);
  const float f = std::fabs(parts) > 1e-12f && std::isfinite(a) ? a / parts : curScale_;
  lighting_ += curDiffuse_ * f;
  specular_ += curSpecular_ * f;
  Color blocked = curUnshadowed_ - curDiffuse_;
  blocked = Color(std::max(0.0f, blocked.r), std::max(0.0f, blocked.g), std::max(0.0f, blocked.b));
  shadow_ += blocked * f;
}

void LightChannelSplitter::writeChannels(RenderChannelSet &set) {
  const Color filter = diffuseFilter(inner_);
  set.setColor(RENDER_ELEMENT_DIFFUSE, filter);
  set.setColor(RENDER_ELEMENT_LIGHTING, lighting_);
  set.setColor(RENDER_ELEMENT_SPECULAR, specular_);
  set.setColor(RENDER_ELEMENT_SHADOW, shadow_);
  set.setColor(RENDER_ELEMENT_RAW_LIGHT, divideByFilter(lighting_, filter));
  set.setColor(RENDER_ELEMENT_RAW_SHADOW, divideByFilter(shadow_, filter));
}

void writeGIChannels(LumoContext &rc, BRDFSampler *brdf, const Color &rawGI) {
  RenderChannelSet *set = shadingChannels(rc);
  if (!set || !brdf) return;
  if (!set->hasChannelOf(RENDER_ELEMENT_ATMOSPHERE, kGIElements)) return;
  set->setColor(RENDER_ELEMENT_RAW_GI, rawGI);
  set->setColor(RENDER_ELEMENT_GI, rawGI * diffuseFilter(brdf));
}

}  // namespace LmUtils
