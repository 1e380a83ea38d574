// The scene-file exporter: a scene of recorded parameter values is written
// and read back by a small parser of the file's grammar written here, hex
// and plain lists agree, texts survive, and a failed write keeps the file
// that was there.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/alloptions.h"
#include "core/animated.h"
#include "core/geommapchannel.h"
#include "core/paramlist.h"
#include "core/render/sceneexporter.h"
#include "core/sequencedata.h"
#include "lumo/lumoplugin.h"
#include "lumo/params.h"
#include "lumo/sceneexport.h"
#include "sdk/defparams.h"
#include "sdk/pluginmanager.h"

using namespace TavLumoCore;
using namespace LmUtils;

namespace {

// ---------------------------------------------------------------------------
// A reader of the scene grammar, independent of the writer.

struct Value {
  std::string kind;          // i f v c a m t s p none list I F V C
  std::vector<double> nums;  // numbers of i ... t and of the numeric lists
  std::string text;          // s; "none"/"extern" references
  uint64_t id = 0;           // p
  // Output index that follows the id or "extern" of a p value; it stays 0 for "none", which has no
  // index.
  int output = 0;
  std::vector<Value> items;  // list
  // Compares the numbers exactly. This works because both sides were floats before they became
  // doubles, so a text that does not lead back to the same float counts as a difference.
  bool operator==(const Value &o) const {
    return kind == o.kind && nums == o.nums && text == o.text && id == o.id && output == o.output &&
           items == o.items;
  }
};

// Lets the test framework print a readable value when a comparison fails; nested lists go through
// the same operator.
std::ostream &operator<<(std::ostream &os, const Value &v) {
  os << v.kind;
  for (double d : v.nums) os << ' ' << d;
  if (!v.text.empty()) os << " '" << v.text << "'";
  if (v.kind == "p") os << ' ' << v.id << ':' << v.output;
  if (!v.items.empty()) {
    os << " [";
    for (const Value &i : v.items) os << i << "; ";
    os << ']';
  }
  return os;
}

// One plugin block of the file. The parameters are keyed by name, so their order in the file is
// not checked, and a name that came twice would keep the later value.
struct Instance {
  std::string type, name;
  uint64_t id = 0;
  std::map<std::string, Value> params;
};

struct Scene {
  int version = 0;
  std::map<std::string, std::vector<std::string>> settings;  // line name -> tokens
  std::vector<Instance> instances;
};

// Walks the text once from front to back. token() yields the next word of the current line and
// does not cross its end; nextLine() does that. The text is held by reference and has to outlive
// the reader.
class Reader {
 public:
  explicit Reader(const std::string &text) : s_(text) {}

  // Skips blanks before it looks, so asking moves the position; token() relies on that. The end of
  // the text counts as a line end.
  bool atLineEnd() {
    while (pos_ < s_.size() && s_[pos_] == ' ') ++pos_;
    return pos_ >= s_.size() || s_[pos_] == '\n';
  }
  // Expects the line to be used up, so a value with more tokens than its kind calls for fails here
  // and is not silently skipped.
  void nextLine() {
    EXPECT_TRUE(atLineEnd()) << "at " << pos_;
    if (pos_ < s_.size()) ++pos_;
  }
  bool done() const { return pos_ >= s_.size(); }

  std::string token() {
    // Called to skip the blanks; the answer is not needed. At a line end the token comes back
    // empty.
    atLineEnd();
    if (pos_ < s_.size() && s_[pos_] == '"') return quoted();
    const size_t start = pos_;
    while (pos_ < s_.size() && s_[pos_] != ' ' && s_[pos_] != '\n') ++pos_;
    return s_.substr(start, pos_ - start);
  }

