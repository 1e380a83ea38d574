/*
 * Edits the UVW generator of a texture through copies. SetUVWFromTexture clones the texture's
 * generator and SetUVW spreads it over the page's fields and one transform page; GetUVW goes the
 * other way and builds a new generator from the controls, which ApplyUVWToTexture stores. The
 * fields mode and mappingKind decide which rows and groups are visible and which generator class
 * is built, so code that changes them calls UpdateMappingLayout afterwards. The window pointers
 * that method uses are filled in by CreateControls, which therefore has to run before the first
 * Reset.
 */
#include "texture/uvwproppage.h"

#include <wx/combobox.h>
#include <wx/intl.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "core/nametables.h"
#include "core/textureprocedural.h"
#include "coregui/intvalidators.h"
#include "coregui/spinctrl.h"
#include "coregui/validators.h"
#include "coregui/windowutils.h"
#include "texture/transformproppage.h"

using namespace TavLumoCore;

// Returns the address of the pointer member inside the texture, so a caller can read the generator
// or put another in its place. The address is good only while the texture lives. A class not
// tested here gives nullptr, so a new texture class with a generator needs its own line.
std::shared_ptr<BaseUVW>* textureUVWSlot(BaseTexture& texture) {
  if (auto* t = dynamic_cast<BitmapTexture*>(&texture)) return &t->uvwGen;
  if (auto* t = dynamic_cast<UVWTexture*>(&texture)) return &t->uvwGen;
  if (auto* t = dynamic_cast<NoiseTexture*>(&texture)) return &t->uvwGen;
  if (auto* t = dynamic_cast<CheckerTexture*>(&texture)) return &t->uvwGen;
  if (auto* t = dynamic_cast<GridTexture*>(&texture)) return &t->uvwGen;
  if (auto* t = dynamic_cast<ClothTexture*>(&texture)) return &t->uvwGen;
  if (auto* t = dynamic_cast<BulgeTexture*>(&texture)) return &t->uvwGen;
  return nullptr;
}

wxIMPLEMENT_DYNAMIC_CLASS(UVWPropPage, wxSizedFoldPanelWindow);
wxBEGIN_EVENT_TABLE(UVWPropPage, wxSizedFoldPanelWindow)
  EVT_RADIOBUTTON(UVWPropPage::ID_TEXTURE, UVWPropPage::OnTextureMode)
  EVT_RADIOBUTTON(UVWPropPage::ID_ENVIRONMENT, UVWPropPage::OnEnvironmentMode)
  EVT_COMBOBOX(UVWPropPage::ID_MAPPING_KIND, UVWPropPage::OnMappingKind)
wxEND_EVENT_TABLE()

UVWPropPage::UVWPropPage(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                         const wxString& name) {
  Create(parent, id, pos, size, style, name);
}

bool UVWPropPage::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                         const wxString& name) {
  // The window has to exist before children can be created in it, so a failure stops here with no
  // controls made.
  if (!wxSizedFoldPanelWindow::Create(parent, id, pos, size, style, name)) return false;
  // The combo boxes and the spin control are children of a static box, not of the page. This style
  // asks validation and data transfer to go below the direct children and reach them.
  SetExtraStyle(GetExtraStyle() | wxWS_EX_VALIDATE_RECURSIVELY);
  CreateControls();
  // Comes after CreateControls because Reset ends in UpdateMappingLayout, which uses the sizers
  // saved there.
  Reset();
  return true;
}

