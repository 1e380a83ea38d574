/*
 * Keeps one shared table of render element names that starts in English, takes translated names
 * from initRenderElementNames, and maps a name back to an id through its position.
 */
#include "core/renderelements.h"

#include "core/textutils.h"

namespace TavLumoCore {

// The position is the identity: entry i has the id kFirstRenderElementId + i, so a reordered list
// would change ids.
const std::array<const wchar_t *, kRenderElementCount> kRenderElementEnglishNames = {
    L"Atmosphere",
    L"Diffuse",
    L"Reflection",
    L"Refraction",
    L"Self-Illumination",
    L"Shadow",
    L"Specular",
    L"Lighting",
    L"GI",
    L"Caustics",
    L"Raw GI",
    L"Raw Light",
    L"Raw Shadow",
    L"Velocity",
    L"Render ID",
    L"Material ID",
    L"Node ID",
    L"Z-Depth",
    L"Reflection Filter",
    L"Raw Reflection",
    L"Refraction Filter",
    L"Raw Refraction",
    L"Real Color",
    L"Normals",
    L"Background",
    L"Alpha",
    L"Color",
    L"Wire Color",
    L"Matte Shadow",
    L"Total Light",
    L"Raw Total Light",
    L"Bump Normal",
    L"Sample Rate",
};

namespace {

std::array<std::wstring, kRenderElementCount> &table() {
  static std::array<std::wstring, kRenderElementCount> names = [] {
    std::array<std::wstring, kRenderElementCount> english;
    for (int i = 0; i < kRenderElementCount; ++i) english[i] = kRenderElementEnglishNames[i];
    return english;
  }();
  return names;
}

}  // namespace

const std::array<std::wstring, kRenderElementCount> &renderElementNames() { return table(); }

// Each call starts again from the English names; without a function, or for an empty translation,
// the English name stays.
void initRenderElementNames(const std::function<std::wstring(const wchar_t *)> &translate) {
  auto &names = table();
  for (int i = 0; i < kRenderElementCount; ++i) {
    std::wstring text = translate ? translate(kRenderElementEnglishNames[i]) : std::wstring();
    names[i] = text.empty() ? std::wstring(kRenderElementEnglishNames[i]) : text;
  }
}

// Current names are tried first, without regard to case; with the English table, diffuse gives
// kFirstRenderElementId + 1.
int renderElementIdFromName(const std::wstring &name) {
  const auto &names = table();
  for (int i = 0; i < kRenderElementCount; ++i) {
    if (equalsNoCase(names[i], name)) return kFirstRenderElementId + i;
  }
  // English names still match after a translation, unless a current name already did.
  for (int i = 0; i < kRenderElementCount; ++i) {
    if (equalsNoCase(kRenderElementEnglishNames[i], name)) return kFirstRenderElementId + i;
  }
  return kInvalidRenderElementId;
}

}  // namespace TavLumoCore
