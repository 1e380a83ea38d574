// The environment of rays that leave the scene, the host's per-thread
// environment overrides and the host's per-thread object-exclusion tables.
//
// Environment of a ray (computeEnvironment):
//   1. the top of the override stack of the ray's render thread
//      (EXT_ENVIRONMENT_OVERRIDABLE of the sequence data), when its
//      overrideEnvironment answers non-zero;
//   2. otherwise the sequence data's environment slots (EXT_SDATA_BGMAP):
//      the GI slot for rays with RAYFLAG_GI, else the reflection slot for
//      RAYFLAG_REFLECT, else the refraction slot for RAYFLAG_REFRACT, else
//      the background slot; a slot with a texture answers the texture's
//      colour times the multiplier, a slot without one its colour.
//
// Object exclusion: a material may register an exclusion for the rays its
// context spawns, in the host's table of the render thread at the index of
// the context's trace depth, keyed by the context's ray id. The core looks
// the entry of the parent context up when it traces a spawned ray (docs/shade.md
// "Environment and object exclusion").
//
// The host's interfaces derive from the classes here; the layouts of the
// tables are shared with the plug-ins that write them.
#pragma once
#include <cstdint>

#include "lumo/context.h"
#include "lumo/sequencedata.h"
#include "lumo/types.h"
#include "sdk/plugin.h"

namespace LmUtils {

constexpr InterfaceID EXT_ENVIRONMENT_OVERRIDE = 0x0000000077A14E9Bull;
constexpr InterfaceID EXT_OBJECT_EXCLUSION = 0x0000000077A2143Dull;
// EXT_ENVIRONMENT_OVERRIDABLE, EXT_OBJECT_EXCLUSION_HOST and
// EXT_ORV_SEQUENCE_ENV are in sdk/pluginids.h.

// The slot of the environment that a ray sees (SequenceDataBgMap::Slot).
int environmentSlot(int rayFlags);
// The colour of one slot for a context.
Color slotColor(const BgMapSlot &slot, LumoContext &rc);

// An environment: the four slots with the colour rule above, and an
// override operation. The host's sequence environment and every
// environment override derive from it.
class SequenceDataEnvironment : public SequenceDataBgMap {
 public:
  // The slot colour for the context's ray.
  virtual Color computeEnvironment(LumoContext &rc);
  // Writes the colour this environment imposes on the context's ray into
  // `out` and answers non-zero; 0 when it imposes nothing (the base).
  virtual int overrideEnvironment(LumoContext &rc, Color &out) { return 0; }
};

// The sequence data's stacks of environment overrides, one per render
// thread (EXT_ENVIRONMENT_OVERRIDABLE). The host implements it; push, pop
// and top work on the stack of the context's render thread.
class EnvironmentOverrideStack : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_ENVIRONMENT_OVERRIDABLE; }
  const char *getInterfaceName() override { return "EXT_ENVIRONMENT_OVERRIDABLE"; }
  virtual void renderBegin(LumoRenderer *renderer) = 0;
  virtual void renderEnd(LumoRenderer *renderer) = 0;
  virtual void frameBegin(LumoRenderer *renderer) = 0;
  virtual void frameEnd(LumoRenderer *renderer) = 0;
  virtual void push(LumoContext &rc, SequenceDataEnvironment *environment) = 0;
  // Removes the top entry; nothing for an empty stack.
  virtual void pop(LumoContext &rc) = 0;
  // The top entry, or null.
  virtual SequenceDataEnvironment *top(LumoContext &rc) = 0;
};

// ---------------------------------------------------------------------------
// Object exclusion.

// The interface of an exclusion (an object-exclusion material).
class ObjectExclusionInterface : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_OBJECT_EXCLUSION; }
  const char *getInterfaceName() override { return "EXT_OBJECT_EXCLUSION"; }
  // Non-zero when the context's ray skips the hit on `object`.
  virtual int isExcluded(LumoContext &rc, PluginBase *object) = 0;
  // Writes the result of a skipped hit into rc.result (invisible: colour 0,
  // transparency 1, alpha 0, alpha transparency 1).
  virtual void shadeExcluded(LumoContext &rc, PluginBase *object) = 0;
  // Non-zero when the context's ray is not traced at all.
  virtual int shortCircuit(LumoContext &rc) = 0;
};

// One entry of a thread's table: the ray id of the context that wrote it
// (0: none) and its exclusion (or null).
struct ObjectExclusionEntry {
  uint32_t key = 0;
  ObjectExclusionInterface *exclusion = nullptr;
};

// A thread's table: count, growth step (30), capacity, entries (indexed by
// trace depth).
struct ObjectExclusionTable {
  int32_t count = 0;
  int32_t step = 30;
  int32_t capacity = 0;
  ObjectExclusionEntry *entries = nullptr;
};

// The host's exclusion tables (EXT_OBJECT_EXCLUSION_HOST): `tables` points
// at one table per render thread (null outside a render). The host owns
// them and implements the four notifications; writers use setEntry.
class ObjectExclusionHost : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_OBJECT_EXCLUSION_HOST; }
  const char *getInterfaceName() override { return "EXT_OBJECT_EXCLUSION_HOST"; }
  virtual void renderBegin(LumoRenderer *renderer) = 0;
  virtual void renderEnd(LumoRenderer *renderer) = 0;
  virtual void frameBegin(LumoRenderer *renderer) = 0;
  virtual void frameEnd(LumoRenderer *renderer) = 0;

  // The exclusion a context registered for the rays it spawns: the entry at
  // rc's trace depth in its thread's table when its key is rc's ray id; null
  // otherwise, without tables, or for a context flagged RAYFLAG_NO_EXCLUSION.
  ObjectExclusionInterface *findEntry(const LumoContext &rc) const;
  // Writes (rc's ray id, exclusion) at rc's trace depth in its thread's
  // table, growing the table to depth + 2 entries first when it is shorter
  // (capacity n + 30 - n mod 30; new entries empty). Nothing for a context
  // flagged RAYFLAG_NO_EXCLUSION or without tables. False when memory runs
  // out (the table is unchanged).
  bool setEntry(const LumoContext &rc, ObjectExclusionInterface *exclusion);

  ObjectExclusionTable *tables = nullptr;
  int32_t numTables = 0;
};

// Grows a table to hold index `index` (count index + 2 when shorter); false
// when memory runs out.
bool growExclusionTable(ObjectExclusionTable &table, int index);
void freeExclusionTable(ObjectExclusionTable &table);

}  // namespace LmUtils
