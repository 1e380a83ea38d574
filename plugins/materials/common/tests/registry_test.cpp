// The BRDF and material libraries as the plug-in manager sees them: library
// names and descriptions, type names and ids, the interfaces the descriptors
// report and the instances answer, and each type's parameter rows. Later
// libraries add rows to the tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lumo/bsdf.h"
#include "lumo/params.h"
#include "testkit/testkit.h"

using namespace LmUtils;
using namespace TestKit;

namespace {

// Selects the expectations in both tests: the descriptor must report the interface of its own kind
// and refuse the other, and an instance answers EXT_MATERIAL only when its kind is MATERIAL.
enum Kind { BRDF, MATERIAL };

// What one plug-in type must report. Rows are filled by position, so the order of these fields
// matters, and a row that stops after params keeps extra at 0 and extraName at null.
struct TypeRow {
  const char *name;
  PluginID id;
  Kind kind;
  std::vector<const char *> params;  // in registration order
  // A further interface the instances answer (0: none), and its name.
  InterfaceID extra = 0;
  // Read only when extra is not 0, and then compared with the name the interface gives for itself.
  const char *extraName = nullptr;
};

// What one library must report. The number of types has to match exactly, but their order is free
// because the test looks each one up by name.
struct LibRow {
  const char *file;  // lumo_<file>.so
  const char *name;
  const char *description;
  std::vector<TypeRow> types;
};

// Also the opening rows of the glass and back-colour lists below, so a change here moves the
// expected rows of those types too.
const std::vector<const char *> kDiffuseParams = {"color",        "color_tex",        "color_tex_mult",
                                                  "transparency", "transparency_tex", "transparency_tex_mult"};
// Repeats the six names of kDiffuseParams and adds three, nine in all; glossyParams() continues
// from here.
const std::vector<const char *> kReflectiveParams = {
    "color", "color_tex", "color_tex_mult", "transparency", "transparency_tex", "transparency_tex_mult",
    "cutoff", "back_side", "trace_reflections"};

// Appends to a copy of the nine reflective names, in the order the rows are compared: 9 + 7 = 16
// names for BRDFPhong, and three more, 19, for the anisotropic BRDFBlinn and BRDFWard.
std::vector<const char *> glossyParams(bool anisotropic) {
  std::vector<const char *> p = kReflectiveParams;
  for (const char *n : {"hilightGlossiness", "hilightGlossiness_tex", "hilightGlossiness_tex_mult",
                        "reflectionGlossiness", "reflectionGlossiness_tex", "reflectionGlossiness_tex_mult", "subdivs"})
    p.push_back(n);
  if (anisotropic)
    for (const char *n : {"anisotropy", "anisotropy_uvwgen", "anisotropy_rotation"}) p.push_back(n);
  return p;
}

// Built like glossyParams() but on the six diffuse names: 6 + 7 = 13 for BRDFGlass, and 17 with
// the four glossiness rows that BRDFGlassGlossy expects at the end.
std::vector<const char *> glassParams(bool glossy) {
  std::vector<const char *> p = kDiffuseParams;
  for (const char *n : {"ior", "ior_tex", "ior_tex_mult", "cutoff", "affect_shadows", "affect_alpha",
                        "trace_refractions"})
    p.push_back(n);
  if (glossy)
    for (const char *n : {"glossiness", "glossiness_tex", "glossiness_tex_mult", "subdivs"}) p.push_back(n);
  return p;
}

std::vector<const char *> withBackColor() {
  std::vector<const char *> p = kDiffuseParams;
  p.push_back("back_color");
  return p;
}

// The table is built once, on the first call from a test, when the name lists above already exist;
// later calls return the same rows. Both tests walk it from start to end, so a row added here is
// checked by each of them.
const std::vector<LibRow> &libraries() {
  static const std::vector<LibRow> rows = {
      {"BRDFDiffuse",
       "BRDFDiffuse",
       "Diffuse BRDFs for regular and sss materials",
       {{"BRDFDiffuse", 2004101901, BRDF, kDiffuseParams},
        {"BRDFDiffuse_forSSS", 2007010103, BRDF, withBackColor()}}},
      {"BRDFMirror", "BRDFMirror", "Mirror BRDF plugin for Lumo", {{"BRDFMirror", 2004101902, BRDF, kReflectiveParams}}},
      {"BRDFLight",
       "BRDFLight",
       "Self-illumination BRDF plugin for Lumo",
       {{"BRDFLight",
         2005102101,
         BRDF,
         {"color", "color_tex", "color_tex_mult", "intensity", "transparency", "transparency_tex",
          "transparency_tex_mult", "doubleSided"}}}},
      {"BRDFLayered",
       "BRDFLayered",
       "Layered BRDF plugin for Lumo",
       {{"BRDFLayered",
         2005060703,
         BRDF,
         {"brdfs", "weights", "transparency", "transparency_tex", "transparency_tex_mult"}}}},
      {"BRDFGlossy",
       "BRDFGlossy",
       "Glossy BRDFs for Lumo",
       {{"BRDFBlinn", 2004101903, BRDF, glossyParams(true)}, {"BRDFWard", 2007012601, BRDF, glossyParams(true)}}},
      {"BRDFPhong", "BRDFPhong", "Phong BRDF plugin for Lumo", {{"BRDFPhong", 2004101933, BRDF, glossyParams(false)}}},
      {"BRDFGlass",
       "BRDFGlass",
       "Clear and frosted glass BRDFs for Lumo",
       {{"BRDFGlass", 2004110201, BRDF, glassParams(false)},
        {"BRDFGlassGlossy", 2006130101, BRDF, glassParams(true)}}},
      {"MtlLayeredBRDF",
       "MtlLayeredBRDF",
       "Layered BRDFs material plugin for Lumo",
       {{"MtlLayeredBRDF", 2004102130, MATERIAL, {"brdfs", "double_sided"}}}},
      {"MtlSingleBRDF",
       "MtlSingleBRDF",
       "BRDF material plugin for Lumo",
       {{"MtlSingleBRDF", 2004101810, MATERIAL, {"filter", "brdf", "double_sided"}}}},
      {"BRDFBump",
       "BRDFBump",
       "Bump-map BRDF plugin for Lumo",
       {{"BRDFBump",
         2005060602,
         BRDF,
         {"base_brdf", "bump_tex_color", "bump_tex_float", "bump_tex_mult", "bump_tex_mult_tex", "bump_tex",
          "bump_shadows", "map_type", "normal_uvwgen"}}}},
      {"BRDFSSS",
       "BRDFSSS",
       "SSS BRDF plugin for Lumo",
       {{"BRDFSSS",
         2006012301,
         BRDF,
         {"color", "color_tex", "color_tex_mult", "translucency", "translucency_tex", "translucency_tex_mult",
          "glossiness", "glossiness_tex", "glossiness_tex_mult", "subdivs", "thickness", "scatter_coeff",
          "scatter_direction"}}}},
      {"MtlBump",
       "MtlBump",
       "Bumped material plugin for Lumo",
       {{"MtlBump",
         2005052650,
         MATERIAL,
         {"base_mtl", "bump_tex_color", "bump_tex_float", "bump_tex_mult", "bump_tex", "bump_shadows"}}}},
      {"MtlRoundEdges",
       "MtlRoundEdges",
       "Round edges material plugin for Lumo",
       {{"MtlRoundEdges", 0x77A104BA, MATERIAL, {"base_mtl", "radius"}}}},
      {"MtlOverride",
       "MtlOverride",
       "Material switcher for GI/reflection/refraction/shadow rays",
       {{"MtlOverride", 0x77A0B2A7, MATERIAL, {"base_mtl", "gi_mtl", "reflect_mtl", "refract_mtl", "shadow_mtl"}}}},
      {"MtlMulti",
       "MtlMulti",
       "Multi-material plugin for Lumo",
       {{"MtlMulti", 0x7782AD1D, MATERIAL, {"mtls", "mtls_list", "ids_list", "mtlid_gen", "wrap_id"}}}},
      {"MtlMaterialID",
       "MtlMaterialID",
       "Material with material id information",
       {{"MtlMaterialID", 0x77B41398, MATERIAL, {"base_mtl", "material_id_color"}}}},
      {"MtlRenderStats",
       "MtlRenderStats",
       "Render stats material plugin for Lumo",
       {{"MtlRenderStats",
         0x77A0B885,
         MATERIAL,
         {"base_mtl", "camera_visibility", "reflections_visibility", "refractions_visibility", "gi_visibility",
          "shadows_visibility", "visibility"}}}},
      {"MtlOverrideEnvironment",
       "MtlOverrideEnvironment",
       "Material that overrides scene environment",
       {{"MtlOverrideEnvironment",
         0x77A14E9A,
         MATERIAL,
         {"base_mtl", "override_gi", "gi_color", "gi_tex", "gi_tex_mult", "override_bg", "bg_color", "bg_tex",
          "bg_tex_mult", "override_reflect", "reflect_color", "reflect_tex", "reflect_tex_mult", "override_refract",
          "refract_color", "refract_tex", "refract_tex_mult"},
         0x77A14E9B,
         "EXT_ENVIRONMENT_OVERRIDE"}}},
      {"MtlObjectExclusion",
       "MtlObjectExclusion",
       "A material that augments appearance of objects in reflection/refraction",
       {{"MtlObjectExclusion",
         0x77A21245,
         MATERIAL,
         {"base_mtl", "objects", "mode", "double_sided", "short_circuit"},
         0x77A2143D,
         "EXT_OBJECT_EXCLUSION"}}},
      {"MtlWrapper",
       "MtlWrapper",
       "Material wrapper",
       {{"MtlWrapper",
         0x77B266B0,
         MATERIAL,
         {"base_material", "generate_gi", "receive_gi", "generate_caustics", "receive_caustics", "matte_surface",
          "alpha_contribution", "shadows", "affect_alpha", "shadow_tint_color", "shadow_brightness",
          "reflection_amount", "refraction_amount", "gi_amount", "no_gi_on_other_mattes", "gi_surface_id"}}}},
      {"MtlAngleBlend",
       "MtlAngleBlend",
       "A material that blends between two other materials based on angles",
       {{"MtlAngleBlend", 0x77A211E2, MATERIAL, {"mtl_one", "mtl_two", "start_angle", "stop_angle"}}}},
      {"MtlDoubleSided",
       "MtlDoubleSided",
       "Double-sided material plugin for Lumo",
       {{"MtlDoubleSided", 0x7782FC69, MATERIAL, {"base_mtl"}}}},
      {"Mtl2Sided",
       "Mtl2Sided",
       "Material with individual front and back sides",
       {{"Mtl2Sided", 0x779347CD, MATERIAL, {"front", "back", "translucency", "force_1sided"}}}},
      {"MtlQel2Sided",
       "MtlQel2Sided",
       "Material with completely independent front and back sides - similar to how Qel treats 2-sided materials",
       {{"MtlQel2Sided", 0x7793703F, MATERIAL, {"front", "back", "force_1sided"}}}},
      {"MtlAlphaContribution",
       "MtlAlphaContribution",
       "A material that augments the alpha contribution of those objects it is applied to",
       {{"MtlAlphaContribution", 0x77A211E5, MATERIAL, {"base_mtl", "alpha_tex", "alpha_tex_mult", "alpha"}}}},
  };
  return rows;
}

// Keeps the descriptors in the order the library hands them over. It stores bare pointers and
// frees nothing, so they are used only while the kit that loaded the library is alive.
class Collect : public EnumPluginDescCallback {
 public:
  // The default limit is far above the number of types in any row, so a plain Collect runs through
  // the whole library.
  explicit Collect(int stopAfter = 1 << 30) : stopAfter_(stopAfter) {}
  int enumDesc(PluginDesc *desc) override {
    descs.push_back(desc);
    // The size is taken after the push, so the descriptor that reaches the limit is still
    // recorded: with a limit of 1 the first call stores one entry, finds 1 < 1 false and answers 0
    // to stop.
    return int(descs.size()) < stopAfter_ ? 1 : 0;
  }
  std::vector<PluginDesc *> descs;

