// TexXSILayered: a list of textures combined from the first to the last,
// each further one blended onto the colour so far by its own blend mode
// (fifteen compositing operations on alpha-premultiplied colours) and
// weight, the result optionally scaled by an alpha texture.
//
// Parameters of "TexXSILayered" (type, default, unit: meaning):
//   compatibility_with  int  0  -
//       This is used to differentiate between textures exported from different applications. The value means : 0 -
//       3dsMax(this is also the default), 1 - Maya, ...
//   alpha_from_intensity  bool  0  -
//       If true, the resulting alpha is the color intensity; otherwise the alpha is taken from the bitmap alpha
//   invert  bool  0  -
//       If true, the resulting texture color will be inverted
//   invert_alpha  bool  1  -
//       If true and invert is on, the resulting texture alpha will be inverted too. If false, just the color will be
//       inverted
//   color_mult  texture  (1, 1, 1, 1)  -
//       A multiplier for the texture color
//   color_offset  texture  (0, 0, 0, 0)  -
//       An additional offset for the texture color
//   alpha_mult  float texture  1  -
//       A multiplier for the texture alpha
//   alpha_offset  float texture  0  -
//       An additional offset for the texture alpha
//   nouvw_color  texture  (0.5, 0.5, 0.5, 1)  -
//       The color when there are no valid uvw coordinates
//   color  output texture  -  -
//       The resulting color
//   out_transparency  output texture  -  -
//       The resulting transparency
//   out_alpha  output float texture  -  -
//       The resulting alpha
//   out_intensity  output float texture  -  -
//       The resulting intensity
//   textures  plug-in list  none  -
//       the layers, bottom first
//   blend_modes  int list  1  -
//       0:Over, 1:In, 2:Out, 3:Plus, 4:BoundedPlus, 5:Hide-Reveal(Multiply),            6:Hide-Reveal Bonded,
//       7:Difference, 8:Darken, 9:Lighten, 10:Hard Light,            11:Soft Light, 12:Screen, 13:Overlay, 14:Blend
//   alpha  float texture  none  -
//       factor on the composited result (an alpha texture)
//   weights  float list  1  -
//       Weight list
#include <cmath>
#include <vector>

#include "lumo/renderer.h"
#include "materials/plugindesc.h"
#include "texxsi.h"
#include "textures/commontexture.h"
#include "textures/listparams.h"

namespace TexXSI {

namespace {

constexpr int kLayerModes = 15;

// b and l are channels of the premultiplied base and layer, la the layer's
// premultiplied alpha, ba the base's.
float layerChannel(int mode, float b, float l, float w, float la, float ba) {
  switch (mode) {
    case 0: return l * w + b * (1.0f - la * w);                     // Over
    case 1: return l * ba * w + b * (1.0f - w);                     // In
    case 2: return l * w * (1.0f - ba) + b * (1.0f - w);            // Out
    case 3: return l * w + b;                                       // Plus
    case 4: return std::fmin(l * w + b, 1.0f);                      // BoundedPlus
    case 5: return l * w * b + b * (1.0f - w);                      // Hide-Reveal (Multiply)
    case 6: return std::fmin(l * w * b + b * (1.0f - w), 1.0f);     // Hide-Reveal Bonded
    case 7: return std::fabs(l * w - b);                            // Difference
    case 8: return (l < b ? l : b) * w + b * (1.0f - w);            // Darken
    case 9: return (l > b ? l : b) * w + b * (1.0f - w);            // Lighten
    case 10: {                                                      // Hard Light
      const float h = l < 0.5f ? 2.0f * l * b : 1.0f - 2.0f * (1.0f - l) * (1.0f - b);
      return h * w + b * (1.0f - w);
    }
    case 11: {  // Soft Light
      const float h = l < 0.5f ? 2.0f * l * (0.5f * b + 0.25f) : 1.0f - 2.0f * (1.0f - l) * (0.75f - 0.5f * b);
      return h * w + b * (1.0f - w);
    }
    case 12: return l * w + b - b * l * w;  // Screen
    case 13: {                              // Overlay: the weight inside h only
      const float s = l * w;
      const float h = b < 0.5f ? 2.0f * b * s : 1.0f - 2.0f * (1.0f - b) * (1.0f - s);
      return h + b * (1.0f - w);
    }
    default: return l * w + b * (1.0f - l * w);  // Blend
  }
}

inline AColor premultiplied(const AColor &c) { return AColor(c.color * c.alpha, c.alpha * c.alpha); }

// One layer blended onto the base by a mode of 0 .. 14.
AColor blendLayer(int mode, const AColor &base, const AColor &layer, float w) {
  const AColor B = premultiplied(base), L = premultiplied(layer);
  const float la = L.alpha, ba = B.alpha;
  return AColor(layerChannel(mode, B.color.r, L.color.r, w, la, ba), layerChannel(mode, B.color.g, L.color.g, w, la, ba),
                layerChannel(mode, B.color.b, L.color.b, w, la, ba), layerChannel(mode, B.alpha, L.alpha, w, la, ba));
}

inline bool knownMode(int mode) { return mode >= 0 && mode < kLayerModes; }

class TexXSILayered : public CommonTexture {
 public:
  explicit TexXSILayered(LumoPluginDesc *desc) : CommonTexture(desc, 0) {
    if (!paramList_) return;
    paramList_->setParamCache("textures", &textures_);
    paramList_->setParamCache("alpha", &alpha_);
  }
  static void addParams(LumoParameterListDesc &d) {
    addCommonParams(d);
    d.addParamPlugin("textures", EXT_TEXTURE, kParamList);
    d.addParamInt("blend_modes", 1, kParamList,
                  "0:Over, 1:In, 2:Out, 3:Plus, 4:BoundedPlus, 5:Hide-Reveal(Multiply),\t\t\t\t\t\t\t\t\t\t  "
                  "6:Hide-Reveal Bonded, 7:Difference, 8:Darken, 9:Lighten, 10:Hard Light,\t\t\t\t\t\t\t\t\t\t  "
                  "11:Soft Light, 12:Screen, 13:Overlay, 14:Blend");
    d.addParamTextureFloat("alpha", kParamSingle);
    d.addParamFloat("weights", 1.0f, kParamList, "Weight list");
  }