  // Reads the kind first and lets it decide how many tokens follow. A list calls this again for
  // its items, so lists may nest.
  Value value() {
    Value v;
    v.kind = token();
    // How many numbers follow each fixed-size kind, for example 9 for a matrix and 12 for a
    // transform, which is the matrix and its offset.
    static const std::map<std::string, int> widths = {{"i", 1}, {"f", 1}, {"v", 3}, {"c", 3},
                                                      {"a", 4}, {"m", 9}, {"t", 12}};
    static const std::map<std::string, int> listWidths = {{"I", 1}, {"F", 1}, {"V", 3}, {"C", 3}};
    if (widths.count(v.kind)) {
      for (int i = 0; i < widths.at(v.kind); ++i) v.nums.push_back(number(v.kind == "i"));
    } else if (v.kind == "s") {
      // Takes off the leading quote that quoted() adds as a marker.
      v.text = token().substr(1);
    } else if (v.kind == "p") {
      // There are three forms: "none" stands alone, while "extern" and an instance id are both
      // followed by an output index.
      const std::string ref = token();
      if (ref == "none") {
        v.text = ref;
      } else {
        if (ref == "extern")
          v.text = ref;
        else
          v.id = std::stoull(ref);
        v.output = std::stoi(token());
      }
    } else if (v.kind == "list") {
      // The count is followed by that many complete values, each with its own kind.
      const int n = std::stoi(token());
      for (int i = 0; i < n; ++i) v.items.push_back(value());
    } else if (v.kind.size() == 2 && v.kind[1] == 'H' && listWidths.count(v.kind.substr(0, 1))) {
      // Cuts "VH" down to "V", so a hex list and a plain list of the same numbers give equal
      // values. HexAndPlainListsAgree depends on this.
      v.kind = v.kind.substr(0, 1);
      // The count in the file is in elements, not numbers: "VH 5" means 15 words, which are 120
      // hex digits.
      const size_t n = std::stoul(token()) * size_t(listWidths.at(v.kind));
      const std::string hex = token();
      // An empty hex list is written as a single "-", hence the length of 1.
      EXPECT_EQ(hex.size(), n == 0 ? 1 : n * 8);
      for (size_t i = 0; i < n; ++i) {
        uint32_t word = 0;
        // Puts a word together from four digit pairs, lowest byte first: 02000000 gives 2, and
        // fcffffff gives 0xfffffffc, which the cast below turns into -4.
        for (int b = 0; b < 4; ++b) word |= uint32_t(std::stoul(hex.substr(i * 8 + size_t(b) * 2, 2), nullptr, 16))
                                            << (8 * b);
        if (v.kind == "I") {
          v.nums.push_back(double(int32_t(word)));
        } else {
          float f;
          // Copies the bits and does not convert the number, so the float is exactly the one that
          // was stored.
          std::memcpy(&f, &word, 4);
          v.nums.push_back(f);
        }
      }
    } else if (listWidths.count(v.kind)) {
      const size_t n = std::stoul(token()) * size_t(listWidths.at(v.kind));
      for (size_t i = 0; i < n; ++i) v.nums.push_back(number(v.kind == "I"));
    } else {
      // What remains has to be "none"; an unknown kind is reported by this check.
      EXPECT_EQ(v.kind, "none");
    }
    return v;
  }

 private:
  // Uses strtof so that the text is rounded straight to a float: "0.100000001" gives 0.1f, which
  // then equals the expected 0.1f widened to double. Integers of 32 bits fit a double without
  // loss.
  double number(bool integer) {
    const std::string t = token();
    return integer ? double(std::stol(t)) : double(std::strtof(t.c_str(), nullptr));
  }
  // A quoted text, answered with a leading '"' so it differs from a bare one.
  std::string quoted() {
    std::string out = "\"";
    ++pos_;
    while (pos_ < s_.size() && s_[pos_] != '"') {
      char c = s_[pos_++];
      if (c == '\\') {
        const char e = s_[pos_++];
        // n, r and t stand for control characters, and another escaped character stands for
        // itself, which covers the quote and the backslash. The x form is handled next and
        // replaces this result with the byte given by two hex digits.
        c = e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
        if (e == 'x') {
          c = char(std::stoi(s_.substr(pos_, 2), nullptr, 16));
          pos_ += 2;
        }
      }
      out += c;
    }
    // Steps over the closing quote, so the next token starts behind it.
    ++pos_;
    return out;
  }

