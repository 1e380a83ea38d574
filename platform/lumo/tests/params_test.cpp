/*
 * Checks how parameters set by a host end up as plain values in a plug-in's fields. A description
 * collects rows, each with a name, a kind, a count and perhaps a default, and makes lists that
 * follow those rows. On a list the plug-in side binds fields and the host side sets parameter
 * objects, in either order; the values move when cacheParams runs, which frameBegin does at the
 * renderer's frame time. Fields and parameter objects are held by address, so both must outlive
 * the last caching. A list is deleted through the description that made it.
 */
#include "lumo/params.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>

#include "lumo/lumoplugin.h"
#include "lumo/renderer.h"
#include "sdk/defparams.h"

using namespace LmUtils;

namespace {

// Holders used as textures never look at the shading context.
LumoContext &anyContext() {
  alignas(64) static unsigned char storage[64];
  return *reinterpret_cast<LumoContext *>(storage);
}

// One fixed ID and name are enough, because no test here puts more than one of these descriptors
// into a host.
class TestDesc : public LumoPluginDesc {
 public:
  explicit TestDesc(LumoParameterListDesc *params) : LumoPluginDesc(params) {}
  PluginID getPluginID() override { return 0x51; }
  Plugin *newPlugin(void *) override { return new LumoPlugin(this); }
  void deletePlugin(Plugin *p) override { delete p; }
  int supportsInterface(InterfaceID id) override { return sameInterfaceID(id, EXT_LUMO_PLUGIN); }
  const char *getName() override { return "ParamTest"; }
};

// A list made from a description and deleted through it.
struct ListHolder {
  explicit ListHolder(LumoParameterListDesc &d) : desc(d), list(d.newParameterList()) {}
  // Needs the description to be alive still. Declaring the holder after its description ensures
  // that, since locals are destroyed in reverse order.
  ~ListHolder() { desc.deleteParameterList(list); }
  LumoParameterListDesc &desc;
  LumoParameterList *list;
};

// A renderer that reports a frame time and nothing else.
class TestRenderer : public LumoRenderer {
 public:
  LumoSequenceData *getSequenceData() override { return nullptr; }
  LumoFrameData *getFrameData() override { return nullptr; }
  int getNumThreads() override { return 1; }
  ProgressCallback *getProgressCallback() override { return nullptr; }
  ThreadManager *getThreadManager() override { return nullptr; }
  double getFrameTime() override { return time; }
  LumoCore *getLumoCore() override { return nullptr; }
  // Written by the test between frames and read through getFrameTime.
  double time = 0;
};

}  // namespace

