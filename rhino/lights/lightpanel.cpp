// The light pages' panels (windowed host only).
#include "lumoforrhino/lightpanel.h"

#include <wx/brush.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dcclient.h>
#include <wx/panel.h>
#include <wx/spinbutt.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/valtext.h>

#include <algorithm>
#include <string>

namespace LumoForRhino {

namespace {

// A colour swatch: a framed area the page paints, answering clicks.
class LightPageSwatch : public wxPanel {
 public:
  LightPageSwatch(wxWindow* parent, int id, const wxPoint& pos, const wxSize& size, LightPageHandler*& handler)
      : wxPanel(parent, id, pos, size, wxBORDER_SUNKEN), m_handler(handler) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &LightPageSwatch::OnPaint, this);
    Bind(wxEVT_LEFT_UP, [this](wxMouseEvent&) {
      if (m_handler) m_handler->OnSwatchClicked(GetId());
    });
  }

 private:
  void OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    const wxSize size = GetClientSize();
    const SwatchLook look = m_handler ? m_handler->Swatch(GetId()) : SwatchLook();
    dc.SetPen(*wxTRANSPARENT_PEN);
    if (look.hatch) {
      // Grey diagonal cross over the window's white.
      dc.SetBrush(*wxWHITE_BRUSH);
      dc.DrawRectangle(0, 0, size.x, size.y);
      dc.SetBrush(wxBrush(wxColour(128, 128, 128), wxBRUSHSTYLE_CROSSDIAG_HATCH));
    } else {
      dc.SetBrush(wxBrush(wxColour(look.red, look.green, look.blue)));
    }
    dc.DrawRectangle(0, 0, size.x, size.y);
  }

  LightPageHandler*& m_handler;
};

class LightPagePanel : public wxPanel, public LightPageView {
 public:
  LightPagePanel(wxWindow* parent, int dialogId, const LightPageLayout& layout, LightPageHandler* handler,
                 wxWindow** slot)
      : wxPanel(parent, dialogId), m_handler(handler), m_slot(slot) {
    for (const LightPageControl& c : layout.controls) Add(c);
    MatchFieldsToArrows();
    GrowGroupsToTheirControls();
    // The dialog's size, grown to the controls that came out larger.
    wxSize size = ConvertDialogToPixels(wxSize(layout.width, layout.height));
    for (wxWindow* child : GetChildren()) {
      const wxRect r = child->GetRect();
      size.x = std::max(size.x, r.GetRight() + 1);
      size.y = std::max(size.y, r.GetBottom() + 1);
    }
    SetClientSize(size);
    SetMinSize(GetSize());
    if (m_slot) *m_slot = this;
    if (m_handler) m_handler->SetView(this);
  }
  ~LightPagePanel() override {
    if (m_handler) m_handler->SetView(nullptr);
    m_handler = nullptr;
    if (m_slot && *m_slot == this) *m_slot = nullptr;
    // The controls go while the panel is whole.
    DestroyChildren();
  }

  std::wstring GetText(int id) const override {
    if (auto* edit = Find<wxTextCtrl>(id)) return edit->GetValue().ToStdWstring();
    return std::wstring();
  }
  void SetText(int id, const std::wstring& text) override {
    // A written value is no typing: no text event.
    if (auto* edit = Find<wxTextCtrl>(id)) edit->ChangeValue(wxString(text));
  }
  int GetCheck(int id) const override {
    auto* box = Find<wxCheckBox>(id);
    if (!box) return kUnchecked;
    switch (box->Get3StateValue()) {
      case wxCHK_CHECKED: return kChecked;
      case wxCHK_UNDETERMINED: return kIndeterminate;
      default: return kUnchecked;
    }
  }
  void SetCheck(int id, int state) override {
    auto* box = Find<wxCheckBox>(id);
    if (!box) return;
    if (box->Is3State())
      box->Set3StateValue(state == kChecked ? wxCHK_CHECKED : state == kIndeterminate ? wxCHK_UNDETERMINED
                                                                                      : wxCHK_UNCHECKED);
    else
      box->SetValue(state == kChecked);
  }
  void SetListItems(int id, const std::vector<std::wstring>& items) override {
    auto* list = Find<wxChoice>(id);
    if (!list) return;
    list->Clear();
    for (const std::wstring& item : items) list->Append(wxString(item));
  }
  int GetListSelection(int id) const override {
    auto* list = Find<wxChoice>(id);
    return list ? list->GetSelection() : -1;
  }
  void SetListSelection(int id, int index) override {
    if (auto* list = Find<wxChoice>(id)) list->SetSelection(index < static_cast<int>(list->GetCount()) ? index : -1);
  }
  void Repaint() override { Refresh(); }
  wxWindow* DialogParent() override { return this; }

