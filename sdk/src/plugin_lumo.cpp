// The renderer plug-in base classes as every plug-in library compiles them in:
// the descriptor's registration, the plug-in interface part and the
// instance's interface look-up. The parameter lists and the plug-in host
// belong to the renderer core.
#include "lumo/lumoplugin.h"
#include "lumo/params.h"

namespace LmUtils {

void LumoPluginDesc::registerPlugin(LumoPluginHost *host) {
  if (!host) return;
  host->addPluginDesc(this);
  if (paramListDesc) paramListDesc->registerParameters(host, this);
}

void LumoPluginDesc::unregisterPlugin(LumoPluginHost *host) {
  if (host) host->removePluginDesc(this);
}

LumoPluginInterface::LumoPluginInterface(LumoPluginDesc *desc) : desc_(desc), paramList_(nullptr) {
  if (desc_ && desc_->paramListDesc) paramList_ = desc_->paramListDesc->newParameterList();
}

LumoPluginInterface::~LumoPluginInterface() {
  if (desc_ && desc_->paramListDesc && paramList_) desc_->paramListDesc->deleteParameterList(paramList_);
  paramList_ = nullptr;
}

int LumoPluginInterface::setParameter(LumoPluginParameter *param) {
  return paramList_ ? paramList_->setParameter(param) : 0;
}

LumoPluginParameter *LumoPluginInterface::getParameter(const char *name) {
  return paramList_ ? paramList_->getParam(name) : nullptr;
}

PluginInterface *LumoPlugin::getInterface(InterfaceID id) {
  if (sameInterfaceID(id, EXT_LUMO_PLUGIN)) return static_cast<LumoPluginInterface *>(this);
  return PluginBase::getInterface(id);
}

PluginInterface *LumoRenderSettings::getInterface(InterfaceID id) {
  if (sameInterfaceID(id, EXT_RENDER_SETTINGS)) return static_cast<RenderSettingsInterface *>(this);
  return LumoPlugin::getInterface(id);
}

PluginInterface *RenderViewBase::getInterface(InterfaceID id) {
  if (sameInterfaceID(id, EXT_RENDER_VIEW)) return static_cast<RenderViewExtension *>(this);
  return LumoPlugin::getInterface(id);
}

}  // namespace LmUtils
