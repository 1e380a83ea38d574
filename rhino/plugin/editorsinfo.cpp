// The editors' window sizes in the registry.
#include <cstdint>
#include <string>
#include <vector>

#include "core/fileutils.h"
#include "core/textutils.h"
#include "lumoforrhino/plugin.h"
#include "lumoforrhino/pluginobject.h"
#include "rhino/sdk.h"
#include "win32/registry.h"

namespace LumoForRhino {

namespace {

struct SizeValue {
  const char* name;
  int32_t* value;
};

// The six values in their stored order.
std::vector<SizeValue> sizeValues() {
  return {{"TexEd_cx", &TextureEditorSize().cx},  {"TexEd_cy", &TextureEditorSize().cy},
          {"OptEd_cx", &OptionsEditorSize().cx},  {"OptEd_cy", &OptionsEditorSize().cy},
          {"MatEd_cx", &MaterialEditorSize().cx}, {"MatEd_cy", &MaterialEditorSize().cy}};
}

}  // namespace

std::string EditorsInfoKey(const std::wstring& keyPath) {
  std::wstring path = keyPath;
  if (!path.empty() && path.back() == L'\\') path.pop_back();
  return "HKEY_CURRENT_USER\\" + TavLumoCore::wideToUtf8(path);
}

void LoadEditorsInfo(const std::wstring& keyPath) {
  if (keyPath.empty()) return;
  const Win32::Registry registry;
  const std::string key = EditorsInfoKey(keyPath);
  if (!registry.keyExists(key)) return;
  for (const SizeValue& v : sizeValues()) {
    uint32_t value = 0;
    if (registry.queryDword(key, v.name, value)) *v.value = static_cast<int32_t>(value);
  }
}

void SaveEditorsInfo(const std::wstring& keyPath) {
  if (keyPath.empty()) return;
  Win32::Registry registry;
  const std::string key = EditorsInfoKey(keyPath);
  bool ok = registry.keyExists(key) || registry.createKey(key);
  for (const SizeValue& v : sizeValues()) {
    if (!ok) break;
    ok = registry.setDword(key, v.name, static_cast<uint32_t>(*v.value));
  }
  if (!ok)
    RhinoMessageBox(TavLumoCore::getLastErrorText().c_str(), L"CLumoForRhinoPlugIn::SaveEditorsInfo",
                    MB_ICONEXCLAMATION);
}

}  // namespace LumoForRhino