  const std::string &s_;
  size_t pos_ = 0;
};

// Plug-in types and parameter names may appear with or without quotes; "Test Material" needs them
// because of its blank. This makes both spellings equal.
std::string bare(const std::string &token) { return !token.empty() && token[0] == '"' ? token.substr(1) : token; }

// Follows the file's order: the header line, the settings up to "end", then plugin blocks until
// the text runs out. Mismatches are reported as test failures while parsing goes on.
Scene parseScene(const std::string &text) {
  Scene scene;
  Reader r(text);
  EXPECT_EQ(r.token(), "LMSCENE");
  scene.version = std::stoi(r.token());
  r.nextLine();
  EXPECT_EQ(r.token(), "settings");
  r.nextLine();
  for (std::string name = r.token(); name != "end"; name = r.token()) {
    // Lines that share a first word add to the same entry. Two "environment" lines end up as one
    // run of tokens, which is why the settings test looks for them in the raw text.
    auto &tokens = scene.settings[name];
    while (!r.atLineEnd()) tokens.push_back(r.token());
    r.nextLine();
  }
  r.nextLine();
  while (!r.done()) {
    EXPECT_EQ(r.token(), "plugin");
    Instance in;
    in.type = bare(r.token());
    in.id = std::stoull(r.token());
    // The instance name is expected in quotes even when it is empty: the token is then just the
    // marker, and cutting it off leaves an empty text.
    in.name = r.token().substr(1);
    r.nextLine();
    for (std::string name = r.token(); name != "end"; name = r.token()) {
      in.params[bare(name)] = r.value();
      r.nextLine();
    }
    r.nextLine();
    scene.instances.push_back(std::move(in));
  }
  return scene;
}

// Expected values, made from what the test sets.
Value num(const std::string &kind, std::vector<double> nums) {
  Value v;
  v.kind = kind;
  v.nums = std::move(nums);
  return v;
}
Value str(const std::string &text) {
  Value v;
  v.kind = "s";
  v.text = text;
  return v;
}
Value ref(uint64_t id, int output = 0) {
  Value v;
  v.kind = "p";
  v.id = id;
  v.output = output;
  return v;
}
Value list(std::vector<Value> items) {
  Value v;
  v.kind = "list";
  v.items = std::move(items);
  return v;
}
// Widens from float and not from a double literal, because 0.1f as a double is not 0.1 and an
// exact comparison would fail.
std::vector<double> floats(std::initializer_list<float> values) { return std::vector<double>(values.begin(), values.end()); }
// Lists the three matrix vectors and then the offset, the order of the twelve numbers of a "t"
// value.
std::vector<double> transformNums(const Transform &t) {
  std::vector<double> out;
  for (int i = 0; i < 3; ++i)
    for (float f : {t.m.f[i].x, t.m.f[i].y, t.m.f[i].z}) out.push_back(f);
  for (float f : {t.offs.x, t.offs.y, t.offs.z}) out.push_back(f);
  return out;
}

// ---------------------------------------------------------------------------
// Two plug-in types with parameter descriptions, registered in a manager.

class TestPlugin : public LumoPlugin {
 public:
  explicit TestPlugin(LumoPluginDesc *desc) : LumoPlugin(desc) {}
};

class TestDesc : public LumoPluginDesc {
 public:
  // Hands the base the address of a member that is constructed after it. The rows are filled in
  // later, before the descriptor is registered with a manager.
  TestDesc(PluginID id, const char *name) : LumoPluginDesc(&rows), id_(id), name_(name) {}
  PluginID getPluginID() override { return id_; }
  Plugin *newPlugin(void *) override { return new TestPlugin(this); }
  void deletePlugin(Plugin *plugin) override { delete plugin; }
  int supportsInterface(InterfaceID id) override { return sameInterfaceID(id, EXT_LUMO_PLUGIN); }
  const char *getName() override { return name_; }
  LumoParameterListDesc rows;

