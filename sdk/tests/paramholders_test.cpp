/*
 * Checks the parameter holders that keep their value in memory: single values, plug-in references
 * and growing lists. The usual path is to build a holder, ask it for a texture or settable
 * interface by id, cast the answer to the matching class and compare what it reports with the
 * holder's own getters. Interface and getters share the holder's one stored value, so a write
 * through a setter must show in the next read. The list tests also look at the tables' count,
 * capacity and data, which fixes the growth rule as well as the contents. The last tests cover
 * deletion through an interface pointer and reads from several threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "sdk/defparams.h"

using namespace LmUtils;

namespace {

// Holders used as textures never look at the shading context.
LumoContext &anyContext() {
  // Static storage starts zero-filled, and no context object is ever constructed in it. The
  // reference only fills the argument, so a texture that begins to read its context needs a real
  // one here.
  alignas(64) static unsigned char storage[64];
  return *reinterpret_cast<LumoContext *>(storage);
}

// The smallest parameter: every operation keeps the base answer.
class BareParam : public LumoPluginParameter {
 public:
  const char *getName() override { return "bare"; }
};

// Three different factors on the diagonal, so a swapped axis or a lost scale cannot compare equal
// by chance.
const Matrix kScale(Vector(2, 0, 0), Vector(0, 3, 0), Vector(0, 0, 4));

}  // namespace

TEST(LumoPluginParameter, TheBaseAnswersNoValue) {
  BareParam p;
  // -1 marks a single value. An empty list answers 0 instead, so callers can tell the two apart.
  EXPECT_EQ(p.getCount(0), -1);
  EXPECT_EQ(p.enterElement(3), 0);
  p.leaveElement(0);
  EXPECT_EQ(p.getInt(0, 0), 0);
  EXPECT_EQ(p.getFloat(0, 0), 0.0f);
  EXPECT_EQ(p.getDouble(0, 0), 0.0);
  EXPECT_EQ(p.getBool(0, 0), 0);
  EXPECT_EQ(p.getVector(0, 0), Vector(0, 0, 0));
  EXPECT_EQ(p.getColor(0, 0), Color(0, 0, 0));
  EXPECT_EQ(p.getAColor(0, 0), AColor(0, 0, 0, 0));
  EXPECT_EQ(p.getMatrix(0, 0), Matrix::zero());
  EXPECT_EQ(p.getTransform(0, 0), Transform(Matrix::zero(), Vector()));
  EXPECT_EQ(p.getString(0, 0), nullptr);
  // 77 is a marker: a parameter without a plug-in value returns null and must leave the output
  // index as it was.
  int out = 77;
  EXPECT_EQ(p.getPluginValue(0, 0, &out), nullptr);
  EXPECT_EQ(out, 77);
  EXPECT_TRUE(p.getIntList(0).empty());
  EXPECT_TRUE(p.getFloatList(0).empty());
  EXPECT_TRUE(p.getVectorList(0).empty());
  EXPECT_TRUE(p.getColorList(0).empty());
  EXPECT_EQ(p.getType(0, 0), kParamTypeNone);
  EXPECT_EQ(p.getInterface(EXT_SETTABLE_PARAM), nullptr);
}

// What each single-value holder answers: its type, which interfaces it
// offers, and whether it stands for itself as a plug-in value.
TEST(DefParams, EachSingleValueHolderAnswersItsKind) {
  DefIntParam i("i", 5);
  DefFloatParam f("f", 2.5f);
  DefColorParam c("c", Color(0.2f, 0.4f, 0.6f));
  DefAColorParam ac("ac", AColor(0.2f, 0.4f, 0.6f, 0.5f));
  DefVectorParam v("v", Vector(1, 2, 3));
  DefMatrixParam m("m", kScale);
  DefTransformParam t("t", Transform(kScale, Vector(1, 1, 1)));
  DefStringParam s("s", "text");
  DefIntParam target("target", 0);
  DefPluginParam p("p", &target, 3);

  struct Row {
    LumoPluginParameter *param;
    const char *name;
    int type;
    InterfaceID texture;  // 0: no texture interface
    bool settable;
    bool selfAsPlugin;
  };
  // The types are written as plain numbers, not through the kParamType constants, so a change in
  // the numbering fails here.
  const Row rows[] = {
      {&i, "i", 0, EXT_TEXTURE_INT, true, true},
      {&f, "f", 1, EXT_TEXTURE_FLOAT, true, true},
      {&c, "c", 5, EXT_TEXTURE, true, true},
      {&ac, "ac", 6, EXT_TEXTURE, true, true},
      {&v, "v", 4, 0, false, false},
      {&m, "m", 7, 0, false, false},
      {&t, "t", 8, 0, false, false},
      {&s, "s", 9, 0, true, false},
      {&p, "p", 10, 0, true, false},
  };
  const InterfaceID textures[] = {EXT_TEXTURE, EXT_TEXTURE_FLOAT, EXT_TEXTURE_INT, EXT_TEXTURE_VECTOR};
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_STREQ(r.param->getName(), r.name);
    EXPECT_EQ(r.param->getType(0, 0), r.type);
    EXPECT_EQ(r.param->getCount(0), -1);
    // Each holder is asked for all four texture ids, which also proves the refusals: i must answer
    // EXT_TEXTURE_INT and return null for the other three, and a row with 0 must refuse all four.
    for (InterfaceID id : textures) {
      PluginInterface *iface = r.param->getInterface(id);
      EXPECT_EQ(iface != nullptr, id == r.texture) << std::hex << id;
      if (iface) {
        EXPECT_EQ(iface->getInterfaceID(), id);
        // The interface has to lead back to the holder it came from, compared as the PluginBase
        // part of that object.
        EXPECT_EQ(iface->getPlugin(), static_cast<PluginBase *>(r.param));
      }
    }
    PluginInterface *settable = r.param->getInterface(EXT_SETTABLE_PARAM);
    EXPECT_EQ(settable != nullptr, r.settable);
    // EXPECT_EQ carries on after a failure, so the pointer is tested again before it is used.
    if (settable) {
      EXPECT_STREQ(settable->getInterfaceName(), "EXT_SETTABLE_PARAM");
      EXPECT_EQ(settable->getPlugin(), static_cast<PluginBase *>(r.param));
    }
    if (r.selfAsPlugin) {
      int out = 42;
      EXPECT_EQ(r.param->getPluginValue(0, 0, &out), static_cast<PluginBase *>(r.param));
      EXPECT_EQ(out, 42);  // a holder that stands for itself writes no output index
    }
    // Ids are compared as full 64-bit values.
    EXPECT_EQ(r.param->getInterface(EXT_SETTABLE_PARAM | (1ull << 40)), nullptr);
  }
  // The plug-in holder is checked apart from the loop because it hands out another object: target,
  // together with output index 3. A caller that does not need the index may pass null.
  int out = 0;
  EXPECT_EQ(p.getPluginValue(0, 0, &out), static_cast<PluginBase *>(&target));
  EXPECT_EQ(out, 3);
  EXPECT_EQ(p.getPluginValue(0, 0, nullptr), static_cast<PluginBase *>(&target));
}

TEST(DefParams, ConversionsBetweenValueKinds) {
  struct FloatCase {
    float value;
    int asInt, asBool;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Conversion to int cuts towards zero, so -2.7 gives -2, and it saturates, so 3e9 gives
  // INT32_MAX. The boolean goes by magnitude with a limit near 1e-12: 1e-13 of either sign is
  // false and 1e-12 is already true. NaN reads as integer 0 yet counts as true.
  const FloatCase cases[] = {
      {2.7f, 2, 1}, {-2.7f, -2, 1}, {1e-13f, 0, 0},       {-1e-13f, 0, 0},       {1e-12f, 0, 1},
      {0.0f, 0, 0}, {nan, 0, 1},    {3e9f, INT32_MAX, 1}, {-3e9f, INT32_MIN, 1},
  };
  for (const FloatCase &k : cases) {
    SCOPED_TRACE(k.value);
    DefFloatParam f("f", k.value);
    EXPECT_EQ(f.getInt(0, 0), k.asInt);
    EXPECT_EQ(f.getBool(0, 0), k.asBool);
    EXPECT_EQ(f.getDouble(0, 0), 0.0);  // only the animated float answers doubles
  }
  DefIntParam i("i", 5);
  EXPECT_EQ(i.getFloat(0, 0), 5.0f);
  // The int holder converts to float but not to double, where the base answer 0 stays.
  EXPECT_EQ(i.getDouble(0, 0), 0.0);
  EXPECT_EQ(i.getBool(0, 0), 1);
  DefIntParam zero("z", 0);
  EXPECT_EQ(zero.getBool(0, 0), 0);

  DefColorParam c("c", Color(0.2f, 0.4f, 0.6f));
  EXPECT_EQ(c.getColor(0, 0), Color(0.2f, 0.4f, 0.6f));
  // A colour without alpha reads as opaque, with alpha 1.
  EXPECT_EQ(c.getAColor(0, 0), AColor(0.2f, 0.4f, 0.6f, 1.0f));
  DefAColorParam ac("ac", AColor(0.2f, 0.4f, 0.6f, 0.5f));
  // Alpha is dropped, not multiplied in: with alpha 0.5 the red part stays 0.2 and does not become
  // 0.1.
  EXPECT_EQ(ac.getColor(0, 0), Color(0.2f, 0.4f, 0.6f));
  EXPECT_EQ(ac.getAColor(0, 0), AColor(0.2f, 0.4f, 0.6f, 0.5f));

  DefMatrixParam m("m", kScale);
  EXPECT_EQ(m.getMatrix(0, 0), kScale);
  // Matrix and transform holders do not convert into each other. The kind that is not stored gives
  // the base's zero answer, even for the transform below, which contains a matrix.
  EXPECT_EQ(m.getTransform(0, 0), Transform(Matrix::zero(), Vector()));
  DefTransformParam t("t", Transform(kScale, Vector(1, 2, 3)));
  EXPECT_EQ(t.getTransform(0, 0), Transform(kScale, Vector(1, 2, 3)));
  EXPECT_EQ(t.getMatrix(0, 0), Matrix::zero());
}

TEST(DefParams, ConstantTexturesAnswerTheValueEverywhere) {
  DefIntParam i("i", -4);
  DefFloatParam f("f", 0.3f);
  DefColorParam c("c", Color(0.2f, 0.4f, 0.6f));
  DefAColorParam ac("ac", AColor(0.1f, 0.2f, 0.3f, 0.4f));

  // The id decides which class the result may be cast to. A static_cast checks nothing at run
  // time, so id and class have to be changed together.
  auto *ti = static_cast<TextureIntInterface *>(i.getInterface(EXT_TEXTURE_INT));
  auto *tf = static_cast<TextureFloatInterface *>(f.getInterface(EXT_TEXTURE_FLOAT));
  auto *tc = static_cast<TextureInterface *>(c.getInterface(EXT_TEXTURE));
  auto *tac = static_cast<TextureInterface *>(ac.getInterface(EXT_TEXTURE));
  // An assertion that ends the test, because all four pointers are dereferenced below.
  ASSERT_TRUE(ti && tf && tc && tac);
  EXPECT_STREQ(tc->getInterfaceName(), "EXT_TEXTURE");
  EXPECT_STREQ(tf->getInterfaceName(), "EXT_TEXTURE_FLOAT");
  EXPECT_STREQ(ti->getInterfaceName(), "EXT_TEXTURE_INT");
  EXPECT_EQ(ti->getTexInt(anyContext()), -4);
  EXPECT_EQ(tf->getTexFloat(anyContext()), 0.3f);
  // Both start at 0 so that a bound left unwritten is noticed. For a constant the lower and upper
  // bounds are the same value.
  float lo = 0, hi = 0;
  tf->getTexFloatBounds(&lo, &hi);
  EXPECT_EQ(lo, 0.3f);
  EXPECT_EQ(hi, 0.3f);
  EXPECT_EQ(tc->getTexColor(anyContext()), AColor(0.2f, 0.4f, 0.6f, 1.0f));
  AColor l, u;
  tc->getTexColorBounds(&l, &u);
  EXPECT_EQ(l, AColor(0.2f, 0.4f, 0.6f, 1.0f));
  EXPECT_EQ(u, l);
  EXPECT_EQ(tac->getTexColor(anyContext()), AColor(0.1f, 0.2f, 0.3f, 0.4f));
  tac->getTexColorBounds(&l, &u);
  EXPECT_EQ(u, AColor(0.1f, 0.2f, 0.3f, 0.4f));
  tac->getTexColorBounds(nullptr, nullptr);  // no output asked: nothing written

  // The int holder is no colour texture.
  EXPECT_EQ(i.getInterface(EXT_TEXTURE), nullptr);
}

TEST(DefParams, SettersChangeTheValueOfTheirKind) {
  DefIntParam i("i", 1);
  DefFloatParam f("f", 1);
  DefColorParam c("c", Color());
  DefAColorParam ac("ac", AColor());
  DefStringParam s("s", "first");
  DefIntParam target("target", 0);
  DefPluginParam p("p", nullptr, 2);
  // The result is not checked for null, so this helper fits only holders that offer
  // EXT_SETTABLE_PARAM. The vector, matrix and transform holders do not.
  auto settable = [](LumoPluginParameter &param) {
    return static_cast<LumoSettableParamInterface *>(param.getInterface(EXT_SETTABLE_PARAM));
  };
  settable(i)->setInt(9, 0, 0);
  EXPECT_EQ(i.getInt(0, 0), 9);
  // setBool writes the same stored integer that setInt does, which is why the ignored setFloat
  // below leaves 0 and not 9.
  settable(i)->setBool(0, 0, 0);
  EXPECT_EQ(i.getBool(0, 0), 0);
  settable(i)->setFloat(7.0f, 0, 0);  // not the int holder's kind
  EXPECT_EQ(i.getInt(0, 0), 0);
  settable(f)->setFloat(0.5f, 0, 0);
  EXPECT_EQ(f.getFloat(0, 0), 0.5f);
  // Setters do not convert, although getters do: the float holder can be read as an int but
  // ignores a written one.
  settable(f)->setInt(3, 0, 0);
  EXPECT_EQ(f.getFloat(0, 0), 0.5f);
  const Color red(1, 0, 0);
  settable(c)->setColor(&red, 0, 0);
  EXPECT_EQ(c.getColor(0, 0), red);
  // A null colour pointer leaves the old value in place, while a null string further down replaces
  // the text with an empty one.
  settable(c)->setColor(nullptr, 0, 0);
  EXPECT_EQ(c.getColor(0, 0), red);
  const AColor half(0.5f, 0.5f, 0.5f, 0.5f);
  settable(ac)->setAColor(&half, 0, 0);
  EXPECT_EQ(ac.getAColor(0, 0), half);
  settable(s)->setString("", 0, 0);
  ASSERT_NE(s.getString(0, 0), nullptr);
  EXPECT_STREQ(s.getString(0, 0), "");
  // The argument is the holder's own pointer, so the setter has to cope with source and stored
  // text being the same buffer.
  settable(s)->setString(s.getString(0, 0), 0, 0);  // its own text
  EXPECT_STREQ(s.getString(0, 0), "");
  settable(s)->setString("second", 0, 0);
  EXPECT_STREQ(s.getString(0, 0), "second");
  settable(s)->setString(nullptr, 0, 0);
  EXPECT_STREQ(s.getString(0, 0), "");
  settable(p)->setPluginValue(&target, 0, 0);
  int out = 0;
  EXPECT_EQ(p.getPluginValue(0, 0, &out), static_cast<PluginBase *>(&target));
  EXPECT_EQ(out, 2);  // the output index stays
  // The stored text is a copy.
  char text[] = "abc";
  DefStringParam copy("copy", text);
  text[0] = 'x';
  EXPECT_STREQ(copy.getString(0, 0), "abc");
}

TEST(DefParams, PluginListGrowsByStepsAndKeepsItsElements) {
  DefPluginListParam list("brdfs");
  std::vector<DefIntParam> plugins;
  // All 101 holders are built before any address is taken. The list keeps raw addresses, so this
  // vector must not grow afterwards.
  plugins.reserve(101);
  for (int i = 0; i < 101; ++i) plugins.emplace_back("x", i);
  EXPECT_EQ(list.getCount(0), 0);
  EXPECT_EQ(list.getPluginValue(0, 0, nullptr), nullptr);
  EXPECT_EQ(list.plugins.capacity, 0);
  // The indices run 0, 1, 2, 0 and so on, and are kept in a second table beside the plug-ins. A
  // hundred elements fill the first step exactly.
  for (int i = 0; i < 100; ++i) list.addPlugin(&plugins[size_t(i)], i % 3);
  EXPECT_EQ(list.plugins.capacity, 100);
  EXPECT_EQ(list.outputIndices.capacity, 100);
  // The 101st element no longer fits, which takes both tables to 200; they have to grow together.
  // Its output index is left out and reads back as 0.
  list.addPlugin(&plugins[100]);
  EXPECT_EQ(list.plugins.capacity, 200);
  EXPECT_EQ(list.outputIndices.capacity, 200);
  ASSERT_EQ(list.getCount(0), 101);
  for (int i = 0; i < 101; ++i) {
    int out = -1;
    ASSERT_EQ(list.getPluginValue(i, 0, &out), static_cast<PluginBase *>(&plugins[size_t(i)]));
    EXPECT_EQ(out, i < 100 ? i % 3 : 0);
  }
  EXPECT_EQ(list.getType(0, 0), kParamTypePlugin);

  auto *settable = static_cast<LumoSettableParamInterface *>(list.getInterface(EXT_SETTABLE_PARAM));
  ASSERT_NE(settable, nullptr);
  // Valid positions are 0 to 100, so both writes are dropped and do not extend the list. Writing
  // null makes a stray write visible, since it would turn one of the entries checked below into
  // null.
  settable->setPluginValue(nullptr, -1, 0);
  settable->setPluginValue(nullptr, 101, 0);
  for (int i = 0; i < 101; ++i) EXPECT_NE(list.getPluginValue(i, 0, nullptr), nullptr);
  settable->setPluginValue(&plugins[0], 100, 0);
  EXPECT_EQ(list.getPluginValue(100, 0, nullptr), static_cast<PluginBase *>(&plugins[0]));
  int out = 5;
  EXPECT_EQ(list.getPluginValue(-1, 0, &out), nullptr);
  EXPECT_EQ(list.getPluginValue(101, 0, &out), nullptr);
  EXPECT_EQ(out, 5);

  // While an element is entered the list reads as a single value.
  EXPECT_EQ(list.enterElement(4), 0);
  EXPECT_EQ(list.getCount(0), -1);
  // Entering nests like a depth count: after two enters the first leave still gives -1, and the
  // second brings back the 101.
  EXPECT_EQ(list.enterElement(1), 0);
  list.leaveElement(0);
  EXPECT_EQ(list.getCount(0), -1);
  list.leaveElement(0);
  EXPECT_EQ(list.getCount(0), 101);
  list.leaveElement(0);  // one leave too many changes nothing
  EXPECT_EQ(list.getCount(0), 101);
}

TEST(DefParams, TypedListsHandOutTheirTables) {
  DefIntListParam ints("faces");
  DefVectorListParam vectors("verts");
  EXPECT_STREQ(ints.getName(), "faces");
  EXPECT_EQ(ints.getCount(0), 0);
  EXPECT_TRUE(ints.getIntList(0).empty());
  for (int i = 0; i < 7; ++i) ints.addElement(i * 10);
  // With true the table is sized exactly, so the capacity is 3 where the growth rule would give
  // 100.
  vectors.setCount(3, true);
  EXPECT_EQ(vectors.elements.capacity, 3);
  vectors.getElements()[2] = Vector(1, 2, 3);
  EXPECT_EQ(vectors.getVector(0, 0), Vector(0, 0, 0));  // new elements are zero
  EXPECT_EQ(vectors.getVector(2, 0), Vector(1, 2, 3));
  EXPECT_EQ(vectors.getVector(3, 0), Vector(0, 0, 0));  // outside the list
  EXPECT_EQ(ints.getInt(6, 0), 60);
  EXPECT_EQ(ints.getInt(-1, 0), 0);
  EXPECT_EQ(ints.getType(0, 0), kParamTypeInt);
  EXPECT_EQ(vectors.getType(0, 0), kParamTypeVector);

  // The view points into the list's own table without copying it, so it must not be used once the
  // list has grown or been destroyed.
  RefBufferInt view = ints.getIntList(0);
  EXPECT_EQ(view.count, 7);
  EXPECT_EQ(view.data, ints.getElements());
  EXPECT_EQ(view.counter, nullptr);  // borrowed: releasing it frees nothing
  view.release();
  EXPECT_EQ(ints.getInt(3, 0), 30);
  RefBufferVector vview = vectors.getVectorList(0);
  EXPECT_EQ(vview.count, 3);
  EXPECT_EQ(vview.data[2], Vector(1, 2, 3));
  vview.release();

  ints.setName("renamed");
  EXPECT_STREQ(ints.getName(), "renamed");
  ints.enterElement(0);
  EXPECT_EQ(ints.getCount(0), -1);
  ints.leaveElement(0);
  EXPECT_EQ(ints.getCount(0), 7);

  // The growth rule: the next multiple of the step above the new count.
  ParamTable<int> table;
  table.setCount(150, false);
  EXPECT_EQ(table.capacity, 200);
  // Shrinking changes the count and keeps the memory: 10 elements still have room for 200. A
  // negative count is taken as 0.
  table.setCount(10, false);
  EXPECT_EQ(table.capacity, 200);
  EXPECT_EQ(table.count, 10);
  table.setCount(-5, false);
  EXPECT_EQ(table.count, 0);
}

TEST(DefParams, TablesGrowGeometricallySoFillingThemTakesLinearTime) {
  // A mesh's face table is filled one index at a time: with a fixed step the
  // copies grow with the square of the count (a million faces ~ 5e9 copies).
  ParamTable<int> table;
  constexpr int kCount = 3000000;
  int grown = 0, lastCapacity = 0;
  for (int i = 0; i < kCount; ++i) {
    table.append(i);
    // The comma puts both updates under the one if, so each change of capacity is counted once.
    if (table.capacity != lastCapacity) ++grown, lastCapacity = table.capacity;
  }
  ASSERT_EQ(table.count, kCount);
  // Doubling from 100 reaches 3276800 at the 16th growth, inside the limit of 20 and below twice
  // the count. Fixed steps of 100 would need about 30000 growths.
  EXPECT_LE(grown, 20) << "a table of " << kCount << " elements grew " << grown << " times";
  EXPECT_LT(table.capacity, 2 * kCount);
  EXPECT_EQ(table.capacity % table.step, 0);
  // Elements 99 and 100 lie on either side of the first growth. The samples show that values
  // survive the move into larger tables.
  for (int i : {0, 99, 100, 4095, kCount - 1}) EXPECT_EQ(table.data[i], i);

  // setCount without exact sizing follows the same rule; near the largest
  // int the capacity stops there instead of overflowing.
  ParamTable<int> sized;
  // 1000 is itself a multiple of the step, and the rule takes the next one above it, so 1100.
  sized.setCount(1000, false);
  EXPECT_EQ(sized.capacity, 1100);
  // One more than the capacity. The next multiple would be only 1200, so doubling 1100 to 2200
  // wins.
  sized.setCount(1101, false);
  EXPECT_EQ(sized.capacity, 2200);
  // Both candidates are too large here: 2^30 doubled is 2^31, and the next multiple of 100 is
  // 2147483700. In the second call the multiple 1500000100 would fit, but 1200000000 doubled does
  // not.
  EXPECT_EQ(ParamTable<int>::grownCapacity(INT_MAX - 10, 100, INT_MAX / 2 + 1), INT_MAX);
  EXPECT_EQ(ParamTable<int>::grownCapacity(1500000000, 100, 1200000000), INT_MAX);
}

TEST(DefParams, DeletingThroughAnInterfaceFreesTheWholeHolder) {
  // Under the address sanitizer a partial free or a leak would be reported.
  PluginInterface *texture = (new DefColorParam("c", Color()))->getInterface(EXT_TEXTURE);
  // This relies on a virtual destructor and on the interface being part of the holder. The holder
  // is gone afterwards, so it must not also be deleted through its parameter pointer.
  delete texture;
  PluginInterface *settable = (new DefStringParam("s", "text"))->getInterface(EXT_SETTABLE_PARAM);
  delete settable;
  LumoPluginParameter *list = new DefPluginListParam("l");
  // A null plug-in is accepted as an entry, and adding it gives the list tables that the deletion
  // has to free.
  static_cast<DefPluginListParam *>(list)->addPlugin(nullptr);
  delete list;
  // release() of an interface hands it to the holder, which does nothing.
  DefFloatParam f("f", 1);
  f.getInterface(EXT_TEXTURE_FLOAT)->release();
  EXPECT_EQ(f.getFloat(0, 0), 1.0f);
}

TEST(DefParams, GettersServeManyThreadsAtOnce) {
  DefIntParam i("i", 11);
  DefFloatParam f("f", 0.5f);
  DefColorParam c("c", Color(0.1f, 0.2f, 0.3f));
  DefStringParam s("s", "shared");
  DefPluginListParam list("l");
  DefIntListParam ints("ints");
  // The lists are filled before any thread starts, so only reads run in parallel. Each entry is
  // the same holder i, and the output index k tells the entries apart.
  for (int k = 0; k < 300; ++k) {
    list.addPlugin(&i, k);
    ints.addElement(k);
  }
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      // Every thread fetches the interfaces itself, so getInterface is exercised in parallel too.
      auto *tc = static_cast<TextureInterface *>(c.getInterface(EXT_TEXTURE));
      auto *tf = static_cast<TextureFloatInterface *>(f.getInterface(EXT_TEXTURE_FLOAT));
      for (int n = 0; n < 20000; ++n) {
        // k runs through all 300 elements again and again, while n varies the second argument,
        // which must not affect a constant.
        const int k = n % 300;
        int out = -1;
        bool ok = i.getInt(0, n) == 11 && f.getFloat(0, n) == 0.5f &&
                  tc->getTexColor(anyContext()) == AColor(0.1f, 0.2f, 0.3f, 1.0f) &&
                  tf->getTexFloat(anyContext()) == 0.5f && std::strcmp(s.getString(0, n), "shared") == 0 &&
                  list.getCount(n) == 300 && list.getPluginValue(k, n, &out) == &i && out == k &&
                  ints.getInt(k, n) == k && ints.getIntList(n).count == 300;
        if (!ok) failures.fetch_add(1);
      }
    });
  }
  // The threads use the holders and the counter by reference, so they have to finish before the
  // result is read and the locals go.
  for (auto &t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
}
