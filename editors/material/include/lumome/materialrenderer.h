// The material editor's preview: the current material rendered on a sphere
// under one directional light, seen by a fixed camera with fixed render
// settings, in a GenericRenderer of its own for each request.
//
// A request, as the host runs it: a new renderer over the editor's render
// options; loadPlugins; setEnvironment and setGIEnvironment; setMaterial
// (false ends the request and the preview keeps its picture); the preview
// window's setRenderer, which calls setOutput (the light and the sphere are
// exported there) and then the host's startRender.
#pragma once
#include <memory>

#include "core/preview/genericrenderer.h"

namespace TavLumoCore {
class BaseMaterial;
class BaseTexture;
class LumoMeshData;
}  // namespace TavLumoCore

namespace LumoME {

// The user's options of the preview (the popup menu of the preview window).
struct MaterialPreviewOptions {
  bool indirectIllumination = true;  // render with global illumination
  bool showPrepass = true;           // show the GI prepass while it is computed
};

class MaterialRenderer : public TavLumoCore::GenericRenderer {
 public:
  // The scene names of the preview.
  static constexpr const wchar_t *kMaterialName = L"sphere_material";
  static constexpr const wchar_t *kMeshName = L"sphere_mesh";
  static constexpr const wchar_t *kNodeName = L"sphere_node";

  // Over the render options the generic renderer uses (not owned); both
  // preview options on.
  explicit MaterialRenderer(TavLumoCore::AllOptions *options);
  ~MaterialRenderer() override;

  // ---- Taken over from GenericRenderer

  // The preview's render settings (image sampler, GI, irradiance map,
  // buckets, colour mapping, material depth); every other word keeps the
  // renderer's default.
  void fillParams(LmUtils::LumoParams &params) override;
  // The preview camera: at (0, -1.35, 0) looking at the sphere, field of
  // view pi/4, focus on the sphere's front, the output image's size.
  void fillFrameData(TavLumoCore::OrvaneFrameData &data) override;
  // The light, then the sphere; only when both are exported does the
  // generic renderer take the output. Otherwise nothing is rendered.
  void setOutput(const std::shared_ptr<TavLumoCore::GenericOutputImage> &outputImage,
                 const std::shared_ptr<TavLumoCore::GenericRegionDoneCallback> &outputRegionDone,
                 const std::shared_ptr<TavLumoCore::GenericRenderProgressCallback> &outputProgress) override;

  // ---- Its own operations

  // False for no material. Otherwise keeps a copy of the options (when
  // given) and exports a copy of the material named "sphere_material"; true
  // when a plug-in resulted. The caller's material is not changed.
  virtual bool setMaterial(const std::shared_ptr<TavLumoCore::BaseMaterial> &material,
                           const MaterialPreviewOptions *options);
  // The GI environment slot takes the exported texture (none when the export
  // fails) and the multiplier; true when the export succeeded.
  virtual bool setGIEnvironment(const std::shared_ptr<TavLumoCore::BaseTexture> &texture, float multiplier);
  // The same for the background, reflection and refraction slots at once.
  virtual bool setEnvironment(const std::shared_ptr<TavLumoCore::BaseTexture> &texture, float multiplier);
  // The geometry "sphere_mesh" over the shared sphere (shared, not copied)
  // and the node "sphere_node" with "sphere_material" at the identity.
  virtual bool addPreviewSphere();
  // A directional light with its defaults, aimed from (0.5, -1, 1) at the
  // origin (one key at time 0), shadow radius 0.1.
  virtual bool addPreviewLight();

  // The sphere every preview shares: built with radius 0.5 and 64 segments
  // at load and at the editor's creation, released when the editor goes.
  // Only the UI thread builds and releases it; a render holds its own
  // reference, so releasing it never frees a mesh in use.
  static void BuildPreviewSphere(float radius, int segments);
  static void ReleasePreviewSphere();
  static std::shared_ptr<TavLumoCore::LumoMeshData> GetPreviewSphere();

  const MaterialPreviewOptions &getPreviewOptions() const { return previewOptions; }

 private:
  // Exports the texture into the slots; see setGIEnvironment.
  bool setEnvironmentSlots(const std::shared_ptr<TavLumoCore::BaseTexture> &texture, float multiplier,
                           std::initializer_list<int> slots);

  MaterialPreviewOptions previewOptions;
};

}  // namespace LumoME
