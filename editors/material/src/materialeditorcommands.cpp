// The editor's file and material commands. Until they are filled in each
// one answers as if it had failed: false, 0 or an empty material.
#include "lumome/materialeditor.h"

namespace LumoME {

bool MaterialEditor::NewMaterial(wxString &, const wxString &, int) { return false; }
bool MaterialEditor::ExportOrvmatDialog(const wxString &, const wxString &, bool) { return false; }
bool MaterialEditor::ImportOrvmatAsNew(const wxString &, bool) { return false; }
bool MaterialEditor::ImportOrvmatInto(const wxString &, const wxString &, bool) { return false; }
int MaterialEditor::ImportOrvmatFolder(const wxString &, bool, bool, int) { return 0; }
bool MaterialEditor::DuplicateMaterial(const wxString &, wxString &, const wxString &) { return false; }
bool MaterialEditor::RenameMaterial(const wxString &, const wxString &, bool, wxString &) { return false; }
void MaterialEditor::UnlinkForExport(MaterialPtr &out, const MaterialPtr &) { out.reset(); }
void MaterialEditor::MakeLinkedMaterial(MaterialPtr &out, const MaterialPtr &, bool) { out.reset(); }
void MaterialEditor::FindNativeDiffuseLayer(std::shared_ptr<TavLumoCore::Base_BRDF> &layer, const MaterialPtr &) {
  layer.reset();
}
void MaterialEditor::PurgeUnusedMaterials() {}
bool MaterialEditor::RemoveMaterial(const wxString &, bool) { return false; }
bool MaterialEditor::NewLinkedMaterial(wxString &) { return false; }
bool MaterialEditor::ExportOrvmat(const wxString &, const wxString &, bool) { return false; }
void MaterialEditor::ImportOrvmat(MaterialPtr &out, const wxString &, const wxString &, bool) { out.reset(); }
bool MaterialEditor::SavePreview(const wxString &) { return false; }

}  // namespace LumoME
