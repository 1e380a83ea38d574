// lumo_MtlObjectExclusion: a base material whose reflection and refraction
// rays either ignore a list of objects (mode 0) or may hit only those
// objects (mode 1; any other mode excludes nothing). The material registers
// its exclusion in the host's per-thread table (EXT_OBJECT_EXCLUSION_HOST of
// the sequence data) at the trace depth of the context it shades, for as
// long as the base material shades or a sampler it handed out is alive; the
// core asks the registered exclusion about every hit of the rays that
// context spawns.
//
// Parameters of "MtlObjectExclusion" (type, default, unit: meaning):
//   base_mtl       plug-in        none  -  the material to wrap with object reflection/refraction exclusion
//   objects        list of lists  -     -  a list of shadeable geometry, or strings that refer to shadeable geometry
//                                          to be ignored/included when calculating reflection/refraction rays.
//   mode           int            0     -  0 to ignore the objects when doing reflection/refraction : 1 to include
//                                          the objects in reflection/refraction
//   double_sided   int            1     -  whether the material should be treated as double-sided or be forced to be
//                                          single sided
//   short_circuit  int            1     -  whether we should do our faster short-circuit version - right now there
//                                          are heavy artifacts possible depending on view
#include <cstdint>
#include <vector>

#include "lumo/environment.h"
#include "lumo/hostinterfaces.h"
#include "lumo/progress.h"
#include "lumo/renderer.h"
#include "lumo/sequencedata.h"
#include "materials/material.h"
#include "materials/plugindesc.h"
#include "materials/samplermakers.h"

using namespace LmUtils;

namespace {

class MtlObjectExclusion : public LumoMaterial, public ObjectExclusionInterface {
 public:
  explicit MtlObjectExclusion(LumoPluginDesc *desc) : LumoMaterial(desc) {
    if (!paramList_) return;
    paramList_->setParamCache("mode", &mode);
    paramList_->setParamCache("double_sided", &double_sided);
    paramList_->setParamCache("short_circuit", &short_circuit);
    paramList_->setParamCache("base_mtl", &base_mtl);
  }
  static void addParams(LumoParameterListDesc &d) {
    d.addParamPlugin("base_mtl", EXT_MATERIAL, kParamSingle,
                     "the material to wrap with object reflection/refraction exclusion");
    d.addParam("objects", kParamTypeList, kParamSingle,
               "a list of shadeable geometry, or strings that refer to shadeable geometry to be ignored/included when "
               "calculating reflection/refraction rays.");
    d.addParamInt("mode", 0, kParamSingle,
                  "0 to ignore the objects when doing reflection/refraction : 1 to include the objects in "
                  "reflection/refraction");
    d.addParamInt("double_sided", 1, kParamSingle,
                  "whether the material should be treated as double-sided or be forced to be single sided");
    d.addParamInt("short_circuit", 1, kParamSingle,
                  "whether we should do our faster short-circuit version - right now there are heavy artifacts "
                  "possible depending on view");
  }

  PluginInterface *getInterface(InterfaceID id) override {
    if (sameInterfaceID(id, EXT_OBJECT_EXCLUSION)) return static_cast<ObjectExclusionInterface *>(this);
    return LumoMaterial::getInterface(id);
  }
  PluginBase *getPlugin() override { return this; }

  void renderBegin(LumoRenderer *renderer) override {
    LumoSequenceData *sd = renderer ? renderer->getSequenceData() : nullptr;
    progress = sd ? sd->progress : nullptr;
    const int threads = renderer ? renderer->getNumThreads() : 0;
    saved.setThreadCount(threads);
    owners.assign(threads > 0 ? size_t(threads) : 0, std::vector<uint32_t>());
    for (auto &o : owners) o.reserve(16);
  }
  void frameEnd(LumoRenderer *) override {
    objects.clear();
    saved.clear();
  }
  void renderEnd(LumoRenderer *) override {
    std::vector<PluginBase *>().swap(objects);
    saved.clear();
    owners.clear();
  }

