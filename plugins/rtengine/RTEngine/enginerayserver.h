// The engine's own ray server (RTRayserver), installed in the sequence data
// by the settings plug-in: the core compiles the frame's static triangles
// into it and the render threads trace through it.
#pragma once
#include <memory>

#include "lumo/externalrayserver.h"

namespace LmUtils {

std::unique_ptr<ExternalRayServer> newEngineRayServer();

}  // namespace LmUtils
