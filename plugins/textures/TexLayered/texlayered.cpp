// lumo_TexLayered: composites a list of textures bottom to top, each with
// its own blend mode, and can scale the result by a float texture. No
// mapping of its own: the layers do their own.
//
// Parameters of "TexLayered" (type, default, unit: meaning):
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
//       0:None, 1:Over, 2:In, 3:Out, 4:Add, 5:Subtract, 6:Multiply, 7:Difference, 8:Lighten, 9:Darken, 10:Saturate,
//       11:Desaturate, 12:Illuminate
//   alpha  float texture  none  -
//       factor on the blended result: the colour is multiplied by it, the alpha blended towards it
#include <algorithm>
#include <vector>

#include "materials/plugindesc.h"
#include "textures/commontexture.h"

using namespace LmUtils;

namespace {

enum BlendMode {
  kNone = 0,
  kOver,
  kIn,
  kOut,
  kAdd,
  kSubtract,
  kMultiply,
  kDifference,
  kLighten,
  kDarken,
  kSaturate,
  kDesaturate,
  kIlluminate
};
constexpr float kEmptyBound = 1e18f;

class TexLayered : public CommonTexture {
 public:
  explicit TexLayered(LumoPluginDesc *desc) : CommonTexture(desc, 0) {
    if (!paramList_) return;
    paramList_->setParamCache("textures", &textures_);
    paramList_->setParamCache("alpha", &alpha_);
  }
  static void addParams(LumoParameterListDesc &d) {
    addCommonParams(d);
    d.addParamPlugin("textures", EXT_TEXTURE, kParamList);
    d.addParamInt("blend_modes", kOver, kParamList,
                  "0:None, 1:Over, 2:In, 3:Out, 4:Add, 5:Subtract, 6:Multiply, 7:Difference, 8:Lighten, 9:Darken, "
                  "10:Saturate, 11:Desaturate, 12:Illuminate");
    d.addParamTextureFloat("alpha", kParamSingle);
  }

  void frameBegin(LumoRenderer *renderer) override {
    CommonTexture::frameBegin(renderer);
    const int n = textures_.count();
    layers_.assign(size_t(n), nullptr);
    for (int i = 0; i < n; ++i) {
      PluginBase *p = textures_.getPlugin(i);
      layers_[size_t(i)] = p ? static_cast<TextureInterface *>(p->getInterface(EXT_TEXTURE)) : nullptr;
    }
    // Modes from the list; layers beyond it blend Over.
    const double time = renderer ? renderer->getFrameTime() : 0.0;
    LumoPluginParameter *modes = paramList_ ? paramList_->getParam("blend_modes") : nullptr;
    const int given = modes ? std::max(modes->getCount(time), 0) : 0;
    modes_.assign(size_t(std::max(n, given)), kOver);
    for (int j = 0; j < given; ++j) modes_[size_t(j)] = modes->getInt(j, time);
  }
  void frameEnd(LumoRenderer *renderer) override {
    layers_.clear();
    layers_.shrink_to_fit();
    modes_.clear();
    modes_.shrink_to_fit();
    CommonTexture::frameEnd(renderer);
  }

  void evalColor(AColor &result, LumoContext &rc, bool &) override {
    AColor R(0, 0, 0, 0);
    for (size_t i = 0; i < layers_.size(); ++i) {
      if (!layers_[i]) continue;
      blend(R, layers_[i]->getTexColor(rc), i < modes_.size() ? modes_[i] : kOver);
    }
    for (int k = 0; k < 3; ++k) R.color[k] = std::max(R.color[k], 0.0f);
    if (alpha_) {
      const float h = alpha_->getTexFloat(rc);
      R.color = R.color * h;
      R.alpha = h - h * (1.0f - R.alpha);
    }
    result = R;
  }

  void evalColorRange(AColor &P, AColor &Q) override {
    if (layers_.empty()) {
      P = Q = AColor(0, 0, 0, 0);
      return;
    }
    P = AColor(kEmptyBound, kEmptyBound, kEmptyBound, kEmptyBound);
    Q = AColor(-kEmptyBound, -kEmptyBound, -kEmptyBound, -kEmptyBound);
    for (size_t i = 0; i < layers_.size(); ++i) {
      if (!layers_[i]) continue;
      AColor lo, hi;
      layers_[i]->getTexColorBounds(&lo, &hi);
      widen(P, Q, lo, hi, i < modes_.size() ? modes_[i] : kOver);
    }
  }