 private:
  PluginID id_;
  const char *name_;
};

// Reads in binary mode so that the bytes are compared as written. A file that cannot be opened
// gives an empty string.
std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool exists(const std::string &path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Brings together what a text writer has to escape or leave alone: quotes, a line break, a
// two-byte UTF-8 character, a backslash and a tab. The "%d" would come back changed if the text
// were used as a format string.
const char *const kLabel = "say \"hi\"\nto caf\xc3\xa9 \\ \t%d";

// Registers two plug-in types, creates an instance of each and sets the values that expectedMesh
// and expectedMaterial list again. A value changed in SetUp has to be changed there as well.
class SceneExporterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/lmscene.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;

    mesh.rows.addParamVector("vertices", Vector(), kParamList);
    mesh.rows.addParamInt("faces", 0, kParamList);
    mesh.rows.addParam("map_channels", kParamTypeList, kParamList);
    mesh.rows.addParamVector("normals", Vector(), kParamList);
    // An output is not a parameter value: expectedMesh has no entry for it, and the test compares
    // the whole map.
    mesh.rows.addOutputParamTexture("out_color");
    material.rows.addParamColor("diffuse", Color(1, 1, 1));
    material.rows.addParamAColor("filter", AColor());
    material.rows.addParamFloat("ior", 1.5f);
    material.rows.addParamInt("count", 0);
    material.rows.addParamBool("flag", 0);
    material.rows.addParamVector("dir", Vector());
    material.rows.addParamMatrix("basis", Matrix());
    material.rows.addParamTransform("xform", Transform());
    material.rows.addParamFloat("speed", 0.0f);
    material.rows.addParamString("label", "");
    material.rows.addParamPlugin("texture", 0);
    material.rows.addParamPlugin("layers", 0, kParamList);
    material.rows.addParamString("names", "", kParamList);
    material.rows.addParam("mtls", kParamTypeList, kParamList);
    material.rows.addParam("lookup", kParamTypeList, kParamList);
    // Described but not given a value, so the export has to leave it out and not write the default
    // 4.
    material.rows.addParamInt("unset", 4);
    ASSERT_EQ(manager.addSystemPluginDesc(&mesh, nullptr), 1);
    ASSERT_EQ(manager.addSystemPluginDesc(&material, nullptr), 1);

    meshPlugin = manager.createPlugin(0x7E570001, nullptr, 0);
    matPlugin = manager.createPlugin(0x7E570002, nullptr, 0);
    ASSERT_NE(meshPlugin, nullptr);
    ASSERT_NE(matPlugin, nullptr);
    meshPlugin->setName("Mesh \"one\" caf\xc3\xa9");

    auto verts = hold<DefVectorListParam>("vertices");
    // Mixes fractions, tiny negative numbers and values near 3e8 to test the number format over a
    // wide range. expectedMesh repeats the same float expressions so that the rounding is the
    // same.
    for (int i = 0; i < 5; ++i) verts->addElement(Vector(0.1f * float(i), -1e-7f * float(i), 3e8f + float(i)));
    auto faces = hold<DefIntListParam>("faces");
    for (int f : {0, 1, 2, 2, 3, -4}) faces->addElement(f);
    auto maps = hold<DefGeomMapChannel>("map_channels");
    auto channel = std::make_shared<GeomMapChannel>(7, nullptr, nullptr);
    channel->tverts->addElement(Vector(0.25f, 0.5f, 0));
    channel->tverts->addElement(Vector(1.0f / 3.0f, 1, 0));
    channel->faces->addElement(1);
    channel->faces->addElement(0);
    maps->addChannel(channel);
    // Set, but empty: it must appear as a list of length 0, in contrast to "unset", which must not
    // appear.
    auto normals = hold<DefVectorListParam>("normals");
    set(meshPlugin, {verts, faces, maps, normals});

    // The keys at 0 and 2 lie on both sides of the frame time 1.0 set below, so the export has to
    // evaluate the animation and cannot just copy a key.
    motion.setKey(Transform(Matrix(), Vector(0, 0, 0)), 0.0);
    motion.setKey(Transform(Matrix(Vector(2, 0, 0), Vector(0, 2, 0), Vector(0, 0, 2)), Vector(4, 0, 0)), 2.0);
    speed.setKey(1.0f, 0.0);
    speed.setKey(3.0f, 2.0);
    auto layers = hold<DefPluginListParam>("layers");
    // Three kinds of reference in one list: an instance of this manager with output 1, a null
    // entry that reads back as "none", and a plug-in the manager did not create, which reads back
    // as "extern".
    layers->addPlugin(meshPlugin, 1);
    layers->addPlugin(nullptr);
    layers->addPlugin(&outsider);
    auto mtls = hold<DefMultiMtlParam>("mtls");
    mtls->addMaterial(meshPlugin, 3);
    // The material refers to itself here, so a reference may point to the very instance whose
    // block is being written.
    mtls->addMaterial(matPlugin, 9);
    auto lookup = hold<DefPluginPairListParam>("lookup");
    lookup->addPair("first", meshPlugin);
    lookup->addPair("", nullptr);
    set(matPlugin, {hold<DefColorParam>("diffuse", Color(0.1f, 0.2f, 0.3f)),
                    hold<DefAColorParam>("filter", AColor(Color(1, 0.5f, 0.25f), 0.125f)),
                    hold<DefFloatParam>("ior", 1.333333f), hold<DefIntParam>("count", -17),
                    hold<DefIntParam>("flag", 1), hold<DefVectorParam>("dir", Vector(1e-30f, -2.5f, 7)),
                    hold<DefMatrixParam>("basis", Matrix(Vector(1, 2, 3), Vector(4, 5, 6), Vector(7, 8, 9))),
                    hold<DefAnimTransformParam>("xform", motion), hold<DefAnimRealParam>("speed", speed),
                    hold<DefStringParam>("label", kLabel), hold<DefPluginParam>("texture", meshPlugin, 2), layers,
                    hold<DefStringListParam>("names", std::vector<std::wstring>{L"a b", L"\u00e9\"", L""}), mtls,
                    lookup});

    // Differs from the sequence width 320 on purpose: the imageSize line must show 320, which
    // tells the two sources apart.
    options.outputWidth = 321;
    sequenceData.width = 320;
    sequenceData.height = 200;
    const int32_t frames[3] = {4, 5, 9};
    // The numbers have a gap, and the settings line carries just the first and last of them, 4 and
    // 9.
    sequenceData.setFrames(3, frames);
    sequenceData.animStart = 0.5;
    sequenceData.animEnd = 2.5;
    frameData.frameTime = 1.0;
    frameData.fov = 0.5f;
    frameData.camTransform = Transform(Matrix(), Vector(1, 2, 3));
  }
  void TearDown() override {
    // The null checks matter because TearDown also runs after an assertion in SetUp has ended it
    // early. The plug-ins are deleted here, while the manager and the parameter holders still
    // exist.
    if (meshPlugin) manager.deletePlugin(meshPlugin);
    if (matPlugin) manager.deletePlugin(matPlugin);
    const int rc = std::system(("rm -rf '" + dir + "'").c_str());
    (void)rc;
  }