  // The layers of the frame; modes beyond the list are Over (0), weights
  // beyond it 1.
  void frameBegin(LumoRenderer *renderer) override {
    CommonTexture::frameBegin(renderer);
    const double time = renderer ? renderer->getFrameTime() : 0.0;
    const int n = textures_.count();
    layers_.assign(size_t(n), nullptr);
    for (int i = 0; i < n; ++i)
      if (PluginBase *p = textures_.getPlugin(i)) layers_[size_t(i)] = static_cast<TextureInterface *>(p->getInterface(EXT_TEXTURE));
    LumoPluginParameter *modes = getParameter("blend_modes"), *weights = getParameter("weights");
    const int k = listElementCount(modes, time), m = listElementCount(weights, time);
    modes_.assign(size_t(n > k ? n : k), 0);
    for (int i = 0; i < k; ++i) modes_[size_t(i)] = modes->getInt(i, time);
    weights_.assign(size_t(n > m ? n : m), 1.0f);
    for (int i = 0; i < m; ++i) weights_[size_t(i)] = weights->getFloat(i, time);
  }
  void frameEnd(LumoRenderer *renderer) override {
    CommonTexture::frameEnd(renderer);
    layers_ = std::vector<TextureInterface *>();
    modes_ = std::vector<int>();
    weights_ = std::vector<float>();
  }

  // A missing first texture starts from opaque black; further layers
  // without a texture, or with a mode outside 0 .. 14, are skipped.
  void evalColor(AColor &result, LumoContext &rc, bool &) override {
    const size_t n = layers_.size();
    AColor c = n && layers_[0] ? layers_[0]->getTexColor(rc) : AColor(0, 0, 0, 1);
    for (size_t i = 1; i < n; ++i) {
      if (!layers_[i] || !knownMode(modes_[i])) continue;
      c = blendLayer(modes_[i], c, layers_[i]->getTexColor(rc), weights_[i]);
    }
    if (alpha_) c = c * alpha_->getTexFloat(rc);
    result = c;
  }
  void evalColorRange(AColor &lower, AColor &upper) override {
    const size_t n = layers_.size();
    lower = upper = AColor(0, 0, 0, 0);
    if (n == 0) return;
    if (layers_[0]) layers_[0]->getTexColorBounds(&lower, &upper);
    for (size_t i = 1; i < n; ++i) {
      if (!layers_[i] || !knownMode(modes_[i])) continue;
      AColor l, h;
      layers_[i]->getTexColorBounds(&l, &h);
      const int mode = modes_[i];
      const float w = weights_[i];
      const AColor v[4] = {blendLayer(mode, lower, l, w), blendLayer(mode, upper, h, w), blendLayer(mode, lower, h, w),
                           blendLayer(mode, upper, l, w)};
      AColor lo = v[0], hi = v[0];
      for (const AColor &x : v) unionBounds(lo, hi, x, x);
      lower = lo;
      upper = hi;
    }
  }

 private:
  LumoPluginList textures_;
  std::vector<TextureInterface *> layers_;
  std::vector<int> modes_;
  std::vector<float> weights_;
  TextureFloatInterface *alpha_ = nullptr;
};

}  // namespace

void addLayeredType(PluginDescList &list) {
  static TypeDesc<TexXSILayered> desc(list, 2008040248ull, "TexXSILayered", EXT_TEXTURE, TexXSILayered::addParams);
}

}  // namespace TexXSI
