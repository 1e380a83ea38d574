// Helpers of the material editor's commands: unique names, layer names and
// flags of materials being exported or linked, the folder walk of the folder
// import, and the folder the Pack command offers.
#pragma once
#include <wx/arrstr.h>
#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/string.h>

#include <memory>
#include <vector>

#include "core/brdf.h"
#include "core/material.h"

namespace LumoME {

// The text without trailing white space.
wxString stripTrailingSpaces(const wxString &text);
// The text without trailing decimal digits.
wxString stripTrailingDigits(const wxString &text);
// The name itself when no entry of the list equals it (case ignored);
// otherwise the first free of base + "1", base + "2", ... where base is the
// name without trailing white space and then without trailing digits (a
// space before the digits stays: "Mat 2" gives "Mat 1").
wxString makeUniqueName(const wxString &name, const std::vector<wxString> &names);
// The names of a layered material's layers; nothing for another kind.
std::vector<wxString> collectLayerNames(const std::shared_ptr<TavLumoCore::BaseMaterial> &material);
// For each layered material inside the material, in walk order, the layer's
// name is made unique among that material's layers.
void makeLayerNamesUnique(const std::shared_ptr<TavLumoCore::Base_BRDF> &layer,
                          const std::shared_ptr<TavLumoCore::BaseMaterial> &material);
// When exactly one layered material is inside the material, the read-only
// mark of each of its layers is cleared; otherwise nothing changes.
void clearReadOnlyLayerFlags(const std::shared_ptr<TavLumoCore::BaseMaterial> &material);

// The file name (without folder or extension) under which the Pack command
// and the preview save store files of a material: the part of the name after
// its last path separator, without the part after its last dot, and without
// the characters file names may not hold.
wxString materialFileBase(const wxString &materialName);

// The folder the Pack command's dialog opens at: empty until the first Pack
// command, then the last folder chosen. Process-wide, never stored.
wxString GetPackFolder();
void SetPackFolder(const wxString &folder);

// Collects the files of a folder walk. A subfolder is entered when its depth
// below the root (1 for the root's own subfolders) is at most the depth
// limit; the limit is unsigned, so -1 removes it and 0 keeps the walk in the
// root. With an extension filter set only files of that extension (case
// ignored) are kept.
class wxBasicDirTraverser : public wxDirTraverser {
 public:
  wxBasicDirTraverser(wxArrayString &files, const wxString &root, unsigned depthLimit);

  void SetExtensionFilter(const wxString &ext);

  wxDirTraverseResult OnFile(const wxString &filename) override;
  wxDirTraverseResult OnDir(const wxString &dirname) override;

 private:
  wxArrayString &files;
  wxFileName root;
  unsigned depthLimit;
  bool filterByExtension = false;
  wxString extension;
};

}  // namespace LumoME