  template <class Holder, class... Args>
  std::shared_ptr<Holder> hold(Args &&...args) {
    // setParameter is given a raw pointer, so the fixture keeps a shared reference to keep the
    // parameter alive for the exports.
    auto h = std::make_shared<Holder>(std::forward<Args>(args)...);
    holders.push_back(h);
    return h;
  }
  void set(Plugin *plugin, std::initializer_list<std::shared_ptr<LumoPluginParameter>> params) {
    auto *iface = static_cast<LumoPluginInterface *>(plugin->getInterface(EXT_LUMO_PLUGIN));
    ASSERT_NE(iface, nullptr);
    for (const auto &p : params) ASSERT_EQ(iface->setParameter(p.get()), 1) << p->getName();
  }
  // Writes with format version 1, using the fixture's manager and settings. Each call takes a new
  // exporter, so tests can change the options between calls.
  int exportTo(const std::string &path, bool hex) {
    LumoSceneExporter exporter(path.c_str(), &manager, &sequenceData, &frameData, &options, hex);
    return exporter.exportScene(1, 0, 0, 0, 0);
  }

  // What the test set, as the file must carry it (read at the frame time 1).
  std::map<std::string, Value> expectedMesh() const {
    Value verts = num("V", {});
    for (int i = 0; i < 5; ++i)
      for (float f : {0.1f * float(i), -1e-7f * float(i), 3e8f + float(i)}) verts.nums.push_back(f);
    return {{"vertices", verts},
            {"faces", num("I", {0, 1, 2, 2, 3, -4})},
            {"map_channels",
             list({list({num("i", {7}), num("V", floats({0.25f, 0.5f, 0, 1.0f / 3.0f, 1, 0})), num("I", {1, 0})})})},
            {"normals", num("V", {})}};
  }
  std::map<std::string, Value> expectedMaterial() const {
    // Takes the ids from the live instances, so the expectation does not depend on how the manager
    // numbers them.
    const uint64_t meshId = meshPlugin->getInstanceID(), matId = matPlugin->getInstanceID();
    Value none;
    none.kind = "p";
    none.text = "none";
    // The reader gives an "extern" reference the id 0 and puts the word in the text; the expected
    // value is built the same way.
    Value outside = ref(0, 0);
    outside.text = "extern";
    return {
        {"diffuse", num("c", floats({0.1f, 0.2f, 0.3f}))},
        {"filter", num("a", floats({1, 0.5f, 0.25f, 0.125f}))},
        {"ior", num("f", floats({1.333333f}))},
        {"count", num("i", {-17})},
        {"flag", num("i", {1})},
        {"dir", num("v", floats({1e-30f, -2.5f, 7}))},
        {"basis", num("m", {1, 2, 3, 4, 5, 6, 7, 8, 9})},
        // Between the keys, at the frame time.
        {"xform", num("t", transformNums(motion.getValue(1.0)))},
        {"speed", num("f", {speed.getValue(1.0)})},
        {"label", str(kLabel)},
        {"texture", ref(meshId, 2)},
        {"layers", list({ref(meshId, 1), none, outside})},
        {"names", list({str("a b"), str("\xc3\xa9\""), str("")})},
        {"mtls", list({list({num("i", {3}), ref(meshId, 0)}), list({num("i", {9}), ref(matId, 0)})})},
        {"lookup", list({list({str("first"), ref(meshId, 0)}), list({str(""), none})})},
    };
  }

