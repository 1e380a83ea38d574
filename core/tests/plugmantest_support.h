// Test helpers of the plug-in manager: a manager whose kind exporters make
// recording plug-ins along the common road, a fixture that loads the
// recording library, small scene objects, the recorded scene of a manager as
// text, and a temporary folder.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/camera.h"
#include "core/geometry.h"
#include "core/light.h"
#include "core/material.h"
#include "core/materialcomposite.h"
#include "core/meshdata.h"
#include "core/brdf.h"
#include "core/texture.h"
#include "core/plugman.h"
#include "core/textutils.h"
#include "lumo/lumoplugin.h"
#include "lumo/renderview.h"
#include "sdk/defparams.h"
#include "testrecorder.h"

namespace plugmantest {

using namespace TavLumoCore;
using LmUtils::DefFloatParam;
using LmUtils::DefIntParam;
using LmUtils::DefPluginParam;
using LmUtils::DefTransformParam;
using LmUtils::DefVectorParam;
using Lines = std::vector<std::string>;

// Kind exporters in the shape every export follows: create, set the
// parameters through tracked holders, record under the name.
class RecordingPlugman : public LumoPlugman {
 public:
  using LumoPlugman::LumoPlugman;

  Plugin *exportRenderView(const RenderView &view) override {
    Plugin *p = newPlugin("RenderView");
    if (!p || !setParam(p, makeParam<DefFloatParam>("fov", view.fov.getValue(0.0)))) return nullptr;
    renderView = view;
    renderViewExported = true;
    return p;
  }
  Plugin *exportStaticMesh(const GeomStaticMesh &g) override {
    lastStaticMeshData = g.mesh.get();
    Plugin *p = newPlugin("GeomStaticMesh");
    if (!p || !setParam(p, makeParam<DefIntParam>("faces", g.mesh ? g.mesh->getNumFaces() : 0))) return nullptr;
    return recordPlugin(geometryTable, g.name, p);
  }
  Plugin *exportInfinitePlane(const GeomInfinitePlane &g) override {
    Plugin *p = newPlugin("GeomInfinitePlane");
    if (!p || !setParam(p, makeParam<DefVectorParam>("normal", LmUtils::Vector(0, 0, 1)))) return nullptr;
    return recordPlugin(geometryTable, g.name, p);
  }
  Plugin *exportLayeredMaterial(const MaterialLayeredBRDF &m) override {
    Plugin *p = newPlugin("MtlLayeredBRDF");
    const std::string name = wideToUtf8(m.name);
    if (!p || !setParam(p, makeParam<LmUtils::DefStringParam>("label", name.c_str()))) return nullptr;
    return recordPlugin(materialTable, m.name, p);
  }
  bool exportNode(const std::wstring &name, const std::wstring &geometry, const std::wstring &material,
                  const LmUtils::Transform &transform) override {
    Plugin *g = findGeometryPlugin(geometry);
    Plugin *m = findMaterialPlugin(material);
    if (!g || !m) return false;
    Plugin *p = newPlugin("Node");
    if (!p || !setParam(p, makeParam<DefPluginParam>("geometry", g)) ||
        !setParam(p, makeParam<DefPluginParam>("material", m)) ||
        !setParam(p, makeParam<DefTransformParam>("transform", transform)))
      return false;
    Node node;
    node.name = name;
    node.geometry = geometry;
    node.material = material;
    node.transform = transform;
    nodes.push_back(node);
    return true;
  }
  Plugin *exportOmniLight(const OmniLight &l) override {
    Plugin *p = newPlugin("LightOmni");
    if (!p || !setParam(p, makeParam<DefFloatParam>("intensity", l.intensity))) return nullptr;
    return p;
  }
  Plugin *exportSunLight(const SunLight &l) override {
    auto it = sunTable.find(l.name);
    if (it != sunTable.end()) return it->second;
    Plugin *p = newPlugin("SunLight");
    if (!p || !setParam(p, makeParam<DefFloatParam>("turbidity", l.turbidity))) return nullptr;
    return recordPlugin(sunTable, l.name, p);
  }
  Plugin *exportPhysicalCamera(const std::shared_ptr<PhysicalCamera> &c) override {
    Plugin *p = newPlugin("CameraPhysical");
    if (!c || !p || !setParam(p, makeParam<DefFloatParam>("f_number", c->f_number))) return nullptr;
    cameras.push_back(c);
    return p;
  }

