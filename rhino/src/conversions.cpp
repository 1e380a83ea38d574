// Conversions between host and core values.
#include "lumoforrhino/conversions.h"

#include <cstdint>
#include <string>

#include "core/textutils.h"

namespace LumoForRhino {

// Copies transforms, colours and text from one side's types to the other's. The host matrix is
// indexed by row and then column, so each of its first three columns becomes one vector of the
// core matrix and the fourth becomes the offset: a move by (1, 2, 3) ends up in offs. The bottom
// row is dropped.
void OnXformToTransform(LmUtils::Transform& transform, const ON_Xform& xform) {
  for (int j = 0; j < 3; ++j)
    transform.m.f[j] = LmUtils::Vector(static_cast<float>(xform.m_xform[0][j]), static_cast<float>(xform.m_xform[1][j]),
                                       static_cast<float>(xform.m_xform[2][j]));
  transform.offs = LmUtils::Vector(static_cast<float>(xform.m_xform[0][3]), static_cast<float>(xform.m_xform[1][3]),
                                   static_cast<float>(xform.m_xform[2][3]));
}

void ColorToOnColor(const LmUtils::Color& color, ON_Color& onColor) {
  onColor.SetFractionalRGB(static_cast<double>(color.r), static_cast<double>(color.g), static_cast<double>(color.b));
}

bool ON_wStringToON_String(const ON_wString& source, ON_String& target) {
  const int length = source.Length();
  if (length == 0) return true;
  if (length > kMaxNarrowTextLength) return false;
  const wchar_t* text = source.Array();
  for (int i = 0; i < length; ++i) {
    // Surrogates and values beyond the Unicode range have no narrow form.
    const uint32_t c = static_cast<uint32_t>(text[i]);
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return false;
  }
  const std::string narrow = TavLumoCore::wideToUtf8(text);
  // Checked again because UTF-8 can need several bytes for a character: 10 accented letters take
  // 20. The target is assigned only after this, so a failure leaves it as it was.
  if (narrow.size() > static_cast<size_t>(kMaxNarrowTextLength)) return false;
  target = narrow.c_str();
  return true;
}

}  // namespace LumoForRhino
