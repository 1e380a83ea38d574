// The render elements the shading core writes for the hit a camera sample
// sees (its context carries the sample's channel set): the direct light
// split into its diffuse and specular parts, the shadow, the diffuse filter
// and the GI, each with its raw form.
#pragma once
#include "lumo/bsdf.h"
#include "lumo/channels.h"
#include "lumo/context.h"

namespace LmUtils {

// The channel set of a context whose shading values go to render elements:
// the camera-visible hit (spawned contexts carry none), not on a GI path.
inline RenderChannelSet *shadingChannels(const LumoContext &rc) {
  if (!rc.result.channels || rc.giSticky || (rc.rayFlags & (RAYFLAG_GI | RAYFLAG_SHADOW))) return nullptr;
  return rc.result.channels;
}

// Non-zero when the set has a channel of the direct-light elements.
int wantsLightChannels(const RenderChannelSet &set);

// A BRDF sampler in front of another that the lights of one evalLight see:
// it answers every operation with the inner sampler's answer, and splits
// what eval answers into its diffuse and specular parts and the diffuse
// light the shadows took (three evaluations of the inner sampler per light
// sample). Used only when the render has direct-light channels.
class LightChannelSplitter : public BRDFSampler {
 public:
  explicit LightChannelSplitter(BRDFSampler *inner) : inner_(inner) {}

  // Per light: beginLight, the light's work through this sampler, then
  // endLight with what the light answered.
  void beginLight();
  void endLight(const Color &lightAnswer);
  // Writes Diffuse, Lighting, Specular, Shadow and the raw light and shadow.
  void writeChannels(RenderChannelSet &set);

  Color getDiffuseColor(Color &lightMult) override { return inner_->getDiffuseColor(lightMult); }
  Vector getDiffuseNormal(LumoContext &rc) override { return inner_->getDiffuseNormal(rc); }
  Color getLightMult(Color &lightMult) override { return inner_->getLightMult(lightMult); }
  Color eval(LumoContext &rc, const Vector &dir, Color &light, Color &lightUnshadowed, float lightDensity,
             int flags) override;
  void multiplyLight(float k) override;
  void lightFinished(int lightIndex) override { inner_->lightFinished(lightIndex); }
  int wantsLight() override { return inner_->wantsLight(); }
  void traceForward(LumoContext &rc, int doDiffuse) override { inner_->traceForward(rc, doDiffuse); }
  int getNumSamples(LumoContext &rc, int doDiffuse) override { return inner_->getNumSamples(rc, doDiffuse); }
  Color getTransparency(LumoContext &rc) override { return inner_->getTransparency(rc); }
  Color getAlphaTransparency(LumoContext &rc, const Color &t) override { return inner_->getAlphaTransparency(rc, t); }
  Color getOpacity(LumoContext &rc, const Color &offered) override { return inner_->getOpacity(rc, offered); }
  LumoContext *getNewContext(LumoContext &rc, int &samplerId, int doDiffuse) override {
    return inner_->getNewContext(rc, samplerId, doDiffuse);
  }
  float setupContext(LumoContext &rc, LumoContext &nrc, float u, int sampleIndex) override {
    return inner_->setupContext(rc, nrc, u, sampleIndex);
  }
  RenderChannelsInfo *getRenderChannels() override { return inner_->getRenderChannels(); }
  int getNumSubBRDFs() override { return inner_->getNumSubBRDFs(); }
  BRDFSampler *getSubBRDF(int index, Color &weight) override { return inner_->getSubBRDF(index, weight); }
  Color getSelfIllumination(LumoContext &rc) override { return inner_->getSelfIllumination(rc); }

 private:
  BRDFSampler *inner_;
  // The current light: raw sums of its diffuse, specular and unshadowed
  // diffuse parts and the scale the core applied to them.
  Color curDiffuse_, curSpecular_, curUnshadowed_;
  float curScale_ = 1.0f;
  // Over all lights.
  Color lighting_, specular_, shadow_;
};

// Writes GI and raw GI for a camera hit's GI answer `rawGI` of the BRDF.
void writeGIChannels(LumoContext &rc, BRDFSampler *brdf, const Color &rawGI);

}  // namespace LmUtils
