// Renderer materials on host materials, and the import of materials from a
// merged document.
#include "lumoforrhino/materialdata.h"

#include <set>
#include <utility>

#include "core/scenematerials.h"
#include "core/textutils.h"
#include "lumoforrhino/docchunk.h"
#include "lumoforrhino/hostmaterial.h"
#include "lumoforrhino/plugin.h"
#include "mfc/afxwin.h"
#include "rhino/sdk.h"

namespace LumoForRhino {

namespace {

// Write stamps this code on the chunk and Read refuses any other, so a new value would make
// materials in saved documents unreadable.
constexpr unsigned int kMaterialChunk = 0x40008000u;

// The renderer material is shared, not cloned: a copied host material points to the same object as
// its source. The cast makes the base class part copy through ON_UserData's own assignment.
void CopyMaterialData(LumoForRhinoMaterial& d, const LumoForRhinoMaterial& s) {
  static_cast<ON_UserData&>(d) = s;
  d.material = s.material;
}

// A new material of the kind, reset and read from the archive; empty when
// the kind has no class or the payload does not read.
std::shared_ptr<TavLumoCore::BaseMaterial> ReadMaterial(int kind, TavLumoCore::QuickArchive& archive) {
  std::shared_ptr<TavLumoCore::BaseMaterial> material = TavLumoCore::createMaterial(kind);
  if (!material) return nullptr;
  material->resetDefaults();
  // A payload that fails halfway drops the partly filled object, so callers get a complete
  // material or null.
  return material->Deserialize(archive) ? material : nullptr;
}

// Not owned here. Null means that clashes are settled without asking.
MaterialClashResolver* g_resolver = nullptr;
std::function<void()> g_refreshTree;

// The import acts on an answer for the material of `name`; answers the name
// under which the material decided for `name` stands in the scene.
std::wstring ApplyClashAnswer(const std::shared_ptr<TavLumoCore::BaseMaterial>& material, const std::wstring& name,
                              const MaterialClashAnswer& answer) {
  auto table = TavLumoCore::SceneMaterials::instance();
  switch (answer.choice) {
    case MaterialClashAnswer::kOverwrite:
      // The material now holding the name is looked up and its place given to the imported one.
      // The name itself does not change, so it is also the answer.
      ReplaceSceneMaterial(material, table->find(name));
      return name;
    case MaterialClashAnswer::kRename: {
      // The resolver checks the new name with the table; a name that the
      // table refuses all the same leaves the material as it was.
      material->name = answer.newName;
      if (!table->add(material)) {
        material->name = name;
        return name;
      }
      RefreshMaterialTree();
      return answer.newName;
    }
    default:
      // Any other choice keeps the scene's material, and the imported one goes by the same name.
      return name;
  }
}

}  // namespace

// Does nothing until SetMaterialTreeRefresh has installed a callback.
void RefreshMaterialTree() {
  if (g_refreshTree) g_refreshTree();
}

LUMO_USER_DATA_OPERATIONS(LumoForRhinoMaterial, CopyMaterialData, "0F6C2B84-A15E-4D97-B3C8-E4720A9D61F5",
                          L"LumoForRhinoMaterial", ON::userdata_object)
LUMO_USER_DATA_CAST_OPERATIONS(LumoForRhinoMaterial)
const ON_UUID LumoForRhinoMaterial::m_userdata_id = ON_UuidFromString("71D3E8A0-2C4B-4F96-85E7-A09B3C6D1F42");

LumoForRhinoMaterial::LumoForRhinoMaterial() { InitPlugInUserData(*this, m_userdata_id); }

LumoForRhinoMaterial::~LumoForRhinoMaterial() = default;

// The pointer belongs to the user data attached to the host material and is good just as long as
// that data stays there. Callers check it for null.
LumoForRhinoMaterial* LumoForRhinoMaterial::FromHostMaterial(const ON_Material& material) {
  return Cast(material.GetUserData(m_userdata_id));
}

bool LumoForRhinoMaterial::Write(ON_BinaryArchive& archive) const {
  // Switches MFC to the plug-in's own module state for the length of the call, which code entered
  // from the host needs before it uses MFC, as the message boxes below do.
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  const std::wstring name = material ? material->name : std::wstring();
  const std::wstring failure = L"Failed serialization of " + name;
  TavLumoCore::QuickArchive payload(1);
  // The payload is built in memory before the chunk is opened, so a material that fails to
  // serialize writes nothing to the file.
  if (!material || !material->Serialize(payload) || payload.writeFailed()) {
    AfxMessageBox(failure.c_str(), MB_OK);
    return false;
  }
  bool ok = archive.BeginWrite3dmChunk(kMaterialChunk, 0);
  if (ok) {
    // The kind goes ahead of the payload because Read must create an object of the right class
    // before it can deserialize into it.
    ok = archive.Write3dmChunkVersion(0, 2) && archive.WriteInt(material->getKind()) &&
         WriteQuickArchiveTo3dm(payload, archive);
    // The chunk is closed even when a write inside it failed; with the operands the other way
    // round, a failure would skip the call.
    ok = archive.EndWrite3dmChunk() && ok;
  }
  if (!ok) AfxMessageBox(failure.c_str(), MB_OK);
  return ok;
}

bool LumoForRhinoMaterial::Read(ON_BinaryArchive& archive) {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  unsigned int typecode = 0;
  ON__INT64 value = 0;
  if (!archive.BeginRead3dmChunk(&typecode, &value)) return false;
  std::shared_ptr<TavLumoCore::BaseMaterial> read;
  int major = -1, minor = -1;
  if (typecode == kMaterialChunk && archive.Read3dmChunkVersion(&major, &minor) && major == 0) {
    int kind = -1;
    // Minor 1 holds the payload as a plain character array, minor 2 in the form
    // WriteQuickArchiveTo3dm produces. Any other minor leaves the result empty, and the read fails
    // once the chunk is closed.
    if (minor == 1) {
      ON_SimpleArray<char> bytes;
      if (archive.ReadInt(&kind) && archive.ReadArray(bytes)) {
        TavLumoCore::QuickArchive payload(bytes.Array(), bytes.Count());
        read = ReadMaterial(kind, payload);
      }
    } else if (minor == 2) {
      TavLumoCore::QuickArchive payload(1);
      if (archive.ReadInt(&kind) && ReadQuickArchiveFrom3dm(archive, payload)) read = ReadMaterial(kind, payload);
    }
  }
  // EndRead3dmChunk comes first so that the chunk is closed whatever was read. The member is
  // assigned after that, so a failed read keeps the earlier material.
  if (!archive.EndRead3dmChunk() || !read) return false;
  material = read;
  return RegisterDocumentMaterial(material);
}

// ---------------------------------------------------------------------------
// Import

MaterialImportState& GetMaterialImportState() {
  static MaterialImportState state;
  return state;
}

void SetMaterialClashResolver(MaterialClashResolver* resolver) { g_resolver = resolver; }
MaterialClashResolver* GetMaterialClashResolver() { return g_resolver; }
void SetMaterialTreeRefresh(std::function<void()> refresh) { g_refreshTree = std::move(refresh); }

bool RegisterDocumentMaterial(const std::shared_ptr<TavLumoCore::BaseMaterial>& material) {
  if (!material) return false;
  // During an import the name may clash with the scene and the material may be renamed. Otherwise
  // a name already in the table keeps its material, and this one stays on its host material alone.
  if (GetMaterialImportState().inProgress) return ResolveImportedMaterial(material);
  auto table = TavLumoCore::SceneMaterials::instance();
  if (!table->find(material->name)) table->add(material);
  return true;
}

// Settles one imported material, trying in order: a name new to the scene, a name first added by
// this import, a remembered "apply all", an earlier decision for the name, and last a question to
// the resolver. False is returned for a null material alone.
bool ResolveImportedMaterial(const std::shared_ptr<TavLumoCore::BaseMaterial>& material) {
  if (!material) return false;
  MaterialImportState& state = GetMaterialImportState();
  auto table = TavLumoCore::SceneMaterials::instance();
  const std::wstring name = material->name;

  if (!table->find(name) && state.nameMap.count(name) == 0 && state.addedNames.count(name) == 0) {
    // Recording the name lets the next material of the same name pass; it would otherwise count as
    // a clash with this one.
    state.addedNames.insert(name);
    table->add(material);
    RefreshMaterialTree();
    return true;
  }
  // The first material of that name entered the scene during this import.
  if (state.addedNames.count(name)) return true;
  const auto mapped = state.nameMap.find(name);
  if (state.applyToAll) {
    switch (state.rememberedChoice) {
      case MaterialClashAnswer::kOverwrite:
        // Under a remembered overwrite, each further clash replaces the scene's material again,
        // whether or not its name was decided before.
        ReplaceSceneMaterial(material, table->find(name));
        break;
      case MaterialClashAnswer::kRename:
        // A name decided before follows its decision; any other takes a
        // free name of its own and enters the scene under it.
        if (mapped != state.nameMap.end()) {
          // The table already holds a material under the decided name, so this one just takes the
          // name and is not added.
          material->name = mapped->second;
        } else {
          MaterialClashAnswer rename;
          rename.choice = MaterialClashAnswer::kRename;
          rename.newName = table->makeUniqueName(name);
          state.nameMap.emplace(name, ApplyClashAnswer(material, name, rename));
        }
        break;
      default:
        break;
    }
    return true;
  }
  if (mapped != state.nameMap.end()) {
    // If "Wood" was answered with a rename to "Oak", each later "Wood" of the import becomes "Oak"
    // without a question.
    material->name = mapped->second;
    return true;
  }

  // Without a resolver (no clash dialog) the existing scene material stays.
  MaterialClashAnswer answer;
  if (g_resolver) answer = g_resolver->AskMaterialClash(name);
  // A dismissed question is not recorded, so the next material of that name asks again.
  if (answer.result != MaterialClashAnswer::kOk && answer.result != MaterialClashAnswer::kApplyAll) return true;
  // "Apply all" settles the material in hand like "Ok", then every later
  // clash of the import.
  state.nameMap.emplace(name, ApplyClashAnswer(material, name, answer));
  if (answer.result == MaterialClashAnswer::kApplyAll) {
    state.applyToAll = true;
    state.rememberedChoice = answer.choice;
  }
  return true;
}

// The decisions by name are not cleared here but in EndMaterialImport, so an import has to finish
// with that call.
void BeginDocumentRead(bool import) {
  MaterialImportState& state = GetMaterialImportState();
  state.inProgress = import;
  state.applyToAll = false;
  state.rememberedChoice = -1;
}

void EndMaterialImport() {
  MaterialImportState& state = GetMaterialImportState();
  state.inProgress = false;
  state.nameMap.clear();
  state.addedNames.clear();
  RefreshMaterialTree();
}

void AdoptDocumentMaterials(const CRhinoDoc& doc, TavLumoCore::SceneMaterials& table) {
  const CRhinoMaterialTable& materials = doc.m_material_table;
  std::set<std::wstring, TavLumoCore::LessNoCase> adopted;
  for (int i = 0; i < materials.MaterialCount(); ++i) {
    const LumoForRhinoMaterial* data = LumoForRhinoMaterial::FromHostMaterial(materials[i]);
    // The set ignores case and takes the first host material of a name in table order; later ones
    // of that name are skipped.
    if (!data || !data->material || !adopted.insert(data->material->name).second) continue;
    // A name already present gets the host material's object in its place, so that table and host
    // share one object.
    if (table.find(data->material->name))
      table.rename(data->material->name, data->material);
    else
      table.add(data->material);
  }
}

bool ReplaceSceneMaterial(const std::shared_ptr<TavLumoCore::BaseMaterial>& material,
                          const std::shared_ptr<TavLumoCore::BaseMaterial>& replaced) {
  if (!material || !replaced) return false;
  // The table goes first: when it refuses, no host material has been touched.
  if (!TavLumoCore::SceneMaterials::instance()->rename(replaced->name, material)) return false;
  if (CRhinoDoc* doc = RhinoApp().ActiveDoc()) {
    CRhinoMaterialTable& table = doc->m_material_table;
    for (int i = 0; i < table.MaterialCount(); ++i) {
      const LumoForRhinoMaterial* data = LumoForRhinoMaterial::FromHostMaterial(table[i]);
      // Matches by name, not by object, because a host material may hold another object of the
      // same name.
      if (!data || !data->material || !TavLumoCore::equalsNoCase(data->material->name, replaced->name)) continue;
      ON_Material copy = table[i];
      // The copy's user data still shares the replaced material, so it is pointed at the new one
      // before the look is updated and the copy handed to the table.
      if (LumoForRhinoMaterial* copied = LumoForRhinoMaterial::FromHostMaterial(copy)) copied->material = material;
      UpdateHostMaterial(material, copy);
      table.ModifyMaterial(copy, i, true);
    }
    doc->Redraw();
  }
  RefreshMaterialTree();
  return true;
}

}  // namespace LumoForRhino
