#include "texture/uvwproppage.h"

#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/intl.h>

#include "core/textureprocedural.h"

using namespace TavLumoCore;

wxIMPLEMENT_DYNAMIC_CLASS(UVWPropPage, wxSizedFoldPanelWindow);

std::shared_ptr<BaseUVW>* textureUVWSlot(BaseTexture& texture) {
  if (auto* t = dynamic_cast<BitmapTexture*>(&texture)) return &t->uvwGen;
  if (auto* t = dynamic_cast<UVWTexture*>(&texture)) return &t->uvwGen;
  if (auto* t = dynamic_cast<NoiseTexture*>(&texture)) return &t->uvwGen;
  if (auto* t = dynamic_cast<CheckerTexture*>(&texture)) return &t->uvwGen;
  if (auto* t = dynamic_cast<GridTexture*>(&texture)) return &t->uvwGen;
  if (auto* t = dynamic_cast<ClothTexture*>(&texture)) return &t->uvwGen;
  if (auto* t = dynamic_cast<BulgeTexture*>(&texture)) return &t->uvwGen;
  return nullptr;
}

UVWPropPage::UVWPropPage(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                         const wxString& name) {
  if (!wxSizedFoldPanelWindow::Create(parent, id, pos, size, style, name)) return;
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(new wxStaticText(this, wxID_ANY, wxGetTranslation("Mapping")), 0, wxALL, 5);
  SetSizerAndFit(column);
}

bool UVWPropPage::SetUVWFromTexture(const std::shared_ptr<BaseTexture>& texture) {
  std::shared_ptr<BaseUVW>* slot = texture ? textureUVWSlot(*texture) : nullptr;
  if (!slot) return false;
  generator = *slot ? (*slot)->clone() : nullptr;
  return true;
}

bool UVWPropPage::ApplyUVWToTexture(const std::shared_ptr<BaseTexture>& texture) {
  std::shared_ptr<BaseUVW>* slot = texture ? textureUVWSlot(*texture) : nullptr;
  if (!slot) return false;
  *slot = generator ? generator->clone() : nullptr;
  return true;
}
