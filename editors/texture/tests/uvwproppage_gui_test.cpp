// The mapping page and its transform pages under the virtual display: the
// rows and groups each mode and mapping kind shows, generators loaded and
// rebuilt, the components each transform page edits, typed and loaded
// angles, and failed validation.
#include <gtest/gtest.h>
#include <wx/combobox.h>
#include <wx/frame.h>
#include <wx/radiobut.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "core/textureprocedural.h"
#include "coregui/foldpanel.h"
#include "coregui/spinctrl.h"
#include "guitest.h"
#include "texture/transformproppage.h"
#include "texture/uvwproppage.h"

namespace {

using TavLumoCore::BaseUVW;
using TavLumoCore::GenChannelUVW;
using TavLumoCore::GenEnvironmentUVW;
using TavLumoCore::GenObjectUVW;
using TavLumoCore::GenPlanarWorldUVW;
using TavLumoCore::TransformComponents;

// Twelve values that survive the controls' six significant digits and lie
// within their ranges; no two alike.
TransformComponents Sample(float base = 0.0f) {
  TransformComponents c;
  for (int i = 0; i < 3; ++i) {
    c.rotation[i] = base + 10.5f + 20.0f * float(i);
    c.scale[i] = base + 1.25f + float(i);
    c.offset[i] = base - 0.5f - float(i);
    c.mirror[i] = i != 1;
  }
  return c;
}

void ExpectSameComponents(const TransformComponents& got, const TransformComponents& want) {
  for (int i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(got.rotation[i], want.rotation[i]) << "rotation " << i;
    EXPECT_FLOAT_EQ(got.scale[i], want.scale[i]) << "scale " << i;
    EXPECT_FLOAT_EQ(got.offset[i], want.offset[i]) << "offset " << i;
    EXPECT_EQ(got.mirror[i] != 0, want.mirror[i] != 0) << "mirror " << i;
  }
}

void ExpectNearMatrix(const LmUtils::Matrix& a, const LmUtils::Matrix& b) {
  for (int r = 0; r < 3; ++r) {
    EXPECT_NEAR(a[r].x, b[r].x, 1e-5f) << r;
    EXPECT_NEAR(a[r].y, b[r].y, 1e-5f) << r;
    EXPECT_NEAR(a[r].z, b[r].z, 1e-5f) << r;
  }
}

// Never validates: stands for a control whose value is not acceptable.
class RefusingValidator : public wxValidator {
 public:
  wxObject* Clone() const override { return new RefusingValidator; }
  bool Validate(wxWindow*) override { return false; }
  bool TransferToWindow() override { return true; }
  bool TransferFromWindow() override { return true; }
};

void AddRefusingControl(wxWindow* parent) {
  auto* control = new wxWindow(parent, wxID_ANY);
  control->SetValidator(RefusingValidator());
}

// The mapping page as the editor holds it: the content of a fold panel.
class UVWPageTest : public GuiTest::Test {
 protected:
  void SetUp() override {
    // Lower than the page, so that the bar's scrollable height is the page's.
    frame = new wxFrame(nullptr, wxID_ANY, "mapping", wxDefaultPosition, wxSize(420, 120));
    bar = new wxSizedFoldPanelBar(frame, wxID_ANY);
    wxSizedFoldPanel* panel = bar->AddFoldPanel("mapping");
    page = new UVWPropPage(panel, wxID_ANY);
    panel->SetContent(page);
    panel->ShowContent(true);
    bar->RecalcLayout();
    frame->Show();
  }

  wxWindow* Find(int id) const { return page->FindWindow(id); }
  template <class T>
  T* Get(int id) const {
    return dynamic_cast<T*>(Find(id));
  }
  BaseTransformPropPage* TransformPage(int id) const { return Get<BaseTransformPropPage>(id); }
  wxComboBox* KindChooser() const { return Get<wxComboBox>(UVWPropPage::ID_MAPPING_KIND); }
  // Which of the four transform pages are shown, as a bit per page.
  int ShownPages() const {
    int shown = 0;
    for (int i = 0; i < 4; ++i)
      if (Find(UVWPropPage::ID_CHANNEL_PAGE + i)->IsShown()) shown |= 1 << i;
    return shown;
  }

