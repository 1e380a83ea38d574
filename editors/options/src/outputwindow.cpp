// The "Output" option window.
#include "options/outputwindow.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>

#include <cfloat>
#include <cmath>

#include "core/alloptions.h"
#include "coregui/spinctrl.h"
#include "coregui/validators.h"
#include "coregui/windowutils.h"
#include "boundcontrols.h"
#include "options/optionseditor.h"

using TavLumoCore::AllOptions;

namespace {

// One folder is shared by every OutputWindow and by both browse buttons, so a choice made for one
// file is where the next dialog starts. As a function static it is built on first use and does not
// depend on the initialisation order of other source files.
wxString& lastFolder() {
  static wxString folder;
  return folder;
}

// A width or height computed in floating point, truncated toward zero and
// kept within what the size spins take.
int32_t sizeFrom(double value) {
  // Written as a negated comparison so that NaN, for which every ordering test is false, gives 0
  // along with zero and negative values.
  if (!(value > 0.0)) return 0;
  // Must come before the cast, because converting a double that int32_t cannot hold is undefined.
  // Infinity ends here too.
  if (value >= OutputWindow::kMaxSize) return OutputWindow::kMaxSize;
  // The fraction is dropped, not rounded: 1000 / 1.5 is 666.67 and gives 666.
  return static_cast<int32_t>(value);
}

wxString tr(const wchar_t* text) { return wxGetTranslation(text); }

// Joins the table into the form wxFileDialog expects, a description and its patterns separated by
// a bar, then the next pair. The first row is the one the dialog selects at the start.
wxString outputFileWildcard() {
  static const wchar_t* const filters[][2] = {
      {L"All accepted files (*.png *.bmp *.tga *.jpg *.jpeg *.hdr *.exr *.sgi *.rgb *.rgba)",
       L"*.png;*.bmp;*.tga;*.jpg;*.jpeg;*.hdr;*.exr;*.sgi;*.rgb;*.rgba"},
      {L"Portable Network Graphics (*.png)", L"*.png"},
      {L"Windows Bitmap (*.bmp)", L"*.bmp"},
      {L"Targa image file (*.tga)", L"*.tga"},
      {L"JPEG image files (*.jpg *.jpeg)", L"*.jpg;*.jpeg"},
      {L"Radiance High Dynamic Range file (*.hdr)", L"*.hdr"},
      {L"OpenEXR image file (*.exr)", L"*.exr"},
      {L"Silicon Graphics image files (*.sgi *.rgb *.rgba)", L"*.sgi;*.rgb;*.rgba"},
  };
  wxString wildcard;
  for (const auto& filter : filters) {
    // No bar goes before the first pair: an empty field there would shift descriptions and
    // patterns against each other.
    if (!wildcard.empty()) wildcard += "|";
    wildcard += tr(filter[0]) + "|" + tr(filter[1]);
  }
  return wildcard;
}

}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(OutputWindow, wxSizedFoldPanelWindow);