  std::string dir;
  // The descriptors outlive the manager, which unregisters them when it goes.
  TestDesc mesh{0x7E570001, "TestMesh"};
  TestDesc material{0x7E570002, "Test Material"};
  DefaultPluginManager manager;
  Plugin *meshPlugin = nullptr;
  Plugin *matPlugin = nullptr;
  // Has no descriptor and is not created by the manager, which makes it the foreign plug-in in the
  // layers list.
  TestPlugin outsider{nullptr};
  AnimatedTransform motion;
  AnimatedReal speed;
  std::vector<std::shared_ptr<LumoPluginParameter>> holders;
  OrvSequenceData sequenceData;
  OrvaneFrameData frameData;
  AllOptions options;
};

}  // namespace

TEST_F(SceneExporterTest, MissingPartAnswersZeroAndWritesNothing) {
  // Each round leaves out one of the four parts: manager, sequence data, frame data or options.
  // The file must not even be created.
  for (int missing = 0; missing < 4; ++missing) {
    SCOPED_TRACE(missing);
    const std::string path = dir + "/missing.lmscene";
    LumoSceneExporter exporter(path.c_str(), missing == 0 ? nullptr : &manager,
                               missing == 1 ? nullptr : &sequenceData, missing == 2 ? nullptr : &frameData,
                               missing == 3 ? nullptr : &options, false);
    EXPECT_EQ(exporter.exportScene(1, 0, 0, 0, 0), 0);
    EXPECT_FALSE(exists(path));
  }
  // An empty file name and a version this core does not write.
  LumoSceneExporter unnamed("", &manager, &sequenceData, &frameData, &options, false);
  EXPECT_EQ(unnamed.exportScene(1, 0, 0, 0, 0), 0);
  LumoSceneExporter future((dir + "/v2.lmscene").c_str(), &manager, &sequenceData, &frameData, &options, false);
  EXPECT_EQ(future.exportScene(2, 0, 0, 0, 0), 0);
  EXPECT_FALSE(exists(dir + "/v2.lmscene"));
}

TEST_F(SceneExporterTest, EveryInstanceAndParameterReadsBackEqual) {
  const std::string path = dir + "/scene.lmscene";
  ASSERT_EQ(exportTo(path, false), 1);
  const Scene scene = parseScene(readFile(path));
  EXPECT_EQ(scene.version, 1);
  ASSERT_EQ(scene.instances.size(), 2u);
  // The instances are expected in the order in which SetUp created them, the mesh before the
  // material.
  const Instance &m = scene.instances[0];
  EXPECT_EQ(m.type, "TestMesh");
  EXPECT_EQ(m.id, meshPlugin->getInstanceID());
  EXPECT_EQ(m.name, "Mesh \"one\" caf\xc3\xa9");
  EXPECT_EQ(m.params, expectedMesh());
  const Instance &t = scene.instances[1];
  EXPECT_EQ(t.type, "Test Material");
  EXPECT_EQ(t.id, matPlugin->getInstanceID());
  EXPECT_EQ(t.name, "");
  const auto expect = expectedMaterial();
  EXPECT_EQ(t.params.size(), expect.size());  // "unset" is not written
  for (const auto &e : expect) {
    auto it = t.params.find(e.first);
    ASSERT_NE(it, t.params.end()) << e.first;
    EXPECT_EQ(it->second, e.second) << e.first;
  }
}

