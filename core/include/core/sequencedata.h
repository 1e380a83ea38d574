// The sequence data that a renderer host hands to the renderer core: the
// core's own record (LmUtils::LumoSequenceData) with the parts this system
// adds, each reached by interface id (PluginBase::getInterface):
//
//   id (low word, high word)     part
//   0x778236C1, 0                environment slots (reports EXT_ORV_SEQUENCE_ENV)
//   0xBABAAA1E, 46               environment slots (EXT_ORV_SEQUENCE_ENV)
//   0x7782AC55, 0                output options
//   0x7783DEF9, 0                output channels
//   0x77A104B1, 0                units information
//   0x77A17594, 0                environment override stacks, one per render thread
//   0xBB500CAB, 46               object-exclusion tables, one per render thread
//   0xBB5FEC0F, 46               plug-in lookup table (name -> plug-in reference)
//
// Every part reports the sequence data as its owner (getPlugin). The output
// options and the units also exist alone (the distributed-render scene keeps
// them) and store themselves in the archives below.
#pragma once
#include <cstdint>
#include <vector>

#include "core/optionsbase.h"
#include "lumo/environment.h"
#include "lumo/hostinterfaces.h"
#include "lumo/intersectionshader.h"
#include "lumo/sequencedata.h"

namespace TavLumoCore {

// The four environment slots (background, GI, reflection, refraction). The
// part answers the core's background-map id as well as its own, and reports
// its own id and name.
class OrvSequenceDataEnvironment : public LmUtils::SequenceDataEnvironment {
 public:
  InterfaceID getInterfaceID() override { return EXT_ORV_SEQUENCE_ENV; }
  const char *getInterfaceName() override { return "EXT_ORV_SEQUENCE_ENV"; }
};

// The output options of a render. Stored form 1.0: version; width; height;
// frameStart; flags (i32 each); pixelAspect; framesPerSecond (f32 each);
// imageFile (u32 byte count and the bytes; an empty text for none);
// frameCount (i32); frameCount frame numbers (i32).
class OrvaneSequenceDataOutputOptions : public OrvaneOptionsBase, public LmUtils::SequenceDataOutputOptions {
 public:
  static constexpr uint32_t kVersion = 0x00010000;

  OrvaneSequenceDataOutputOptions() = default;
  // Copies every value, the frame list and both texts.
  OrvaneSequenceDataOutputOptions(const OrvaneSequenceDataOutputOptions &other);
  OrvaneSequenceDataOutputOptions &operator=(const OrvaneSequenceDataOutputOptions &other);
  ~OrvaneSequenceDataOutputOptions() override = default;

  // Free-standing options have no owner.
  PluginBase *getPlugin() override { return nullptr; }

  bool Serialize(QuickArchive &archive) const override;
  // Only version 1.0 is read. A refused version or a payload that ends early
  // answers false and changes nothing; the frame count must fit the bytes
  // left.
  bool Deserialize(QuickArchive &archive) override;
  // Width 640, height 480, pixel aspect 1, first frame 0, 30 frames per
  // second, one frame (0), no image file, reserved word and flags 0.
  // rawFile, rawFileLmFB and imageDir keep their values.
  void reset() override;
};

// The scene units. Stored form 2.0: version; meters_scale (f64);
// photometric_scale (f64); scene_upDir (three f32). Version 1.0 holds
// meters_scale only.
class OrvaneSequenceDataUnitsInfo : public OrvaneOptionsBase, public LmUtils::SequenceDataUnitsInfo {
 public:
  static constexpr uint32_t kVersion = 0x00020000;

  PluginBase *getPlugin() override { return nullptr; }

  bool Serialize(QuickArchive &archive) const override;
  // Versions 1.0 and 2.0; the fields a version lacks keep their values. Any
  // other version, or a payload that ends early, answers false and changes
  // nothing.
  bool Deserialize(QuickArchive &archive) override;
  // 1.0, 0.001, (0, 0, 1).
  void reset() override;
};

// The intersection shader that the sequence data installs: the core's (find
// and record the hit). Exclusion of hits is the core tracer's, which applies
// the sequence data's exclusion tables once per hit.
class OrvaneIntersectionShader : public LmUtils::LumoIntersectionShader {
 public:
  ~OrvaneIntersectionShader() override = default;
  void shade(LmUtils::LumoContext &rc) override;
};

// The process-wide intersection shader (lives from library load to unload).
OrvaneIntersectionShader *getIntersectionShader();

class OrvSequenceData : public LmUtils::LumoSequenceData,
                        public OrvSequenceDataEnvironment,
                        public LmUtils::SequenceDataOutputChannels,
                        public OrvaneSequenceDataOutputOptions,
                        public OrvaneSequenceDataUnitsInfo,
                        public LmUtils::EnvironmentOverrideStack,
                        public LmUtils::ObjectExclusionHost,
                        public PluginLookupTable {
 public:
  // Every part at its defaults, then reset().
  OrvSequenceData();
  OrvSequenceData(const OrvSequenceData &) = delete;
  OrvSequenceData &operator=(const OrvSequenceData &) = delete;
  ~OrvSequenceData() override;

  // The parts by id (table above), else the attached interfaces.
  PluginInterface *getInterface(InterfaceID id) override;
  // Every part's owner is the sequence data.
  PluginBase *getPlugin() override { return static_cast<LmUtils::LumoSequenceData *>(this); }

  // Output options and units to their defaults, the core record's reset,
  // every environment slot black without texture (multiplier 1), no
  // channels (their storage stays), the process-wide intersection shader.
  // The override stacks, exclusion tables and lookup entries stay.
  // Resetting either the output options or the units part comes here.
  void reset() override;

  // Render notifications of both the override stacks and the exclusion
  // tables (the renderer host calls them after the core's own; each runs
  // while no shading runs). The thread count is the one the renderer's
  // sequence data records.
  // Render begin: one empty exclusion table and one empty stack per thread.
  void renderBegin(LmUtils::LumoRenderer *renderer) override;
  // Render end: the tables are freed, the stacks removed.
  void renderEnd(LmUtils::LumoRenderer *renderer) override;
  // Frame begin: every exclusion entry's key 0 (tables made when missing).
  void frameBegin(LmUtils::LumoRenderer *renderer) override;
  // Frame end: every override stack emptied.
  void frameEnd(LmUtils::LumoRenderer *renderer) override;

  // The stack of the context's render thread. A context whose thread has no
  // stack (outside a render) pushes nothing and finds nothing.
  void push(LmUtils::LumoContext &rc, LmUtils::SequenceDataEnvironment *environment) override;
  void pop(LmUtils::LumoContext &rc) override;
  LmUtils::SequenceDataEnvironment *top(LmUtils::LumoContext &rc) override;

  // The lookup table (PluginLookupTable): entries by name without case; they
  // outlive resets and renders. Its values are plug-ins of the scene, so the
  // plug-in manager empties it when it frees them.
  void clearLookupEntries() { static_cast<PluginLookupTable &>(*this) = PluginLookupTable(); }

  // Read access for the renderer host and tests.
  int overrideStackCount() const { return int(overrideStacks_.size()); }
  int overrideStackDepth(int thread) const;

 private:
  int threadCountOf(LmUtils::LumoRenderer *renderer);
  void makeExclusionTables(int count);
  void freeExclusionTables();

  std::vector<std::vector<LmUtils::SequenceDataEnvironment *>> overrideStacks_;
};

}  // namespace TavLumoCore
