// The texture export of the previews: the preview meshes carry map channel 1
// only and no world placement, so textures are exported as those meshes can
// show them.
#include <memory>
#include <type_traits>

#include "core/preview/genericrenderer.h"
#include "core/texture.h"
#include "core/textureprocedural.h"
#include "core/uvwgen.h"
#include "sdk/defparams.h"

namespace TavLumoCore {

namespace {

// What visiting a texture found: a kind without a UVW generator, the
// texture handed to f as its class, or an object whose class does not match
// its kind.
enum class Visit { OtherKind, Visited, WrongClass };

template <class T, class F>
Visit visitAs(const BaseTexture &texture, F &&f) {
  const T *typed = dynamic_cast<const T *>(&texture);
  if (!typed) return Visit::WrongClass;
  f(*typed);
  return Visit::Visited;
}

// Calls f with the texture as its class, for the kinds that carry a UVW
// generator.
template <class F>
Visit visitMapped(const BaseTexture &texture, F &&f) {
  switch (texture.getKind()) {
    case TextureKind::Bitmap: return visitAs<BitmapTexture>(texture, f);
    case TextureKind::UVW: return visitAs<UVWTexture>(texture, f);
    case TextureKind::Noise: return visitAs<NoiseTexture>(texture, f);
    case TextureKind::Checker: return visitAs<CheckerTexture>(texture, f);
    case TextureKind::Grid: return visitAs<GridTexture>(texture, f);
    case TextureKind::Cloth: return visitAs<ClothTexture>(texture, f);
    case TextureKind::Bulge: return visitAs<BulgeTexture>(texture, f);
    case TextureKind::Ramp: return visitAs<RampTexture>(texture, f);
    default: return Visit::OtherKind;
  }
}

enum class PreviewForm { Refused, AsIs, Replaced };

// What the preview exports for the texture: nothing, the texture itself, or
// `replacement`, a copy that shares everything but its map-channel
// generator, which is a copy on channel 1.
PreviewForm previewForm(const std::shared_ptr<BaseTexture> &texture, std::shared_ptr<BaseTexture> &replacement) {
  if (!texture) return PreviewForm::Refused;
  const int kind = texture->getKind();
  if (kind < 0 || kind > TextureKind::Sky) return PreviewForm::Refused;

  std::shared_ptr<BaseUVW> generator;
  switch (visitMapped(*texture, [&](const auto &typed) { generator = typed.uvwGen; })) {
    case Visit::OtherKind: return PreviewForm::AsIs;
    case Visit::WrongClass: return PreviewForm::Refused;
    case Visit::Visited: break;
  }
  if (!generator) return PreviewForm::Refused;
  switch (generator->getKind()) {
    case UVWKind::PlanarWorld:
    case UVWKind::Object:
    case UVWKind::Environment: return PreviewForm::AsIs;
    case UVWKind::Channel: break;
    default: return PreviewForm::Refused;
  }
  const auto *channel = dynamic_cast<const GenChannelUVW *>(generator.get());
  if (!channel) return PreviewForm::Refused;
  if (channel->mapChannel == 1) return PreviewForm::AsIs;
  auto channelOne = std::make_shared<GenChannelUVW>(*channel);
  channelOne->mapChannel = 1;
  visitMapped(*texture, [&](const auto &typed) {
    auto copy = std::make_shared<std::decay_t<decltype(typed)>>(typed);
    copy->uvwGen = channelOne;
    replacement = copy;
  });
  return PreviewForm::Replaced;
}

}  // namespace

Plugin *GenericRenderer::exportTexture(const std::shared_ptr<BaseTexture> &texture) {
  std::shared_ptr<BaseTexture> replacement;
  switch (previewForm(texture, replacement)) {
    case PreviewForm::Refused: return nullptr;
    case PreviewForm::AsIs: return LumoPlugman::exportTexture(texture);
    case PreviewForm::Replaced: return LumoPlugman::exportTexture(replacement);
  }
  return nullptr;
}

LmUtils::LumoPluginParameter *GenericRenderer::exportTextureParam(const std::shared_ptr<BaseTexture> &texture,
                                                                  const char *paramName) {
  std::shared_ptr<BaseTexture> replacement;
  switch (previewForm(texture, replacement)) {
    case PreviewForm::Refused:
      return makeParam<LmUtils::DefPluginParam>(keepName(paramName ? paramName : ""), nullptr);
    case PreviewForm::AsIs: return LumoPlugman::exportTextureParam(texture, paramName);
    case PreviewForm::Replaced: return LumoPlugman::exportTextureParam(replacement, paramName);
  }
  return nullptr;
}

}  // namespace TavLumoCore
