// What the pages with sub-textures share: the button that stands for one
// sub-texture slot (a texture of any kind, possibly empty, and its
// multiplier) and the nested texture editor that edits the slot.
#pragma once

#include <wx/bmpbuttn.h>

#include <memory>

#include "core/texture.h"

class BaseTexPropPage;

// A bitmap button (exact fit) showing one of the Data folder's slot images:
// "t.png" for a set slot, "t2.png" for an empty one. It remembers the image
// it shows, so a transfer replaces the bitmap only when the image changes.
class SubTextureButton : public wxBitmapButton {
 public:
  static const wxString& SetImage();    // "t.png"
  static const wxString& EmptyImage();  // "t2.png"

  SubTextureButton(wxWindow* parent, wxWindowID id, const wxString& image = SetImage());

  // Shows the image of a set or an empty slot.
  void ShowSlot(bool set);
  void ShowImage(const wxString& image);
  const wxString& GetImage() const { return image_; }

 private:
  wxString image_;
};

// Shows the slot state on the page's button of that id; false when the page
// has no such button.
bool ShowSubTextureSlot(wxWindow* page, int id, bool set);

// Opens a nested texture editor (from the registered factory, given back
// when this returns) on a slot. When the user confirms, the page first takes
// the values of its controls into its working copy, so that a value typed
// just before is kept; then the slot takes the editor's texture (possibly
// none) and multiplier and the page shows its working copy again. A
// cancelled editor, or none to be had, changes nothing. True when the slot
// was replaced.
bool EditSubTexture(BaseTexPropPage* page, std::shared_ptr<TavLumoCore::BaseTexture>& slot, float& multiplier);
