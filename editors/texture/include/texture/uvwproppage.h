// The mapping page of the texture editor: edits the UVW generator of the
// textures that carry one. The user picks texture mapping (an explicit mesh
// map channel, planar in world space or object space) or environment mapping
// (one of four mapping names); the transform is edited on one of four
// transform pages, all kept alive and shown one at a time.
//
// SetUVWFromTexture loads a copy of a texture's generator; GetUVW builds a
// new generator from the page, ApplyUVWToTexture gives it to a texture.
#pragma once

#include <wx/sizer.h>

#include <memory>

#include "core/texture.h"
#include "core/transformcomponents.h"
#include "core/uvwgen.h"
#include "coregui/foldpanel.h"

class UVWPropPage : public wxSizedFoldPanelWindow {
 public:
  enum {
    ID_TEXTURE = 10580,
    ID_ENVIRONMENT = 10581,
    ID_ENV_MAPPING = 10582,
    ID_MAPPING_KIND = 10584,
    ID_MAP_CHANNEL = 10585,
    ID_CHANNEL_PAGE = 10586,  // TextureTransformPropPage, "Explicit Map Channel"
    ID_PLANAR_PAGE = 10587,   // TransformPropPage, "Planar World XYZ"
    ID_OBJECT_PAGE = 10588,   // TransformPropPage, "Object XYZ"
    ID_ENV_PAGE = 10589,      // EnvTransformPropPage
  };
  enum Mode { TextureMapping = 0, EnvironmentMapping = 1 };
  enum MappingKind { ExplicitMapChannel = 0, PlanarWorldXYZ = 1, ObjectXYZ = 2 };

  UVWPropPage() = default;
  UVWPropPage(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
              const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL | wxNO_BORDER,
              const wxString& name = "UVWPropPage");
  bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
              const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL | wxNO_BORDER,
              const wxString& name = "UVWPropPage");

  // False when the mode radios are missing; else shows the members and
  // transfers every control, the transform pages' included.
  bool TransferDataToWindow() override;

  // Loads a copy of the generator of a texture of a mapped kind; other
  // kinds, an empty pointer and a texture without generator change nothing.
  void SetUVWFromTexture(const std::shared_ptr<TavLumoCore::BaseTexture>& texture);
  // Loads a generator: the mode, the mapping and the components of the
  // transform page of its kind. Other kinds change nothing.
  void SetUVW(const std::shared_ptr<TavLumoCore::BaseUVW>& uvw);
  // A new generator of the chosen mapping; empty when the controls do not
  // validate or transfer.
  std::shared_ptr<TavLumoCore::BaseUVW> GetUVW();
  // Gives a texture of a mapped kind the result of GetUVW (even an empty
  // one); other kinds keep theirs.
  void ApplyUVWToTexture(const std::shared_ptr<TavLumoCore::BaseTexture>& texture);

  // Shows the rows and groups of the mode and mapping kind, then lays out
  // the page and every fold bar above it.
  void UpdateMappingLayout();
  // Texture mapping, explicit map channel 1, "spherical", reset components.
  void Reset();

 private:
  void CreateControls();
  void OnTextureMode(wxCommandEvent& event);
  void OnEnvironmentMode(wxCommandEvent& event);
  void OnMappingKind(wxCommandEvent& event);

  TavLumoCore::TransformComponents uvwComponents;
  TavLumoCore::TransformComponents texComponents;
  int32_t mode = TextureMapping;
  int32_t envMappingType = TavLumoCore::GenEnvironmentUVW::Spherical;
  int32_t mappingKind = ExplicitMapChannel;
  int32_t mapChannel = 1;
  int32_t wrapU = 0;
  int32_t wrapV = 0;
  wxSizer* envMappingRow = nullptr;
  wxSizer* textureMappingBlock = nullptr;
  wxSizer* mapChannelRow = nullptr;
  wxSizer* transformContainer = nullptr;
  wxSizer* transformGroups[3] = {nullptr, nullptr, nullptr};
  wxSizer* envGroup = nullptr;
  // The texture transform of a loaded map-channel generator, kept as it
  // came (stored files may hold one that its components do not give).
  LmUtils::Transform texTransform;

  wxDECLARE_DYNAMIC_CLASS(UVWPropPage);
  wxDECLARE_EVENT_TABLE();
};

// The generator slot of a texture of a kind that has one; null otherwise.
std::shared_ptr<TavLumoCore::BaseUVW>* textureUVWSlot(TavLumoCore::BaseTexture& texture);
