// The noise-driven blends' base and the marble, speckle, smoke, stucco and
// splat textures; their amounts are the templates of maxnoise.h.
#include "texmaxtypes.h"

namespace LmUtils {

// Without a parameter list, size keeps the default passed in by the derived texture.
NoiseBlend::NoiseBlend(LumoPluginDesc *desc, float defaultSize) : BlendingTexture(desc), size(defaultSize) {
  if (paramList_) paramList_->setParamCache("size", &size);
}

void NoiseBlend::beginFrame(LumoRenderer *renderer, float zeroSize, bool sizeIsFrequency) {
  MappedTexture::frameBegin(renderer);
  // zeroSize replaces a size of 0 ahead of the division below. With sizeIsFrequency a size of 4
  // gives the frequency 0.25; without it the frequency stays 1, for amounts that divide the point
  // by size themselves, as smokeAmount and noiseAmount do.
  if (size == 0.0f) size = zeroSize;
  noiseParams_.frequency = sizeIsFrequency ? 1.0f / size : 1.0f;
}

TexMarbleMax::TexMarbleMax(LumoPluginDesc *desc) : NoiseBlend(desc, 70.0f) {
  if (paramList_) paramList_->setParamCache("vein_width", &vein_width);
}

void TexMarbleMax::addParams(LumoParameterListDesc &d) {
  addBaseParams(d);
  d.addParamFloat("size", 70.0f, kParamSingle, "Size");
  // With both defaults marbleAmount scales x by 500 / 70 and its cycle of 17 spans 17 / 0.02 = 850
  // scaled units, so the veins repeat about every 119 units of x before the noise bends them.
  d.addParamFloat("vein_width", 0.02f, kParamSingle, "Vein width");
}

void TexSpeckle::addParams(LumoParameterListDesc &d) {
  addBaseParams(d);
  d.addParamFloat("size", 1.0f, kParamSingle, "Size");
}

TexSmoke::TexSmoke(LumoPluginDesc *desc) : NoiseBlend(desc, 1.0f) {
  if (!paramList_) return;
  paramList_->setParamCache("iterations", &iterations);
  paramList_->setParamCache("phase", &phase);
  paramList_->setParamCache("exponent", &exponent);
}

void TexSmoke::addParams(LumoParameterListDesc &d) {
  addBaseParams(d);
  d.addParamFloat("size", 1.0f, kParamSingle, "Size");
  d.addParamInt("iterations", 5, kParamSingle, "Iterations");
  d.addParamFloat("phase", 0.0f, kParamSingle, "Phase");
  d.addParamFloat("exponent", 1.5f, kParamSingle, "Exponent");
}

void TexSmoke::frameBegin(LumoRenderer *renderer) {
  beginFrame(renderer, 1.0f, false);
  // smokeDirections fills at most 19 vectors and smokeAmount reads one per iteration, so 25
  // iterations become 19. Below 1 nothing is filled, as smokeAmount then returns before it reads a
  // direction.
  if (iterations >= 20) iterations = 19;
  if (iterations >= 1) smokeDirections(iterations, directions_);
}

TexStucco::TexStucco(LumoPluginDesc *desc) : NoiseBlend(desc, 1.0f) {
  if (!paramList_) return;
  paramList_->setParamCache("thickness", &thickness);
  paramList_->setParamCache("threshold", &threshold);
}

void TexStucco::addParams(LumoParameterListDesc &d) {
  addBaseParams(d);
  d.addParamFloat("size", 1.0f, kParamSingle, "Size");
  d.addParamFloat("thickness", 4.0f, kParamSingle, "Thickness");
  // At the defaults, with no footprint and zero noise, stuccoAmount gets t = (0.5 - 0.2) / 4 =
  // 0.075, on the quadratic foot of its curve.
  d.addParamFloat("threshold", 0.2f, kParamSingle, "Threshold");
}

TexSplat::TexSplat(LumoPluginDesc *desc) : NoiseBlend(desc, 1.0f) {
  if (!paramList_) return;
  paramList_->setParamCache("iterations", &iterations);
  paramList_->setParamCache("threshold", &threshold);
  paramList_->setParamCache("smoothing", &smoothing);
}

void TexSplat::addParams(LumoParameterListDesc &d) {
  addBaseParams(d);
  d.addParamFloat("size", 1.0f, kParamSingle, "Size");
  d.addParamInt("iterations", 4, kParamSingle,
                "Number of iterations for the fractal generator (at most 24: past that the doubled point has no "
                "fraction left in single precision)");
  d.addParamFloat("threshold", 0.2f, kParamSingle, "Threshold");
  // The defaults put the smooth step between 0.18 and 0.22; one octave below 0.18 zeroes the
  // product, which makes the splat amount 1.
  d.addParamFloat("smoothing", 0.02f, kParamSingle, "Transition smoothing");
}

}  // namespace LmUtils
