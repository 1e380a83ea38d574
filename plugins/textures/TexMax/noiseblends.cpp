// The marble, speckle, smoke, stucco and splat textures: blend amounts from
// the render's gradient noise (maxnoise.h).
#include "texmaxtypes.h"

namespace LmUtils {

// ---------------------------------------------------------------------------
// TexMarbleMax

TexMarbleMax::TexMarbleMax(LumoPluginDesc *desc) : BlendingTexture(desc) {
  if (!paramList_) return;
  paramList_->setParamCache("size", &size);
  paramList_->setParamCache("vein_width", &vein_width);
}

void TexMarbleMax::addParams(LumoParameterListDesc &d) {
  addBaseParams(d);
  d.addParamFloat("size", 70.0f, kParamSingle, "Size");
  d.addParamFloat("vein_width", 0.02f, kParamSingle, "Vein width");
}

void TexMarbleMax::frameBegin(LumoRenderer *renderer) {
  MappedTexture::frameBegin(renderer);
  if (size == 0.0f) size = 1.0f;
  noiseParams_.frequency = 1.0f;
}

float TexMarbleMax::getBlendAmount(const Vector &p, const Vector &) const {
  return marbleAmount(RecordNoise{getPerlinNoise(), noiseParams_}, size, vein_width, p);
}

// ---------------------------------------------------------------------------
// TexSpeckle

TexSpeckle::TexSpeckle(LumoPluginDesc *desc) : BlendingTexture(desc) {
  if (paramList_) paramList_->setParamCache("size", &size);
}

void TexSpeckle::addParams(LumoParameterListDesc &d) {
  addBaseParams(d);
  d.addParamFloat("size", 1.0f, kParamSingle, "Size");
}

void TexSpeckle::frameBegin(LumoRenderer *renderer) {
  MappedTexture::frameBegin(renderer);
  if (size == 0.0f) size = 1.0f;
  noiseParams_.frequency = 1.0f;
}

float TexSpeckle::getBlendAmount(const Vector &p, const Vector &) const {
  return speckleAmount(RecordNoise{getPerlinNoise(), noiseParams_}, size, p);
}

// ---------------------------------------------------------------------------
// TexSmoke

TexSmoke::TexSmoke(LumoPluginDesc *desc) : BlendingTexture(desc) {
  if (!paramList_) return;
  paramList_->setParamCache("size", &size);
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
  MappedTexture::frameBegin(renderer);
  if (size == 0.0f) size = 1.0f;
  noiseParams_.frequency = 1.0f;
  if (iterations >= 20) iterations = 19;
  if (iterations >= 1) smokeDirections(iterations, directions_);
}

float TexSmoke::getBlendAmount(const Vector &p, const Vector &) const {
  return smokeAmount(RecordNoise{getPerlinNoise(), noiseParams_}, size, iterations, phase, exponent, directions_, p);
}

// ---------------------------------------------------------------------------
// TexStucco

TexStucco::TexStucco(LumoPluginDesc *desc) : BlendingTexture(desc) {
  if (!paramList_) return;
  paramList_->setParamCache("size", &size);
  paramList_->setParamCache("thickness", &thickness);
  paramList_->setParamCache("threshold", &threshold);
}

void TexStucco::addParams(LumoParameterListDesc &d) {
  addBaseParams(d);
  d.addParamFloat("size", 1.0f, kParamSingle, "Size");
  d.addParamFloat("thickness", 4.0f, kParamSingle, "Thickness");
  d.addParamFloat("threshold", 0.2f, kParamSingle, "Threshold");
}

void TexStucco::frameBegin(LumoRenderer *renderer) {
  MappedTexture::frameBegin(renderer);
  if (size == 0.0f) size = 0.0001f;
  noiseParams_.frequency = 1.0f / size;
}

float TexStucco::getBlendAmount(const Vector &p, const Vector &filter) const {
  return stuccoAmount(RecordNoise{getPerlinNoise(), noiseParams_}, size, threshold, thickness, p, filter);
}

// ---------------------------------------------------------------------------
// TexSplat

TexSplat::TexSplat(LumoPluginDesc *desc) : BlendingTexture(desc) {
  if (!paramList_) return;
  paramList_->setParamCache("size", &size);
  paramList_->setParamCache("iterations", &iterations);
  paramList_->setParamCache("threshold", &threshold);
  paramList_->setParamCache("smoothing", &smoothing);
}

void TexSplat::addParams(LumoParameterListDesc &d) {
  addBaseParams(d);
  d.addParamFloat("size", 1.0f, kParamSingle, "Size");
  d.addParamInt("iterations", 4, kParamSingle, "Number of iterations for the fractal generator");
  d.addParamFloat("threshold", 0.2f, kParamSingle, "Threshold");
  d.addParamFloat("smoothing", 0.02f, kParamSingle, "Transition smoothing");
}

void TexSplat::frameBegin(LumoRenderer *renderer) {
  MappedTexture::frameBegin(renderer);
  if (size == 0.0f) size = 0.0001f;
  noiseParams_.frequency = 1.0f / size;
}

float TexSplat::getBlendAmount(const Vector &p, const Vector &) const {
  return splatAmount(RecordNoise{getPerlinNoise(), noiseParams_}, threshold, smoothing, iterations, p);
}

}  // namespace LmUtils