// clang-format off
wxBEGIN_EVENT_TABLE(OutputWindow, wxSizedFoldPanelWindow)
  EVT_BUTTON(21918, OutputWindow::OnSizePreset)
  EVT_BUTTON(21919, OutputWindow::OnSizePreset)
  EVT_BUTTON(21920, OutputWindow::OnSizePreset)
  EVT_BUTTON(21921, OutputWindow::OnSizePreset)
  EVT_BUTTON(21922, OutputWindow::OnSizePreset)
  EVT_BUTTON(21923, OutputWindow::OnSizePreset)
  EVT_BUTTON(OutputWindow::ID_GET_VIEW_ASPECT, OutputWindow::OnGetViewAspect)
  EVT_TOGGLEBUTTON(OutputWindow::ID_IMAGE_ASPECT_LOCK, OutputWindow::OnLock)
  EVT_TOGGLEBUTTON(OutputWindow::ID_PIXEL_ASPECT_LOCK, OutputWindow::OnLock)
  EVT_FLOATSPIN_UPDATED(OutputWindow::ID_IMAGE_ASPECT, OutputWindow::OnImageAspect)
  EVT_FLOATSPIN_UPDATED(OutputWindow::ID_PIXEL_ASPECT, OutputWindow::OnPixelAspect)
  EVT_SPINCTRLEX_UPDATED(OutputWindow::ID_WIDTH, OutputWindow::OnWidth)
  EVT_SPINCTRLEX_UPDATED(OutputWindow::ID_HEIGHT, OutputWindow::OnHeight)
  EVT_BUTTON(OutputWindow::ID_BROWSE_OUTPUT_FILE, OutputWindow::OnBrowseOutputFile)
  EVT_BUTTON(OutputWindow::ID_BROWSE_LMIMAGE_FILE, OutputWindow::OnBrowseLmImageFile)
  EVT_CHECKBOX(OutputWindow::ID_OVERRIDE_VIEWPORT, OutputWindow::OnOverrideViewport)
  EVT_CHECKBOX(OutputWindow::ID_RENDER_LMIMAGE, OutputWindow::OnRenderLmImage)
  EVT_CHECKBOX(OutputWindow::ID_SAVE_FILE, OutputWindow::OnSaveFile)
  EVT_CHECKBOX(OutputWindow::ID_ANIMATION, OutputWindow::OnAnimation)
  EVT_RADIOBUTTON(OutputWindow::ID_NTSC, OutputWindow::OnFrameRateKind)
  EVT_RADIOBUTTON(OutputWindow::ID_PAL, OutputWindow::OnFrameRateKind)
  EVT_RADIOBUTTON(OutputWindow::ID_FILM, OutputWindow::OnFrameRateKind)
  EVT_RADIOBUTTON(OutputWindow::ID_CUSTOM, OutputWindow::OnFrameRateKind)
wxEND_EVENT_TABLE()
// clang-format on

OutputWindow::OutputWindow(AllOptions* options, wxWindow* parent, wxWindowID id, const wxPoint& pos,
                           const wxSize& size, long style, const wxString& name) {
  Create(options, parent, id, pos, size, style, name);
}

bool OutputWindow::Create(AllOptions* options, wxWindow* parent, wxWindowID id, const wxPoint& pos,
                          const wxSize& size, long style, const wxString& name) {
  // CreateControls dereferences m_options in its first statement, so the callback may run only
  // after m_options has been set.
  return BoundControls::createPanel(this, m_options, options, parent, id, pos, size, style, name, true,
                                    [this] { CreateControls(); });
}

wxString OutputWindow::GetLastFolder() { return lastFolder(); }
// Changes the starting folder for all output windows, as the value is not kept per instance.
void OutputWindow::SetLastFolder(const wxString& folder) { lastFolder() = folder; }