 private:
  template <class Control>
  Control* Find(int id) const {
    return dynamic_cast<Control*>(FindWindow(id));
  }

  // A field beside a spin button takes the button's height (the toolkit's
  // arrows are taller than its fields), centred on the same row.
  void MatchFieldsToArrows() {
    for (wxWindow* child : GetChildren()) {
      auto* spin = dynamic_cast<wxSpinButton*>(child);
      if (!spin) continue;
      const wxRect arrows = spin->GetRect();
      for (wxWindow* field : GetChildren()) {
        if (!dynamic_cast<wxTextCtrl*>(field)) continue;
        const wxRect r = field->GetRect();
        if (r.y != arrows.y || r.GetRight() >= arrows.x || arrows.x - r.GetRight() > 8) continue;
        field->SetSize(r.x, arrows.y, r.width, arrows.height);
      }
    }
  }
  // Each group box grows to hold the controls that start inside it (the
  // toolkit's controls come out larger than the dialog's units), and every
  // control below a grown box moves down by what the box grew.
  void GrowGroupsToTheirControls() {
    const int margin = ConvertDialogToPixels(wxSize(4, 4)).x;
    for (wxWindow* child : GetChildren()) {
      auto* box = dynamic_cast<wxStaticBox*>(child);
      if (!box) continue;
      wxRect area = box->GetRect();
      const wxRect start = area;
      for (wxWindow* control : GetChildren()) {
        if (control == box || dynamic_cast<wxStaticBox*>(control)) continue;
        const wxRect r = control->GetRect();
        if (!start.Contains(r.GetTopLeft())) continue;
        area.width = std::max(area.width, r.GetRight() + 1 + margin - area.x);
        area.height = std::max(area.height, r.GetBottom() + 1 + margin - area.y);
      }
      if (area == start) continue;
      box->SetSize(area);
      const int grown = area.height - start.height;
      if (grown <= 0) continue;
      for (wxWindow* control : GetChildren())
        if (control->GetPosition().y > start.GetBottom()) control->Move(control->GetPosition() + wxPoint(0, grown));
    }
  }

