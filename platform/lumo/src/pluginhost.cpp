#include <algorithm>
#include <cstring>

#include "lumo/lumoplugin.h"
#include "lumo/params.h"
#include "lumo/renderer.h"
#include "lumo/typenames.h"

namespace LmUtils {

LumoPluginHost::LumoPluginHost() = default;
LumoPluginHost::~LumoPluginHost() = default;

int LumoPluginHost::addPluginDesc(LumoPluginDesc *desc) {
  if (!desc) return 0;
  if (std::find(descs_.begin(), descs_.end(), desc) != descs_.end()) return 0;
  descs_.push_back(desc);
  return 1;
}

int LumoPluginHost::removePluginDesc(LumoPluginDesc *desc) {
  auto it = std::find(descs_.begin(), descs_.end(), desc);
  if (it == descs_.end()) return 0;
  descs_.erase(it);
  return 1;
}

LumoPluginDesc *LumoPluginHost::getPluginDesc(int index) const {
  if (index < 0 || index >= int(descs_.size())) return nullptr;
  return descs_[size_t(index)];
}

LumoPluginDesc *LumoPluginHost::findPluginDesc(PluginID id) const {
  for (auto it = descs_.rbegin(); it != descs_.rend(); ++it)
    if ((*it)->getPluginID() == id) return *it;
  return nullptr;
}

LumoPluginDesc *LumoPluginHost::findPluginDescByName(const char *name) const {
  if (!name) return nullptr;
  const PluginID owner = typeNameOwner(name);
  LumoPluginDesc *recent = nullptr;
  for (auto it = descs_.rbegin(); it != descs_.rend(); ++it) {
    const char *typeName = (*it)->getName();
    if (!typeName || std::strcmp(typeName, name) != 0) continue;
    if (!owner || (*it)->getPluginID() == owner) return *it;
    if (!recent) recent = *it;
  }
  return recent;
}

// The core's part of the plug-in interface: the bound fields of the instance
// take the parameter values for the frame. The frame's time is the
// renderer's frame time; a call without a renderer uses time 0.
void LumoPluginInterface::frameBegin(LumoRenderer *renderer) {
  if (!paramList_) return;
  paramList_->cacheParams(renderer ? renderer->getFrameTime() : 0.0);
}

}  // namespace LmUtils
