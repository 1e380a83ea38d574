// lumo_MtlMulti: a list of sub-materials, each with an integer material id.
// Every hit works out an id (from an integer texture, or from the surface's
// own material id), wraps it when asked, and hands shading and sampler
// creation to the sub-material with that id (the first one when none has
// it). The table is rebuilt at every frame begin and only read while
// shading.
//
// Parameters of "MtlMulti" (type, default, unit: meaning):
//   mtls       plug-in list  none  -  (Deprecated; use mtls_list/ids_list instead). A list of two-element lists with
//                                     the material id and the material plugin.
//   mtls_list  plug-in list  none  -  A list of the materials.
//   ids_list   int list      0     -  A list of material IDs
//   mtlid_gen  int texture   none  -  An integer texture that generates material ids; if not present, the surface
//                                     material id will be used.
//   wrap_id    bool          0     -  true to wrap the material ID's to the largest specified ID for the material
#include <memory>
#include <new>

#include "lumo/progress.h"
#include "lumo/renderer.h"
#include "lumo/shadedata.h"
#include "materials/material.h"
#include "materials/plugindesc.h"
#include "materials/samplermakers.h"

using namespace LmUtils;

namespace {

class MtlMulti : public LumoMaterial {
 public:
  struct Entry {
    int id;
    MaterialInterface *material;
    BSDFInterface *bsdf;
  };

  explicit MtlMulti(LumoPluginDesc *desc) : LumoMaterial(desc) {
    if (!paramList_) return;
    paramList_->setParamCache("mtls_list", &mtls_list);
    paramList_->setParamCache("mtlid_gen", &mtlid_gen);
    paramList_->setParamCache("wrap_id", &wrap_id);
  }
  static void addParams(LumoParameterListDesc &d) {
    d.addParamPlugin("mtls", EXT_MATERIAL, kParamList,
                     "(Deprecated; use mtls_list/ids_list instead). A list of two-element lists with the material id "
                     "and the material plugin.");
    d.addParamPlugin("mtls_list", EXT_MATERIAL, kParamList, "A list of the materials.");
    d.addParamInt("ids_list", 0, kParamList, "A list of material IDs");
    d.addParamTextureInt("mtlid_gen", kParamSingle,
                         "An integer texture that generates material ids; if not present, the surface material id "
                         "will be used.");
    d.addParamBool("wrap_id", 0, kParamSingle,
                   "true to wrap the material ID's to the largest specified ID for the material");
  }

  void renderBegin(LumoRenderer *renderer) override { makers.setThreadCount(renderer ? renderer->getNumThreads() : 0); }
  void frameBegin(LumoRenderer *renderer) override {
    LumoPluginInterface::frameBegin(renderer);
    rebuild(renderer);
  }
  void frameEnd(LumoRenderer *) override { makers.clear(); }
  void renderEnd(LumoRenderer *) override { makers.clear(); }

  // The entry for the context's hit, or null when the table is empty.
  const Entry *select(LumoContext &rc) const {
    if (count == 0) return nullptr;
    int id = 0;
    if (mtlid_gen) {
      id = mtlid_gen->getTexInt(rc);
    } else if (LumoShadeData *sd = rc.hit.shadeData) {
      if (auto *info = static_cast<SurfaceInfoInterface *>(sd->getInterface(EXT_SURFACE_INFO)))
        id = info->getMaterialID(rc);
    }
    if (wrap_id && largestId >= 0 && id > largestId) id %= largestId + 1;
    for (int i = 0; i < count; ++i)
      if (entries[size_t(i)].id == id) return &entries[size_t(i)];
    return &entries[0];
  }

  void shade(LumoContext &rc) override {
    const Entry *e = select(rc);
    if (e && e->material)
      e->material->shade(rc);
    else
      rc.result.setOpaqueBlack();
  }
  BSDFInterface *selectBSDF(LumoContext &rc) const {
    const Entry *e = select(rc);
    return e ? e->bsdf : nullptr;
  }
  BSDFSampler *newBSDF(LumoContext &rc, int flags) override { return makers.newFrom(rc, selectBSDF(rc), flags); }
  // The sampler goes back to the sub-material that made it: the id the
  // context would give now need not be the one it gave then.
  void deleteBSDF(LumoContext &rc, BSDFSampler *sampler) override {
    makers.giveBack(rc, sampler, [&] { return selectBSDF(rc); });
  }

  LumoPluginList mtls_list;
  int count = 0;
  std::unique_ptr<Entry[]> entries;
  TextureIntInterface *mtlid_gen = nullptr;
  int wrap_id = 0;
  int largestId = -1;
  SamplerMakers makers;

 private:
  void warn(LumoRenderer *renderer, const char *format, const char *name) {
    ProgressCallback *progress = renderer ? renderer->getProgressCallback() : nullptr;
    if (progress) progress->logWarning(format, name);
  }
  // Appends a sub-material with its id: every id counts for the largest
  // id, but a plug-in without a material part takes no place in the table.
  void put(int id, PluginBase *plugin) {
    if (id > largestId) largestId = id;
    Entry e{id, nullptr, nullptr};
    if (plugin) {
      e.material = static_cast<MaterialInterface *>(plugin->getInterface(EXT_MATERIAL));
      e.bsdf = static_cast<BSDFInterface *>(plugin->getInterface(EXT_BSDF));
    }
    entries[size_t(count)] = e;
    if (e.material) ++count;
  }
  void allocate(int n) {
    count = 0;
    largestId = -1;
    entries.reset(n > 0 ? new Entry[size_t(n)] : nullptr);
  }

  void rebuild(LumoRenderer *renderer) {
    const double t = renderer ? renderer->getFrameTime() : 0.0;
    const char *name = getName() ? getName() : "noname";
    // The old form is taken only when it holds something: an empty old list
    // would otherwise win over the new form every frame.
    LumoPluginParameter *old = paramList_ ? paramList_->getParam("mtls") : nullptr;
    const int oldCount = old ? old->getCount(t) : -1;
    if (oldCount > 0) {
      warn(renderer, "MtlMulti (%s) \"mtls\" parameter is deprecated; use \"mtls_list\" and \"ids_list\" instead.\n",
           name);
      allocate(oldCount);
      for (int i = 0; i < oldCount; ++i) {
        const int token = old->enterElement(i);
        if (!token) continue;  // not a two-element list
        const int id = old->getInt(0, t);
        PluginBase *plugin = old->getPluginValue(1, t, nullptr);
        old->leaveElement(token);
        put(id, plugin);
      }
      return;
    }
    const int n = mtls_list.count();
    LumoPluginParameter *ids = paramList_ ? paramList_->getParam("ids_list") : nullptr;
    const int numIds = ids ? ids->getCount(t) : 0;
    if (!ids)
      warn(renderer, "MtlMulti (%s) has no ids_list parameter.\n", name);
    else if (numIds < n)
      warn(renderer, "MtlMulti (%s) has more materials than ids.\n", name);
    allocate(n);
    for (int i = 0; i < n; ++i) put(i < numIds ? ids->getInt(i, t) : i, mtls_list.getPlugin(i));
  }
};

PluginDescList gDescs;
TypeDesc<MtlMulti> gDesc(gDescs, 0x7782AD1D, "MtlMulti", EXT_MATERIAL, MtlMulti::addParams);
LibDesc gLib("MtlMulti", "Multi-material plugin for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