  const LumoMeshData *lastStaticMeshData = nullptr;
};

// Texture exports standing in for the texture export of its own issue, so
// that the BRDF and material tests see their texture slots: a texture
// becomes a "TexAColor" recording plug-in; its colour form is that plug-in
// under the slot's name, its intensity form a "TexAColorOp" over it read at
// output 7. Textures listed in `failing` cannot be exported.
class TexturePlugman : public LumoPlugman {
 public:
  using LumoPlugman::LumoPlugman;

  Plugin *exportTexture(const std::shared_ptr<BaseTexture> &texture) override {
    if (!texture || failing.count(texture.get())) return nullptr;
    Plugin *p = newPlugin("TexAColor");
    if (p) textureKeepAlive.emplace(texture, 0);
    return p;
  }
  LmUtils::LumoPluginParameter *exportTextureParam(const std::shared_ptr<BaseTexture> &texture,
                                                   const char *name) override {
    Plugin *p = exportTexture(texture);
    return p ? makeParam<DefPluginParam>(name, p) : nullptr;
  }
  LmUtils::LumoPluginParameter *exportColorIntensity(Plugin *texture, const char *name) override {
    Plugin *op = newPlugin("TexAColorOp");
    if (!op || !setParam(op, makeParam<DefPluginParam>("color_a", texture))) return nullptr;
    return makeParam<DefPluginParam>(name, op, 7);
  }