// Every add call returns the index of its new row, so the expected numbers run from 0 to 21
// without a gap, outputs included.
TEST(LumoParameterListDesc, KeepsRowsInCallOrderWithWhatEachSays) {
  LumoParameterListDesc d;
  // A description text with a Windows-1252 byte and a tab, kept byte for byte.
  const char *desc = "weight\x92s\tmix";
  EXPECT_EQ(d.addParamInt("type", 2, kParamSingle, "0-still", "enum=(0,still)"), 0);
  EXPECT_EQ(d.addParamFloat("size", 1.5f), 1);
  EXPECT_EQ(d.addParamBool("on", 1, kParamSingle, desc), 2);
  EXPECT_EQ(d.addParamVector("positions", Vector(), kParamList), 3);
  EXPECT_EQ(d.addParamColor("colour", Color(1, 1, 1)), 4);
  EXPECT_EQ(d.addParamAColor("acolour", AColor(1, 1, 1, 1)), 5);
  EXPECT_EQ(d.addParamMatrix("m", Matrix()), 6);
  EXPECT_EQ(d.addParamTransform("tm", Transform()), 7);
  // A null default text is still a default: the row reports one, and it reads back as an empty
  // string further down.
  EXPECT_EQ(d.addParamString("file", nullptr), 8);
  EXPECT_EQ(d.addParamPlugin("mesh", 0x77770003), 9);
  // With just a name the row has no default; the next call passes a colour and gets one. The float
  // and integer textures follow the same pattern.
  EXPECT_EQ(d.addParamTexture("tex"), 10);
  EXPECT_EQ(d.addParamTexture("tex_def", AColor(0, 0, 0, 1)), 11);
  EXPECT_EQ(d.addParamTextureFloat("ftex"), 12);
  EXPECT_EQ(d.addParamTextureFloat("ftex_def", 1.0f, kParamSingle), 13);
  EXPECT_EQ(d.addParamTextureInt("itex"), 14);
  EXPECT_EQ(d.addParamTextureInt("itex_def", 4, kParamSingle), 15);
  EXPECT_EQ(d.addParamTextureVector("vtex"), 16);
  // The general call takes a bare type code and no value, so the row has no default.
  EXPECT_EQ(d.addParam("map_channels", kParamTypeList, kParamList), 17);
  EXPECT_EQ(d.addOutputParamTexture("color"), 18);
  EXPECT_EQ(d.addOutputParamTextureFloat("out_alpha"), 19);
  EXPECT_EQ(d.addOutputParamTextureInt("out_int"), 20);
  EXPECT_EQ(d.addOutputParamTextureVector("out_vec"), 21);
  ASSERT_EQ(d.getNumRows(), 22);

  // Type alone does not identify a row: bool shares 0 with int, and plug-ins, textures and outputs
  // share 10. Kind, and for type 10 also the interface ID, tell them apart.
  struct Expect {
    const char *name;
    int kind, type, count, hasDefault, isOutput;
    InterfaceID id;
  };
  const Expect table[] = {
      {"type", kParamKindInt, 0, -1, 1, 0, 0},
      {"size", kParamKindFloat, 1, -1, 1, 0, 0},
      {"on", kParamKindBool, 0, -1, 1, 0, 0},
      {"positions", kParamKindVector, 4, 0, 1, 0, 0},
      {"colour", kParamKindColor, 5, -1, 1, 0, 0},
      {"acolour", kParamKindAColor, 6, -1, 1, 0, 0},
      {"m", kParamKindMatrix, 7, -1, 1, 0, 0},
      {"tm", kParamKindTransform, 8, -1, 1, 0, 0},
      {"file", kParamKindString, 9, -1, 1, 0, 0},
      {"mesh", kParamKindPlugin, 10, -1, 0, 0, 0x77770003},
      {"tex", kParamKindTexture, 10, -1, 0, 0, EXT_TEXTURE},
      {"tex_def", kParamKindTexture, 10, -1, 1, 0, EXT_TEXTURE},
      {"ftex", kParamKindTextureFloat, 10, -1, 0, 0, EXT_TEXTURE_FLOAT},
      {"ftex_def", kParamKindTextureFloat, 10, -1, 1, 0, EXT_TEXTURE_FLOAT},
      {"itex", kParamKindTextureInt, 10, -1, 0, 0, EXT_TEXTURE_INT},
      {"itex_def", kParamKindTextureInt, 10, -1, 1, 0, EXT_TEXTURE_INT},
      {"vtex", kParamKindTextureVector, 10, -1, 0, 0, EXT_TEXTURE_VECTOR},
      {"map_channels", kParamKindList, 12, 0, 0, 0, 0},
      {"color", kParamKindOutputTexture, 10, -1, 0, 1, EXT_TEXTURE},
      {"out_alpha", kParamKindOutputTextureFloat, 10, -1, 0, 1, EXT_TEXTURE_FLOAT},
      {"out_int", kParamKindOutputTextureInt, 10, -1, 0, 1, EXT_TEXTURE_INT},
      {"out_vec", kParamKindOutputTextureVector, 10, -1, 0, 1, EXT_TEXTURE_VECTOR},
  };
  for (int i = 0; i < 22; ++i) {
    SCOPED_TRACE(table[i].name);
    LumoParamRowInfo info;
    ASSERT_EQ(d.getRowInfo(i, info), 1);
    EXPECT_STREQ(info.name, table[i].name);
    EXPECT_EQ(info.kind, table[i].kind);
    EXPECT_EQ(info.type, table[i].type);
    EXPECT_EQ(info.count, table[i].count);
    EXPECT_EQ(info.hasDefault, table[i].hasDefault);
    EXPECT_EQ(info.isOutput, table[i].isOutput);
    EXPECT_EQ(info.interfaceID, table[i].id);
    EXPECT_EQ(d.findRow(table[i].name), i);
    // A default object exists exactly where the row says it has a default, so code may rely on
    // either.
    EXPECT_EQ(d.getDefaultParam(i) != nullptr, table[i].hasDefault != 0);
  }
  LumoParamRowInfo info;
  d.getRowInfo(0, info);
  EXPECT_STREQ(info.description, "0-still");
  EXPECT_STREQ(info.uiGuides, "enum=(0,still)");
  d.getRowInfo(2, info);
  EXPECT_EQ(std::strcmp(info.description, desc), 0);
  EXPECT_EQ(info.uiGuides, nullptr);
  d.getRowInfo(1, info);
  EXPECT_EQ(info.description, nullptr);
  // Valid indexes are 0 to 21; one past the end and -1 both return 0.
  EXPECT_EQ(d.getRowInfo(22, info), 0);
  EXPECT_EQ(d.getRowInfo(-1, info), 0);

  // Defaults are parameter objects named by their rows.
  EXPECT_EQ(d.getDefaultParam(0)->getInt(0, 0), 2);
  EXPECT_STREQ(d.getDefaultParam(0)->getName(), "type");
  EXPECT_EQ(d.getDefaultParam(2)->getBool(0, 0), 1);
  EXPECT_STREQ(d.getDefaultParam(8)->getString(0, 0), "");
  // The default of a texture row is an object that itself offers a texture interface, which is how
  // an unset row can still give a usable texture.
  EXPECT_NE(d.getDefaultParam(11)->getInterface(EXT_TEXTURE), nullptr);
}

