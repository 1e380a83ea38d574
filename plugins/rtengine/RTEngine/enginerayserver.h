// The engine's own ray server, installed in the sequence data by the
// settings plug-in (null while this build has none: the core then traces
// with its own).
#pragma once
#include <memory>

#include "lumo/externalrayserver.h"

namespace LmUtils {

std::unique_ptr<ExternalRayServer> newEngineRayServer();

}  // namespace LmUtils
