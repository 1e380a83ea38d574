// The texture editor's preview: the edited texture on a flat 3 x 3 square
// that fills the view, lit by a head light from the camera, with fixed
// render settings, in a GenericRenderer of its own for each preview.
//
// A preview, as the host runs it: a new renderer over the editor's options;
// loadPlugins; setTexture; the preview window's setRenderer, which calls
// setOutput (the render settings and the camera are filled there) and then
// the host's startRender. The host's render thread runs
// renderTexturePreview: the plane, the scene, the render and the clean-up,
// the progress callback done at the end on every path.
#pragma once
#include <memory>

#include "core/preview/genericrenderer.h"
#include "lumo/types.h"

namespace TavLumoCore {
class BaseTexture;
class LumoMeshData;
}  // namespace TavLumoCore

class TextureRenderer : public TavLumoCore::GenericRenderer {
 public:
  // The scene names of the preview.
  static constexpr const wchar_t *kMeshName = L"plane_mesh";
  static constexpr const wchar_t *kMaterialName = L"back_plane_material";
  static constexpr const wchar_t *kNodeName = L"back_plane_node";
  // The square: its side and its segments along each side.
  static constexpr float kPlaneSize = 3.0f;
  static constexpr int kPlaneSegments = 8;

  // Over the render options the generic renderer uses (not owned); no
  // texture yet.
  explicit TextureRenderer(TavLumoCore::AllOptions *options);
  ~TextureRenderer() override;

  // ---- Taken over from GenericRenderer

  // Fixed-rate sampling with one subdivision, DMC threshold 0.02, regions
  // of 128 x 128, linear colour mapping with clamped output; every other
  // word keeps the renderer's default.
  void fillParams(LmUtils::LumoParams &params) override;
  // The camera at (0, -d, 0) looking at the origin (d = CameraDistance()),
  // field of view pi/4, focus at d, the output image's size and region.
  void fillFrameData(TavLumoCore::OrvaneFrameData &data) override;

  // ---- Its own operations, in this order

  // Keeps the three; true when there is a texture. Without one the square
  // shows the colour alone.
  virtual bool setTexture(const std::shared_ptr<TavLumoCore::BaseTexture> &newTexture, float newMultiplier,
                          const LmUtils::Color &color);
  // Builds a new square (vertices, faces, normals and map channel 1) and
  // makes it the process-wide preview plane; this renderer keeps its own
  // reference for its scene. The plane it built before is let go.
  virtual void buildPreviewPlane();
  // Lets go of this renderer's plane, and empties the process-wide one when
  // it is that plane (a preview rendering at the same time keeps its own).
  virtual void releasePreviewPlane();
  // The head light, "plane_mesh", "back_plane_material" (one diffuse layer:
  // the colour, the texture and its multiplier) and "back_plane_node" (the
  // square turned upright, facing the camera, 1.5 behind the origin); false
  // as soon as one of them is not made.
  virtual bool buildScene();
  // A directional light with its defaults and colour white, placed as the
  // camera; true when the light plug-in was made.
  virtual bool addHeadLight();

  // ---- For the host subclass

  // The body of the host's render thread: buildPreviewPlane, buildScene,
  // the render (readied for the manager's plug-ins, inside a catch-all, the
  // scene's plug-ins cleared after it), releasePreviewPlane; the progress
  // callback is marked done at the end on every path. 1 when the render ran
  // through.
  int renderTexturePreview();

  // The process-wide preview plane, or null.
  static std::shared_ptr<TavLumoCore::LumoMeshData> GetPreviewPlane();
  // The camera's distance from the origin: 3 / (2 tan(pi / 8)) x 0.6 in
  // single precision (2.1727922).
  static float CameraDistance();
  // The camera transform of the preview (camera to world).
  static LmUtils::Transform CameraTransform();
  // The node transform: a quarter turn about x, then 1.5 along y.
  static LmUtils::Transform PlaneTransform();

  const std::shared_ptr<TavLumoCore::BaseTexture> &getTexture() const { return texture; }
  const LmUtils::Color &getSlotColor() const { return slotColor; }
  float getMultiplier() const { return multiplier; }

 private:
  std::shared_ptr<TavLumoCore::BaseTexture> texture;
  LmUtils::Color slotColor;
  float multiplier = 1.0f;
  // The plane this renderer's scene uses.
  std::shared_ptr<TavLumoCore::LumoMeshData> plane;
};
