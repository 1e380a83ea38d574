// The mapping page of the texture editor: edits the UVW generator of the
// textures that carry one. This version keeps the generator it was given
// and hands copies of it back; the full page with one transform page per
// mapping kind replaces it.
#pragma once

#include <memory>

#include "core/texture.h"
#include "core/uvwgen.h"
#include "coregui/foldpanel.h"

class UVWPropPage : public wxSizedFoldPanelWindow {
 public:
  UVWPropPage() = default;
  UVWPropPage(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
              const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL | wxNO_BORDER,
              const wxString& name = "UVWPropPage");

  // Keeps a copy of the texture's generator (none for a texture without one).
  bool SetUVWFromTexture(const std::shared_ptr<TavLumoCore::BaseTexture>& texture);
  // Gives the texture a new copy of the kept generator.
  bool ApplyUVWToTexture(const std::shared_ptr<TavLumoCore::BaseTexture>& texture);

  const std::shared_ptr<TavLumoCore::BaseUVW>& GetGenerator() const { return generator; }

 private:
  std::shared_ptr<TavLumoCore::BaseUVW> generator;

  wxDECLARE_DYNAMIC_CLASS(UVWPropPage);
};

// The generator slot of a texture of a kind that has one; null otherwise.
std::shared_ptr<TavLumoCore::BaseUVW>* textureUVWSlot(TavLumoCore::BaseTexture& texture);