// A refused row returns -1 and takes up no index, so the count stays at 1 through all the bad
// calls.
TEST(LumoParameterListDesc, RefusesRowsItCannotKeep) {
  LumoParameterListDesc d;
  EXPECT_EQ(d.addParamInt("a", 1), 0);
  // The clash is by name, whatever the type. The first row survives unchanged: its default still
  // reads 1 at the end.
  EXPECT_EQ(d.addParamFloat("a", 2.0f), -1);  // the name is a row already
  EXPECT_EQ(d.addParamInt(nullptr, 1), -1);
  EXPECT_EQ(d.addParamInt("", 1), -1);
  EXPECT_EQ(d.addParam("weird", 3), -1);  // no such type code
  EXPECT_EQ(d.addParam("weird", 10000), -1);
  EXPECT_EQ(d.getNumRows(), 1);
  EXPECT_EQ(d.getDefaultParam(0)->getInt(0, 0), 1);
  EXPECT_EQ(d.findRow(nullptr), -1);
  EXPECT_EQ(d.findRow("b"), -1);
}

// Setting matches the name against the input rows and stores the pointer. It does not check that
// the value suits the row; a mismatch shows up later, when the values are cached.
TEST(LumoParameterList, TakesParametersByRowNameOnly) {
  LumoParameterListDesc d;
  d.addParamInt("a", 1);
  d.addParamFloat("b", 2.0f);
  d.addOutputParamTexture("color");
  ListHolder h(d);
  ASSERT_NE(h.list, nullptr);

  DefIntParam a1("a", 5), a2("a", 6), unknown("zzz", 1), output("color", 1);
  // The row's default of 1 is not reported here, because this lookup answers for set parameters
  // alone.
  EXPECT_EQ(h.list->getParam("a"), nullptr);  // a row that is not set
  EXPECT_EQ(h.list->setParameter(&a1), 1);
  EXPECT_EQ(h.list->getParam("a"), &a1);
  // The earlier parameter is simply let go. Both are stack objects, so the list must not delete
  // what it replaces.
  EXPECT_EQ(h.list->setParameter(&a2), 1);  // replaces
  EXPECT_EQ(h.list->getParam("a"), &a2);
  EXPECT_EQ(h.list->setParameter(&unknown), 0);
  EXPECT_EQ(h.list->setParameter(&output), 0);  // outputs are not parameters
  EXPECT_EQ(h.list->setParameter(nullptr), 0);
  EXPECT_EQ(h.list->getParam("b"), nullptr);
  EXPECT_EQ(h.list->getParam("zzz"), nullptr);
  EXPECT_EQ(h.list->getParam(nullptr), nullptr);
}