  std::set<const BaseTexture *> failing;
};

inline TestRecorderControl *controlOf(LumoPlugman &manager) {
  struct Find : EnumPluginLibDescCallback {
    int enumLibDesc(PluginLibDesc *lib) override {
      if (PluginInterface *i = lib->getInterface(EXT_TEST_RECORDER_CONTROL)) found = static_cast<TestRecorderControl *>(i);
      return found ? 0 : 1;
    }
    TestRecorderControl *found = nullptr;
  } find;
  manager.getPluginManager()->enumLibraries(&find);
  return find.found;
}

// Every plug-in of the manager in instance-id order: "Type#id", then one
// line per recorded parameter.
inline std::vector<std::string> recordedScene(LumoPlugman &manager) {
  struct Walk : EnumPluginCallback {
    int enumPlugin(Plugin *plugin) override {
      auto *rec = static_cast<TestRecorderInterface *>(plugin->getInterface(EXT_TEST_RECORDER));
      if (!rec) {
        lines.push_back("?");
        return 1;
      }
      lines.push_back(std::string(rec->getTypeName()) + "#" + std::to_string(rec->getRecordedInstanceID()));
      const char *name = nullptr, *kind = nullptr, *value = nullptr;
      for (int i = 0; rec->getRecord(i, &name, &kind, &value); ++i)
        lines.push_back(std::string("  ") + name + " " + kind + " " + value);
      return 1;
    }
    std::vector<std::string> lines;
  } walk;
  manager.getPluginManager()->enumPlugins(&walk);
  return walk.lines;
}


inline TestRecorderInterface *recorderOf(Plugin *plugin) {
  return plugin ? static_cast<TestRecorderInterface *>(plugin->getInterface(EXT_TEST_RECORDER)) : nullptr;
}

// "name kind value" per recorded set, in call order.
inline Lines paramsOf(Plugin *plugin) {
  Lines lines;
  TestRecorderInterface *rec = recorderOf(plugin);
  if (!rec) return lines;
  const char *name = nullptr, *kind = nullptr, *value = nullptr;
  for (int i = 0; rec->getRecord(i, &name, &kind, &value); ++i)
    lines.push_back(std::string(name) + " " + kind + " " + value);
  return lines;
}

// The names only.
inline Lines namesOf(Plugin *plugin) {
  Lines names;
  for (const std::string &line : paramsOf(plugin)) names.push_back(line.substr(0, line.find(' ')));
  return names;
}

// "@<instance id>" as the recorder shows a plug-in value.
inline std::string ref(Plugin *plugin) { return "@" + std::to_string(recorderOf(plugin)->getRecordedInstanceID()); }

// The recorder's type name of a plug-in ("" for none).
inline std::string typeOf(Plugin *plugin) {
  TestRecorderInterface *rec = recorderOf(plugin);
  return rec ? rec->getTypeName() : "";
}

// Type names of the manager's plug-ins in instance order.
inline Lines typesOf(LumoPlugman &manager) {
  Lines types;
  for (const std::string &line : recordedScene(manager))
    if (line.rfind("  ", 0) != 0) types.push_back(line.substr(0, line.find('#')));
  return types;
}

// The plug-ins of one type in instance order.
inline std::vector<Plugin *> pluginsOf(LumoPlugman &manager, const std::string &type) {
  struct Walk : EnumPluginCallback {
    int enumPlugin(Plugin *plugin) override {
      TestRecorderInterface *rec = recorderOf(plugin);
      if (rec && type == rec->getTypeName()) found.push_back(plugin);
      return 1;
    }
    std::string type;
    std::vector<Plugin *> found;
  } walk;
  walk.type = type;
  manager.getPluginManager()->enumPlugins(&walk);
  return walk.found;
}


// The parameter names sent to each type, from the manager's recorded scene.
using SentNames = std::map<std::string, std::set<std::string>>;
inline SentNames sentNames(LumoPlugman &manager) {
  SentNames sent;
  std::string type;
  for (const std::string &line : recordedScene(manager)) {
    if (line.rfind("  ", 0) != 0) {
      type = line.substr(0, line.find('#'));
      sent[type];
    } else {
      sent[type].insert(line.substr(2, line.find(' ', 2) - 2));
    }
  }
  return sent;
}

// Checks that every sent name is a row of its type, for each type that a
// built library of the plug-in folder (or the core itself) provides; types
// whose library is not built are skipped, and so are the known gaps, given
// as (type, name). Answers how many types were checked.
inline int checkRowsOfBuiltTypes(const SentNames &sent,
                                 const std::set<std::pair<std::string, std::string>> &knownGaps = {}) {
  AllOptions options;
  LumoPlugman built(&options);
  built.loadPlugins(utf8ToWide(LUMO_PLUGIN_DIR));
  LmUtils::registerBuiltinTypes(built.getPluginManager(), nullptr);
  int checked = 0;
  for (const auto &entry : sent) {
    Plugin *plugin = built.newPlugin(entry.first.c_str());
    if (!plugin) continue;
    SCOPED_TRACE(entry.first);
    auto *part = static_cast<LmUtils::LumoPluginInterface *>(plugin->getInterface(EXT_LUMO_PLUGIN));
    EXPECT_NE(part, nullptr);
    if (!part || !part->getDesc() || !part->getDesc()->getParamListDesc()) {
      ADD_FAILURE() << "no parameter description";
      continue;
    }
    const LmUtils::LumoParameterListDesc *rows = part->getDesc()->getParamListDesc();
    for (const std::string &name : entry.second) {
      if (!knownGaps.count({entry.first, name})) {
        EXPECT_GE(rows->findRow(name.c_str()), 0) << name;
      }
    }
    ++checked;
  }
  return checked;
}

// A texture for the slots of the stand-in texture exports.
inline std::shared_ptr<BaseTexture> slotTexture() { return createTexture(TextureKind::AColor); }

// The layer with every texture slot filled (one texture object for all).
inline std::shared_ptr<Base_BRDF> withAllTextures(std::shared_ptr<Base_BRDF> layer) {
  auto tex = slotTexture();
  if (auto *g = dynamic_cast<Glass_BRDF *>(layer.get()))
    g->colorTex = g->transparencyTex = g->glossinessTex = g->iorTex = g->translucencyTex = tex;
  if (auto *d = dynamic_cast<Diffuse_BRDF *>(layer.get())) d->colorTex = d->transparencyTex = tex;
  if (auto *b = dynamic_cast<GlossyBRDF *>(layer.get()))
    b->colorTex = b->hilightGlossinessTex = b->reflectionGlossinessTex = b->transparencyTex = tex;
  if (auto *m = dynamic_cast<Mirror_BRDF *>(layer.get())) m->colorTex = m->transparencyTex = tex;
  if (auto *l = dynamic_cast<Light_BRDF *>(layer.get())) l->colorTex = l->transparencyTex = tex;
  return layer;
}

inline std::shared_ptr<BaseGeometry> makePlane(const std::wstring &name) {
  auto plane = createGeometry(GeometryKind::InfinitePlane);
  plane->name = name;
  return plane;
}

inline std::shared_ptr<GeomStaticMesh> makeMesh(const std::wstring &name) {
  auto mesh = std::make_shared<GeomStaticMesh>();
  mesh->name = name;
  mesh->mesh = std::make_shared<LumoMeshData>();
  mesh->mesh->createParams(false, false, false, false);
  mesh->mesh->addVertex(LmUtils::Vector(0, 0, 0));
  mesh->mesh->addVertex(LmUtils::Vector(1, 0, 0));
  mesh->mesh->addVertex(LmUtils::Vector(0, 1, 0));
  mesh->mesh->addVertex(LmUtils::Vector(1, 1, 0));
  mesh->mesh->addFace(0, 1, 2);
  mesh->mesh->addFace(1, 3, 2);
  return mesh;
}

inline std::shared_ptr<BaseMaterial> makeMaterial(const std::wstring &name) {
  auto material = createMaterial(MaterialKind::LayeredBRDF);
  material->name = name;
  return material;
}

inline std::shared_ptr<BaseLight> makeOmni(float intensity) {
  auto light = std::make_shared<OmniLight>();
  light->intensity = intensity;
  return light;
}

inline std::shared_ptr<BaseLight> makeSun(const std::wstring &name) {
  auto sun = std::make_shared<SunLight>();
  sun->name = name;
  sun->turbidity = 4.5f;
  return sun;
}

// One of everything the replay covers, exported in the replay's order
// (render view, materials, geometry by name, lights, nodes, suns, cameras),
// so that a replay creates the same plug-ins with the same instance ids.
inline void buildScene(LumoPlugman &manager) {
  RenderView view;
  view.fov.setKey(0.5f, 0.0);
  ASSERT_NE(manager.exportRenderView(view), nullptr);
  ASSERT_NE(manager.exportMaterial(makeMaterial(L"Gold")), nullptr);
  ASSERT_NE(manager.exportMaterial(makeMaterial(L"Clay")), nullptr);
  ASSERT_NE(manager.exportGeometry(makeMesh(L"a_mesh"), false), nullptr);
  ASSERT_NE(manager.exportGeometry(makePlane(L"b_plane"), false), nullptr);
  ASSERT_NE(manager.exportLight(makeOmni(10.0f)), nullptr);
  ASSERT_NE(manager.exportLight(makeOmni(20.0f)), nullptr);
  LmUtils::Transform t;
  t.offs = LmUtils::Vector(1, 2, 3);
  ASSERT_TRUE(manager.exportNode(L"node0", L"a_mesh", L"Gold", t));
  ASSERT_TRUE(manager.exportNode(L"node1", L"B_PLANE", L"clay", LmUtils::Transform()));
  ASSERT_NE(manager.exportLight(makeSun(L"Sun A")), nullptr);
  ASSERT_NE(manager.exportLight(makeSun(L"Sun B")), nullptr);
  auto camera = std::make_shared<PhysicalCamera>();
  camera->f_number = 5.6f;
  ASSERT_NE(manager.exportPhysicalCamera(camera), nullptr);
}

class TempFolder {
 public:
  TempFolder() {
    char pattern[] = "/tmp/plugman_test_XXXXXX";
    const char *made = mkdtemp(pattern);
    narrow = made ? made : "/tmp";
    path = utf8ToWide(narrow);
  }
  ~TempFolder() {
    std::error_code ignored;
    if (narrow != "/tmp") std::filesystem::remove_all(narrow, ignored);
  }
  // Writes a file in the folder; answers its path.
  std::wstring file(const std::wstring &name, const std::string &content) {
    const std::string full = narrow + "/" + wideToUtf8(name);
    std::ofstream(full, std::ios::binary) << content;
    return utf8ToWide(full);
  }
  std::string narrow;
  std::wstring path;
};

// A manager of the given kind over the recording library, its refusals
// cleared before and after each test.
template <class Manager>
class RecorderFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(manager.loadPlugins(utf8ToWide(TEST_RECORDER_DIR)));
    control = controlOf(manager);
    ASSERT_NE(control, nullptr);
    control->clearRefusals();
  }
  void TearDown() override {
    if (control) control->clearRefusals();
  }

  AllOptions options;
  Manager manager{&options};
  TestRecorderControl *control = nullptr;
};

class PlugmanTest : public RecorderFixture<RecordingPlugman> {};

}  // namespace plugmantest
