/*
 * Shows a nested texture slot as a picture button and runs a modal editor on the slot's content.
 * Pages refresh the picture by window id and pass slot and multiplier by reference, so they change
 * only after the editor was confirmed.
 */
#include "texture/subtextureslot.h"

#include "coregui/windowutils.h"
#include "texture/texproppage.h"
#include "texture/textureeditor.h"

const wxString& SubTextureButton::SetImage() {
  static const wxString name = "t.png";
  return name;
}

const wxString& SubTextureButton::EmptyImage() {
  static const wxString name = "t2.png";
  return name;
}

SubTextureButton::SubTextureButton(wxWindow* parent, wxWindowID id, const wxString& image)
    : wxBitmapButton(parent, id, TextureEditor::LoadDataBitmap(image), wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT,
                     wxDefaultValidator, "button"),
      image_(image) {}

void SubTextureButton::ShowSlot(bool set) { ShowImage(set ? SetImage() : EmptyImage()); }

// The name is recorded even when loading fails, so the old picture stays and the same image is not
// tried again until another one is shown.
void SubTextureButton::ShowImage(const wxString& image) {
  if (image != image_) {
    const wxBitmap bitmap = TextureEditor::LoadDataBitmap(image);
    if (bitmap.IsOk()) SetBitmapLabel(bitmap);
    image_ = image;
  }
  Refresh();
}

bool ShowSubTextureSlot(wxWindow* page, int id, bool set) {
  auto* button = dynamic_cast<SubTextureButton*>(page->FindWindow(id));
  if (!button) return false;
  button->ShowSlot(set);
  return true;
}

bool EditSubTexture(BaseTexPropPage* page, std::shared_ptr<TavLumoCore::BaseTexture>& slot, float& multiplier) {
  TextureEditorSmartPtr editor(TextureEditor::CreateInstance());
  if (!editor || !editor->Create(page, "Lumo -- Texture Editor", wxID_ANY, wxDefaultPosition, TextureEditor::LastSize(),
                                 wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER, "TextureEditor"))
    return false;
  editor->SetTexture(slot, multiplier);
  if (editor->ShowModal() != wxID_OK) return false;
  wxScopedFreeze freeze(page);
  // Typed values are read into the page's copy first; otherwise the transfer back to the window
  // below would overwrite them with older ones.
  page->TransferDataFromWindow();
  slot = editor->GetTexture();
  multiplier = editor->GetMultiplier();
  page->TransferDataToWindow();
  return true;
}