// The pointer type picks the overload and so tells the list what kind of field it gets. An
// unsuitable field is refused at binding time with 0, before a value could be written through it.
TEST(LumoParameterList, RefusesBindingsThatDoNotSuitTheRow) {
  LumoParameterListDesc d;
  d.addParamInt("i", 1);
  d.addParamColor("c", Color());
  d.addParamPlugin("p", 0);
  d.addParamTexture("t");
  d.addOutputParamTexture("color");
  ListHolder h(d);
  int i = 0;
  Color c;
  Vector v;
  PluginBase *p = nullptr;
  TextureInterface *t = nullptr;
  const char *s = nullptr;
  EXPECT_EQ(h.list->setParamCache("i", &c), 0);
  EXPECT_EQ(h.list->setParamCache("c", &i), 0);
  EXPECT_EQ(h.list->setParamCache("c", &v), 0);
  EXPECT_EQ(h.list->setParamCache("i", &p), 0);
  EXPECT_EQ(h.list->setParamCache("i", &t), 0);
  EXPECT_EQ(h.list->setParamCache("i", &s), 0);
  EXPECT_EQ(h.list->setParamCache("nope", &i), 0);
  EXPECT_EQ(h.list->setParamCache("color", &t), 0);  // outputs are bound with setOutputParamCache
  // The cast selects the int overload; a bare nullptr would fit several pointer overloads and not
  // compile.
  EXPECT_EQ(h.list->setParamCache("i", static_cast<int *>(nullptr)), 0);
  // Plug-in and texture rows both fill plug-in and texture fields.
  EXPECT_EQ(h.list->setParamCache("p", &t), 1);
  EXPECT_EQ(h.list->setParamCache("t", &p), 1);
  EXPECT_EQ(h.list->setOutputParamCache("i", nullptr), 0);
}

// The field type decides the conversion, so one row can feed fields of different types at once.
TEST(LumoParameterList, CachesValuesConvertedToTheField) {
  LumoParameterListDesc d;
  d.addParamInt("i", 0);
  d.addParamFloat("f", 0);
  d.addParamBool("b", 0);
  d.addParamColor("c", Color());
  d.addParamAColor("ac", AColor());
  ListHolder h(d);

  struct Case {
    const char *row;
    LumoPluginParameter *param;
    int asInt;
    float asFloat;
  };
  DefFloatParam f27("f", 2.7f), fneg("f", -2.7f);
  DefIntParam i5("i", 5), b3("b", 3);
  // Float to int cuts towards zero: 2.7 gives 2 and -2.7 gives -2, not -3. A bool row holding 3
  // gives 1 in an int field but 3.0 in a float field, so only the int field is reduced to 0 or 1.
  const Case cases[] = {{"f", &f27, 2, 2.7f}, {"f", &fneg, -2, -2.7f}, {"i", &i5, 5, 5.0f}, {"b", &b3, 1, 3.0f}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.row);
    // A new list for each case keeps bindings and parameters of the previous one out of the
    // result. The outer list is for the colour checks below.
    ListHolder one(d);
    // 99 matches no expected result, so a field that was not written makes the check fail.
    int asInt = 99;
    float asFloat = 99;
    ASSERT_EQ(one.list->setParamCache(k.row, &asInt), 1);
    ASSERT_EQ(one.list->setParamCache(k.row, &asFloat), 1);
    ASSERT_EQ(one.list->setParameter(k.param), 1);
    one.list->cacheParams(0);
    EXPECT_EQ(asInt, k.asInt);
    EXPECT_FLOAT_EQ(asFloat, k.asFloat);
  }

  // A colour row fills Color and AColor fields, an AColor row both too.
  Color c, c2;
  AColor ac, ac2;
  DefColorParam colour("c", Color(0.2f, 0.4f, 0.6f));
  DefAColorParam acolour("ac", AColor(0.1f, 0.2f, 0.3f, 0.5f));
  h.list->setParamCache("c", &c);
  h.list->setParamCache("c", &ac);
  h.list->setParamCache("ac", &c2);
  h.list->setParamCache("ac", &ac2);
  h.list->setParameter(&colour);
  h.list->setParameter(&acolour);
  h.list->cacheParams(0);
  EXPECT_EQ(c, Color(0.2f, 0.4f, 0.6f));
  // A colour has no alpha, so the wider field gets 1. The other way round the alpha is dropped:
  // 0.5 does not appear in c2.
  EXPECT_EQ(ac, AColor(0.2f, 0.4f, 0.6f, 1.0f));
  EXPECT_EQ(c2, Color(0.1f, 0.2f, 0.3f));
  EXPECT_EQ(ac2, AColor(0.1f, 0.2f, 0.3f, 0.5f));
}