TEST_F(SceneExporterTest, HexAndPlainListsAgree) {
  ASSERT_EQ(exportTo(dir + "/plain.lmscene", false), 1);
  ASSERT_EQ(exportTo(dir + "/hex.lmscene", true), 1);
  const std::string plain = readFile(dir + "/plain.lmscene"), hex = readFile(dir + "/hex.lmscene");
  EXPECT_NE(plain.find("vertices V 5 "), std::string::npos);
  EXPECT_NE(hex.find("vertices VH 5 "), std::string::npos);
  // Shows the first four of the six indices, 0, 1, 2, 2, as eight digits each with the lowest byte
  // first.
  EXPECT_NE(hex.find("faces IH 6 00000000010000000200000002000000") , std::string::npos);
  EXPECT_NE(hex.find("normals VH 0 -\n"), std::string::npos);
  const Scene a = parseScene(plain), b = parseScene(hex);
  ASSERT_EQ(a.instances.size(), b.instances.size());
  for (size_t i = 0; i < a.instances.size(); ++i) EXPECT_EQ(a.instances[i].params, b.instances[i].params);
  EXPECT_EQ(a.settings.at("meshHex"), std::vector<std::string>{"0"});
  EXPECT_EQ(b.settings.at("meshHex"), std::vector<std::string>{"1"});
}

TEST_F(SceneExporterTest, SettingsComeFromOptionsSequenceAndCamera) {
  struct Case {
    int raw;
    const wchar_t *rawName;
    int save;
    const wchar_t *saveName;
    const char *expect;  // null: no output file
  };
  // The raw image file wins when it is switched on and has a name. Otherwise the normal output
  // file counts, if saving is on and it has a name, and if neither holds there is no output file.
  const Case cases[] = {
      {1, L"/r/raw.lmfb", 1, L"/o/out.png", "/r/raw.lmfb"},
      {1, L"", 1, L"/o/out\u00e9.png", "/o/out\xc3\xa9.png"},
      {0, L"/r/raw.lmfb", 1, L"/o/out.png", "/o/out.png"},
      {0, L"/r/raw.lmfb", 0, L"/o/out.png", nullptr},
      {1, L"", 1, L"", nullptr},
  };
  for (const Case &c : cases) {
    options.renderToRawImage = c.raw;
    options.rawImageFile = c.rawName;
    options.saveOutputFile = c.save;
    options.outputFile = c.saveName;
    LumoSettingsHolder holder;
    // No file name is needed, since fillSettings fills the holder and writes nothing.
    LumoSceneExporter(nullptr, &manager, &sequenceData, &frameData, &options, false).fillSettings(holder);
    if (c.expect)
      EXPECT_STREQ(holder.getOutputFile(), c.expect);
    else
      EXPECT_EQ(holder.getOutputFile(), nullptr);
  }

  options.animationOn = 1;
  options.framesPerSecond = 25.0f;
  options.giEnvOverride = 1;
  options.refractEnvOverride = 1;
  // Three slots get a colour, but just the GI and refraction overrides were switched on above. The
  // background colour must therefore stay out of the file.
  sequenceData.slots[SequenceDataBgMap::kGI].color = Color(0.5f, 0.25f, 1);
  sequenceData.slots[SequenceDataBgMap::kBackground].color = Color(1, 1, 1);
  sequenceData.slots[SequenceDataBgMap::kRefraction].color = Color(0, 0.75f, 0);
  const std::string path = dir + "/settings.lmscene";
  ASSERT_EQ(exportTo(path, false), 1);
  const Scene scene = parseScene(readFile(path));
  using Tokens = std::vector<std::string>;
  EXPECT_EQ(scene.settings.at("animation"), Tokens{"1"});
  // One second divided by 25 frames is 0.04, shown here as the nearest float with nine significant
  // digits, enough to get the same float back.
  EXPECT_EQ(scene.settings.at("frameDuration"), Tokens{"0.0399999991"});
  // Depends on the loop above: its last case leaves the options with raw output on and both file
  // names empty.
  EXPECT_EQ(scene.settings.at("outputFile"), Tokens{"none"});
  EXPECT_EQ(scene.settings.at("imageSize"), (Tokens{"320", "200"}));
  EXPECT_EQ(scene.settings.at("frames"), (Tokens{"4", "9"}));
  EXPECT_EQ(scene.settings.at("animRange"), (Tokens{"0.5", "2.5"}));
  EXPECT_EQ(scene.settings.at("frameTime"), Tokens{"1"});
  EXPECT_EQ(scene.settings.at("cameraTransform"), (Tokens{"1", "0", "0", "0", "1", "0", "0", "0", "1", "1", "2", "3"}));
  EXPECT_EQ(scene.settings.at("cameraView")[0], "0.5");
  // Only the overridden slots, in slot order.
  EXPECT_EQ(readFile(path).find("environment background"), std::string::npos);
  EXPECT_NE(readFile(path).find("environment gi 0.5 0.25 1\nenvironment refraction 0 0.75 0\n"), std::string::npos);
}