  void frameBegin(LumoRenderer *renderer) override {
    // Mode, switches and the object list at the frame's time.
    LumoPluginInterface::frameBegin(renderer);
    const double t = renderer ? renderer->getFrameTime() : 0.0;
    LumoSequenceData *sd = renderer ? renderer->getSequenceData() : nullptr;
    progress = sd ? sd->progress : nullptr;
    baseMaterial = base_mtl ? static_cast<MaterialInterface *>(base_mtl->getInterface(EXT_MATERIAL)) : nullptr;
    baseBSDF = base_mtl ? static_cast<BSDFInterface *>(base_mtl->getInterface(EXT_BSDF)) : nullptr;
    host = sd ? findInterface<ObjectExclusionHost>(sd, EXT_OBJECT_EXCLUSION_HOST) : nullptr;
    if (!host && progress)
      progress->logWarning(
          "[MtlObjectExclusion::frameBegin] - Unable to acquire EXT_OBJECT_EXCLUSION_HOST - per-object "
          "reflection/refraction ignoring will not be available\n");
    objects.clear();
    LumoPluginParameter *list = getParameter("objects");
    const int n = list ? list->getCount(t) : 0;
    if (n < 1) return;
    if (list->getType(0, t) == kParamTypeString) {
      auto *lookup = sd ? findInterface<TavLumoCore::PluginLookupHostInterface>(sd, EXT_PLUGIN_LOOKUP_HOST) : nullptr;
      if (!lookup) {
        if (progress)
          progress->logWarning(
              "[MtlObjectExclusion::frameBegin] - Unable to acquire EXT_PLUGIN_PAIR_HOST - can not resolve which "
              "objects need to be ignored\n");
        return;
      }
      for (int i = 0; i < n; ++i)
        if (PluginBase *p = lookup->findPlugin(list->getString(i, t))) append(p);
    } else {
      for (int i = 0; i < n; ++i)
        if (PluginBase *p = list->getPluginValue(i, t, nullptr)) append(p);
    }
  }

  int getSurfaceTag(LumoContext &rc) override { return baseMaterial ? baseMaterial->getSurfaceTag(rc) : 0; }

  void shade(LumoContext &rc) override {
    Registration r;
    const bool registered = host && registerFor(rc, r);
    struct Restore {
      MtlObjectExclusion *self;
      LumoContext &rc;
      const Registration &r;
      bool active;
      ~Restore() {
        if (active) self->unregister(rc, r);
      }
    } restore{this, rc, r, registered};
    if (baseMaterial)
      baseMaterial->shade(rc);
    else
      setOpaqueBlackResult(rc);
  }

  BSDFSampler *newBSDF(LumoContext &rc, int flags) override {
    BSDFSampler *s = baseBSDF ? baseBSDF->newBSDF(rc, flags) : nullptr;
    if (!s) return nullptr;
    Registration r;
    if (host && registerFor(rc, r)) saved.add(rc, s, r);
    return s;
  }
  void deleteBSDF(LumoContext &rc, BSDFSampler *sampler) override {
    if (!baseBSDF || !sampler) return;
    baseBSDF->deleteBSDF(rc, sampler);
    Registration r;
    if (host && saved.take(rc, sampler, r)) unregister(rc, r);
  }

  // ---- The exclusion (asked by the core for the rays of a registered context) ----
  int isExcluded(LumoContext &rc, PluginBase *object) override {
    if (!rc.parentContext || object == registrant(rc)->hit.object) return 0;  // a surface never excludes itself
    if (!(rc.rayFlags & (RAYFLAG_REFLECT | RAYFLAG_REFRACT))) return 0;
    if (mode == 0) return listed(object) ? 1 : 0;
    if (mode == 1) return listed(object) ? 0 : 1;
    return 0;
  }
  void shadeExcluded(LumoContext &rc, PluginBase *) override { rc.result.setInvisible(); }
  int shortCircuit(LumoContext &rc) override {
    return short_circuit && rc.parentContext && (rc.rayFlags & RAYFLAG_REFLECT) && mode == 1 && objects.empty() ? 1 : 0;
  }

  PluginBase *base_mtl = nullptr;
  int mode = 0;
  int double_sided = 1;
  int short_circuit = 1;
  MaterialInterface *baseMaterial = nullptr;
  BSDFInterface *baseBSDF = nullptr;
  ProgressCallback *progress = nullptr;
  ObjectExclusionHost *host = nullptr;
  std::vector<PluginBase *> objects;

