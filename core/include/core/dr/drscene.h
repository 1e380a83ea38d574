// OrvaneDRScene: the archive that carries one render to the render nodes
// (render options, the renderer plug-in set, the scene's external files or
// their shared folder, output options, units and the scene material table).
// The host writes it before a distributed render into the client's scene
// file; a render node reads the file it received with the same class.
//
// File: the QuickArchive file form (page count, then the pages) of the
// payload: version 5.0; the options; the plug-in set; two words, the
// render's first and last frame (reserved1, reserved2); the asset pack, present only when the options' asset collection is on
// with mode 0 (the reader decides it from the options it has just read);
// the output options; the units; the scene materials. Versions 1 (options
// and plug-in set), 2 (reserved words), 3 (pack), 4 (output options and
// units) and 5 (materials) are read.
//
// Assets on a reading node: mode 0 extracts the pack into a private folder
// made for this scene (mode 0700 in the temporary folder, named after the
// process) and adds it to the
// process's FileFinder; releaseAssets (also run by the destructor and by the
// next read) deletes the folder and takes it off the search list again.
// Mode 1 adds the options' shared folder when it is an existing absolute
// folder that the list does not hold yet, and releaseAssets (and a failed
// read) takes it off again; its files stay. A writer in mode 1 extracts the pack into the shared folder and
// never replaces another file there.
#pragma once
#include <cstdint>
#include <string>

#include "core/serializable.h"

namespace TavLumoCore {

class AllOptions;
class LumoPlugman;
class OrvSequenceData;
class OrvaneSequenceDataOutputOptions;
class OrvaneSequenceDataUnitsInfo;

class OrvaneDRScene : public OrvaneSerializable {
 public:
  static constexpr uint32_t kVersion = 0x00050000;
  // Name of the private asset folders a reader makes ("_", the process id,
  // "_" and a random part follow).
  static constexpr const char *kAssetFolderPrefix = "orvane_farmhand_assets";

  // An empty scene (to read into).
  OrvaneDRScene() = default;
  // A scene to write: borrows the plug-in set and the options, and takes the
  // output options and units of the sequence data (none without it).
  OrvaneDRScene(LumoPlugman *plugman, AllOptions *options, OrvSequenceData *sequenceData);
  OrvaneDRScene(const OrvaneDRScene &) = delete;
  OrvaneDRScene &operator=(const OrvaneDRScene &) = delete;
  // clear, then releaseAssets.
  ~OrvaneDRScene() override;

  bool Serialize(QuickArchive &archive) const override;
  // Reads a scene of version 1 to 5 (minor 0); all or nothing: on failure
  // everything made here is deleted and the scene stays empty.
  bool Deserialize(QuickArchive &archive) override;
  // Deletes what the scene owns; four null pointers, reserved words 0, not
  // owned. The asset folder stays until releaseAssets.
  virtual void clear();
  // Serialises and writes the file form (nothing is written when the
  // serialisation fails).
  virtual bool SaveToFile(const std::wstring &path);
  // False when the file cannot be read; otherwise true, the scene being
  // empty when its payload is not a scene it can read.
  virtual bool LoadFromFile(const std::wstring &path);

  // Deletes the private asset folder of the last read (with its files) and
  // removes it from the FileFinder's search folders; a shared folder the
  // read added leaves the search folders (its files stay). Nothing without
  // either.
  void releaseAssets();
  // The private asset folder of the last read, empty when there is none.
  const std::wstring &getAssetFolder() const { return assetFolder; }

  LumoPlugman *plugman = nullptr;
  AllOptions *options = nullptr;
  OrvaneSequenceDataOutputOptions *outputOptions = nullptr;
  OrvaneSequenceDataUnitsInfo *unitsInfo = nullptr;
  int32_t reserved1 = 0;
  int32_t reserved2 = 0;
  bool owned = false;

 private:
  // Writes the asset pack (mode 0) or extracts it into the shared folder
  // (mode 1); false when that fails.
  bool writeAssets(QuickArchive &archive) const;
  // Reads the assets of `readOptions` into `folder` (mode 0) or adds the
  // shared folder (mode 1); false when that fails.
  // `added` is the shared folder put on the search list (mode 1), if any.
  bool readAssets(QuickArchive &archive, const AllOptions &readOptions, std::wstring &folder, std::wstring &added);

  std::wstring assetFolder;        // owned private folder of mode 0, or empty
  std::wstring addedSharedFolder;  // the shared folder this scene added to the search list, or empty
};

}  // namespace TavLumoCore