// Builds the controls of both modes and of all three mapping kinds at once. Later changes only
// show or hide them, so FindWindow can reach a transform page even while it is hidden.
void UVWPropPage::CreateControls() {
  auto* top = new wxBoxSizer(wxVERTICAL);

  // "UVW": the mode radios beside the mapping rows.
  auto* uvwBox = new wxStaticBoxSizer(wxVERTICAL, this, "UVW");
  wxStaticBox* box = uvwBox->GetStaticBox();
  top->Add(uvwBox, 0, wxEXPAND);
  auto* grid = new wxFlexGridSizer(1, 2, 0, 15);
  uvwBox->Add(grid, 0, wxALIGN_CENTER_HORIZONTAL);

  auto* radios = new wxPanel(box, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER,
                             "panel");
  auto* radioColumn = new wxBoxSizer(wxVERTICAL);
  radioColumn->Add(new wxRadioButton(radios, ID_TEXTURE, wxGetTranslation("Texture"), wxDefaultPosition,
                                     wxDefaultSize, wxRB_GROUP, wxDefaultValidator, "radioButton"),
                   0, wxBOTTOM, 5);
  // Without wxRB_GROUP this button joins the group begun by the one before it, so selecting one
  // clears the other.
  radioColumn->Add(new wxRadioButton(radios, ID_ENVIRONMENT, wxGetTranslation("Environment"), wxDefaultPosition,
                                     wxDefaultSize, 0, wxDefaultValidator, "radioButton"));
  radios->SetSizerAndFit(radioColumn);
  grid->Add(radios, 0, wxALIGN_CENTER_VERTICAL);

  auto* column = new wxBoxSizer(wxVERTICAL);
  grid->Add(column, 0, wxALIGN_CENTER_VERTICAL);

  auto* envRow = new wxBoxSizer(wxHORIZONTAL);
  envRow->Add(new wxStaticText(box, wxID_ANY, wxGetTranslation("Mapping")), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
  wxArrayString envNames;
  for (const wchar_t* envName : kEnvironmentMappingNames) envNames.Add(envName);
  auto* envChooser = new wxComboBox(box, ID_ENV_MAPPING, wxEmptyString, wxDefaultPosition, wxDefaultSize, envNames,
                                    wxCB_READONLY, wxChoiceIndexValidator(&envMappingType), "comboBox");
  envRow->Add(envChooser, 0, wxALIGN_CENTER_VERTICAL);
  column->Add(envRow, 0, wxALL, 5);
  envMappingRow = envRow;

  auto* block = new wxBoxSizer(wxVERTICAL);
  auto* kindRow = new wxBoxSizer(wxHORIZONTAL);
  kindRow->Add(new wxStaticText(box, wxID_ANY, wxGetTranslation("Mapping")), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
  wxArrayString kinds;
  // The order of these entries is the numbering of mappingKind: OnMappingKind stores the selected
  // index as it is, and GetUVW uses it to index its table of kinds. Entry 1, for example, is the
  // planar mapping in both places.
  kinds.Add(wxGetTranslation("Explicit Map Channel"));
  kinds.Add(wxGetTranslation("Planar World XYZ"));
  kinds.Add(wxGetTranslation("Object XYZ"));
  auto* kindChooser = new wxComboBox(box, ID_MAPPING_KIND, kinds[0], wxDefaultPosition, wxDefaultSize, kinds,
                                     wxCB_READONLY, wxChoiceIndexValidator(&mappingKind), "comboBox");
  kindRow->Add(kindChooser, 0, wxALIGN_CENTER_VERTICAL);
  block->Add(kindRow, 0, wxBOTTOM, 5);
  auto* channelRow = new wxBoxSizer(wxHORIZONTAL);
  channelRow->Add(new wxStaticText(box, wxID_ANY, wxGetTranslation("Map Channel")), 0,
                  wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
  auto* channel = new wxSpinCtrlEx(box, ID_MAP_CHANNEL, wxEmptyString, wxDefaultPosition, wxSize(60, -1),
                                   wxSP_ARROW_KEYS, 1, 99999, 1, 1, "wxSpinCtrlEx");
  // The validator writes to mapChannel only during a transfer, so the field can lag behind the
  // typed number until GetUVW transfers.
  channel->SetValidator(wxSpinCtrlExValidator(&mapChannel));
  channelRow->Add(channel, 0, wxALIGN_CENTER_VERTICAL);
  block->Add(channelRow, 0);
  column->Add(block, 0, wxALL, 5);
  textureMappingBlock = block;
  mapChannelRow = channelRow;

  // One "UVW Transform" group per texture mapping kind.
  auto* container = new wxBoxSizer(wxVERTICAL);
  top->Add(container, 0, wxEXPAND);
  transformContainer = container;
  // The index is the mapping kind and also the offset of the page id. Kind 1 gets ID_CHANNEL_PAGE
  // + 1, which has to equal the ID_PLANAR_PAGE that TransformPageOf returns, or SetUVW and GetUVW
  // would not find the page.
  for (int kind = 0; kind < 3; ++kind) {
    auto* group = new wxStaticBoxSizer(wxVERTICAL, this, wxGetTranslation("UVW Transform"));
    wxStaticBox* groupBox = group->GetStaticBox();
    const long pageStyle = wxTAB_TRAVERSAL | wxNO_BORDER;
    wxWindow* page = nullptr;
    if (kind == ExplicitMapChannel)
      page = new TextureTransformPropPage(groupBox, ID_CHANNEL_PAGE, wxDefaultPosition, wxDefaultSize, pageStyle);
    else
      page = new TransformPropPage(groupBox, ID_CHANNEL_PAGE + kind, wxDefaultPosition, wxDefaultSize, pageStyle);
    group->Add(page, 0, wxEXPAND);
    container->Add(group, 0, wxEXPAND);
    transformGroups[kind] = group;
  }

  auto* env = new wxStaticBoxSizer(wxVERTICAL, this, wxGetTranslation("Environment"));
  env->Add(new EnvTransformPropPage(env->GetStaticBox(), ID_ENV_PAGE, wxDefaultPosition, wxDefaultSize,
                                    wxTAB_TRAVERSAL | wxNO_BORDER),
           0, wxEXPAND);
  top->Add(env, 0, wxEXPAND);
  envGroup = env;

  SetSizer(top);
}

// The radio buttons are not bound to mode by a validator, so they are set by hand. SetValue sends
// no event, hence the direct call to UpdateMappingLayout before the base class fills the bound
// controls.
bool UVWPropPage::TransferDataToWindow() {
  auto* texture = dynamic_cast<wxRadioButton*>(FindWindow(ID_TEXTURE));
  auto* environment = dynamic_cast<wxRadioButton*>(FindWindow(ID_ENVIRONMENT));
  if (!texture || !environment) return false;
  if (mode == TextureMapping) texture->SetValue(true);
  if (mode == EnvironmentMapping) environment->SetValue(true);
  UpdateMappingLayout();
  return wxSizedFoldPanelWindow::TransferDataToWindow();
}

// Derives all visibility from mode and mappingKind. In texture mode with mappingKind 1, for
// instance, the planar group is shown, the other two groups and the environment parts are hidden,
// and the map channel row disappears.
void UVWPropPage::UpdateMappingLayout() {
  {
    // Covers only the show and hide calls. Freezes nest, so when a handler holds its own, the page
    // stays frozen through the layout below as well.
    wxScopedFreeze freeze(this);
    wxSizer* top = GetSizer();
    if (top && mode == TextureMapping) {
      top->Show(envGroup, false);
      envMappingRow->ShowItems(false);
      textureMappingBlock->ShowItems(true);
      top->Show(transformContainer, true);
      // Has to follow the Show of the whole container, which shows everything inside it; in the
      // other order all three groups would be visible.
      for (int kind = 0; kind < 3; ++kind) transformContainer->Show(transformGroups[kind], kind == mappingKind);
      // Follows textureMappingBlock->ShowItems(true) for the same reason, since the channel row is
      // part of that block.
      mapChannelRow->ShowItems(mappingKind == ExplicitMapChannel);
    } else if (top && mode == EnvironmentMapping) {
      textureMappingBlock->ShowItems(false);
      top->Show(transformContainer, false);
      envMappingRow->ShowItems(true);
      top->Show(envGroup, true);
    }
  }
  Layout();
  if (wxWindow* parent = GetParent()) parent->Layout();
  // The fold bars take the page's new height.
  for (wxWindow* ancestor = GetParent(); ancestor; ancestor = ancestor->GetParent()) {
    // The walk goes on after a bar is found, so nested bars are each updated, the innermost first.
    if (auto* bar = dynamic_cast<wxSizedFoldPanelBar*>(ancestor)) {
      // A bar lower than its column would shrink the panels: the scrollable
      // area first grows to what the column asks.
      bar->FitInside();
      bar->Layout();
      // The bar's layout resized the windows between it and the page: lay
      // them out at their new sizes before the bar measures its panels.
      for (wxWindow* between = GetParent(); between != bar; between = between->GetParent()) between->Layout();
      bar->RecalcLayout();
    }
  }
}

void UVWPropPage::Reset() {
  mode = TextureMapping;
  uvwComponents.reset();
  texComponents.reset();
  // Derived after texComponents is reset, so that the components and the transform handed out by
  // GetUVW describe the same mapping.
  texTransform = texComponents.getTransform();
  mappingKind = ExplicitMapChannel;
  wrapU = 0;
  wrapV = 0;
  envMappingType = GenEnvironmentUVW::Spherical;
  mapChannel = 1;
  UpdateMappingLayout();
}

// ---- Handlers

void UVWPropPage::OnTextureMode(wxCommandEvent&) {
  wxScopedFreeze freeze(this);
  mode = TextureMapping;
  UpdateMappingLayout();
}

void UVWPropPage::OnEnvironmentMode(wxCommandEvent&) {
  wxScopedFreeze freeze(this);
  // mappingKind is left alone, so switching back to texture mode shows the same transform group as
  // before.
  mode = EnvironmentMapping;
  UpdateMappingLayout();
}

void UVWPropPage::OnMappingKind(wxCommandEvent& event) {
  wxScopedFreeze freeze(this);
  const int chosen = event.GetSelection();
  // Choosing the current entry again needs no new layout.
  if (chosen == mappingKind) return;
  mappingKind = chosen;
  UpdateMappingLayout();
}

// ---- Generators in and out

void UVWPropPage::SetUVWFromTexture(const std::shared_ptr<BaseTexture>& texture) {
  std::shared_ptr<BaseUVW>* slot = texture ? textureUVWSlot(*texture) : nullptr;
  if (!slot || !*slot) return;
  // A clone keeps the texture's own generator apart from the page. A missing texture, slot,
  // generator or clone leaves the page as it was.
  if (std::shared_ptr<BaseUVW> copy = (*slot)->clone()) SetUVW(copy);
}

namespace {

// The transform page that edits a generator kind's components; 0 for none.
int TransformPageOf(int uvwKind) {
  switch (uvwKind) {
    case UVWKind::PlanarWorld: return UVWPropPage::ID_PLANAR_PAGE;
    case UVWKind::Object: return UVWPropPage::ID_OBJECT_PAGE;
    case UVWKind::Environment: return UVWPropPage::ID_ENV_PAGE;
    case UVWKind::Channel: return UVWPropPage::ID_CHANNEL_PAGE;
    // Also takes the -1 that GetUVW passes when it could not settle on a kind.
    default: return 0;
  }
}

}  // namespace

// Picks the page by getKind and the fields by the dynamic type. A null generator, or a kind
// without a page, changes nothing. Fields that the given generator does not carry, such as
// mapChannel for a planar one, keep their earlier values.
void UVWPropPage::SetUVW(const std::shared_ptr<BaseUVW>& uvw) {
  const int pageId = uvw ? TransformPageOf(uvw->getKind()) : 0;
  auto* page = pageId ? dynamic_cast<BaseTransformPropPage*>(FindWindow(pageId)) : nullptr;
  if (!page) return;
  wxScopedFreeze freeze(this);
  if (const auto* planar = dynamic_cast<const GenPlanarWorldUVW*>(uvw.get())) {
    mode = TextureMapping;
    mappingKind = PlanarWorldXYZ;
    uvwComponents = planar->components;
  } else if (const auto* object = dynamic_cast<const GenObjectUVW*>(uvw.get())) {
    mode = TextureMapping;
    mappingKind = ObjectXYZ;
    uvwComponents = object->components;
  } else if (const auto* environment = dynamic_cast<const GenEnvironmentUVW*>(uvw.get())) {
    mode = EnvironmentMapping;
    envMappingType = environment->mappingType;
    uvwComponents = environment->components;
  } else if (const auto* channel = dynamic_cast<const GenChannelUVW*>(uvw.get())) {
    mode = TextureMapping;
    mappingKind = ExplicitMapChannel;
    mapChannel = channel->mapChannel;
    uvwComponents = channel->uvwComponents;
    texComponents = channel->texComponents;
    texTransform = channel->texTransform;
    wrapU = channel->wrapU;
    wrapV = channel->wrapV;
  } else {
    // Reached when the kind has a page but the object is none of the four classes; no field has
    // been changed by then.
    return;
  }
  // The page gets the components first, so the recursive transfer that follows already works with
  // them.
  page->SetComponents(uvwComponents);
  TransferDataToWindow();
  Validate();
}

std::shared_ptr<BaseUVW> UVWPropPage::GetUVW() {
  // Nothing is read from the controls unless they validate. The transfer then brings the bound
  // fields up to date, and a failure of either gives nullptr.
  if (!Validate() || !TransferDataFromWindow()) return nullptr;
  int uvwKind = -1;
  if (mode == EnvironmentMapping) {
    uvwKind = UVWKind::Environment;
  } else if (mode == TextureMapping) {
    const int kinds[] = {UVWKind::Channel, UVWKind::PlanarWorld, UVWKind::Object};
    // A combo box without a selection reports -1. The range check keeps that from indexing the
    // table, and uvwKind stays -1, which ends in nullptr below.
    if (mappingKind >= 0 && mappingKind < 3) uvwKind = kinds[mappingKind];
  }
  const int pageId = TransformPageOf(uvwKind);
  auto* page = pageId ? dynamic_cast<BaseTransformPropPage*>(FindWindow(pageId)) : nullptr;
  if (!page) return nullptr;
  switch (uvwKind) {
    case UVWKind::Environment: {
      auto environment = std::make_shared<GenEnvironmentUVW>();
      environment->mappingType = envMappingType;
      page->GetComponents(environment->components);
      // The matrix is computed from the components just read, so the two agree. The other
      // generators store a transform instead.
      environment->matrix = environment->components.getMatrix();
      return environment;
    }
    case UVWKind::Channel: {
      auto channel = std::make_shared<GenChannelUVW>();
      page->GetComponents(channel->uvwComponents);
      channel->wrapU = wrapU;
      channel->wrapV = wrapV;
      channel->mapChannel = mapChannel;
      channel->uvwTransform = channel->uvwComponents.getTransform();
      // The texture transform is not edited here: a loaded one is kept.
      channel->texComponents = texComponents;
      channel->texTransform = texTransform;
      return channel;
    }
    case UVWKind::PlanarWorld: {
      auto planar = std::make_shared<GenPlanarWorldUVW>();
      page->GetComponents(planar->components);
      planar->transform = planar->components.getTransform();
      return planar;
    }
    // Only the object kind arrives here: kinds without a page have already returned.
    default: {
      auto object = std::make_shared<GenObjectUVW>();
      page->GetComponents(object->components);
      object->transform = object->components.getTransform();
      return object;
    }
  }
}

// The texture receives a newly built generator that the page does not keep. A texture class
// without a slot is left unchanged, though GetUVW has still validated and transferred the
// controls.
void UVWPropPage::ApplyUVWToTexture(const std::shared_ptr<BaseTexture>& texture) {
  if (!texture) return;
  std::shared_ptr<BaseUVW> uvw = GetUVW();
  if (std::shared_ptr<BaseUVW>* slot = textureUVWSlot(*texture)) *slot = uvw;
}