  // One layer L blended into the running result R.
  static void blend(AColor &R, const AColor &L, int mode) {
    const float a = L.alpha;
    const Color r = R.color, l = L.color;
    switch (mode) {
      case kNone:
        R = L;
        break;
      case kOver:
        R.color = l * a + r * (1.0f - a);
        R.alpha = 1.0f - (1.0f - a) * (1.0f - R.alpha);
        break;
      case kIn:
        R.color = r * a;
        R.alpha = a * R.alpha;
        break;
      case kOut:
        R.color = r * (1.0f - a);
        R.alpha = (1.0f - a) * R.alpha;
        break;
      case kAdd:
        R.color = r + l * a;
        break;
      case kSubtract:
        R.color = r - l * a;
        break;
      case kMultiply:
        R.color = r * (1.0f - a) + (l * r) * a;
        break;
      case kDifference:
      case kLighten:
      case kDarken:
        for (int k = 0; k < 3; ++k) {
          const float x = a * l[k], y = r[k];
          const float m = mode == kDifference ? std::fabs(x - y) : mode == kLighten ? std::max(x, y) : std::min(x, y);
          R.color[k] = (1.0f - a) * y + a * m;
        }
        break;
      case kSaturate:
        R.color = r + (l * r) * a;
        break;
      case kDesaturate:
        R.color = r - (l * r) * a;
        break;
      case kIlluminate:
        R.color = r * (1.0f - a) + (l * r) * (2.0f * a);
        break;
      default:
        break;
    }
  }

 private:
  // Widens [P, Q] by the candidates of a layer with bounds [lo, hi].
  static void widen(AColor &P, AColor &Q, const AColor &lo, const AColor &hi, int mode) {
    const float alphas[2] = {lo.alpha, hi.alpha};
    float low[4], high[4];
    for (int k = 0; k < 4; ++k) {
      low[k] = kEmptyBound * 10.0f;
      high[k] = -kEmptyBound * 10.0f;
    }
    auto take = [&](int k, float v) {
      low[k] = std::min(low[k], v);
      high[k] = std::max(high[k], v);
    };
    auto channel = [](const AColor &c, int k) { return k < 3 ? c.color[k] : c.alpha; };
    switch (mode) {
      case kNone:
        P = lo;
        Q = hi;
        return;
      case kOver:
        for (int k = 0; k < 3; ++k)
          for (float x : {lo.color[k], hi.color[k]})
            for (float y : {P.color[k], Q.color[k]})
              for (float al : alphas)
                for (float be : {1.0f - lo.alpha, 1.0f - hi.alpha}) take(k, al * x + be * y);
        for (float y : {P.alpha, Q.alpha})
          for (float al : alphas) take(3, 1.0f - (1.0f - al) * (1.0f - y));
        break;
      case kIn:
      case kOut:
        for (int k = 0; k < 4; ++k)
          for (float y : {channel(P, k), channel(Q, k)})
            for (float al : alphas) take(k, y * (mode == kIn ? al : 1.0f - al));
        break;
      case kAdd:
      case kSubtract:
        for (int k = 0; k < 3; ++k)
          for (float x : {lo.color[k], hi.color[k]})
            for (float y : {P.color[k], Q.color[k]})
              for (float al : alphas) take(k, mode == kAdd ? y + x * al : y - x * al);
        break;
      default:
        for (int k = 0; k < 4; ++k) {
          take(k, channel(lo, k));
          take(k, channel(hi, k));
        }
    }
    for (int k = 0; k < 4; ++k) {
      if (low[k] > high[k]) continue;  // a channel the mode leaves alone
      float &p = k < 3 ? P.color[k] : P.alpha;
      float &q = k < 3 ? Q.color[k] : Q.alpha;
      p = std::min(p, low[k]);
      q = std::max(q, high[k]);
    }
  }

  LumoPluginList textures_;
  TextureFloatInterface *alpha_ = nullptr;
  std::vector<TextureInterface *> layers_;
  std::vector<int> modes_;
};

PluginDescList gDescs;
TypeDesc<TexLayered> gDesc(gDescs, 2006080801ull, "TexLayered", EXT_TEXTURE, TexLayered::addParams);
LibDesc gLib("TexLayered", "Layered texture plugin for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