  void Add(const LightPageControl& c) {
    const wxPoint pos = ConvertDialogToPixels(wxPoint(c.x, c.y));
    wxSize size = ConvertDialogToPixels(wxSize(c.width, c.height));
    if (c.width < 0) size.x = -1;
    // The toolkit's edit fields, lists, boxes, buttons and spin buttons are taller
    // than the dialog's rows allow (and its spin buttons wider): they keep
    // their own height, spin buttons their own size.
    if (c.height < 0 || c.kind == LightPageControl::kEdit || c.kind == LightPageControl::kDigits ||
        c.kind == LightPageControl::kList || c.kind == LightPageControl::kBox || c.kind == LightPageControl::kBox3 ||
        c.kind == LightPageControl::kButton)
      size.y = -1;
    if (c.kind == LightPageControl::kSpin) size = wxDefaultSize;
    const int id = c.id < 0 ? wxID_ANY : c.id;
    const wxString text = c.text ? wxString(c.text) : wxString();
    wxWindow* made = nullptr;
    switch (c.kind) {
      case LightPageControl::kGroup: made = new wxStaticBox(this, id, text, pos, size); break;
      case LightPageControl::kLabel: made = new wxStaticText(this, id, text, pos, size); break;
      case LightPageControl::kEdit:
      case LightPageControl::kDigits: {
        auto* edit = new wxTextCtrl(this, id, wxEmptyString, pos, size, 0,
                                    c.kind == LightPageControl::kDigits ? wxTextValidator(wxFILTER_DIGITS)
                                                                        : wxDefaultValidator);
        edit->Bind(wxEVT_TEXT, [this, id](wxCommandEvent&) {
          if (m_handler) m_handler->OnTextChanged(id);
        });
        edit->Bind(wxEVT_KILL_FOCUS, [this, id](wxFocusEvent& e) {
          e.Skip();
          if (m_handler) m_handler->OnKillFocus(id);
        });
        made = edit;
        break;
      }
      case LightPageControl::kSpin: {
        auto* spin = new wxSpinButton(this, id, pos, size, wxSP_VERTICAL | wxSP_WRAP);
        spin->SetRange(-1000000, 1000000);
        spin->SetValue(0);
        spin->Bind(wxEVT_SPIN_UP, [this, id](wxSpinEvent&) {
          if (m_handler) m_handler->OnSpin(id, true);
        });
        spin->Bind(wxEVT_SPIN_DOWN, [this, id](wxSpinEvent&) {
          if (m_handler) m_handler->OnSpin(id, false);
        });
        made = spin;
        break;
      }
      case LightPageControl::kBox:
      case LightPageControl::kBox3: {
        const long style = c.kind == LightPageControl::kBox3 ? (wxCHK_3STATE | wxCHK_ALLOW_3RD_STATE_FOR_USER) : 0;
        auto* box = new wxCheckBox(this, id, text, pos, size, style);
        // Never narrower than the toolkit's box and label need.
        if (box->GetSize().x < box->GetBestSize().x) box->SetSize(box->GetBestSize().x, -1);
        box->Bind(wxEVT_CHECKBOX, [this, id](wxCommandEvent&) {
          if (m_handler) m_handler->OnBoxClicked(id);
        });
        made = box;
        break;
      }
      case LightPageControl::kSwatch: made = new LightPageSwatch(this, id, pos, size, m_handler); break;
      case LightPageControl::kList: {
        auto* list = new wxChoice(this, id, pos, size);
        list->Bind(wxEVT_CHOICE, [this, id](wxCommandEvent&) {
          if (m_handler) m_handler->OnListSelected(id);
        });
        made = list;
        break;
      }
      case LightPageControl::kButton: {
        auto* button = new wxButton(this, id, text, pos, size);
        button->Bind(wxEVT_BUTTON, [this, id](wxCommandEvent&) {
          if (m_handler) m_handler->OnButtonClicked(id);
        });
        made = button;
        break;
      }
    }
    if (made && c.disabled) made->Disable();
  }

  LightPageHandler* m_handler;
  wxWindow** m_slot;
};

using C = LightPageControl;

}  // namespace

void AddNumber(std::vector<C>& controls, C::Kind kind, int edit, int spin, int x, int y, int height, bool disabled) {
  controls.push_back({kind, edit, nullptr, x, y, 30, height, disabled});
  controls.push_back({C::kSpin, spin, nullptr, x + 30, y, 11, height});
}

