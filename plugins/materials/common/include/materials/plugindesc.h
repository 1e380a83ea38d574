// The type descriptor every BRDF, material and light library declares: a
// static object that owns its type's parameter description (filled by
// `addParams` before the descriptor is used), links itself into its
// library's list, and creates and deletes instances of class T.
//
//   PluginDescList gDescs;
//   TypeDesc<MirrorPlugin> gDesc(gDescs, 0x77742B0E, "BRDFMirror", EXT_BSDF, MirrorPlugin::addParams);
//   LibDesc gLib("BRDFMirror", "Mirror BRDF plugin for Lumo", gDescs);
//   PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
#pragma once
#include "lumo/lumoplugin.h"
#include "lumo/params.h"
#include "sdk/plugin.h"

namespace LmUtils {

template <class T>
class TypeDesc : public LumoPluginDesc {
 public:
  using AddParams = void (*)(LumoParameterListDesc &);
  // mainInterface: the type's main interface id (EXT_BSDF, EXT_MATERIAL,
  // EXT_LIGHT ...). addParams may be null for a type without parameters.
  TypeDesc(PluginDescList &list, PluginID id, const char *name, InterfaceID mainInterface, AddParams addParams)
      : LumoPluginDesc(addParams ? &params_ : nullptr), id_(id), name_(name), main_(mainInterface) {
    if (addParams) addParams(params_);
    list.push(this);
  }
  TypeDesc(const TypeDesc &) = delete;
  TypeDesc &operator=(const TypeDesc &) = delete;

  PluginID getPluginID() override { return id_; }
  Plugin *newPlugin(void *) override { return new T(this); }
  void deletePlugin(Plugin *plugin) override { delete static_cast<T *>(plugin); }
  // The main interface and EXT_LUMO_PLUGIN (both halves compared).
  int supportsInterface(InterfaceID id) override {
    return sameInterfaceID(id, main_) || sameInterfaceID(id, EXT_LUMO_PLUGIN) ? 1 : 0;
  }
  const char *getName() override { return name_; }

 private:
  LumoParameterListDesc params_;
  PluginID id_;
  const char *name_;
  InterfaceID main_;
};

}  // namespace LmUtils