// What an unset row does depends on the row and the field: a default is written, a number without
// one is left alone, and a text or texture pointer without one becomes null.
TEST(LumoParameterList, UnsetRowsGiveTheirDefaultOrLeaveTheField) {
  LumoParameterListDesc d;
  d.addParamInt("with_default", 7);
  d.addParam("no_default", kParamTypeInt);
  d.addParam("text", kParamTypeString);
  d.addParamTexture("tex");
  d.addParamTexture("tex_def", AColor(0.5f, 0.5f, 0.5f, 1));
  d.addParamTextureFloat("ftex_def", 0.25f, kParamSingle);
  d.addParamTextureInt("itex_def", 9, kParamSingle);
  d.addParamPlugin("plugins", 0, kParamList);
  ListHolder h(d);

  // The starting values differ from the defaults, so a written field can be told from an untouched
  // one.
  int a = 0, b = 42;
  const char *text = "stale";
  // Starts as a non-null address that is not dereferenced; finding null afterwards proves that
  // caching cleared it.
  TextureInterface *tex = reinterpret_cast<TextureInterface *>(&a), *texDef = nullptr;
  TextureFloatInterface *ftex = nullptr;
  TextureIntInterface *itex = nullptr;
  LumoPluginList plugins;
  // One entry is put in beforehand, so the count of 0 at the end shows that an unset list row
  // empties the list.
  plugins.add(nullptr);
  h.list->setParamCache("with_default", &a);
  h.list->setParamCache("no_default", &b);
  h.list->setParamCache("text", &text);
  h.list->setParamCache("tex", &tex);
  h.list->setParamCache("tex_def", &texDef);
  h.list->setParamCache("ftex_def", &ftex);
  h.list->setParamCache("itex_def", &itex);
  h.list->setParamCache("plugins", &plugins);
  h.list->cacheParams(0);
  EXPECT_EQ(a, 7);
  EXPECT_EQ(b, 42);  // no default: the field keeps its value
  // Unlike the int above, a text field does not keep its old pointer when the row has neither a
  // value nor a default.
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(tex, nullptr);  // an unconnected texture is null
  ASSERT_NE(texDef, nullptr);
  EXPECT_EQ(texDef->getTexColor(anyContext()), AColor(0.5f, 0.5f, 0.5f, 1));
  ASSERT_NE(ftex, nullptr);
  EXPECT_EQ(ftex->getTexFloat(anyContext()), 0.25f);
  ASSERT_NE(itex, nullptr);
  EXPECT_EQ(itex->getTexInt(anyContext()), 9);
  EXPECT_EQ(plugins.count(), 0);
}