 private:
  // What a registration replaced: the entry at the context's depth before
  // (an empty one when the table had none there).
  struct Registration {
    ObjectExclusionEntry before;
    uint32_t ownerBefore = 0;
  };
  // Per render thread: the registrations of the samplers out.
  SamplerRecords<Registration> saved;
  // Per render thread, by trace depth: the ray id of the context this
  // material registered for there (0: none).
  std::vector<std::vector<uint32_t>> owners;

  // The context whose surface registered the exclusion that `rc` runs
  // under: its nearest ancestor this material registered for. The core
  // traces the rest of a ray behind a skipped or transparent hit as a child
  // of that hit, so the parent is not always the registering surface.
  const LumoContext *registrant(const LumoContext &rc) const {
    const int t = rc.getThreadIndex();
    if (t >= 0 && size_t(t) < owners.size()) {
      const std::vector<uint32_t> &o = owners[size_t(t)];
      for (const LumoContext *p = rc.parentContext; p; p = p->parentContext)
        if (p->rayDepth >= 0 && size_t(p->rayDepth) < o.size() && o[size_t(p->rayDepth)] == p->rayId) return p;
    }
    return rc.parentContext;
  }
  // The owner slot of the context's thread and depth, made on first use
  // (null for a thread outside the lists).
  uint32_t *ownerSlot(const LumoContext &rc) {
    const int t = rc.getThreadIndex(), d = rc.rayDepth;
    if (t < 0 || size_t(t) >= owners.size() || d < 0) return nullptr;
    std::vector<uint32_t> &o = owners[size_t(t)];
    if (size_t(d) >= o.size()) o.resize(size_t(d) + 1, 0);
    return &o[size_t(d)];
  }

  template <class I>
  static I *findInterface(LumoSequenceData *sd, InterfaceID id) {
    PluginInterface *i = sd->getInterface(id);
    return i && sameInterfaceID(i->getInterfaceID(), id) ? static_cast<I *>(i) : nullptr;
  }

  // The list grows by 100 entries at a time and keeps order and duplicates.
  void append(PluginBase *p) {
    if (objects.size() == objects.capacity()) objects.reserve(objects.capacity() + 100);
    objects.push_back(p);
  }
  bool listed(PluginBase *object) const {
    for (PluginBase *p : objects)
      if (p == object) return true;
    return false;
  }

  // The table entry of the context's thread at its trace depth, or null
  // (no tables, another thread, or a depth the table does not hold).
  ObjectExclusionEntry *entryOf(const LumoContext &rc) const {
    const int t = rc.getThreadIndex(), d = rc.rayDepth;
    if (!host->tables || t < 0 || (host->numTables > 0 && t >= host->numTables)) return nullptr;
    ObjectExclusionTable &table = host->tables[t];
    return d >= 0 && d < table.count && table.entries ? &table.entries[d] : nullptr;
  }
  // Writes this exclusion for the context, remembering what it replaced;
  // false when nothing was written (a context flagged RAYFLAG_NO_EXCLUSION,
  // no table for its thread, or no memory to grow it).
  bool registerFor(LumoContext &rc, Registration &r) {
    if (rc.rayFlags & RAYFLAG_NO_EXCLUSION) return false;
    if (const ObjectExclusionEntry *e = entryOf(rc)) r.before = *e;
    ObjectExclusionInterface *self = this;
    if (!host->setEntry(rc, self)) return false;
    const ObjectExclusionEntry *e = entryOf(rc);
    if (!e || e->exclusion != self || e->key != rc.rayId) return false;
    if (uint32_t *owner = ownerSlot(rc)) {
      r.ownerBefore = *owner;
      *owner = rc.rayId;
    }
    return true;
  }
  // Puts back what the registration replaced, unless the entry has been
  // taken over since (a registration made later and still alive).
  void unregister(LumoContext &rc, const Registration &r) {
    ObjectExclusionEntry *e = entryOf(rc);
    if (e && e->exclusion == static_cast<ObjectExclusionInterface *>(this) && e->key == rc.rayId) *e = r.before;
    if (uint32_t *owner = ownerSlot(rc))
      if (*owner == rc.rayId) *owner = r.ownerBefore;
  }
};

PluginDescList gDescs;
TypeDesc<MtlObjectExclusion> gDesc(gDescs, 0x77A21245, "MtlObjectExclusion", EXT_MATERIAL,
                                   MtlObjectExclusion::addParams);
LibDesc gLib("MtlObjectExclusion", "A material that augments appearance of objects in reflection/refraction", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
