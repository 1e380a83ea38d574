// lumo_VolumeMulti: a volume that stands for an ordered list of volumes
// ("VolumeMulti", parameter `volumes`). Each volume operation asks the
// listed volumes in turn and composes their answers front to back; the
// volumes of the list are resolved once per frame.
//
// A list that contains itself, directly or through other lists, is refused
// at frameBegin (with a warning naming it) and answers like an empty list,
// so the volume operations never call themselves.
//
// Parameters of "VolumeMulti" (type, default, unit: meaning):
//   volumes  plug-in list  none  -  the volumes, asked in order; their answers are composed front to back (a list
//                                   that holds itself answers as an empty one)
#include <vector>

#include "geometry/alloc.h"
#include "lumo/context.h"
#include "lumo/params.h"
#include "lumo/progress.h"
#include "lumo/renderer.h"
#include "materials/plugindesc.h"
#include "volumes/volumetric.h"

using namespace LmUtils;

namespace {

constexpr PluginID VOLUME_MULTI_ID = 2006052201ull;

class VolumeMulti : public LumoVolumetric {
 public:
  explicit VolumeMulti(LumoPluginDesc *desc) : LumoVolumetric(desc) {
    if (paramList_) paramList_->setParamCache("volumes", &volumes);
  }
  ~VolumeMulti() override { geomFree(interfaces); }

  static void addParams(LumoParameterListDesc &d) { d.addParamPlugin("volumes", EXT_VOLUMETRIC, kParamList); }

  void frameBegin(LumoRenderer *renderer) override {
    LumoPluginInterface::frameBegin(renderer);
    VolumetricInterface **fresh = nullptr;
    int n = volumes.count();
    if (containsSelf(renderer ? renderer->getFrameTime() : 0.0)) {
      ProgressCallback *log = renderer ? renderer->getProgressCallback() : nullptr;
      if (log)
        log->logWarning("[VolumeMulti] The volume list \"%s\" contains itself; it is ignored\n",
                        getName() ? getName() : "");
      n = 0;
    }
    fresh = geomAllocArray<VolumetricInterface *>(n);
    for (int i = 0; i < n; ++i) {
      PluginBase *p = volumes.getPlugin(i);
      fresh[i] = p ? asVolume(p->getInterface(EXT_VOLUMETRIC)) : nullptr;
    }
    geomFree(interfaces);
    interfaces = fresh;
    numInterfaces = n;
  }

  void sampleVolume(LumoContext &rc) override {
    Color c(0.0f), t(1.0f), a(0.0f), u(1.0f);
    for (int i = 0; i < numInterfaces; ++i) {
      VolumetricInterface *v = interfaces[i];
      if (!v) continue;
      v->sampleVolume(rc);
      const ShadeResult &r = rc.result;
      c += r.color * t;
      t *= r.transparency;
      a += r.alpha * u;
      u *= r.alphaTransparency;
    }
    rc.result.color = c;
    rc.result.transparency = t;
    rc.result.alpha = a;
    rc.result.alphaTransparency = u;
    rc.result.channels = nullptr;
  }

  float getIOR(LumoContext &rc) override {
    float sum = 0.0f;
    int n = 0;
    for (int i = 0; i < numInterfaces; ++i) {
      if (!interfaces[i]) continue;
      sum += interfaces[i]->getIOR(rc);
      ++n;
    }
    return n ? sum / float(n) : 1.0f;
  }

  // A list without volumes lets everything through, as its sampleVolume
  // answers.
  float getMaxTransmission(LumoContext &rc) override {
    float best = 0.0f;
    int n = 0;
    for (int i = 0; i < numInterfaces; ++i) {
      if (!interfaces[i]) continue;
      const float m = interfaces[i]->getMaxTransmission(rc);
      if (m > best) best = m;
      ++n;
    }
    return n ? best : 1.0f;
  }

  LumoPluginList volumes;
  VolumetricInterface **interfaces = nullptr;
  int numInterfaces = 0;

 private:
  // The volume lists an element stands for: its own `volumes` when it is a
  // volume list (of this library or another copy of it), else none.
  static LumoPluginParameter *listOf(PluginBase *element) {
    if (!element) return nullptr;
    auto *plugin = static_cast<LumoPluginInterface *>(element->getInterface(EXT_LUMO_PLUGIN));
    if (!plugin || !plugin->getDesc() || plugin->getDesc()->getPluginID() != VOLUME_MULTI_ID) return nullptr;
    return plugin->getParameter("volumes");
  }

  // True when this list is reached again through its elements. The walk
  // reads the lists' parameters (not their resolved arrays, which other
  // lists may not have rebuilt yet for this frame) and visits every list
  // once, so a cycle elsewhere ends it too.
  bool containsSelf(double time) {
    PluginBase *self = getPlugin();
    std::vector<PluginBase *> seen, pending;
    for (int i = 0; i < volumes.count(); ++i) pending.push_back(volumes.getPlugin(i));
    while (!pending.empty()) {
      PluginBase *p = pending.back();
      pending.pop_back();
      if (!p) continue;
      if (p == self) return true;
      bool visited = false;
      for (PluginBase *s : seen) visited = visited || s == p;
      if (visited) continue;
      seen.push_back(p);
      LumoPluginParameter *list = listOf(p);
      if (!list) continue;
      const int count = list->getCount(time);
      for (int i = 0; i < count; ++i) pending.push_back(list->getPluginValue(i, time, nullptr));
    }
    return false;
  }
};

PluginDescList gDescs;
TypeDesc<VolumeMulti> gDesc(gDescs, VOLUME_MULTI_ID, "VolumeMulti", EXT_VOLUMETRIC, VolumeMulti::addParams);
LibDesc gLib("VolumeMulti", "Multi-volume plugin for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
