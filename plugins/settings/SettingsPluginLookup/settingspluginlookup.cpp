// lumo_SettingsPluginLookup: enters a list of (name, plug-in) pairs into the
// host's pair table for each frame, so that other plug-ins can find a
// plug-in by its name, and maps the names back to no plug-in at frame end.
//
// Parameters of "SettingsPluginLookup" (type, default, unit: meaning):
//   lookup_pair_list  list of lists  -  -  List( List( string, plugin ) ) that will be translated into a look-up
//                                          table
#include "lumo/framedata.h"
#include "lumo/hostinterfaces.h"
#include "lumo/lumoplugin.h"
#include "lumo/params.h"
#include "lumo/progress.h"
#include "lumo/renderer.h"
#include "lumo/sequencedata.h"
#include "materials/plugindesc.h"

using namespace LmUtils;
using TavLumoCore::PluginLookupHostInterface;

namespace {

constexpr PluginID kTypeId = (PluginID(46) << 32) | 0xBB5F9E50ull;

class SettingsPluginLookup : public LumoRenderSettings {
 public:
  explicit SettingsPluginLookup(LumoPluginDesc *desc) : LumoRenderSettings(desc) {}

  static void addParams(LumoParameterListDesc &d) {
    d.addParam("lookup_pair_list", kParamTypeList, kParamSingle,
               "List( List( string, plugin ) ) that will be translated into a look-up table");
  }

  void renderBegin(LumoRenderer *renderer) override {
    LumoSequenceData *sd = renderer ? renderer->getSequenceData() : nullptr;
    pairs_ = findTable(sd);
    if (!pairs_ && sd && sd->progress)
      sd->progress->logWarning(
          "[SettingsPluginLookup]- no pair host is available...this is only supported on Orvane "
          "implementations.\n");
  }
  void frameBegin(LumoRenderer *renderer) override {
    LumoPluginInterface::frameBegin(renderer);
    if (paramList_) paramList_->cacheParams(0.0);
  }
  void frameEnd(LumoRenderer *renderer) override {
    if (!pairs_) return;
    LumoFrameData *fd = renderer ? renderer->getFrameData() : nullptr;
    const double t = fd ? fd->frameTime : 0.0;
    forEachPair(t, [&](const char *name, PluginBase *) { pairs_->setPluginPair(name, nullptr); });
  }
  void setupSequence(LumoSequenceData *sd) override { pairs_ = findTable(sd); }
  void setupFrame(LumoFrameData *fd) override {
    if (!pairs_) return;
    if (paramList_) paramList_->cacheParams(0.0);
    forEachPair(fd ? fd->frameTime : 0.0,
                [&](const char *name, PluginBase *plugin) { pairs_->setPluginPair(name, plugin); });
  }

 private:
  static PluginLookupHostInterface *findTable(LumoSequenceData *sd) {
    return sd ? static_cast<PluginLookupHostInterface *>(sd->getInterface(EXT_PLUGIN_LOOKUP_HOST)) : nullptr;
  }
  // Calls f(name, plug-in) for each pair of the list at time t.
  template <class F>
  void forEachPair(double t, F f) {
    LumoPluginParameter *list = paramList_ ? paramList_->getParam("lookup_pair_list") : nullptr;
    if (!list) return;
    const int n = list->getCount(t);
    for (int i = 0; i < n; ++i) {
      const int token = list->enterElement(i);
      if (!token) continue;  // not a pair
      const char *name = list->getString(0, t);
      PluginBase *plugin = list->getPluginValue(1, t, nullptr);
      list->leaveElement(token);
      f(name, plugin);
    }
  }

  PluginLookupHostInterface *pairs_ = nullptr;
};

class SettingsPluginLookupDesc : public TypeDesc<SettingsPluginLookup> {
 public:
  using TypeDesc::TypeDesc;
};

PluginDescList gDescs;
SettingsPluginLookupDesc gDesc(gDescs, kTypeId, "SettingsPluginLookup", EXT_RENDER_SETTINGS,
                               SettingsPluginLookup::addParams);
LibDesc gLib("SettingsPluginLookup",
             "A lookup table comprised of string-plugin pairs that can be used to store/fetch plugins based on a "
             "string identifier",
             gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
