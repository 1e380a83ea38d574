// The "Options" page of the layered material: the settings that belong to
// the material as a whole rather than to one layer (tracing, sidedness,
// volume fog, cutoff, alpha contribution, reflection/refraction exclusion).
// The page edits its own MaterialOptions record; the layered material's
// connector sends the record in and reads it back.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "coregui/foldpanel.h"

namespace LumoME {

struct MaterialOptions {
  MaterialOptions() { reset(); }
  // Every field to its default, the excluded-object list emptied.
  void reset();

  float cutoff;
  int32_t traceReflections;
  int32_t traceRefractions;
  int32_t doubleSided;
  int32_t reflectOnBackside;
  int32_t disableVolumeFog;
  float alphaContribution;
  std::vector<std::wstring> excludedObjects;
  int32_t excludeAll;
  int32_t optimizeObjectExclusion;
};

class OptionsPropPage : public wxSizedFoldPanelWindow {
 public:
  enum {
    ID_TRACE_REFLECTIONS = 10000,
    ID_DOUBLE_SIDED = 10001,
    ID_TRACE_REFRACTIONS = 10002,
    ID_REFLECT_ON_BACKSIDE = 10003,
    ID_SPIN = 10004,  // both spinners
    ID_DISABLE_VOLUME_FOG = 10005,
    ID_EXCLUDE_ALL = 10006,
    ID_OPTIMIZE_EXCLUSION = 10011,
    ID_LABEL = 5105,  // both labels
  };

  OptionsPropPage() = default;
  ~OptionsPropPage() override = default;

  bool Create(wxWindow *parent, wxWindowID id = 23234, const wxPoint &pos = wxDefaultPosition,
              const wxSize &size = wxDefaultSize, long style = wxNO_BORDER | wxTAB_TRAVERSAL | wxCLIP_CHILDREN,
              const wxString &name = "OptionsPropPage");

  // The record shown; the excluded-object list is kept though not shown.
  void SetOptions(const MaterialOptions &options);
  // `out` becomes the page's record only when the page validates and reads.
  void GetOptions(MaterialOptions &out);

  bool TransferDataToWindow() override;
  bool TransferDataFromWindow() override;

  const MaterialOptions &GetRecord() const { return options; }

 protected:
  void CreateControls();
  void OnExcludeAll(wxCommandEvent &event);

 private:
  MaterialOptions options;

  wxDECLARE_DYNAMIC_CLASS(OptionsPropPage);
  wxDECLARE_EVENT_TABLE();
};

}  // namespace LumoME
