/*
 * Builds the concrete ray server behind its abstract interface.
 */
#include "enginerayserver.h"

#include "rtengine/rtrayserver.h"

namespace LmUtils {

// Each call gives the caller sole ownership.
std::unique_ptr<ExternalRayServer> newEngineRayServer() { return std::make_unique<RTRayserver>(); }

}  // namespace LmUtils
