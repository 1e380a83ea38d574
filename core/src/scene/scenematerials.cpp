#include "core/scenematerials.h"

#include <climits>
#include <cwctype>
#include <unordered_map>
#include <utility>

#include "core/materiallinked.h"
#include "core/materialtree.h"
#include "materialfields.h"

namespace TavLumoCore {

namespace {

constexpr uint32_t kTableVersion = 2;

// The default material's prototype, built once at the first request.
std::shared_ptr<MaterialLayeredBRDF> defaultMaterialPrototype() {
  static const std::shared_ptr<MaterialLayeredBRDF> prototype = [] {
    auto material = std::make_shared<MaterialLayeredBRDF>();
    material->name = L"Default_Lumo_Material_Actual";
    auto diffuse = std::make_shared<Diffuse_BRDF>();
    diffuse->name = L"Diffuse";
    material->layers.push_back(diffuse);
    return material;
  }();
  return prototype;
}

// The first index entry, in index order, whose name equals `name` without case.
template <class Index>
auto firstEntryNamed(Index &index, const std::wstring &name) {
  auto it = index.begin();
  while (it != index.end() && !equalsNoCase(it->second, name)) ++it;
  return it;
}

}  // namespace

std::shared_ptr<SceneMaterials> SceneMaterials::instance() {
  static const std::shared_ptr<SceneMaterials> table = std::make_shared<SceneMaterials>();
  return table;
}

void SceneMaterials::clear() {
  materials.clear();
  idIndex.clear();
}

std::shared_ptr<BaseMaterial> SceneMaterials::find(const std::wstring &name) const {
  const auto it = materials.find(name);
  return it == materials.end() ? nullptr : it->second;
}

std::shared_ptr<BaseMaterial> SceneMaterials::findById(const std::wstring &id) const {
  const auto it = idIndex.find(id);
  return it == idIndex.end() ? nullptr : find(it->second);
}

std::shared_ptr<BaseMaterial> SceneMaterials::cloneByName(const std::wstring &name) const {
  const auto material = find(name);
  return material ? material->clone() : nullptr;
}

std::wstring SceneMaterials::getIdByName(const std::wstring &name) const {
  const auto it = firstEntryNamed(idIndex, name);
  return it == idIndex.end() ? std::wstring() : it->first;
}

bool SceneMaterials::isNameFree(const std::wstring &name) const { return materials.find(name) == materials.end(); }

bool SceneMaterials::validateName(const std::wstring &name, std::wstring &message) const {
  if (!isNameFree(name)) {
    message = L"The name, \"" + name + L"\", is already in use";
    return false;
  }
  if (name.empty()) {
    message = L"A name must have at least one character";
    return false;
  }
  message.clear();
  return true;
}

bool SceneMaterials::add(const std::shared_ptr<BaseMaterial> &material) {
  if (!material || material->name.empty() || !isNameFree(material->name)) return false;
  materials.emplace(material->name, material);
  // An id that is empty or already indexed for another material gets a new
  // GUID text, so that every material of the table can be found by its id.
  std::wstring id = material->id;
  while (id.empty() || idIndex.count(id) != 0) id = makeGuidString();
  idIndex.emplace(id, material->name);
  return true;
}

bool SceneMaterials::rename(const std::wstring &oldName, const std::shared_ptr<BaseMaterial> &material) {
  if (!material) return false;
  const std::wstring &newName = material->name;
  const bool nameChanges = !equalsNoCase(newName, oldName);
  if (nameChanges && !isNameFree(newName)) return false;
  const auto it = materials.find(oldName);
  if (it == materials.end()) return false;
  materials.erase(it);
  materials.emplace(newName, material);
  if (nameChanges) {
    const auto entry = firstEntryNamed(idIndex, oldName);
    if (entry != idIndex.end()) entry->second = newName;
  }
  return true;
}

bool SceneMaterials::remove(const std::wstring &name) {
  const auto it = materials.find(name);
  if (it == materials.end()) return false;
  materials.erase(it);
  const auto entry = firstEntryNamed(idIndex, name);
  if (entry != idIndex.end()) idIndex.erase(entry);
  return true;
}

void SceneMaterials::getNames(std::vector<std::wstring> &names) const {
  names.clear();
  names.reserve(materials.size());
  for (const auto &entry : materials) names.push_back(entry.first);
}

int SceneMaterials::count() const {
  return materials.size() > size_t(INT_MAX) ? INT_MAX : static_cast<int>(materials.size());
}

std::wstring SceneMaterials::stripTrailingDigits(const std::wstring &name) {
  size_t end = name.size();
  while (end > 0 && std::iswdigit(static_cast<wint_t>(name[end - 1]))) --end;
  return name.substr(0, end);
}

std::wstring SceneMaterials::cleanName(const std::wstring &name) {
  std::wstring result = name;
  for (auto &c : result) {
    if (c == L' ') c = L'_';
  }
  if (!result.empty() && std::iswdigit(static_cast<wint_t>(result[0]))) result.insert(result.begin(), L'a');
  return result;
}

std::wstring SceneMaterials::makeUniqueName(const std::wstring &name) const {
  // A name made only of digits keeps them: dropping them would leave nothing
  // of it ("2024" would give the empty name).
  std::wstring base = stripTrailingDigits(name);
  if (base.empty()) base = name;
  std::wstring candidate = cleanName(base);
  for (unsigned long n = 1; !isNameFree(candidate); ++n) candidate = cleanName(base + std::to_wstring(n));
  return candidate;
}

void SceneMaterials::createDefaultMaterial() {
  std::shared_ptr<BaseMaterial> material = defaultMaterialPrototype()->clone();
  material->name = defaultMaterialName;
  add(material);
}

std::shared_ptr<BaseMaterial> SceneMaterials::createMaterialReference(const std::wstring &name) const {
  auto reference = std::make_shared<MaterialReference>();
  reference->referenceId = getIdByName(name);
  return reference;
}

void SceneMaterials::assignDefaultName(BaseMaterial &material) const {
  material.name = makeUniqueName(kDefaultMaterialBaseName);
  material.id.clear();
}

bool SceneMaterials::Serialize(QuickArchive &archive) const {
  if (materials.size() > UINT32_MAX || idIndex.size() > UINT32_MAX) return false;
  writeVersion(archive, kTableVersion);
  archive.writeInt(static_cast<uint32_t>(materials.size()));
  for (const auto &entry : materials) {
    if (!entry.second || !matfields::writeMaterial(archive, *entry.second)) return false;
  }
  archive.writeInt(static_cast<uint32_t>(idIndex.size()));
  for (const auto &entry : idIndex) {
    archive.writeWString(entry.first);
    archive.writeWString(entry.second);
  }
  return true;
}

bool SceneMaterials::Deserialize(QuickArchive &archive) {
  // The table is emptied for the read (materials read meanwhile take their
  // default names against what has been read so far) and gets its old
  // content back when the read fails.
  MaterialMap oldMaterials;
  IdIndex oldIndex;
  oldMaterials.swap(materials);
  oldIndex.swap(idIndex);
  if (readContent(archive) && !containsCycle()) return true;
  materials.swap(oldMaterials);
  idIndex.swap(oldIndex);
  return false;
}

bool SceneMaterials::readContent(QuickArchive &archive) {
  uint32_t major = 0;
  if (!matfields::readKnownVersion(archive, major, 1, kTableVersion)) return false;
  uint32_t count = 0;
  if (!archive.readCount(count, kMinStoredElementSize)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    std::shared_ptr<BaseMaterial> material;
    if (!matfields::readMaterial(archive, material)) return false;
    if (major == 1) {
      if (!add(material)) return false;
    } else {
      materials.emplace(material->name, material);  // a name met again keeps its first material
    }
  }
  if (major == 1) return true;
  uint32_t entries = 0;
  if (!archive.readCount(entries, 8)) return false;
  for (uint32_t i = 0; i < entries; ++i) {
    std::wstring id;
    std::wstring name;
    if (!archive.readWString(id) || !archive.readWString(name)) return false;
    // An entry must name a material of the table: one that names none
    // would be found by id and lead nowhere.
    if (materials.count(name) == 0) return false;
    idIndex.emplace(std::move(id), std::move(name));  // an id met again keeps its first entry
  }
  return true;
}

bool SceneMaterials::containsCycle() const {
  // Depth-first search over the materials and what they hold (references
  // resolved in this table), without recursion: a material met again while
  // it is still open closes a cycle.
  enum State { Open, Done };
  std::unordered_map<const BaseMaterial *, State> state;
  struct Frame {
    std::shared_ptr<BaseMaterial> material;
    std::vector<std::shared_ptr<BaseMaterial>> next;
    size_t index = 0;
  };
  const auto successors = [this](const std::shared_ptr<BaseMaterial> &material) {
    std::vector<std::shared_ptr<BaseMaterial>> next = nestedMaterials(*material);
    if (const auto *reference = dynamic_cast<const MaterialReference *>(material.get())) {
      if (auto target = findById(reference->referenceId)) next.push_back(std::move(target));
    }
    return next;
  };
  for (const auto &entry : materials) {
    if (!entry.second || state.count(entry.second.get())) continue;
    std::vector<Frame> stack;
    state[entry.second.get()] = Open;
    stack.push_back({entry.second, successors(entry.second), 0});
    while (!stack.empty()) {
      Frame &top = stack.back();
      if (top.index == top.next.size()) {
        state[top.material.get()] = Done;
        stack.pop_back();
        continue;
      }
      std::shared_ptr<BaseMaterial> next = top.next[top.index++];
      const auto it = state.find(next.get());
      if (it != state.end()) {
        if (it->second == Open) return true;
        continue;
      }
      state[next.get()] = Open;
      auto following = successors(next);
      stack.push_back({std::move(next), std::move(following), 0});
    }
  }
  return false;
}

}  // namespace TavLumoCore
