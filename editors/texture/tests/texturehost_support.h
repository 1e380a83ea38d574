// What the window tests that open texture editors share: an editor of a
// build without host that offers a given list of kinds, and a factory's way
// of disposing of an editor it made.
#pragma once
#include <wx/arrstr.h>

#include <utility>
#include <vector>

#include "core/nametables.h"
#include "texture/textureeditor.h"

namespace TextureHostSupport {

// A texture editor of a build without host: the kinds in `kinds` by their
// display names, no preview.
class OfferingEditor : public TextureEditor {
 public:
  explicit OfferingEditor(std::vector<int> offered) : kinds(std::move(offered)) {}
  std::vector<int> GetAllowedTypes() override { return kinds; }
  wxArrayString GetTypeNames() override {
    wxArrayString names;
    for (int kind : kinds) names.Add(TavLumoCore::textureTypeName(kind));
    return names;
  }
  void RenderPreview(GenericRenderWindow*) override {}

  std::vector<int> kinds;
};

// Disposes of an editor a factory made: one that became a window is
// destroyed, one that never did deleted; the pointer is cleared.
inline void DisposeEditor(TextureEditor** editor) {
  if (!editor || !*editor) return;
  if ((*editor)->IsCreated())
    (*editor)->Destroy();
  else
    delete *editor;
  *editor = nullptr;
}

}  // namespace TextureHostSupport
