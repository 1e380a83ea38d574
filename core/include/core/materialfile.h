// Material files (".orvmat"): an ordered list of materials stored as one file.
//
// Version 3 (written): version word 0x00030000, the number of materials N
// (at least 1), then an archive in its stream form (page count, pages) that
// holds N records of kind id and payload. Versions 1 and 2 (read) have the
// same 8-byte header followed directly by the archive's bytes up to the end
// of the file; version 1 was written with text-mode line ends (each 0x0A
// stored as 0x0D 0x0A) and is read with them folded back.
#pragma once
#include <functional>
#include <iosfwd>
#include <ios>
#include <memory>
#include <string>
#include <vector>

#include "core/material.h"

namespace TavLumoCore {

// Warnings that material-file code shows the user (the host installs a
// message box); the default handler writes them to the debug output and to
// standard error.
using MaterialFileWarningHandler = std::function<void(const std::wstring &caption, const std::wstring &text)>;
// Installs a handler; an empty one brings back the default.
void setMaterialFileWarningHandler(MaterialFileWarningHandler handler);
void showMaterialFileWarning(const std::wstring &caption, const std::wstring &text);
// The caption of the writer's warnings.
constexpr const wchar_t *kMaterialFileWarningCaption = L"Please contact Orvane support";

class OrvMatFile {
 public:
  OrvMatFile() = default;
  virtual ~OrvMatFile() = default;

  // Writes the version-3 form; false (nothing written) for an empty list, an
  // empty material or a material that fails to write, the last two with a
  // warning.
  virtual bool Serialize(std::ostream &out);
  // Reads versions 1 to 3. The list is replaced only when every material
  // was read; on any failure it keeps its content.
  virtual bool Deserialize(std::istream &in);

  // Appends the material (shared); true.
  bool addMaterial(const std::shared_ptr<BaseMaterial> &material);
  // False when the index is not below the number of materials.
  bool getMaterial(size_t index, std::shared_ptr<BaseMaterial> &material) const;

  // Writes the file in full to a temporary file beside it and renames it over
  // the target; an existing file is untouched when anything fails.
  bool saveFile(const std::wstring &path);
  // Text-mode input (std::ios::in) for a version-1.0 file or a file that
  // does not open, else binary input (std::ios::in | std::ios::binary).
  static std::ios::openmode probeOpenMode(const std::wstring &path);
  // Reads the file in the mode probeOpenMode gives; false when it does not
  // open or does not read.
  bool loadFile(const std::wstring &path);

 private:
  std::vector<std::shared_ptr<BaseMaterial>> materials;
};

}  // namespace TavLumoCore
