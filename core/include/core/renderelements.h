// Render elements: the frame-buffer channels a user can ask for (diffuse,
// reflection, Z-depth, ...). The table holds 33 names in a fixed order; the
// element at index i has the id 100 + i, and -1 means no element.
#pragma once
#include <array>
#include <functional>
#include <string>

namespace TavLumoCore {

constexpr int kRenderElementCount = 33;
constexpr int kFirstRenderElementId = 100;
constexpr int kInvalidRenderElementId = -1;

// The English names, in table order ("Atmosphere" to "Sample Rate").
extern const std::array<const wchar_t *, kRenderElementCount> kRenderElementEnglishNames;

// The table of names in the user's language: each English name passed
// through the translation lookup (English where no translation exists).
const std::array<std::wstring, kRenderElementCount> &renderElementNames();
// Fills the table again through `translate` (the toolkit's translation
// lookup); an empty function leaves the English names.
void initRenderElementNames(const std::function<std::wstring(const wchar_t *)> &translate);

// 100 plus the index of the first name equal to `name` without case, looked
// for among the table's names and then among the English names; -1 when
// none matches.
int renderElementIdFromName(const std::wstring &name);
// id - 100 (no range check).
inline int renderElementIndexFromId(int id) { return id - kFirstRenderElementId; }
// True for -1 only.
inline bool isInvalidRenderElementId(int id) { return id == kInvalidRenderElementId; }

}  // namespace TavLumoCore
