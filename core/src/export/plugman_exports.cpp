// The kind exporters of LumoPlugman that are not built yet: each answers
// null (or false) and makes nothing. The BRDF and material exports and the
// texture exports replace these with their own files.
#include "core/plugman.h"

namespace TavLumoCore {

Plugin *LumoPlugman::exportReservedGeometry(const BaseGeometry &) { return nullptr; }

}  // namespace TavLumoCore
