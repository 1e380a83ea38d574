// The process-wide scene object enumerator of the material editor.
#include "lumome/sceneobjectenumerator.h"

#include <memory>
#include <utility>

#include "lumome/materialeditor.h"

namespace LumoME {

namespace {
std::shared_ptr<SceneObjectEnumerator> &enumeratorValue() {
  static std::shared_ptr<SceneObjectEnumerator> value;
  return value;
}
}  // namespace

void MaterialEditor::SetSceneObjectEnumerator(std::shared_ptr<SceneObjectEnumerator> enumerator) {
  enumeratorValue() = std::move(enumerator);
}

std::shared_ptr<SceneObjectEnumerator> MaterialEditor::GetSceneObjectEnumerator() { return enumeratorValue(); }

}  // namespace LumoME
