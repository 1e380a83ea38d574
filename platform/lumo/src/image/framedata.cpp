// The core's frame data.
#include "lumo/framedata.h"

namespace LmUtils {

LumoFrameData::LumoFrameData() = default;

// Assigning a fresh record keeps the attached interfaces: PluginBase's
// assignment leaves the interface list alone.
void LumoFrameData::reset() { *this = LumoFrameData(); }

}  // namespace LmUtils
