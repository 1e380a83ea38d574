// The document's render options: the plug-in's own section of the document.
#include "lumoforrhino/options.h"

#include "core/light.h"
#include "core/scenematerials.h"
#include "core/sky.h"
#include "lumoforrhino/docchunk.h"
#include "lumoforrhino/hostwindows.h"
#include "lumoforrhino/materialdata.h"
#include "lumoforrhino/plugin.h"
#include "mfc/afxwin.h"
#include "rhino/sdk.h"

namespace LumoForRhino {

namespace {

constexpr unsigned int kOptionsChunk = 0x40008000u;
constexpr int kMajor = 1;
constexpr int kMinor = 4;

// The message texts pass the toolkit's translation lookup in the original;
// there is no catalogue here, so the English text stands.
constexpr const wchar_t* kWriteCaption = L"LumoForRhinoOptions::Write";
constexpr const wchar_t* kReadCaption = L"LumoForRhinoOptions::Read";

// What a section read: filled in step by step and taken over only when the
// whole section read.
struct ReadSection {
  TavLumoCore::AllOptions options;
  TavLumoCore::SceneMaterials materials;
  bool hasMaterials = false;
};

TavLumoCore::QuickArchive ArchiveOfArray(const ON_SimpleArray<char>& bytes) {
  return TavLumoCore::QuickArchive(bytes.Array(), bytes.Count());
}

bool ReadArrayArchive(ON_BinaryArchive& file, TavLumoCore::QuickArchive& archive) {
  ON_SimpleArray<char> bytes;
  if (!file.ReadArray(bytes)) return false;
  archive = ArchiveOfArray(bytes);
  return true;
}

// A sky texture of the 1.2 section, read and dropped. Reading a sky can
// change the process-wide default sun; the sun is put back as it was.
bool SkipSkyTexture(TavLumoCore::QuickArchive& archive) {
  const std::shared_ptr<TavLumoCore::SunLight>& sun = TavLumoCore::getDefaultSun();
  const TavLumoCore::SunLight saved = *sun;
  TavLumoCore::SkyTexture sky;
  const bool ok = sky.Deserialize(archive);
  *sun = saved;
  return ok;
}

// The body of a section of major 1 after its version.
bool ReadSectionBody(ON_BinaryArchive& file, int minor, ReadSection& section) {
  TavLumoCore::QuickArchive archive(1);
  switch (minor) {
    case 0:
      return ReadArrayArchive(file, archive) && section.options.Deserialize(archive);
    case 1: {
      if (!ReadArrayArchive(file, archive) || !section.options.Deserialize(archive)) return false;
      TavLumoCore::QuickArchive second(1);
      section.hasMaterials = true;
      return ReadArrayArchive(file, second) && section.materials.Deserialize(second);
    }
    case 2:
      section.hasMaterials = true;
      return ReadArrayArchive(file, archive) && section.options.Deserialize(archive) &&
             section.materials.Deserialize(archive) && SkipSkyTexture(archive);
    case 3:
      section.hasMaterials = true;
      return ReadArrayArchive(file, archive) && section.options.Deserialize(archive) &&
             section.materials.Deserialize(archive);
    case 4:
      section.hasMaterials = true;
      return ReadQuickArchiveFrom3dm(file, archive) && section.options.Deserialize(archive) &&
             section.materials.Deserialize(archive);
    default:
      return false;
  }
}

}  // namespace

bool LumoForRhinoOptions::Write(ON_BinaryArchive& file) const {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  if (OptionsWindow* window = GetOptionsWindow()) {
    if (!window->TransferDataFromWindow())
      RhinoMessageBox(L"Failed to read most recent settings from the options", kWriteCaption, MB_ICONEXCLAMATION);
  }
  TavLumoCore::QuickArchive archive(1);
  if (!m_options->Serialize(archive) || !TavLumoCore::SceneMaterials::instance()->Serialize(archive) ||
      archive.writeFailed())
    return false;
  if (!file.BeginWrite3dmChunk(kOptionsChunk, 0)) return false;
  const bool ok = file.Write3dmChunkVersion(kMajor, kMinor) && WriteQuickArchiveTo3dm(archive, file);
  return file.EndWrite3dmChunk() && ok;
}

bool LumoForRhinoOptions::Read(ON_BinaryArchive& file) { return Read(file, RhinoApp().ActiveDoc()); }

bool LumoForRhinoOptions::Read(ON_BinaryArchive& file, const CRhinoDoc* doc) {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  m_options->reset();
  bool ok = false;
  unsigned int typecode = 0;
  ON__INT64 value = 0;
  const bool begun = file.BeginRead3dmChunk(&typecode, &value);
  int major = 0, minor = 0;
  ReadSection section;
  if (begun && typecode == kOptionsChunk && file.Read3dmChunkVersion(&major, &minor) && major == kMajor)
    ok = ReadSectionBody(file, minor, section);
  if (begun) ok = file.EndRead3dmChunk() && ok;
  if (ok) *m_options = section.options;
  // The table of the document read: the section's materials, whose host
  // materials share their objects with it, and those of the host materials
  // that the section does not have. Nothing of the table before stays.
  TavLumoCore::SceneMaterials table;
  if (ok && section.hasMaterials) table = section.materials;
  if (doc) AdoptDocumentMaterials(*doc, table);
  *TavLumoCore::SceneMaterials::instance() = table;
  if (!ok)
    RhinoMessageBox(L"The Lumo options of this document could not be read; the default options are used",
                    kReadCaption, MB_ICONEXCLAMATION);
  if (OptionsWindow* window = GetOptionsWindow()) {
    if (!window->TransferDataToWindow() && ok && minor == 0)
      RhinoMessageBox(L"Failed to transfer settings to Options UI", kReadCaption, MB_ICONEXCLAMATION);
  }
  return ok;
}

}  // namespace LumoForRhino
