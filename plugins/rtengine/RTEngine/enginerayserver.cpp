#include "enginerayserver.h"

namespace LmUtils {

// The engine's packet ray server is not part of this build yet.
std::unique_ptr<ExternalRayServer> newEngineRayServer() { return nullptr; }

}  // namespace LmUtils
