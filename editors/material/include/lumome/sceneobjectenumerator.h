// What the editor's pages may ask of the host's document: the objects it
// holds. The host installs one enumerator for the process
// (MaterialEditor::SetSceneObjectEnumerator); none is installed by default.
#pragma once
#include <string>
#include <vector>

namespace LumoME {

class SceneObjectEnumerator {
 public:
  virtual ~SceneObjectEnumerator() = default;
  // Appends the identifier of every object of the document, as text, in the
  // document's order.
  virtual void EnumerateObjects(std::vector<std::wstring> &objects) = 0;
};

}  // namespace LumoME