namespace {

LightPageLayout MakeOmniLayout() {
  LightPageLayout l{123, 318, {}};
  auto& c = l.controls;
  c.push_back({C::kGroup, -1, L"Intensity", 0, 0, 121, 78});
  c.push_back({C::kBox3, 6377, L"On", 7, 12, 26, 8});
  c.push_back({C::kLabel, 6306, L"Color", 7, 29, -1, -1});
  c.push_back({C::kSwatch, 6308, nullptr, 72, 26, 30, 12});
  c.push_back({C::kLabel, 6309, L"Multiplier", 7, 45, -1, -1});
  AddNumber(c, C::kEdit, 6310, 6311, 72, 43);
  c.push_back({C::kLabel, 6402, L"Units", 7, 62, -1, -1});
  c.push_back({C::kList, 6428, nullptr, 41, 60, 73, -1});
  c.push_back({C::kGroup, -1, L"Options", 0, 82, 121, 59});
  c.push_back({C::kLabel, 6400, L"Decay", 6, 97, -1, -1});
  c.push_back({C::kList, 6429, nullptr, 41, 95, 73, -1});
  c.push_back({C::kBox3, 6567, L"Affect Diffuse", 6, 113, 59, 10});
  c.push_back({C::kBox3, 6568, L"Affect Specular", 6, 126, 65, 10});
  c.push_back({C::kGroup, -1, L"Sampling", 0, 144, 121, 71});
  c.push_back({C::kLabel, 6322, L"Photon Subdivs", 6, 160, -1, -1});
  AddNumber(c, C::kDigits, 6316, 6317, 72, 158);
  c.push_back({C::kLabel, 6323, L"Caustic Subdivs", 6, 178, -1, -1});
  AddNumber(c, C::kDigits, 6318, 6319, 72, 176);
  c.push_back({C::kLabel, 6480, L"Cutoff", 6, 195, -1, -1});
  AddNumber(c, C::kEdit, 6479, 6326, 72, 193);
  c.push_back({C::kGroup, -1, L"Shadows", 0, 218, 121, 92});
  c.push_back({C::kBox, 6416, L"Enabled", 7, 229, 42, 10});
  c.push_back({C::kLabel, 6320, L"Bias", 7, 242, -1, -1});
  AddNumber(c, C::kEdit, 6312, 6313, 72, 240);
  c.push_back({C::kLabel, 6417, L"Radius", 7, 260, -1, -1});
  AddNumber(c, C::kEdit, 6314, 6315, 72, 258);
  c.push_back({C::kLabel, 6418, L"Subdivs", 7, 278, -1, -1});
  AddNumber(c, C::kEdit, 6321, 6324, 72, 276);
  c.push_back({C::kLabel, 6307, L"Color", 7, 295, -1, -1});
  c.push_back({C::kSwatch, 6325, nullptr, 72, 295, 30, 12});
  return l;
}

}  // namespace

const LightPageLayout& OmniLightPageLayout() {
  static const LightPageLayout layout = MakeOmniLayout();
  return layout;
}

const LightPageLayout& CommonLightPageLayout() {
  static const LightPageLayout layout{123, 30, {{C::kLabel, -1, L"Multiple Light Types Selected", 7, 7, -1, -1}}};
  return layout;
}

wxWindow* NewLightPagePanel(wxWindow* parent, int dialogId, const LightPageLayout& layout, LightPageHandler* handler,
                            wxWindow** slot) {
  return new LightPagePanel(parent, dialogId, layout, handler, slot);
}

// ---------------------------------------------------------------------------
// The pages' windows

wxWindow* PagePanel(wxWindow*& panel, void* parent, int dialogId, const LightPageLayout& layout,
                    LightPageHandler* handler) {
  auto* window = static_cast<wxWindow*>(parent);
  if (panel && panel->GetParent() != window) delete panel;
  if (!panel && window) NewLightPagePanel(window, dialogId, layout, handler, &panel);
  return panel;
}

void* LumoForRhinoOmniLightPropPage::CreatePageWindow(void* parent) {
  return FilledPagePanel(m_panel, parent, kDialog, OmniLightPageLayout(), m_model);
}

void LumoForRhinoOmniLightPropPage::DestroyPageWindow() { delete m_panel; }

LumoForRhinoOmniLightPropPage::~LumoForRhinoOmniLightPropPage() { DestroyPageWindow(); }

void* LumoForRhinoCommonLightPropPage::CreatePageWindow(void* parent) {
  return PagePanel(m_panel, parent, kDialog, CommonLightPageLayout(), nullptr);
}

void LumoForRhinoCommonLightPropPage::DestroyPageWindow() { delete m_panel; }

LumoForRhinoCommonLightPropPage::~LumoForRhinoCommonLightPropPage() { DestroyPageWindow(); }

}  // namespace LumoForRhino