  // The fold bar scrolls over the whole page at its present height.
  void ExpectBarFitsPage() const {
    const int panel = bar->GetFoldPanel(0)->GetPanelSize().y;
    EXPECT_GE(panel, page->GetBestSize().y);
    EXPECT_EQ(bar->GetVirtualSize().y, panel + 2 * bar->GetCharHeight());
  }
  void ChooseKind(int index) {
    KindChooser()->SetSelection(index);
    GuiTest::PostCommand(KindChooser(), wxEVT_COMBOBOX, index, KindChooser()->GetString(index));
    ExpectBarFitsPage();
  }
  void ChooseMode(int id) {
    Get<wxRadioButton>(id)->SetValue(true);
    GuiTest::PostCommand(Find(id), wxEVT_RADIOBUTTON, 1);
    ExpectBarFitsPage();
  }

  wxFrame* frame = nullptr;
  wxSizedFoldPanelBar* bar = nullptr;
  UVWPropPage* page = nullptr;
};

TEST_F(UVWPageTest, NewPageShowsTheMapChannelMapping) {
  EXPECT_TRUE(Get<wxRadioButton>(UVWPropPage::ID_TEXTURE)->GetValue());
  EXPECT_EQ(KindChooser()->GetValue(), "Explicit Map Channel");
  auto* channel = Get<wxSpinCtrlEx>(UVWPropPage::ID_MAP_CHANNEL);
  EXPECT_EQ(channel->GetValue(), 1);
  EXPECT_TRUE(channel->IsShown());
  EXPECT_EQ(ShownPages(), 0b0001);
  EXPECT_NE(dynamic_cast<TextureTransformPropPage*>(Find(UVWPropPage::ID_CHANNEL_PAGE)), nullptr);
  EXPECT_EQ(Find(UVWPropPage::ID_CHANNEL_PAGE)->GetParent()->GetLabel(), "UVW Transform");
  EXPECT_FALSE(Find(UVWPropPage::ID_ENV_MAPPING)->IsShown());
  EXPECT_FALSE(Find(UVWPropPage::ID_ENV_PAGE)->GetParent()->IsShown()) << "the Environment group";
  // Without a generator loaded the page hands back a default map-channel
  // one (the editor fills its pages before they are read).
  ASSERT_TRUE(page->TransferDataToWindow());
  auto uvw = page->GetUVW();
  ASSERT_NE(uvw, nullptr);
  EXPECT_TRUE(uvw->isEqual(std::make_shared<GenChannelUVW>()));
}

// Every switch shows one transform page, and the fold bar takes the page's
// new height (checked at every choice).
TEST_F(UVWPageTest, ModeAndKindChooseTheShownRowsAndPage) {
  ChooseKind(UVWPropPage::PlanarWorldXYZ);
  EXPECT_EQ(ShownPages(), 0b0010);
  EXPECT_FALSE(Find(UVWPropPage::ID_MAP_CHANNEL)->IsShown());
  ChooseKind(UVWPropPage::PlanarWorldXYZ);
  EXPECT_EQ(ShownPages(), 0b0010);

  ChooseMode(UVWPropPage::ID_ENVIRONMENT);
  EXPECT_EQ(ShownPages(), 0b1000);
  EXPECT_TRUE(Find(UVWPropPage::ID_ENV_MAPPING)->IsShown());
  EXPECT_FALSE(KindChooser()->IsShown());
  ASSERT_TRUE(page->TransferDataToWindow());
  EXPECT_EQ(Get<wxComboBox>(UVWPropPage::ID_ENV_MAPPING)->GetValue(), "spherical");

  ChooseMode(UVWPropPage::ID_TEXTURE);
  EXPECT_EQ(ShownPages(), 0b0010) << "the kind chosen before";
  ChooseKind(UVWPropPage::ObjectXYZ);
  EXPECT_EQ(ShownPages(), 0b0100);
  ChooseKind(UVWPropPage::ExplicitMapChannel);  // the tallest page: the bar grows
  EXPECT_EQ(ShownPages(), 0b0001);
  EXPECT_TRUE(Find(UVWPropPage::ID_MAP_CHANNEL)->IsShown());
}

// A loaded generator of each kind selects its mapping and comes back equal
// from the page, as a new object.
TEST_F(UVWPageTest, GeneratorsComeBackAsLoaded) {
  auto planar = std::make_shared<GenPlanarWorldUVW>();
  planar->components = Sample(1.0f);
  auto object = std::make_shared<GenObjectUVW>();
  object->components = Sample(2.0f);
  auto channel = std::make_shared<GenChannelUVW>();
  channel->uvwComponents = Sample(3.0f);
  channel->texComponents = Sample(4.0f);
  channel->wrapU = 1;
  channel->wrapV = 2;
  channel->mapChannel = 7;
  auto environment = std::make_shared<GenEnvironmentUVW>();
  environment->components = Sample(5.0f);
  environment->mappingType = GenEnvironmentUVW::MirrorBall;
  const struct {
    std::shared_ptr<BaseUVW> uvw;
    int mode;
    int shownPages;
  } cases[] = {
      {planar, UVWPropPage::ID_TEXTURE, 0b0010},
      {object, UVWPropPage::ID_TEXTURE, 0b0100},
      {channel, UVWPropPage::ID_TEXTURE, 0b0001},
      {environment, UVWPropPage::ID_ENVIRONMENT, 0b1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uvw->getKind());
    c.uvw->updateComponents();
    page->SetUVW(c.uvw);
    EXPECT_TRUE(Get<wxRadioButton>(c.mode)->GetValue());
    EXPECT_EQ(ShownPages(), c.shownPages);
    auto rebuilt = page->GetUVW();
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_NE(rebuilt, c.uvw);
    EXPECT_TRUE(rebuilt->isEqual(c.uvw));
  }
  EXPECT_EQ(Get<wxSpinCtrlEx>(UVWPropPage::ID_MAP_CHANNEL)->GetValue(), 7);
  EXPECT_EQ(Get<wxComboBox>(UVWPropPage::ID_ENV_MAPPING)->GetValue(), "mirror_ball");
  // The environment matrix is made from the rotations, repeats and mirror
  // flags only.
  auto rebuilt = std::dynamic_pointer_cast<GenEnvironmentUVW>(page->GetUVW());
  ASSERT_NE(rebuilt, nullptr);
  EXPECT_EQ(rebuilt->matrix, Sample(5.0f).getMatrix());
}

TEST_F(UVWPageTest, EnvironmentLoadKeepsTheTextureMappingKind) {
  auto planar = std::make_shared<GenPlanarWorldUVW>();
  planar->components = Sample(1.0f);
  page->SetUVW(planar);
  auto environment = std::make_shared<GenEnvironmentUVW>();
  environment->mappingType = GenEnvironmentUVW::Cubic;
  page->SetUVW(environment);
  EXPECT_EQ(Get<wxComboBox>(UVWPropPage::ID_ENV_MAPPING)->GetValue(), "cubic");
  EXPECT_EQ(KindChooser()->GetSelection(), UVWPropPage::PlanarWorldXYZ);
  ChooseMode(UVWPropPage::ID_TEXTURE);
  EXPECT_EQ(ShownPages(), 0b0010);
  auto back = std::dynamic_pointer_cast<GenPlanarWorldUVW>(page->GetUVW());
  ASSERT_NE(back, nullptr);
  ExpectSameComponents(back->components, Sample(1.0f));

  // Other generator kinds and empty pointers change nothing.
  page->SetUVW(nullptr);
  page->SetUVWFromTexture(nullptr);
  page->SetUVWFromTexture(std::make_shared<TavLumoCore::CheckerTexture>());  // no generator
  EXPECT_EQ(ShownPages(), 0b0010);
}

// A stored texture transform is not edited on the page and must survive an
// edit, also one its components would not give.
TEST_F(UVWPageTest, MapChannelKeepsTheLoadedTextureTransform) {
  auto channel = std::make_shared<GenChannelUVW>();
  channel->texComponents = Sample();
  channel->texTransform = LmUtils::Transform(LmUtils::Matrix({2, 0, 0}, {0, 3, 0}, {0, 0, 1}), {0.5f, 0.25f, 0});
  page->SetUVW(channel);
  auto typed = Get<wxFloatSpinCtrl>(TextureTransformPropPage::ID_OFFSET_U);
  GuiTest::Type(typed->GetTextCtrl(), "0.75");
  auto back = std::dynamic_pointer_cast<GenChannelUVW>(page->GetUVW());
  ASSERT_NE(back, nullptr);
  EXPECT_FLOAT_EQ(back->uvwComponents.offset[0], 0.75f);
  EXPECT_EQ(back->uvwTransform, back->uvwComponents.getTransform());
  EXPECT_EQ(back->texTransform, channel->texTransform);
  EXPECT_EQ(back->texComponents, channel->texComponents);
}

TEST_F(UVWPageTest, ApplyingReplacesOnlyMappedKindsGenerators) {
  auto planar = std::make_shared<GenPlanarWorldUVW>();
  page->SetUVW(planar);
  auto checker = std::make_shared<TavLumoCore::CheckerTexture>();
  page->ApplyUVWToTexture(checker);
  ASSERT_NE(checker->uvwGen, nullptr);
  EXPECT_TRUE(checker->uvwGen->isEqual(planar));
  auto fresnel = std::make_shared<TavLumoCore::FresnelTexture>();
  auto colour = std::make_shared<TavLumoCore::AColorTexture>();
  page->ApplyUVWToTexture(fresnel);
  page->ApplyUVWToTexture(colour);
  EXPECT_TRUE(fresnel->isEqual(std::make_shared<TavLumoCore::FresnelTexture>()));
  EXPECT_TRUE(colour->isEqual(std::make_shared<TavLumoCore::AColorTexture>()));
  page->ApplyUVWToTexture(nullptr);

  // A page that does not validate hands back no generator, and a mapped
  // texture is left without one.
  AddRefusingControl(page);
  EXPECT_EQ(page->GetUVW(), nullptr);
  page->ApplyUVWToTexture(checker);
  EXPECT_EQ(checker->uvwGen, nullptr);
}

// ---- Transform pages

TEST_F(UVWPageTest, TransformPagesGiveBackAllComponentsTheyWereGiven) {
  for (int id = UVWPropPage::ID_CHANNEL_PAGE; id <= UVWPropPage::ID_ENV_PAGE; ++id) {
    SCOPED_TRACE(id);
    BaseTransformPropPage* transform = TransformPage(id);
    ASSERT_NE(transform, nullptr);
    ASSERT_TRUE(transform->SetComponents(Sample()));
    TransformComponents out;
    ASSERT_TRUE(transform->GetComponents(out));
    ExpectSameComponents(out, Sample());
    LmUtils::Transform full;
    ASSERT_TRUE(transform->GetTransform(full));
    EXPECT_EQ(full, Sample().getTransform());
  }
}

// Which component each control edits, typed into pages that are hidden.
TEST_F(UVWPageTest, ControlsEditTheirComponents) {
  using TT = TextureTransformPropPage;
  using T = TransformPropPage;
  using E = EnvTransformPropPage;
  enum Field { Rotation, Scale, Offset, Mirror };
  const struct {
    int page;
    int control;
    Field field;
    int axis;
  } cases[] = {
      {UVWPropPage::ID_CHANNEL_PAGE, TT::ID_REPEAT_U, Scale, 0},
      {UVWPropPage::ID_CHANNEL_PAGE, TT::ID_OFFSET_U, Offset, 0},
      {UVWPropPage::ID_CHANNEL_PAGE, TT::ID_MIRROR_U, Mirror, 0},
      {UVWPropPage::ID_CHANNEL_PAGE, TT::ID_REPEAT_V, Scale, 1},
      {UVWPropPage::ID_CHANNEL_PAGE, TT::ID_OFFSET_V, Offset, 1},
      {UVWPropPage::ID_CHANNEL_PAGE, TT::ID_MIRROR_V, Mirror, 1},
      {UVWPropPage::ID_CHANNEL_PAGE, TT::ID_ROTATION, Rotation, 2},
      {UVWPropPage::ID_OBJECT_PAGE, T::ID_ROTATE_X, Rotation, 0},
      {UVWPropPage::ID_OBJECT_PAGE, T::ID_ROTATE_X + 5, Scale, 1},
      {UVWPropPage::ID_OBJECT_PAGE, T::ID_ROTATE_X + 10, Offset, 2},
      {UVWPropPage::ID_OBJECT_PAGE, T::ID_ROTATE_X + 11, Mirror, 2},
      {UVWPropPage::ID_ENV_PAGE, E::ID_H_ROTATION, Rotation, 2},
      {UVWPropPage::ID_ENV_PAGE, E::ID_H_REPEAT, Scale, 0},
      {UVWPropPage::ID_ENV_PAGE, E::ID_H_MIRROR, Mirror, 2},
      {UVWPropPage::ID_ENV_PAGE, E::ID_V_ROTATION, Rotation, 0},
      {UVWPropPage::ID_ENV_PAGE, E::ID_V_REPEAT, Scale, 1},
      {UVWPropPage::ID_ENV_PAGE, E::ID_V_MIRROR, Mirror, 0},
  };
  ChooseKind(UVWPropPage::PlanarWorldXYZ);  // every page used here is hidden
  for (const auto& c : cases) {
    SCOPED_TRACE(c.control);
    BaseTransformPropPage* transform = TransformPage(c.page);
    ASSERT_FALSE(transform->IsShown());
    ASSERT_TRUE(transform->SetComponents(Sample()));
    TransformComponents want = Sample();
    wxWindow* control = transform->FindWindow(c.control);
    ASSERT_NE(control, nullptr);
    if (c.field == Mirror) {
      auto* box = dynamic_cast<wxCheckBox*>(control);
      ASSERT_NE(box, nullptr);
      box->SetValue(!box->GetValue());
      want.mirror[c.axis] = !want.mirror[c.axis];
    } else {
      auto* spin = dynamic_cast<wxFloatSpinCtrl*>(control);
      ASSERT_NE(spin, nullptr);
      GuiTest::Type(spin->GetTextCtrl(), "42");
      float* fields[] = {want.rotation, want.scale, want.offset};
      fields[c.field][c.axis] = 42.0f;
    }
    TransformComponents out;
    ASSERT_TRUE(transform->GetComponents(out));
    ExpectSameComponents(out, want);
  }
}

// A loaded angle outside the controls' range is the same rotation shown in
// [0, 360); typed angles are clamped; repeats take any value.
TEST_F(UVWPageTest, AnglesWrapWhenLoadedAndClampWhenTyped) {
  BaseTransformPropPage* transform = TransformPage(UVWPropPage::ID_PLANAR_PAGE);
  TransformComponents loaded;
  loaded.rotation[0] = -90.0f;
  loaded.rotation[1] = 359.5f;
  loaded.rotation[2] = 725.0f;
  ASSERT_TRUE(transform->SetComponents(loaded));
  TransformComponents out;
  ASSERT_TRUE(transform->GetComponents(out));
  EXPECT_FLOAT_EQ(out.rotation[0], 270.0f);
  EXPECT_FLOAT_EQ(out.rotation[1], 359.5f);
  EXPECT_FLOAT_EQ(out.rotation[2], 5.0f);
  ExpectNearMatrix(out.getMatrix(), loaded.getMatrix());
  // An angle that is not a finite number shows as 0.
  TransformComponents odd = loaded;
  odd.rotation[0] = std::numeric_limits<float>::quiet_NaN();
  odd.rotation[2] = std::numeric_limits<float>::infinity();
  ASSERT_TRUE(transform->SetComponents(odd));
  ASSERT_TRUE(transform->GetComponents(out));
  EXPECT_FLOAT_EQ(out.rotation[0], 0.0f);
  EXPECT_FLOAT_EQ(out.rotation[2], 0.0f);

  const struct {
    const char* text;
    bool enter;
    float angle;
  } typed[] = {{"400", false, 359.0f}, {"400", true, 359.0f}, {"359.5", true, 359.0f}, {"-5", true, 0.0f}};
  auto* spin = dynamic_cast<wxFloatSpinCtrl*>(transform->FindWindow(TransformPropPage::ID_ROTATE_X));
  for (const auto& t : typed) {
    SCOPED_TRACE(t.text);
    ASSERT_TRUE(transform->SetComponents(loaded));
    GuiTest::Type(spin->GetTextCtrl(), t.text);
    if (t.enter) GuiTest::PressEnter(spin->GetTextCtrl());
    ASSERT_TRUE(transform->GetComponents(out));
    EXPECT_FLOAT_EQ(out.rotation[0], t.angle);
  }
  auto* repeat = dynamic_cast<wxFloatSpinCtrl*>(transform->FindWindow(TransformPropPage::ID_ROTATE_X + 1));
  for (const char* text : {"0", "-2.5"}) {
    GuiTest::Type(repeat->GetTextCtrl(), text);
    ASSERT_TRUE(transform->GetComponents(out));
    EXPECT_FLOAT_EQ(out.scale[0], std::stof(text));
  }
}

TEST_F(UVWPageTest, FailedValidationLeavesTheOutputUntouched) {
  BaseTransformPropPage* transform = TransformPage(UVWPropPage::ID_CHANNEL_PAGE);
  ASSERT_TRUE(transform->SetComponents(Sample()));
  AddRefusingControl(transform);
  TransformComponents out = Sample(7.0f);
  EXPECT_FALSE(transform->GetComponents(out));
  ExpectSameComponents(out, Sample(7.0f));
  LmUtils::Transform full(LmUtils::Matrix::zero(), {1, 2, 3});
  EXPECT_FALSE(transform->GetTransform(full));
  EXPECT_EQ(full, LmUtils::Transform(LmUtils::Matrix::zero(), {1, 2, 3}));
}

}  // namespace
