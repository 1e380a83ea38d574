// The live render options of the plug-in and their storage in the host
// document.
//
// One instance lives from load to unload; its AllOptions is the option set
// that every render, the options window, the script object and the frame
// buffer's stamp use. It is never attached to a host object: the plug-in's
// document hooks call Write and Read directly, and the chunk they handle is
// the plug-in's own section of the document:
//
//   chunk 0x40008000 (value 0), version 1.4
//     block chunk (docchunk.h): one QuickArchive holding the AllOptions
//     payload followed by the scene material table's payload
//
// Older sections that are still read (major 1), the body after the version:
//   1.0  one char array: a QuickArchive of the AllOptions alone
//   1.1  two char arrays: the AllOptions, then the scene material table
//   1.2  one char array: the AllOptions, the table, then a sky texture (dropped)
//   1.3  one char array: the AllOptions, then the table
//   1.4  the block chunk, as written
#pragma once
#include <memory>

#include "core/alloptions.h"
#include "lumoforrhino/userdata.h"
#include "rhino/opennurbs.h"

class CRhinoDoc;

namespace LumoForRhino {

// The constructor makes a new AllOptions with the option model's defaults; a
// duplicate shares its AllOptions.
//
// Write: when the options window exists its controls' values are taken
// into the options first (a refusal is shown and writing goes on); then the
// options chunk of version 1.4 with the AllOptions and the process-wide scene
// material table. False, writing nothing, when a payload cannot be
// serialised.
//
// Read: a chunk of version 1.0 to 1.4, the section of the document whose
// host materials have been read already (the active document unless given).
// The options are reset to their defaults first and take the stored values
// only when the whole section read. The scene material table becomes the
// document's: the section's materials (1.1 to 1.4, when the whole section
// read) with the objects of the host materials in place of the section's
// copies of the same names, and the host materials' other materials
// (AdoptDocumentMaterials); nothing of an earlier document stays. A refused
// section (unknown version, damage) is reported and leaves the defaults and
// the host materials' materials. The options window, when it exists, then
// shows the options.
class LumoForRhinoOptions : public ON_UserData {
  LUMO_USER_DATA_MEMBERS(LumoForRhinoOptions)

  LumoForRhinoOptions(const LumoForRhinoOptions&) = delete;
  LumoForRhinoOptions& operator=(const LumoForRhinoOptions&) = delete;
  ~LumoForRhinoOptions() override;

  bool Read(ON_BinaryArchive& archive, const CRhinoDoc* doc);

  TavLumoCore::AllOptions& GetOptions() const { return *m_options; }

  std::shared_ptr<TavLumoCore::AllOptions> m_options;
};

}  // namespace LumoForRhino
