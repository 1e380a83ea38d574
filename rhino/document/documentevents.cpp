// The event watcher's document and command events: a fresh option set and
// scene material table for a new or opened document, the material import of
// a merge or paste, the host materials' look after a read, the document
// folders as search folders, and the renderer light data of the lights made
// by the sun and IES commands.
#include <uuid/uuid.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "core/plugman.h"
#include "core/scenematerials.h"
#include "core/textutils.h"
#include "lumoforrhino/eventwatcher.h"
#include "lumoforrhino/hostmaterial.h"
#include "lumoforrhino/hostwindows.h"
#include "lumoforrhino/lights.h"
#include "lumoforrhino/materialdata.h"
#include "lumoforrhino/plugin.h"
#include "lumoforrhino/pluginobject.h"

namespace LumoForRhino {

namespace {

TextureEditorSearchPaths *g_textureEditorPaths = nullptr;

bool SameNameNoCase(const wchar_t *a, const wchar_t *b) { return a && TavLumoCore::compareNoCase(a, b) == 0; }

ON_UUID NewDocumentId() {
  uuid_t bytes;
  uuid_generate_random(bytes);
  ON_UUID id;
  static_assert(sizeof(id) == sizeof(bytes), "an identifier is 16 bytes");
  std::memcpy(&id, bytes, sizeof(id));
  return id;
}

// The folder of a file name: the path without its last part and without a
// trailing separator; empty for an absent or bare name. The file-system
// root answers empty too: as a search folder every asset look-up would walk
// the whole disk.
std::wstring DocumentFolder(const wchar_t *filename) {
  if (!filename || !*filename) return std::wstring();
  const std::filesystem::path folder = std::filesystem::path(TavLumoCore::wideToUtf8(filename)).parent_path();
  if (folder.relative_path().empty()) return std::wstring();
  return TavLumoCore::utf8ToWide(folder.string());
}

void AddSearchFolder(const std::wstring &folder) {
  TavLumoCore::addSearchPath(folder);
  if (g_textureEditorPaths) g_textureEditorPaths->AddSearchPath(folder);
}

void RemoveSearchFolder(const std::wstring &folder) {
  TavLumoCore::removeSearchPath(folder);
  if (g_textureEditorPaths) g_textureEditorPaths->RemoveSearchPath(folder);
}

// Gives the table's light at `index` a new record of the class: the light
// is stored again with the record attached. A light that does not take the
// record (it has one of that id already) stays as it was.
template <class Record>
void AttachLightRecord(CRhinoLightTable &table, int index) {
  ON_Light copy = table[index].Light();
  auto *record = new Record();
  if (!copy.AttachUserData(record)) {
    delete record;
    return;
  }
  table.ModifyLight(copy, index, false, true);
}

// The light's sun record (by its user-data id and of that class), or null.
LumoForRhinoSunLight *SunRecord(const ON_Light &light) {
  ON_UserData *data = light.GetUserData(LumoForRhinoSunLight::m_userdata_id);
  return data && data->IsKindOf(&LumoForRhinoSunLight::m_class_id) ? static_cast<LumoForRhinoSunLight *>(data)
                                                                    : nullptr;
}

}  // namespace

void SetTextureEditorSearchPaths(TextureEditorSearchPaths *paths) { g_textureEditorPaths = paths; }
TextureEditorSearchPaths *GetTextureEditorSearchPaths() { return g_textureEditorPaths; }

void CLumoForRhinoEventWatcher::OnInitRhino(CRhinoApp &) { m_bPasteRunning = 0; }

void CLumoForRhinoEventWatcher::OnNewDocument(CRhinoDoc &) {
  SetAllFlags();
  m_documentId = NewDocumentId();
  auto table = TavLumoCore::SceneMaterials::instance();
  table->clear();
  table->createDefaultMaterial();
  if (OptionsWindow *window = GetOptionsWindow()) {
    window->RestoreDefaults();
    window->TransferDataToWindow();
  }
  RefreshMaterialTree();
}

void CLumoForRhinoEventWatcher::OnBeginOpenDocument(CRhinoDoc &, const wchar_t *, bool bMerge, bool bReference) {
  SetAllFlags();
  // A paste of objects copied from this same document brings no materials
  // of another document.
  bool import = bMerge;
  if (m_bPasteRunning && bMerge) import = ON_UuidCompare(m_documentId, m_clipboardDocumentId) != 0;
  BeginDocumentRead(import);
  if (bMerge || bReference) return;
  m_documentId = NewDocumentId();
  if (OptionsWindow *window = GetOptionsWindow()) window->RestoreDefaults();
  TavLumoCore::SceneMaterials::instance()->clear();
}

void CLumoForRhinoEventWatcher::OnEndOpenDocument(CRhinoDoc &doc, const wchar_t *filename, bool bMerge,
                                                  bool bReference) {
  SetAllFlags();
  EndMaterialImport();
  if (!bMerge && !bReference) {
    TavLumoCore::SceneMaterials::instance()->createDefaultMaterial();
    RefreshMaterialTree();
    if (OptionsWindow *window = GetOptionsWindow()) window->TransferDataToWindow();
    for (const std::wstring &folder : m_documentFolders) RemoveSearchFolder(folder);
    m_documentFolders.clear();
  }

  // The host materials' look follows their renderer materials.
  CRhinoMaterialTable &materials = doc.m_material_table;
  const int count = materials.MaterialCount();
  for (int i = 0; i < count; ++i) {
    if (!LumoForRhinoMaterial::FromHostMaterial(materials[i])) continue;
    ON_Material copy = materials[i];
    const LumoForRhinoMaterial *data = LumoForRhinoMaterial::FromHostMaterial(copy);
    if (data && data->material) UpdateHostMaterial(data->material, copy);
    materials.ModifyMaterial(copy, i, true);
  }

  const std::wstring folder = DocumentFolder(filename);
  if (!folder.empty()) {
    AddSearchFolder(folder);
    m_documentFolders.push_back(folder);
  }
}

void CLumoForRhinoEventWatcher::OnBeginCommand(const CRhinoCommand &command, const CRhinoCommandContext &) {
  const wchar_t *name = command.EnglishCommandName();
  if (SameNameNoCase(name, L"ApplySurfaceMapping") || SameNameNoCase(name, L"EditMappingChannel") ||
      SameNameNoCase(name, L"RemoveMappingChannel")) {
    SetGeometryFlags();
  } else if (SameNameNoCase(name, L"CopyToClipboard")) {
    m_clipboardDocumentId = m_documentId;
  } else if (SameNameNoCase(name, L"Paste")) {
    m_bPasteRunning = 1;
  } else if (SameNameNoCase(name, L"CloseRenderWindow")) {
    if (CLumoForRhinoPlugIn *plugin = GetPlugIn()) plugin->CloseFrameBuffer();
  } else if (SameNameNoCase(name, L"orvIESLight")) {
    m_bIESLightRunning = true;
  } else if (SameNameNoCase(name, L"SunLight")) {
    m_bSunLightRunning = true;
  }
}

void CLumoForRhinoEventWatcher::OnEndCommand(const CRhinoCommand &command, const CRhinoCommandContext &,
                                             CRhinoCommand::result) {
  const wchar_t *name = command.EnglishCommandName();
  if (SameNameNoCase(name, L"Paste"))
    m_bPasteRunning = 0;
  else if (SameNameNoCase(name, L"orvIESLight"))
    m_bIESLightRunning = false;
  else if (SameNameNoCase(name, L"SunLight"))
    m_bSunLightRunning = false;
}

void CLumoForRhinoEventWatcher::LightTableEvent(light_event event, CRhinoLightTable &light_table, int light_index,
                                                const ON_Light *) {
  const bool known = light_index >= 0 && light_index < light_table.LightCount();
  switch (event) {
    case light_added:
      m_bLightsAdded = 1;
      if (!known) break;
      if (m_bSunLightRunning && light_table[light_index].Light().IsDirectionalLight())
        AttachLightRecord<LumoForRhinoSunLight>(light_table, light_index);
      else if (m_bIESLightRunning && light_table[light_index].Light().IsSpotLight())
        AttachLightRecord<LumoForRhinoIESLight>(light_table, light_index);
      break;
    case light_undeleted:
      m_bLightsAdded = 1;
      break;
    case light_deleted:
      m_bLightsDeleted = 1;
      break;
    case light_modified:
      if (known) {
        if (LumoForRhinoSunLight *sun = SunRecord(light_table[light_index].Light())) {
          const ON_wString &name = light_table[light_index].Light().LightName();
          sun->name = name.Array() ? std::wstring(name.Array()) : std::wstring();
        }
      }
      m_bLightsModified = 1;
      break;
    default:
      break;
  }
}

}  // namespace LumoForRhino
