// The scene material table: the materials of the open scene by name (unique
// without regard to case) and an index from material ids (GUID texts) to
// names. One table per process (instance); every new material takes its
// default name from it.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/material.h"
#include "core/serializable.h"
#include "core/textutils.h"

namespace TavLumoCore {

class SceneMaterials : public OrvaneSerializable {
 public:
  // The name under which createDefaultMaterial enters the default material.
  static constexpr const wchar_t *defaultMaterialName = L"Default_Lumo_Material";

  using MaterialMap = std::map<std::wstring, std::shared_ptr<BaseMaterial>, LessNoCase>;
  using IdIndex = std::map<std::wstring, std::wstring, LessNoCase>;

  SceneMaterials() = default;
  ~SceneMaterials() override = default;

  // The process-wide table, made at first use (on the UI thread) and kept to
  // the end of the process.
  static std::shared_ptr<SceneMaterials> instance();

  // Empties both maps.
  void clear();
  // The material of that name (case ignored); empty when there is none.
  std::shared_ptr<BaseMaterial> find(const std::wstring &name) const;
  // The material whose id is `id` in the index (case ignored); empty when
  // the id or its name is missing.
  std::shared_ptr<BaseMaterial> findById(const std::wstring &id) const;
  // The named material's clone; empty when there is none.
  std::shared_ptr<BaseMaterial> cloneByName(const std::wstring &name) const;
  // The id of the first index entry (in index order) whose name equals
  // `name` without case; empty when none.
  std::wstring getIdByName(const std::wstring &name) const;
  bool isNameFree(const std::wstring &name) const;
  // False with a message for a name that is taken or empty; true with an
  // empty message otherwise.
  bool validateName(const std::wstring &name, std::wstring &message) const;

  // Enters a material under its name. Refused (false): an empty pointer, an
  // empty name, a name that is taken. The index gets the material's own id,
  // or a new GUID text when that is empty or already indexed for another
  // material; the material's id field is never written.
  bool add(const std::shared_ptr<BaseMaterial> &material);
  // Moves the entry `oldName` to the material's (new) name; false for an
  // empty pointer, a new name that another material has, or an unknown
  // `oldName`. The index entry follows a change of name other than of case.
  bool rename(const std::wstring &oldName, const std::shared_ptr<BaseMaterial> &material);
  // Removes the material and the first index entry of its name; false when
  // no material has the name.
  bool remove(const std::wstring &name);
  // Empties `names`, then appends every name in table order.
  void getNames(std::vector<std::wstring> &names) const;
  // The number of materials; never negative (any value other than 0 means
  // the scene has materials).
  int count() const;

  // A name no material of this table has, made from `name`: trailing digits
  // dropped, then cleanName, then 1, 2, 3, ... appended until free.
  std::wstring makeUniqueName(const std::wstring &name) const;
  // The name without its trailing decimal digits.
  static std::wstring stripTrailingDigits(const std::wstring &name);
  // Blanks become '_'; a leading decimal digit gets an 'a' in front.
  static std::wstring cleanName(const std::wstring &name);

  // Enters a clone of the default material (a layered material with one
  // default diffuse layer) as "Default_Lumo_Material", unless that name is taken.
  void createDefaultMaterial();
  // A new reference to the material of that name (empty id when unknown).
  std::shared_ptr<BaseMaterial> createMaterialReference(const std::wstring &name) const;
  // The name becomes makeUniqueName of "DefaultMaterial"; the id empty.
  void assignDefaultName(BaseMaterial &material) const;

  // Stored form 2.0: count, each material (kind id, payload) in table order,
  // then the index count and each (id, name). False at the first material
  // that fails to write.
  bool Serialize(QuickArchive &archive) const override;
  // Versions 1.0 and 2.0. All or nothing: on any failure (a refused version,
  // an unknown kind, a failed payload, a refused add in 1.0, an index entry
  // that names no material of the table, a material that contains itself)
  // the table keeps the content it had before.
  bool Deserialize(QuickArchive &archive) override;

  const MaterialMap &getMaterials() const { return materials; }
  const IdIndex &getIdIndex() const { return idIndex; }

 private:
  bool readContent(QuickArchive &archive);
  // True when some material reaches itself through nested materials or
  // references resolved in this table.
  bool containsCycle() const;

  MaterialMap materials;
  IdIndex idIndex;
};

}  // namespace TavLumoCore