 private:
  int stopAfter_;
};

// Sets bit 32 and leaves the low 32 bits of an id as they are: 0x77A14E9B becomes 0x177A14E9B. A
// comparison that looked at the low word alone would take the two for the same interface, which is
// what the checks with this constant catch.
constexpr InterfaceID kHighWord = 1ull << 32;

}  // namespace

TEST(MaterialRegistry, LibrariesTypesAndIds) {
  for (const LibRow &lib : libraries()) {
    SCOPED_TRACE(lib.file);
    // Each row gets its own kit, so no library is looked at with the ones from earlier rows loaded
    // beside it.
    Kit kit;
    ASSERT_TRUE(kit.load(lib.file));
    PluginLibDesc *ld = kit.library(lib.file);
    EXPECT_STREQ(ld->getLibName(), lib.name);
    EXPECT_STREQ(ld->getLibDescription(), lib.description);
    Collect all;
    EXPECT_EQ(ld->enumPluginDescs(&all), int(lib.types.size()));
    // Without a callback the call still has to return the number of types.
    EXPECT_EQ(ld->enumPluginDescs(nullptr), int(lib.types.size()));
    Collect first(1);
    EXPECT_EQ(ld->enumPluginDescs(&first), 1);  // stops after a callback that answers 0
    // Together with the lookup by name below, equal counts mean that the library holds no type the
    // table leaves out.
    ASSERT_EQ(all.descs.size(), lib.types.size());
    for (const TypeRow &type : lib.types) {
      SCOPED_TRACE(type.name);
      PluginDesc *desc = nullptr;
      for (PluginDesc *d : all.descs)
        if (std::string(d->getName()) == type.name) desc = d;
      // Ends the test when a listed name was not found, before the pointer is used.
      ASSERT_NE(desc, nullptr);
      EXPECT_EQ(desc->getPluginID(), type.id);
      EXPECT_EQ(desc->getNotice(), nullptr);
      const InterfaceID main = type.kind == BRDF ? EXT_BSDF : EXT_MATERIAL;
      const InterfaceID other = type.kind == BRDF ? EXT_MATERIAL : EXT_BSDF;
      EXPECT_EQ(desc->supportsInterface(main), 1);
      EXPECT_EQ(desc->supportsInterface(EXT_LUMO_PLUGIN), 1);
      // For a material this asks for EXT_BSDF, which its descriptor must deny even though its
      // instances answer it, as the next test expects. The two answers differ on purpose in these
      // tables and must not be made to agree.
      EXPECT_EQ(desc->supportsInterface(other), 0);
      EXPECT_EQ(desc->supportsInterface(EXT_LUMO_PLUGIN | kHighWord), 0);
      EXPECT_EQ(desc->supportsInterface(main | kHighWord), 0);

      // Parameter rows in registration order.
      auto *pd = static_cast<LumoPluginDesc *>(desc)->getParamListDesc();
      ASSERT_NE(pd, nullptr);
      // Has to be fatal: the loop runs over the descriptor's rows and uses the same index into
      // type.params, so unequal counts could read past the end of the expected names.
      ASSERT_EQ(pd->getNumRows(), int(type.params.size()));
      for (int i = 0; i < pd->getNumRows(); ++i) {
        LumoParamRowInfo info;
        // A row that cannot be read ends the test here, so the fields of info are not compared
        // unfilled.
        ASSERT_EQ(pd->getRowInfo(i, info), 1);
        EXPECT_STREQ(info.name, type.params[size_t(i)]);
        const std::string n = info.name;
        // Lists are recognised by parameter name alone, whatever the type. A new list parameter
        // has to be added here, otherwise the check expects it to be single, as it does for
        // "objects" of MtlObjectExclusion.
        const bool list = n == "brdfs" || n == "weights" || n == "mtls" || n == "mtls_list" || n == "ids_list";
        EXPECT_EQ(info.count, list ? kParamList : kParamSingle);
      }
    }
  }
}

