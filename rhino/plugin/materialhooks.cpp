// The host's material dialogs: assign a scene material to a host material,
// edit a host material's renderer material in the material editor, create a
// new one for it.
#include <wx/app.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/string.h>
#include <wx/utils.h>

#include <memory>
#include <string>
#include <vector>

#include "core/scenematerials.h"
#include "coregui/dialogs.h"
#include "lumoforrhino/hostmaterial.h"
#include "lumoforrhino/hostwindows.h"
#include "lumoforrhino/materialdata.h"
#include "lumoforrhino/plugin.h"
#include "lumoforrhino/toolkit.h"
#include "lumome/materialeditor.h"

namespace LumoForRhino {

namespace {

// The editor's command, run after the editor was given a material so that
// the window shows.
constexpr const wchar_t* kEditorScript = L"orvMatEd";

// Drops the host material's material user data, whatever its class.
void DeleteMaterialUserData(ON_Material& hostMaterial) {
  delete hostMaterial.GetUserData(LumoForRhinoMaterial::m_userdata_id);
}

std::wstring Translated(const wchar_t* text) { return wxGetTranslation(text).ToStdWstring(); }

// The host window as the parent handle of the toolkit's dialogs; null
// without one.
void* HostWindowHandle() {
  wxWindow* host = GetHostWindowWrapper();
  return host ? static_cast<void*>(host->GetHandle()) : nullptr;
}

}  // namespace

bool OnAssignMaterial(ON_Material& hostMaterial) {
  if (!wxTheApp) return false;
  std::wstring current;
  const LumoForRhinoMaterial* data = LumoForRhinoMaterial::FromHostMaterial(hostMaterial);
  if (data && data->material) current = data->material->name;

  const std::shared_ptr<TavLumoCore::SceneMaterials> table = TavLumoCore::SceneMaterials::instance();
  std::vector<std::wstring> names;
  table->getNames(names);
  if (names.empty()) {
    wxMessageBox(wxGetTranslation(L"No Lumo scene materials to choose from"), L"Message", wxOK | wxCENTRE);
    return false;
  }

  std::wstring chosen;
  {
    wxWindowDisabler disableToolkitWindows;
    if (!TavLumoCore::chooseName(current, names, chosen, HostWindowHandle(), nullptr, L"None")) return false;
  }

  DeleteMaterialUserData(hostMaterial);
  if (chosen.empty()) {
    hostMaterial.Default();
    return true;
  }
  auto* link = new LumoForRhinoMaterial();
  link->material = table->find(chosen);
  if (!hostMaterial.AttachUserData(link)) {
    delete link;
    return true;
  }
  hostMaterial.SetMaterialPlugInUuid(LumoForRhinoPlugInId());
  if (!UpdateHostMaterialFromUserData(hostMaterial))
    RhinoMessageBox(Translated(L"Failed to SetBasicMaterialProperties").c_str(), L"OnAssignMaterial", 0);
  return true;
}

bool EditMaterial(ON_Material& hostMaterial) {
  LumoME::MaterialEditor* editor = GetMaterialEditorWindow();
  if (!editor) return false;
  const LumoForRhinoMaterial* data = LumoForRhinoMaterial::FromHostMaterial(hostMaterial);
  if (!data || !data->material) return false;
  editor->SelectMaterial(wxString(data->material->name));
  RhinoApp().RunScript(kEditorScript, 1);
  hostMaterial.SetMaterialPlugInUuid(LumoForRhinoPlugInId());
  return true;
}

bool CreateDefaultMaterial(ON_Material& hostMaterial) {
  LumoME::MaterialEditor* editor = GetMaterialEditorWindow();
  if (!editor) return false;
  auto link = std::make_unique<LumoForRhinoMaterial>();
  wxString name;
  // The old link goes only once there is a new material to take its place.
  if (!editor->NewMaterial(name, L"DefaultMaterial", 1)) return false;
  DeleteMaterialUserData(hostMaterial);
  link->material = TavLumoCore::SceneMaterials::instance()->find(name.ToStdWstring());
  RhinoApp().RunScript(kEditorScript, 1);
  if (!hostMaterial.AttachUserData(link.get())) return false;
  link.release();
  UpdateHostMaterialFromUserData(hostMaterial);
  editor->SelectMaterial(name);
  return true;
}

}  // namespace LumoForRhino