TEST(LumoParameterList, ResolvesTexturesPluginsAndPluginLists) {
  LumoParameterListDesc d;
  d.addParamTexture("tex");
  d.addParamTextureFloat("ftex");
  d.addParamTextureInt("itex");
  d.addParamPlugin("mesh", 0);
  d.addParamPlugin("brdfs", 0, kParamList);
  // Declared as a list row but given one plug-in parameter, to check that a lone value is accepted
  // there.
  d.addParamPlugin("single", 0, kParamList);
  ListHolder h(d);

  TextureInterface *tex = nullptr;
  TextureFloatInterface *ftex = nullptr;
  TextureIntInterface *itex = nullptr;
  PluginBase *mesh = nullptr;
  LumoPluginList brdfs, single;
  h.list->setParamCache("tex", &tex);
  h.list->setParamCache("ftex", &ftex);
  h.list->setParamCache("itex", &itex);
  h.list->setParamCache("mesh", &mesh);
  h.list->setParamCache("brdfs", &brdfs);
  h.list->setParamCache("single", &single);

  // Constant holders stand in for textures; a holder of the wrong kind gives null.
  DefColorParam colour("tex", Color(1, 0, 0));
  // A colour holder offers no float texture. Setting it still succeeds because the name fits, and
  // the field comes out null when cached.
  DefColorParam wrongKind("ftex", Color(1, 0, 0));
  DefIntParam integer("itex", 12);
  // Parameter holders are plug-in objects too, so an ordinary one can be the value of a plug-in
  // row with interface ID 0.
  DefIntParam someObject("x", 0);
  DefPluginParam meshParam("mesh", &someObject);
  DefPluginListParam list("brdfs");
  DefIntParam b1("b1", 1), b2("b2", 2);
  // Even positions hold b1 and odd ones b2, so entry 149 must be b2. With the null added next, the
  // list has 151 entries, 0 to 150.
  for (int i = 0; i < 150; ++i) list.addPlugin(i % 2 ? &b2 : &b1);
  list.addPlugin(nullptr);
  DefPluginParam one("single", &b2);
  for (LumoPluginParameter *p :
       std::initializer_list<LumoPluginParameter *>{&colour, &wrongKind, &integer, &meshParam, &list, &one})
    ASSERT_EQ(h.list->setParameter(p), 1) << p->getName();
  h.list->cacheParams(0);

  ASSERT_NE(tex, nullptr);
  EXPECT_EQ(tex->getTexColor(anyContext()), AColor(1, 0, 0, 1));
  EXPECT_EQ(ftex, nullptr);
  ASSERT_NE(itex, nullptr);
  EXPECT_EQ(itex->getTexInt(anyContext()), 12);
  EXPECT_EQ(mesh, static_cast<PluginBase *>(&someObject));
  ASSERT_EQ(brdfs.count(), 151);
  EXPECT_EQ(brdfs[0], static_cast<PluginBase *>(&b1));
  EXPECT_EQ(brdfs[149], static_cast<PluginBase *>(&b2));
  EXPECT_EQ(brdfs[150], nullptr);
  // One past the end: the list answers null for an index it does not have. Entry 150 is null too,
  // but that one is stored, so go by count() to find the end.
  EXPECT_EQ(brdfs[151], nullptr);
  ASSERT_EQ(single.count(), 1);  // a single value is a list of one
  EXPECT_EQ(single[0], static_cast<PluginBase *>(&b2));

  // The next frame refills the list from the parameter as it is then.
  list.setPluginValue(&b2, 0, 0);
  h.list->cacheParams(0);
  // Still 151, not 302: refilling replaces the old entries and does not append. Entry 0 was b1 and
  // is now b2.
  EXPECT_EQ(brdfs.count(), 151);
  EXPECT_EQ(brdfs[0], static_cast<PluginBase *>(&b2));
}

namespace {

// A plug-in with two outputs, bound through its parameter list.
class ConstColor : public TextureInterface {
 public:
  PluginBase *getPlugin() override { return nullptr; }
  AColor getTexColor(LumoContext &) override { return AColor(0, 1, 0, 1); }
  // For a constant the lower and upper bounds are the same value.
  void getTexColorBounds(AColor *l, AColor *u) override { *l = *u = AColor(0, 1, 0, 1); }
};
class ConstFloat : public TextureFloatInterface {
 public:
  PluginBase *getPlugin() override { return nullptr; }
  float getTexFloat(LumoContext &) override { return 0.5f; }
  void getTexFloatBounds(float *l, float *u) override { *l = *u = 0.5f; }
};

}  // namespace