// Creates one instance of every type and asks it for each id in a table of wants, then checks that
// each interface it gets names itself correctly and leads back to the same plug-in.
TEST(MaterialRegistry, InstancesAnswerTheirInterfacesAndNothingWithAHighWord) {
  for (const LibRow &lib : libraries()) {
    Kit kit;
    ASSERT_TRUE(kit.load(lib.file));
    for (const TypeRow &type : lib.types) {
      SCOPED_TRACE(type.name);
      LumoPluginInterface *lp = kit.create(type.name);
      ASSERT_NE(lp, nullptr);
      Plugin *p = Kit::pluginOf(lp);
      EXPECT_EQ(p->getPluginDesc()->getPluginID(), type.id);
      // The name is compared only for interfaces that must be answered, so the refused ids carry
      // null.
      struct Want {
        InterfaceID id;
        const char *name;
        bool answered;
      };
      // EXT_BSDF is wanted from both kinds: a material also hands out samplers, so it can stand
      // where a BSDF is asked for. A BRDF does not answer EXT_MATERIAL.
      std::vector<Want> wants = {{EXT_LUMO_PLUGIN, "EXT_LUMO_PLUGIN", true},
                                 {EXT_BSDF, "EXT_BSDF", true},
                                 {EXT_MATERIAL, "EXT_MATERIAL", type.kind == MATERIAL},
                                 {EXT_BSDF | kHighWord, nullptr, false},
                                 {EXT_MATERIAL | kHighWord, nullptr, false},
                                 {EXT_LUMO_PLUGIN | kHighWord, nullptr, false}};
      // Types with a further interface get two more wants, eight instead of six: the id itself and
      // the same id with the high word set, which must be refused.
      if (type.extra) {
        wants.push_back({type.extra, type.extraName, true});
        wants.push_back({type.extra | kHighWord, nullptr, false});
      }
      for (const Want &w : wants) {
        PluginInterface *i = p->getInterface(w.id);
        // The refused ids are finished here, since the checks below call through the pointer.
        if (!w.answered) {
          EXPECT_EQ(i, nullptr) << std::hex << w.id;
          continue;
        }
        ASSERT_NE(i, nullptr) << w.name;
        EXPECT_EQ(i->getInterfaceID(), w.id);
        EXPECT_STREQ(i->getInterfaceName(), w.name);
        // Whichever interface a caller holds, it must lead back to the one plug-in object it was
        // asked from.
        EXPECT_EQ(i->getPlugin(), p);
      }
      // Asking for the plug-in interface must give the very pointer that create() returned, and
      // the line after it checks that both routes to the descriptor end at the same object.
      EXPECT_EQ(static_cast<LumoPluginInterface *>(p->getInterface(EXT_LUMO_PLUGIN)), lp);
      EXPECT_EQ(lp->getDesc(), p->getPluginDesc());
    }
  }
}