TEST_F(SceneExporterTest, SmallSceneHasTheDocumentedLayout) {
  // One instance with three values; everything else at its default.
  TestDesc one{0x7E570003, "One"};
  // A manager of its own, so the expected text holds one plugin block, with id 1, and the
  // fixture's instances stay out.
  DefaultPluginManager small;
  one.rows.addParamInt("n", 0);
  one.rows.addParamFloat("x", 0);
  one.rows.addParamString("s", "");
  ASSERT_EQ(small.addSystemPluginDesc(&one, nullptr), 1);
  Plugin *p = small.createPlugin(0x7E570003, nullptr, 0);
  ASSERT_NE(p, nullptr);
  set(p, {hold<DefIntParam>("n", 3), hold<DefFloatParam>("x", 0.1f), hold<DefStringParam>("s", "a\"b")});
  OrvSequenceData sd;
  OrvaneFrameData fd;
  AllOptions o;
  const std::string path = dir + "/small.lmscene";
  ASSERT_EQ(LumoSceneExporter(path.c_str(), &small, &sd, &fd, &o, false).exportScene(1, 0, 0, 0, 0), 1);
  // Compares the whole file byte for byte, so a change in line order, spacing or number format
  // shows up here. Note that 0.1f appears as 0.100000001 and that the quote in the text is
  // escaped.
  EXPECT_EQ(readFile(path),
            "LMSCENE 1\n"
            "settings\n"
            "animation 0\n"
            "frameDuration 0.0333333351\n"
            "outputFile none\n"
            "imageSize 640 480\n"
            "pixelAspect 1\n"
            "frames 0 0\n"
            "animRange 0 0\n"
            "frameTime 0\n"
            "cameraTransform 0 0 0 0 0 0 0 0 0 0 0 0\n"
            "cameraView 0 200 0.100000001 0 1\n"
            "meshHex 0\n"
            "end\n"
            "plugin One 1 \"\"\n"
            "  n i 3\n"
            "  x f 0.100000001\n"
            "  s s \"a\\\"b\"\n"
            "end\n");
  // TearDown knows nothing of this instance, so it goes here, before its manager does.
  small.deletePlugin(p);
}

TEST_F(SceneExporterTest, FailedWriteKeepsTheOlderFile) {
  const std::string path = dir + "/kept.lmscene";
  ASSERT_EQ(exportTo(path, false), 1);
  const std::string before = readFile(path);
  // Files may not grow past 64 bytes while the export runs: the write fails.
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // Going past the limit raises SIGXFSZ, which ends the process by default. Ignoring it first
  // makes the write return an error instead, which the exporter can then report.
  void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // Lowers the soft limit and leaves the hard one as it was, so the old value can be put back
  // without special rights.
  small.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // Asks for hex this time, so the content would differ from the older file if it did get through.
  const int result = exportTo(path, true);
  // Limit and signal handler are put back before the checks, so that later writes of the test
  // program are not cut off at 64 bytes.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(readFile(path), before);
  // No temporary file is left beside it.
  EXPECT_EQ(std::system(("test $(ls -A '" + dir + "' | wc -l) -eq 1").c_str()), 0);
}
