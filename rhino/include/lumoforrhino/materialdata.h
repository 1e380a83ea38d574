// Renderer materials in the host document, and the import of materials when
// a document is merged into the open one.
//
// LumoForRhinoMaterial is user data on a host material that holds a renderer
// material. Its stored form, inside the host's user-data record:
//
//   chunk 0x40008000 (value 0), version 0.2
//     int   the material's kind id (0 to 14)
//     block chunk (docchunk.h) of the material's payload
//
// Version 0.1 is still read: after the kind comes the payload as one char
// array (its count, then the bytes).
//
// A material read from a document goes into the process-wide scene material
// table (RegisterDocumentMaterial). While an import runs, a material whose
// name the table already holds is a clash: the import asks the installed
// MaterialClashResolver what to do, applies the answer and remembers it for
// the rest of the import.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "core/material.h"
#include "lumoforrhino/userdata.h"
#include "rhino/opennurbs.h"

class CRhinoDoc;
namespace TavLumoCore {
class SceneMaterials;
}

namespace LumoForRhino {

// The constructor leaves the material empty; a duplicate shares it.
//
// Write: the chunk of version 0.2. A material that cannot be serialised, or
// a chunk that cannot be written, is shown in a message box ("Failed
// serialization of <name>").
//
// Read: a chunk of version 0.1 or 0.2 into a new material of the stored
// kind, which is then registered (RegisterDocumentMaterial). False for
// another typecode, another version, a kind without a material class or a
// payload that does not read; nothing is registered then.
class LumoForRhinoMaterial : public ON_UserData {
  LUMO_USER_DATA_MEMBERS(LumoForRhinoMaterial)
  LUMO_USER_DATA_CAST(LumoForRhinoMaterial)

  ~LumoForRhinoMaterial() override;

  // The host material's user data of this class (found by its user-data
  // id), or null.
  static LumoForRhinoMaterial* FromHostMaterial(const ON_Material& material);

  std::shared_ptr<TavLumoCore::BaseMaterial> material;
};

// ---------------------------------------------------------------------------
// Import

// What the import keeps while a merged document is read. The event watcher
// starts every document read with BeginDocumentRead (an import when a merge
// begins) and ends it with EndMaterialImport.
struct MaterialImportState {
  bool inProgress = false;
  // One answer for every later clash of the import.
  bool applyToAll = false;
  int32_t rememberedChoice = -1;
  // Name of an imported material -> the name under which the material
  // decided for it stands in the scene (names compare case-sensitively).
  std::map<std::wstring, std::wstring> nameMap;
  // Imported materials that entered the scene table under their own name.
  std::set<std::wstring> addedNames;
};
MaterialImportState& GetMaterialImportState();

// The user's answer to a clash.
struct MaterialClashAnswer {
  static constexpr int kOk = 5100;
  static constexpr int kApplyAll = 5113;
  static constexpr int kUseExisting = 0;
  static constexpr int kOverwrite = 1;
  static constexpr int kRename = 2;

  int result = kOk;           // kOk, kApplyAll, anything else: no answer
  int choice = kUseExisting;  // kUseExisting, kOverwrite or kRename
  std::wstring newName;       // the imported material's new name (kRename)
};

// Asks the user how to settle an imported material whose name the scene
// material table holds already (the clash dialog implements it).
class MaterialClashResolver {
 public:
  virtual ~MaterialClashResolver() = default;
  virtual MaterialClashAnswer AskMaterialClash(const std::wstring& name) = 0;
};
// Installs the resolver (not owned; null removes it). Without one every
// clash takes the existing scene material.
void SetMaterialClashResolver(MaterialClashResolver* resolver);
MaterialClashResolver* GetMaterialClashResolver();

// Called whenever the import changed the scene material table (the material
// editor refreshes its material tree); empty removes it.
void SetMaterialTreeRefresh(std::function<void()> refresh);
// Calls the installed refresh, if any.
void RefreshMaterialTree();

// Enters a material read from a document into the scene material table
// (unless its name is taken: the user data then keeps its own material), or
// hands it to the import while one runs. False for an empty pointer.
bool RegisterDocumentMaterial(const std::shared_ptr<TavLumoCore::BaseMaterial>& material);
// The start of a document read: an import runs from now on when `import` is
// set (a merge, or a paste from another document: the event watcher
// decides), and the answer remembered by an earlier import's "apply all" is
// dropped. The name map and the added names stay until EndMaterialImport.
void BeginDocumentRead(bool import);
// Settles a material met during an import: a new name enters the table; a
// clash is settled by the remembered answer, an earlier decision for the same
// name, or the resolver's answer (overwrite replaces the scene material,
// rename enters the material under the new name, use-existing leaves the
// table). A remembered rename gives every later clash of a name not decided
// yet a free name made from its own (SceneMaterials::makeUniqueName) and
// enters it under that name. False only for an empty pointer.
bool ResolveImportedMaterial(const std::shared_ptr<TavLumoCore::BaseMaterial>& material);
// Ends an import: inProgress cleared, the name map and added names emptied,
// the material tree refreshed. applyToAll and rememberedChoice stay until the
// next document read starts.
void EndMaterialImport();

// Enters the renderer material of every host material of the document into
// `table`, so that the table and the host materials hold one object per
// material: a name the table has takes the host material's object in place
// of the table's own (its id in the table stays), a new name is added. Of two
// host materials with different objects of one name, the first by index
// stands in the table; the other keeps its own object.
void AdoptDocumentMaterials(const CRhinoDoc& doc, TavLumoCore::SceneMaterials& table);

// Stores `material` in place of the scene material named like `replaced`
// (the table keeps one entry under the new material's name) and points every
// host material of the active document that carries `replaced`'s name (case
// ignored) at the new material, its look updated. False, changing nothing,
// when either pointer is empty or the table refuses.
bool ReplaceSceneMaterial(const std::shared_ptr<TavLumoCore::BaseMaterial>& material,
                          const std::shared_ptr<TavLumoCore::BaseMaterial>& replaced);

}  // namespace LumoForRhino
