// Conversions between host and core values.
#include "lumoforrhino/conversions.h"

namespace LumoForRhino {

void OnXformToTransform(LmUtils::Transform& transform, const ON_Xform& xform) {
  for (int j = 0; j < 3; ++j)
    transform.m.f[j] = LmUtils::Vector(static_cast<float>(xform.m_xform[0][j]), static_cast<float>(xform.m_xform[1][j]),
                                       static_cast<float>(xform.m_xform[2][j]));
  transform.offs = LmUtils::Vector(static_cast<float>(xform.m_xform[0][3]), static_cast<float>(xform.m_xform[1][3]),
                                   static_cast<float>(xform.m_xform[2][3]));
}

}  // namespace LumoForRhino