// Most controls are given the address of an option field, so the options object has to outlive
// this window. The path boxes and the frame rate buttons are not bound that way;
// TransferDataToWindow fills them by hand. No data is loaded into the controls here.
void OutputWindow::CreateControls() {
  AllOptions& o = *m_options;
  auto* top = new wxBoxSizer(wxVERTICAL);
  // The flags are int32_t fields, not bool, so the validator has to be told the width of what it
  // points at.
  const auto boolValidator = [](int32_t* field) { return wxBoolValidator(field, wxBoolValidator::Int32); };

  // Output Size
  m_sizeGroup = new wxStaticBoxSizer(new wxStaticBox(this, wxID_ANY, tr(L"Output Size")), wxVERTICAL);
  top->Add(m_sizeGroup, 0, wxEXPAND | wxALL, 5);
  m_sizeGroup->Add(new wxCheckBox(this, ID_OVERRIDE_VIEWPORT, tr(L"Override Viewport"), wxDefaultPosition,
                                  wxDefaultSize, 0, boolValidator(&o.overrideViewportSize)),
                   0, wxALL, 2);
  // Five columns are one label, one spin and three preset buttons; the two calls of sizeRow fill
  // the two rows.
  auto* sizes = new wxFlexGridSizer(2, 5, 1, 1);
  m_sizeGroup->Add(sizes, 0, wxALL, 2);
  const auto sizeRow = [&](int labelId, const wchar_t* label, int spinId, int32_t* field, int firstPreset) {
    sizes->Add(new wxStaticText(this, labelId, tr(label)), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 3);
    sizes->Add(BoundControls::intSpin(this, spinId, field, 0, kMaxSize, 1, wxSize(80, -1)), 0,
               wxALIGN_CENTER_VERTICAL);
    // Stepping by two lays the presets out in columns: the Width row starts at 0 and takes 0, 2
    // and 4, the Height row starts at 1 and takes 1, 3 and 5.
    for (int preset = firstPreset; preset < 6; preset += 2) {
      const wxString text = wxString::Format("%dx%d", kPresets[preset][0], kPresets[preset][1]);
      // The index into kPresets is carried by the id, and OnSizePreset subtracts the same base to
      // get it back. The six ids must stay consecutive and agree with the numbers in the event
      // table.
      sizes->Add(new wxButton(this, ID_PRESET_640 + preset, text, wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT),
                 0, wxALIGN_CENTER_VERTICAL);
    }
  };
  sizeRow(ID_WIDTH_LABEL, L"Width", ID_WIDTH, &o.outputWidth, 0);
  sizeRow(ID_HEIGHT_LABEL, L"Height", ID_HEIGHT, &o.outputHeight, 1);

  // Seven columns: the query button, then a label, a spin and a lock button for each of the two
  // aspects.
  auto* aspects = new wxFlexGridSizer(1, 7, 1, 1);
  m_sizeGroup->Add(aspects, 0, wxALL, 2);
  auto* getAspect = new wxButton(this, ID_GET_VIEW_ASPECT, tr(L"Get view aspect"));
  getAspect->SetToolTip(tr(L"This will query the active viewport for its size and populate the image aspect ratio "
                           L"edit box with that value"));
  aspects->Add(getAspect, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 3);
  const auto aspectColumns = [&](int labelId, const wchar_t* label, int spinId, float* field, int lockId,
                                 int32_t* lock) {
    aspects->Add(new wxStaticText(this, labelId, tr(label)), 0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, 3);
    // The lower bound is 0, so a zero aspect is a legal entry. That is why the size handlers test
    // the image aspect before dividing by it.
    auto* spin = BoundControls::floatSpin(this, spinId, field, 0.0f, 100000.0f, 0.05f, 1.333f, wxSize(60, -1));
    aspects->Add(spin, 0, wxALIGN_CENTER_VERTICAL);
    aspects->Add(new wxToggleButton(this, lockId, "L", wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT,
                                    boolValidator(lock)),
                 0, wxALIGN_CENTER_VERTICAL);
  };
  aspectColumns(ID_IMAGE_ASPECT_LABEL, L"Image Aspect", ID_IMAGE_ASPECT, &o.imageAspect, ID_IMAGE_ASPECT_LOCK,
                &o.lockImageAspect);
  aspectColumns(ID_PIXEL_ASPECT_LABEL, L"Pixel Aspect", ID_PIXEL_ASPECT, &o.pixelAspect, ID_PIXEL_ASPECT_LOCK,
                &o.lockPixelAspect);

  // Render Output and Lumo Raw Image File: one row each.
  const auto fileGroup = [&](const wchar_t* caption, int checkId, const wchar_t* label, const wchar_t* tooltip,
                             int32_t* flag, int textId, int browseId, int space) {
    auto* group = new wxStaticBoxSizer(new wxStaticBox(this, wxID_ANY, tr(caption)), wxVERTICAL);
    top->Add(group, 0, wxEXPAND | wxALL, 5);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    group->Add(row, 0, wxALL, 2);
    auto* check = new wxCheckBox(this, checkId, tr(label), wxDefaultPosition, wxDefaultSize, 0, boolValidator(flag));
    check->SetToolTip(tr(tooltip));
    row->Add(check, 0, wxALIGN_CENTER_VERTICAL);
    if (space) row->AddSpacer(space);
    // Created empty and without a validator, so the base class transfer does not touch it.
    // TransferDataToWindow and BrowseFile put the path in.
    row->Add(new wxTextCtrl(this, textId, wxEmptyString, wxDefaultPosition, wxSize(200, -1)), 0,
             wxALIGN_CENTER_VERTICAL | wxLEFT, 3);
    row->Add(new wxButton(this, browseId, "...", wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT), 0,
             wxALIGN_CENTER_VERTICAL);
  };
  fileGroup(L"Render Output", ID_SAVE_FILE, L"Save file", L"Save basic image formats post-render", &o.saveOutputFile,
            ID_OUTPUT_FILE, ID_BROWSE_OUTPUT_FILE, 30);
  fileGroup(L"Lumo Raw Image File", ID_RENDER_LMIMAGE, L"Render to LmImage",
            L"Render to disk. Use this when rendering high resolution images (too large for memory)",
            &o.renderToRawImage, ID_LMIMAGE_FILE, ID_BROWSE_LMIMAGE_FILE, 0);

  // Animation
  m_animationGroup = new wxStaticBoxSizer(new wxStaticBox(this, wxID_ANY, tr(L"Animation")), wxVERTICAL);
  top->Add(m_animationGroup, 0, wxEXPAND | wxALL, 5);
  m_animationGroup->Add(
      new wxCheckBox(this, ID_ANIMATION, tr(L"On"), wxDefaultPosition, wxDefaultSize, 0, boolValidator(&o.animationOn)),
      0, wxALL, 2);
  // The radio buttons get a parent of their own, which keeps their group apart from other
  // controls. FindWindow searches descendants and command events travel up to the parent, so this
  // window still finds the buttons and handles their clicks.
  auto* kinds = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE | wxTAB_TRAVERSAL);
  auto* kindRow = new wxBoxSizer(wxHORIZONTAL);
  kindRow->Add(new wxStaticText(kinds, wxID_STATIC, tr(L"Frame Rate")), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
  const wxString kindTexts[] = {"NTSC", "PAL", tr(L"Film"), tr(L"Custom")};
  // A button's offset from ID_NTSC is also the value stored in frameRateKind: 0 NTSC, 1 PAL, 2
  // Film, 3 Custom. The order of the texts, the ids and the rates in UpdateAnimationControls must
  // therefore stay the same. wxRB_GROUP on the first button starts the group.
  for (int kind = 0; kind < 4; ++kind)
    kindRow->Add(new wxRadioButton(kinds, ID_NTSC + kind, kindTexts[kind], wxDefaultPosition, wxDefaultSize,
                                   kind == 0 ? wxRB_GROUP : 0),
                 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 3);
  kinds->SetSizer(kindRow);
  m_animationGroup->Add(kinds, 0, wxALL, 2);
  auto* fpsRow = new wxBoxSizer(wxHORIZONTAL);
  fpsRow->Add(new wxStaticText(this, ID_FPS_LABEL, "FPS"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 3);
  fpsRow->Add(BoundControls::floatSpin(this, ID_FPS, &o.framesPerSecond, 0.0f, FLT_MAX, 1.0f, 0.0f, wxSize(60, -1)),
              0, wxALIGN_CENTER_VERTICAL);
  m_animationGroup->Add(fpsRow, 0, wxALL, 2);

  SetSizer(top);
}

// Loads the whole window from the options: paths by hand, bound fields through the base class, and
// enabled states through the update methods. It fails before changing anything if a path box or
// the options are absent.
bool OutputWindow::TransferDataToWindow() {
  wxScopedFreeze freeze(this);
  auto* outputText = wxDynamicCast(FindWindow(ID_OUTPUT_FILE), wxTextCtrl);
  auto* rawText = wxDynamicCast(FindWindow(ID_LMIMAGE_FILE), wxTextCtrl);
  if (!outputText || !rawText || !m_options) return false;
  // ChangeValue, unlike SetValue, sends no text event, so filling the box does not look like an
  // edit by the user.
  outputText->ChangeValue(m_options->outputFile);
  rawText->ChangeValue(m_options->rawImageFile);
  UpdateRenderOutputControls();
  UpdateLmImageControls();
  UpdateAnimationControls();
  const bool result = wxSizedFoldPanelWindow::TransferDataToWindow();
  // After the transfer, so that the aspect spins follow the locks as filled.
  UpdateOutputSizeControls();
  return result;
}

// Relies on validators alone. Paths and the frame rate kind are not collected here, since
// BrowseFile and OnFrameRateKind write them to the options at the moment they change.
bool OutputWindow::TransferDataFromWindow() {
  wxScopedFreeze freeze(this);
  return wxSizedFoldPanelWindow::TransferDataFromWindow();
}

// A missing button also reads as not locked. Callers for which that matters,
// UpdateOutputSizeControls and OnSizePreset, look for the buttons first.
bool OutputWindow::IsLockDown(int id) const {
  auto* lock = wxDynamicCast(FindWindow(id), wxToggleButton);
  return lock && lock->GetValue();
}

void OutputWindow::UpdateOutputSizeControls() {
  auto* check = FindWindow(ID_OVERRIDE_VIEWPORT);
  auto* imageAspect = FindWindow(ID_IMAGE_ASPECT);
  auto* pixelAspect = FindWindow(ID_PIXEL_ASPECT);
  if (!m_sizeGroup || !check || !imageAspect || !pixelAspect || !FindWindow(ID_IMAGE_ASPECT_LOCK) ||
      !FindWindow(ID_PIXEL_ASPECT_LOCK))
    return;
  wxScopedFreeze freeze(this);
  // Reads the stored flag and not the check box, so a handler has to write the flag before calling
  // this.
  const bool on = m_options->overrideViewportSize != 0;
  wxEnableStaticBoxSizer(m_sizeGroup, on);
  // The box and its check box stay enabled whatever the flag says; otherwise a group once switched
  // off could not be switched on again.
  m_sizeGroup->GetStaticBox()->Enable();
  check->Enable();
  // Must follow the group call above, which would otherwise override it. With the override on and
  // the lock down, the spin stays disabled, since a locked aspect is an input and not something to
  // edit.
  imageAspect->Enable(on && !IsLockDown(ID_IMAGE_ASPECT_LOCK));
  pixelAspect->Enable(on && !IsLockDown(ID_PIXEL_ASPECT_LOCK));
}

// Saving the output file and rendering to the raw image file exclude each
// other: a row's check box is enabled while the other flag is off, its path
// and browse button while its own flag is on as well.
void OutputWindow::EnableFileRow(int checkId, int textId, int browseId, int32_t own, int32_t other) {
  auto* check = FindWindow(checkId);
  auto* text = FindWindow(textId);
  auto* browse = FindWindow(browseId);
  if (!check || !text || !browse) return;
  wxScopedFreeze freeze(this);
  // With both flags 0 just the check box is usable; with own 1 and other 0 the whole row is; with
  // other 1 none of it is.
  check->Enable(other == 0);
  text->Enable(other == 0 && own != 0);
  browse->Enable(other == 0 && own != 0);
}

// Each row depends on both flags, so a change to either one calls for this method and
// UpdateLmImageControls together. TransferDataToWindow runs the pair.
void OutputWindow::UpdateRenderOutputControls() {
  EnableFileRow(ID_SAVE_FILE, ID_OUTPUT_FILE, ID_BROWSE_OUTPUT_FILE, m_options->saveOutputFile,
                m_options->renderToRawImage);
}

void OutputWindow::UpdateLmImageControls() {
  EnableFileRow(ID_RENDER_LMIMAGE, ID_LMIMAGE_FILE, ID_BROWSE_LMIMAGE_FILE, m_options->renderToRawImage,
                m_options->saveOutputFile);
}

void OutputWindow::UpdateAnimationControls() {
  auto* check = FindWindow(ID_ANIMATION);
  auto* fps = wxDynamicCast(FindWindow(ID_FPS), wxFloatSpinCtrl);
  auto* fpsLabel = FindWindow(ID_FPS_LABEL);
  if (!m_animationGroup || !check || !fps || !fpsLabel) return;
  wxRadioButton* kinds[4];
  // All four buttons are looked up before anything is altered, so a window that is only partly
  // built is left as it was.
  for (int kind = 0; kind < 4; ++kind)
    if (!(kinds[kind] = wxDynamicCast(FindWindow(ID_NTSC + kind), wxRadioButton))) return;
  wxScopedFreeze freeze(this);
  const bool on = m_options->animationOn != 0;
  wxEnableStaticBoxSizer(m_animationGroup, on);
  m_animationGroup->GetStaticBox()->Enable();
  check->Enable();
  const int32_t type = m_options->frameRateKind;
  for (int kind = 0; kind < 4; ++kind) kinds[kind]->SetValue(kind == type);
  static const float kRates[] = {30.0f, 25.0f, 24.0f};
  // Kinds 0, 1 and 2 put 30, 25 or 24 into the spin. Custom, kind 3, keeps the number already
  // there and is the one kind that lets the user edit it. The option field itself is not written
  // here.
  if (type >= 0 && type < 3) fps->SetValue(kRates[type]);
  fps->Enable(on && type == 3);
  fpsLabel->Enable(on && type == 3);
}

template <class Change>
void OutputWindow::ChangeSize(Change change) {
  wxScopedFreeze freeze(this);
  TransferDataFromWindow();
  change(*m_options);
  TransferDataToWindow();
}

void OutputWindow::OnSizePreset(wxCommandEvent& event) {
  const int preset = event.GetId() - ID_PRESET_640;
  if (preset < 0 || preset >= 6 || !FindWindow(ID_IMAGE_ASPECT_LOCK) || !FindWindow(ID_PIXEL_ASPECT_LOCK)) return;
  const bool imageLock = IsLockDown(ID_IMAGE_ASPECT_LOCK);
  const bool pixelLock = IsLockDown(ID_PIXEL_ASPECT_LOCK);
  ChangeSize([&](AllOptions& o) {
    o.outputWidth = kPresets[preset][0];
    o.outputHeight = kPresets[preset][1];
    // A locked image aspect wins over the height of the preset: a width of 800 with an aspect of
    // 1.25 gives 640. Unlocked, the preset's height stands and the aspect is derived from it.
    if (imageLock) {
      if (o.imageAspect != 0.0f) o.outputHeight = sizeFrom(double(o.outputWidth) / o.imageAspect);
    } else {
      o.imageAspect = float(double(o.outputWidth) / o.outputHeight);
    }
    // Unless locked, the pixel aspect goes back to square pixels.
    if (!pixelLock) o.pixelAspect = 1.0f;
  });
}

// The new width is kept and one other value follows. Locked at 1.5, a width of 960 sets the height
// to 640; unlocked with a height of 480, it sets the aspect to 2. A zero divisor leaves the
// dependent value as it was.
void OutputWindow::OnWidth(wxCommandEvent&) {
  ChangeSize([](AllOptions& o) {
    if (o.lockImageAspect) {
      if (o.imageAspect != 0.0f) o.outputHeight = sizeFrom(double(o.outputWidth) / o.imageAspect);
    } else if (o.outputHeight != 0) {
      o.imageAspect = float(double(o.outputWidth) / o.outputHeight);
    }
  });
}

void OutputWindow::OnHeight(wxCommandEvent&) {
  ChangeSize([](AllOptions& o) {
    // Multiplying needs no zero test: a height of 400 at 1.5 gives a width of 600, and an aspect
    // of 0 gives a width of 0.
    if (o.lockImageAspect)
      o.outputWidth = sizeFrom(double(o.outputHeight) * o.imageAspect);
    else if (o.outputHeight != 0)
      o.imageAspect = float(double(o.outputWidth) / o.outputHeight);
  });
}

// Width is the fixed side here and height follows: 1200 at an aspect of 1.5 becomes 800 high. The
// lock is not consulted, because the spin is enabled only while its lock is up.
void OutputWindow::OnImageAspect(wxCommandEvent&) {
  ChangeSize([](AllOptions& o) {
    if (o.imageAspect != 0.0f) o.outputHeight = sizeFrom(double(o.outputWidth) / o.imageAspect);
  });
}

void OutputWindow::OnPixelAspect(wxCommandEvent&) {
  ChangeSize([](AllOptions& o) {
    // The pixel aspect stretches the width before the image aspect is applied. For 720 by 480 at
    // 1.5 the scaled width is 1080: unlocked, the image aspect becomes 2.25; locked at 1.5, the
    // height becomes 720.
    const double scaled = double(o.outputWidth) * o.pixelAspect;
    if (o.lockImageAspect) {
      if (o.imageAspect != 0.0f) o.outputHeight = sizeFrom(scaled / o.imageAspect);
    } else if (o.outputHeight != 0) {
      o.imageAspect = float(scaled / o.outputHeight);
    }
  });
}

// The empty change is enough: the pull stores the toggled lock through its validator, and the push
// ends in UpdateOutputSizeControls, which enables or disables the aspect spin.
void OutputWindow::OnLock(wxCommandEvent&) {
  ChangeSize([](AllOptions&) {});
}

void OutputWindow::OnGetViewAspect(wxCommandEvent&) {
  wxSize size(-1, -1);
  wxCommandEvent request(wxEVT_REQUEST_VIEW_SIZE, GetId());
  request.SetEventObject(this);
  // The handler of the request answers by writing through this pointer to a local variable.
  // ProcessEvent returns only after handling is done, so the pointer is valid for that long and
  // must not be kept.
  request.SetClientData(&size);
  GetEventHandler()->ProcessEvent(request);
  auto* spin = wxDynamicCast(FindWindow(ID_IMAGE_ASPECT), wxFloatSpinCtrl);
  // No answer, or a size that has no aspect.
  if (!spin || size.x <= 0 || size.y <= 0) return;
  // Has to be set before OnImageAspect is called, since that handler pulls the aspect out of the
  // spin. A view of 1500 by 1000 gives 1.5, and the height is then recomputed from the width.
  spin->SetValue(float(double(size.x) / size.y));
  wxCommandEvent changed(wxEVT_FLOATSPIN_CHANGED, ID_IMAGE_ASPECT);
  OnImageAspect(changed);
}

// The field must belong to *m_options. It is written after the pull, so the event's state is what
// counts, and the push then refreshes every control that depends on the flag, including the
// opposite file row.
void OutputWindow::OnFlag(wxCommandEvent& event, int32_t& field) {
  wxScopedFreeze freeze(this);
  TransferDataFromWindow();
  field = event.IsChecked() ? 1 : 0;
  TransferDataToWindow();
}

void OutputWindow::OnOverrideViewport(wxCommandEvent& event) { OnFlag(event, m_options->overrideViewportSize); }
void OutputWindow::OnSaveFile(wxCommandEvent& event) { OnFlag(event, m_options->saveOutputFile); }
void OutputWindow::OnRenderLmImage(wxCommandEvent& event) { OnFlag(event, m_options->renderToRawImage); }

// Only the animation group depends on this flag, so no full transfer is made and pending entries
// elsewhere stay as they are.
void OutputWindow::OnAnimation(wxCommandEvent& event) {
  m_options->animationOn = event.IsChecked() ? 1 : 0;
  UpdateAnimationControls();
}

void OutputWindow::OnFrameRateKind(wxCommandEvent& event) {
  // Inverse of the id arithmetic in CreateControls; an id outside the four buttons is ignored.
  const int kind = event.GetId() - ID_NTSC;
  if (kind < 0 || kind > 3) return;
  m_options->frameRateKind = kind;
  UpdateAnimationControls();
}

void OutputWindow::BrowseFile(int textId, const wxString& message, const wxString& wildcard, std::wstring& field,
                              const wchar_t* what) {
  auto* text = wxDynamicCast(FindWindow(textId), wxTextCtrl);
  if (!text) return;
  wxFileDialog dialog(this, message, lastFolder(), wxEmptyString, wildcard, wxFD_SAVE, wxDefaultPosition,
                      wxDefaultSize, "filedlg");
  // Cancelling leaves the option, the text box and the remembered folder unchanged.
  if (dialog.ShowModal() != wxID_OK) return;
  wxScopedFreeze freeze(this);
  const wxString path = dialog.GetPath();
  // The volume is kept, so C:\out\a.png is remembered as C:\out. This happens even when the path
  // is refused below, and the next dialog opens in the same place.
  lastFolder() = wxFileName(path).GetPath(wxPATH_GET_VOLUME);
  // A path the options cannot hold is refused with the options' message.
  if (TavLumoCore::setOptionPath(field, path.ToStdWstring(), what)) text->ChangeValue(path);
}

void OutputWindow::OnBrowseOutputFile(wxCommandEvent&) {
  BrowseFile(ID_OUTPUT_FILE, tr(L"Choose output file"), outputFileWildcard(), m_options->outputFile, L"output file");
}

void OutputWindow::OnBrowseLmImageFile(wxCommandEvent&) {
  BrowseFile(ID_LMIMAGE_FILE, tr(L"Choose LmImage for rendering"), tr(L"Lumo Raw Image Files (*.lmimg)|*.lmimg"),
             m_options->rawImageFile, L"raw image file");
}
