// The transform pages of the mapping page: each edits one TransformComponents
// (rotation angles in degrees, repeats, offsets and mirror flags per axis)
// through validators bound to the page's copy.
//
//   TextureTransformPropPage  map-channel mapping: u, v and one rotation
//   TransformPropPage         planar world and object mapping: x, y, z
//   EnvTransformPropPage      environment mapping: horizontal and vertical
//
// Components the page has no control for keep the values last given by
// SetComponents. Rotation controls show a loaded angle wrapped into
// [0, 360) (the same rotation); an angle typed by the user is clamped to
// [0, 359].
#pragma once

#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "coregui/spinctrl.h"
#include "coregui/validators.h"
#include "texture/texproppage.h"

// A float spin control for an angle in degrees. A value loaded with
// SetAngle is wrapped into [0, 360) and kept as it is; a value the user
// types or steps to is clamped to [0, kTypedMax].
class RotationSpinCtrl : public wxFloatSpinCtrl {
 public:
  static constexpr float kTypedMax = 359.0f;

  RotationSpinCtrl() = default;
  RotationSpinCtrl(wxWindow* parent, wxWindowID id, const wxSize& size = wxDefaultSize);

  // Shows the angle wrapped into [0, 360).
  void SetAngle(float degrees);
  // The angle shown; text changed since the last SetAngle is clamped first.
  float GetAngle();
  // The angle wrapped into [0, 360).
  static float Wrap(float degrees);

 protected:
  void OnUp() override;
  void OnDown() override;
  void OnEnter(wxCommandEvent& event) override;
  void OnFocusLost(wxFocusEvent& event) override;

 private:
  void ClampTyped();

  wxString m_loadedText;
  bool m_loading = false;

  wxDECLARE_DYNAMIC_CLASS(RotationSpinCtrl);
};

// Binds a RotationSpinCtrl to a float angle field.
class RotationValidator : public wxFloatSpinValidator {
 public:
  explicit RotationValidator(float* field = nullptr) : wxFloatSpinValidator(field), m_angle(field) {}
  RotationValidator(const RotationValidator& other) = default;

  wxObject* Clone() const override { return new RotationValidator(*this); }
  bool TransferToWindow() override;
  bool TransferFromWindow() override;

 private:
  float* m_angle;
};

// What the three pages share: the components, their transfer in and out and
// the control makers. Adds no virtual operation to BaseTransformPropPage.
class TransformComponentsPage : public BaseTransformPropPage {
 public:
  bool GetComponents(TavLumoCore::TransformComponents& out) override;
  bool GetTransform(LmUtils::Transform& out) override;
  bool SetComponents(const TavLumoCore::TransformComponents& in) override;

 protected:
  TransformComponentsPage() = default;

  // Controls bound to one component.
  wxFloatSpinCtrl* AddNumber(wxSizer* sizer, wxWindowID id, float initial, float step, float* field);
  RotationSpinCtrl* AddRotation(wxSizer* sizer, wxWindowID id, float* field);
  wxCheckBox* AddMirror(wxSizer* sizer, wxWindowID id, int32_t* field);
  wxStaticText* AddLabel(wxSizer* sizer, const wxString& text, const wxString& tooltip = wxString());

  TavLumoCore::TransformComponents components;

  wxDECLARE_ABSTRACT_CLASS(TransformComponentsPage);
};

class TextureTransformPropPage : public TransformComponentsPage {
 public:
  enum {
    ID_REPEAT_U = 9876, ID_OFFSET_U = 9877, ID_MIRROR_U = 9878,
    ID_REPEAT_V = 9879, ID_OFFSET_V = 9880, ID_MIRROR_V = 9881,
    ID_ROTATION = 9882,
  };

  TextureTransformPropPage() = default;
  TextureTransformPropPage(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                           const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL | wxNO_BORDER,
                           const wxString& name = "TextureTransformPropPage");
  bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
              const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL | wxNO_BORDER,
              const wxString& name = "TextureTransformPropPage");

 private:
  void CreateControls();

  wxDECLARE_DYNAMIC_CLASS(TextureTransformPropPage);
};

class TransformPropPage : public TransformComponentsPage {
 public:
  // Row a (x, y, z) holds rotation ID_ROTATE_X + 4a, repeat +1, offset +2,
  // mirror +3.
  enum { ID_ROTATE_X = 11320, ID_ROW_STEP = 4 };

  TransformPropPage() = default;
  TransformPropPage(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                    const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL | wxNO_BORDER,
                    const wxString& name = "TransformPropPage");
  bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
              const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL | wxNO_BORDER,
              const wxString& name = "TransformPropPage");

 private:
  void CreateControls();

  wxDECLARE_DYNAMIC_CLASS(TransformPropPage);
};

class EnvTransformPropPage : public TransformComponentsPage {
 public:
  enum {
    ID_H_ROTATION = 10440, ID_H_MIRROR = 10441,
    ID_V_ROTATION = 10442, ID_V_MIRROR = 10443,
    ID_H_REPEAT = 10444, ID_V_REPEAT = 10445,
  };

  EnvTransformPropPage() = default;
  EnvTransformPropPage(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                       const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL | wxNO_BORDER,
                       const wxString& name = "EnvTransformPropPage");
  bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
              const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL | wxNO_BORDER,
              const wxString& name = "EnvTransformPropPage");

 private:
  void CreateControls();

  wxDECLARE_DYNAMIC_CLASS(EnvTransformPropPage);
};