// A plug-in parameter can carry an output number. Caching then asks the producer's list for that
// output and checks that it suits the row.
TEST(LumoParameterList, AnOutputIndexPicksThatOutputOfThePlugin) {
  LumoParameterListDesc producerParams;
  producerParams.addParamInt("dummy", 0);
  producerParams.addOutputParamTexture("color");
  producerParams.addOutputParamTextureFloat("out_alpha");
  TestDesc producerDesc(&producerParams);
  Plugin *producer = producerDesc.newPlugin(nullptr);
  auto *lp = static_cast<LumoPluginInterface *>(producer->getInterface(EXT_LUMO_PLUGIN));
  ConstColor color;
  ConstFloat alpha;
  // The list keeps the address of the output object, as the identity checks below show, so color
  // and alpha must live as long as something may read them.
  ASSERT_EQ(lp->getParamList()->setOutputParamCache("color", &color), 1);
  ASSERT_EQ(lp->getParamList()->setOutputParamCache("out_alpha", &alpha), 1);
  EXPECT_EQ(lp->getParamList()->getOutputParam("out_alpha"), &alpha);
  // The number and the name lead to the same object. Numbers start at 1, so 0 gives null, as does
  // 3 with two outputs.
  EXPECT_EQ(lp->getParamList()->getOutputParam(2), &alpha);
  EXPECT_EQ(lp->getParamList()->getOutputParam(3), nullptr);
  EXPECT_EQ(lp->getParamList()->getOutputParam(0), nullptr);

  LumoParameterListDesc d;
  d.addParamTexture("a");
  d.addParamTextureFloat("b");
  d.addParamTexture("c");
  d.addParamTexture("d");
  ListHolder h(d);
  TextureInterface *a = nullptr, *c = nullptr, *dd = nullptr;
  TextureFloatInterface *b = nullptr;
  h.list->setParamCache("a", &a);
  h.list->setParamCache("b", &b);
  h.list->setParamCache("c", &c);
  h.list->setParamCache("d", &dd);
  // The last argument is the output number: pa and pb ask for an output that suits their row, pc
  // for one of the wrong kind, pd for one that does not exist.
  DefPluginParam pa("a", producer, 1), pb("b", producer, 2), pc("c", producer, 2), pd("d", producer, 7);
  h.list->setParameter(&pa);
  h.list->setParameter(&pb);
  h.list->setParameter(&pc);
  h.list->setParameter(&pd);
  h.list->cacheParams(0);
  // The field receives the producer's own output object, not a copy or a wrapper.
  EXPECT_EQ(a, &color);
  EXPECT_EQ(b, &alpha);
  EXPECT_EQ(c, nullptr);   // output 2 is a float texture, not a colour texture
  EXPECT_EQ(dd, nullptr);  // there is no output 7
  // The consumer's parameters still point to the producer, so no cacheParams on h may follow this.
  producerDesc.deletePlugin(producer);
}

// One call binds every input row to a field of a struct, and the fields are placed by row order
// alone. Adding or moving a row means changing the struct in step.
TEST(LumoParameterList, BindsAWholeRecordInRowOrder) {
  LumoParameterListDesc d;
  d.addParamInt("type", 1);
  d.addParamFloat("width", 36.0f);
  d.addParamBool("on", 1);
  d.addOutputParamTexture("skipped");  // outputs take no place in the record
  d.addParamColor("white", Color(1, 1, 1));
  d.addParamFloat("last", 2.0f);
  d.addParamTexture("tex");
  // The offsets are type 0, width 4, on 8, white 12, last 24 and, after 4 bytes of padding, tex
  // 32, which makes 40 with 8-byte pointers. There is no member for the output row "skipped".
  struct Record {
    int type;
    float width;
    int on;
    Color white;
    float last;
    TextureInterface *tex;
  } record{}, wrong{};
  static_assert(sizeof(Record) == 40, "int, float, int, 3 floats, float, pad, pointer");
  ListHolder h(d);
  // The size has to match exactly: 32 and 48 are both refused where the rows need 40. This catches
  // a struct that no longer follows the rows.
  EXPECT_EQ(h.list->_setParamCacheStruct(&wrong, sizeof(Record) - 8), 0);
  EXPECT_EQ(h.list->_setParamCacheStruct(&wrong, sizeof(Record) + 8), 0);
  EXPECT_EQ(h.list->_setParamCacheStruct(nullptr, sizeof(Record)), 0);
  ASSERT_EQ(h.list->_setParamCacheStruct(&record, sizeof(Record)), 1);
  DefFloatParam width("width", 24.0f);
  DefColorParam white("white", Color(0.5f, 0.6f, 0.7f));
  DefFloatParam texValue("tex", 1.0f);  // a float holder offers no colour texture
  h.list->setParameter(&width);
  h.list->setParameter(&white);
  h.list->cacheParams(0);
  EXPECT_EQ(record.type, 1);
  EXPECT_EQ(record.width, 24.0f);
  EXPECT_EQ(record.on, 1);
  EXPECT_EQ(record.white, Color(0.5f, 0.6f, 0.7f));
  EXPECT_EQ(record.last, 2.0f);
  EXPECT_EQ(record.tex, nullptr);
  EXPECT_EQ(wrong.type, 0);  // the refused bindings wrote nothing
  // Had one of the refused calls bound the struct, caching would have put 24 here.
  EXPECT_EQ(wrong.width, 0.0f);

  // A list row has no fixed place in a record, so the binding is refused even though the size
  // given is that of one int.
  LumoParameterListDesc withList;
  withList.addParamInt("ids", 0, kParamList);
  ListHolder l(withList);
  int single = 0;
  EXPECT_EQ(l.list->_setParamCacheStruct(&single, sizeof single), 0);
}

