// The environment colour of rays, and the host's exclusion tables.
#include "lumo/environment.h"

#include <cstdlib>
#include <cstring>

#include "lumo/params.h"

namespace LmUtils {

// Picks the environment colour of a ray from one of four slots, and keeps per-thread tables that
// tie an exclusion to a ray. Flags are tested in a fixed order, so a ray flagged both GI and
// reflect reads the GI slot. Exclusion entries are indexed by thread, then by ray depth: setEntry
// writes them, growing the table on demand, and findEntry reads them back.
int environmentSlot(int rayFlags) {
  if (rayFlags & RAYFLAG_GI) return SequenceDataBgMap::kGI;
  if (rayFlags & RAYFLAG_REFLECT) return SequenceDataBgMap::kReflection;
  if (rayFlags & RAYFLAG_REFRACT) return SequenceDataBgMap::kRefraction;
  return SequenceDataBgMap::kBackground;
}

// The multiplier scales the texture only; a slot without one returns its colour unscaled.
Color slotColor(const BgMapSlot &slot, LumoContext &rc) {
  if (!slot.texture) return slot.color;
  AColor c = slot.texture->getTexColor(rc);
  return c.color * slot.multiplier;
}

Color SequenceDataEnvironment::computeEnvironment(LumoContext &rc) {
  return slotColor(slots[environmentSlot(rc.rayFlags)], rc);
}

// ---------------------------------------------------------------------------
// Exclusion tables

ObjectExclusionInterface *ObjectExclusionHost::findEntry(const LumoContext &rc) const {
  if (!tables || (rc.rayFlags & RAYFLAG_NO_EXCLUSION)) return nullptr;
  // getThreadIndex inline: every traced ray asks.
  int t = rc.threadData ? rc.threadData->getThreadIndex() : 0;
  if (t < 0 || (numTables > 0 && t >= numTables)) return nullptr;
  const ObjectExclusionTable &table = tables[t];
  int d = rc.rayDepth;
  if (d < 0 || d >= table.count || !table.entries) return nullptr;
  const ObjectExclusionEntry &e = table.entries[d];
  // Rays at the same depth share a slot, so the key rejects an entry left by another ray.
  return e.key == rc.rayId ? e.exclusion : nullptr;
}

bool growExclusionTable(ObjectExclusionTable &table, int index) {
  if (index < 0) return false;
  if (index < table.count) return true;
  int n = index + 2;
  int step = table.step > 0 ? table.step : 30;
  if (n > table.capacity) {
    // Rounds up to a multiple of step beyond n: with step 30, index 0 gives n = 2 and 30 entries,
    // index 28 gives n = 30 and 60.
    int cap = n + step - n % step;
    auto *fresh = static_cast<ObjectExclusionEntry *>(std::malloc(sizeof(ObjectExclusionEntry) * size_t(cap)));
    if (!fresh) return false;
    for (int i = 0; i < cap; ++i) fresh[i] = ObjectExclusionEntry();
    if (table.entries && table.count > 0)
      std::memcpy(fresh, table.entries, sizeof(ObjectExclusionEntry) * size_t(table.count));
    std::free(table.entries);
    table.entries = fresh;
    table.capacity = cap;
  }
  for (int i = table.count; i < n; ++i) table.entries[i] = ObjectExclusionEntry();
  table.count = n;
  return true;
}

void freeExclusionTable(ObjectExclusionTable &table) {
  std::free(table.entries);
  table.entries = nullptr;
  table.count = 0;
  table.capacity = 0;
}

// False means the table could not grow. True does not prove that an entry was stored, since calls
// with nothing to write return it too.
bool ObjectExclusionHost::setEntry(const LumoContext &rc, ObjectExclusionInterface *exclusion) {
  if (!tables || (rc.rayFlags & RAYFLAG_NO_EXCLUSION)) return true;
  int t = rc.getThreadIndex();
  if (t < 0 || (numTables > 0 && t >= numTables)) return true;
  ObjectExclusionTable &table = tables[t];
  int d = rc.rayDepth;
  if (d >= table.count && !growExclusionTable(table, d)) return false;
  if (d < 0) return true;
  table.entries[d].key = rc.rayId;
  table.entries[d].exclusion = exclusion;
  return true;
}

}  // namespace LmUtils
