// The editors' window sizes and the render-node list in the registry.
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "core/dr/drclient.h"
#include "core/fileutils.h"
#include "core/textutils.h"
#include "lumoforrhino/plugin.h"
#include "lumoforrhino/pluginobject.h"
#include "rhino/sdk.h"
#include "win32/registry.h"

namespace LumoForRhino {

namespace {

// Both directions walk one table that pairs a registry value name with a pointer to a live size,
// so loading and saving touch the same six DWORDs. The node list goes beside them as a single
// binary value of little-endian UTF-16 text: host, flag, host, flag, each closed by a zero unit,
// with one more zero at the end. LoadEditorsInfo writes into the live sizes and the core's host
// list; SaveEditorsInfo reads them from there and shows a message when the registry refuses. Both
// do nothing for an empty key path.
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

constexpr const char* kHostListValue = "DRHostList";

// Takes wide characters of 16 or 32 bits. A code above 0xFFFF is split into a surrogate pair:
// 0x1F600 leaves v = 0xF600, which gives the units D83D and DE00 and so the bytes 3D D8 00 DE.
void appendUtf16(std::vector<uint8_t>& bytes, const std::wstring& text) {
  for (wchar_t c : text) {
    const uint32_t code = static_cast<uint32_t>(c);
    if (code > 0xFFFF) {
      const uint32_t v = code - 0x10000;
      const uint16_t units[2] = {static_cast<uint16_t>(0xD800 + (v >> 10)), static_cast<uint16_t>(0xDC00 + (v & 0x3FF))};
      for (uint16_t u : units) {
        bytes.push_back(static_cast<uint8_t>(u & 0xFF));
        bytes.push_back(static_cast<uint8_t>(u >> 8));
      }
    } else {
      bytes.push_back(static_cast<uint8_t>(code & 0xFF));
      bytes.push_back(static_cast<uint8_t>(code >> 8));
    }
  }
  // The closing zero is written for an empty text too, so the decoder can still tell host from
  // flag by position.
  bytes.push_back(0);
  bytes.push_back(0);
}

// The UTF-16 units from `begin` up to `end`, surrogate pairs joined.
std::wstring fromUtf16(const std::vector<uint16_t>& units, size_t begin, size_t end) {
  std::wstring text;
  for (size_t i = begin; i < end; ++i) {
    const uint32_t u = units[i];
    // The test against `end` keeps a high half at the very end from reading the next string. A
    // half without its partner stays a unit of its own.
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < end && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
      text.push_back(static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00)));
      ++i;
    } else {
      text.push_back(static_cast<wchar_t>(u));
    }
  }
  return text;
}

// Folds ASCII letters by hand, so the result does not depend on the locale.
bool isFalseText(const std::wstring& text) {
  static const wchar_t kFalse[] = L"false";
  if (text.size() != 5) return false;
  for (size_t i = 0; i < 5; ++i) {
    wchar_t c = text[i];
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    if (c != kFalse[i]) return false;
  }
  return true;
}

}  // namespace

// One enabled host "a" takes 16 bytes: 4 for the host with its zero, 10 for "true" with its zero,
// 2 for the end mark. An empty list is the end mark alone.
std::vector<uint8_t> EncodeDRHostList(const TavLumoCore::DRHostList& list) {
  std::vector<uint8_t> bytes;
  for (const TavLumoCore::DRHostEntry& entry : list) {
    appendUtf16(bytes, entry.host);
    appendUtf16(bytes, entry.enabled ? L"true" : L"false");
  }
  bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

TavLumoCore::DRHostList DecodeDRHostList(const std::vector<uint8_t>& bytes) {
  // Whole characters only: an odd last byte is dropped.
  std::vector<uint16_t> units(bytes.size() / 2);
  for (size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  TavLumoCore::DRHostList list;
  size_t pos = 0;
  for (;;) {
    size_t hostEnd = pos;
    while (hostEnd < units.size() && units[hostEnd] != 0) ++hostEnd;
    // A host or flag without its closing zero ends the list, and the pairs read before it are
    // kept. The end mark stops the loop the same way: it reads as an empty host with no flag after
    // it.
    if (hostEnd >= units.size()) break;
    size_t flagEnd = hostEnd + 1;
    while (flagEnd < units.size() && units[flagEnd] != 0) ++flagEnd;
    if (flagEnd >= units.size()) break;
    TavLumoCore::DRHostEntry entry;
    entry.host = fromUtf16(units, pos, hostEnd);
    // Text other than "false" counts as enabled, an empty flag included.
    entry.enabled = !isFalseText(fromUtf16(units, hostEnd + 1, flagEnd));
    list.push_back(std::move(entry));
    pos = flagEnd + 1;
  }
  return list;
}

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
    // A missing value leaves the size as it was.
    if (registry.queryDword(key, v.name, value)) *v.value = static_cast<int32_t>(value);
  }
  std::vector<uint8_t> hosts;
  // Unlike the sizes, a missing list empties the current one. When the whole key is missing, the
  // early return above leaves both alone.
  TavLumoCore::setDRHostList(registry.queryBinary(key, kHostListValue, hosts) ? DecodeDRHostList(hosts)
                                                                                : TavLumoCore::DRHostList{});
}

void SaveEditorsInfo(const std::wstring& keyPath) {
  if (keyPath.empty()) return;
  Win32::Registry registry;
  const std::string key = EditorsInfoKey(keyPath);
  // Cleared so that an error left by earlier, unrelated work is not reported as the reason below.
  errno = 0;
  bool ok = registry.keyExists(key) || registry.createKey(key);
  for (const SizeValue& v : sizeValues()) {
    // The first refusal skips the remaining writes, the node list included.
    if (!ok) break;
    ok = registry.setDword(key, v.name, static_cast<uint32_t>(*v.value));
  }
  if (ok) ok = registry.setBinary(key, kHostListValue, EncodeDRHostList(TavLumoCore::getDRHostList()));
  if (ok) return;
  // The registry refuses to replace a file it cannot read; no system error
  // is left then.
  const int error = errno;
  const std::wstring reason =
      error != 0 ? TavLumoCore::getLastErrorText() : std::wstring(L"the file cannot be read as a registry file");
  const std::wstring text = L"The editors' window sizes and the render-node list could not be saved to " +
                            TavLumoCore::utf8ToWide(registry.path()) + L": " + reason;
  RhinoMessageBox(text.c_str(), GetPlugIn() ? GetPlugIn()->PlugInTitle() : L"Lumo for Rhino", MB_ICONEXCLAMATION);
}

}  // namespace LumoForRhino