// Connects the two halves: the plug-in's frameBegin takes the time from the renderer and caches
// its list at that time.
TEST(LumoParameterList, FrameBeginCachesAtTheRenderersFrameTime) {
  LumoParameterListDesc d;
  d.addParamFloat("f", 0);
  TestDesc desc(&d);
  Plugin *plugin = desc.newPlugin(nullptr);
  auto *lp = static_cast<LumoPluginInterface *>(plugin->getInterface(EXT_LUMO_PLUGIN));
  float f = -1;
  ASSERT_EQ(lp->getParamList()->setParamCache("f", &f), 1);

  // A parameter that answers the time it is asked at.
  class TimeParam : public DefParamBase {
   public:
    TimeParam() : DefParamBase("f") {}
    // Returns the time itself, so the field shows directly which time was used. The test times are
    // exact in a float, which allows comparing without a tolerance.
    float getFloat(int, double time) override { return float(time); }
  } timeParam;
  ASSERT_EQ(lp->setParameter(&timeParam), 1);
  EXPECT_EQ(lp->getParameter("f"), &timeParam);

  TestRenderer renderer;
  renderer.time = 12.5;
  lp->frameBegin(&renderer);
  EXPECT_EQ(f, 12.5f);
  lp->frameBegin(nullptr);  // no renderer: time 0
  EXPECT_EQ(f, 0.0f);
  // Negative frame times go through unchanged; they are not clamped to 0.
  renderer.time = -3.0;
  lp->frameBegin(&renderer);
  EXPECT_EQ(f, -3.0f);
  desc.deletePlugin(plugin);
}

TEST(LumoParameterList, DeletingThroughAnotherDescriptionIsRefused) {
  LumoParameterListDesc a, b;
  LumoParameterList *list = a.newParameterList();
  b.deleteParameterList(list);  // ignored: the list stays usable
  EXPECT_EQ(list->getDesc(), &a);
  // The refused call left the list in place, so it still has to be freed here, by the description
  // that made it. Deleting null is accepted as well.
  a.deleteParameterList(list);
  a.deleteParameterList(nullptr);
}

TEST(LumoParameterListDesc, RegistrationRemembersTheType) {
  LumoParameterListDesc d;
  TestDesc desc(&d);
  // Without a host nothing is registered, and the owner stays null.
  d.registerParameters(nullptr, &desc);
  EXPECT_EQ(d.getOwner(), nullptr);
  LumoPluginHost host;
  // Registering the plug-in also registers its parameter description and makes this descriptor the
  // owner, so a caller needs one call, not two.
  desc.registerPlugin(&host);
  EXPECT_EQ(d.getOwner(), &desc);
  EXPECT_EQ(host.findPluginDescByName("ParamTest"), &desc);
  desc.unregisterPlugin(&host);
}
