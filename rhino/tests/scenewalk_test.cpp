// The scene walk: host render meshes into cached mesh data, the nodes and
// geometry of a render, special objects, map channels and the cache from
// render to render.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/geometry.h"
#include "core/geommapchannel.h"
#include "lumoforrhino/docdata.h"
#include "scenewalk_support.h"

using namespace LumoForRhino;
using scenewalk::kView;
using scenewalk::SceneWalk;

namespace {

// Checks what a render makes of a document's objects. Most tests read a small document as text,
// render it and compare the manager's nodes and geometry, or the request's collected counts, with
// what the text held; others call exportMesh directly with a hand-made mesh. Render releases the
// previous scene but leaves the mesh cache in place, so state passes from one render to the next
// within a test, and a test that edits the document has to clear that cache itself. The helpers
// turn ids, plane records and map channels into plain values that can be compared.
std::string IdText(const ON_UUID &id) {
  ON_String s;
  ON_UuidToString(id, s);
  return s.Array();
}

// The stored infinite-plane record, as the document holds it (base64).
std::string PlaneRecordData() {
  // The record is produced by the class's own Write, so the text put into the document follows the
  // stored format when that changes.
  LumoForRhino::RhinoInfinitePlaneObject record;
  ON_Write3dmBufferArchive archive;
  // An EXPECT is used because a fatal ASSERT cannot stand in a function that returns a value.
  EXPECT_TRUE(record.Write(archive));
  return RhinoHost::Base64Encode(archive.Bytes());
}

// Gives the first object with the name, or null. The document owns the object, so the pointer is
// good only as long as the object stays there.
const CRhinoObject *ObjectNamed(CRhinoDoc &doc, const wchar_t *name) {
  for (const auto &object : doc.Objects())
    if (object->Attributes().m_name == name) return object.get();
  return nullptr;
}

// The coordinates of a mesh data's map channel (u, v per vertex), empty when
// the channel is missing.
std::vector<std::pair<float, float>> ChannelUV(const TavLumoCore::LumoMeshData &data, int number) {
  // Lists the coordinates in the channel's own order. If two channels had the same number, both
  // would be appended, and the size checks in the tests would fail.
  std::vector<std::pair<float, float>> uv;
  // A mesh without any channel has no channel list at all, so the pointer is tested before use.
  if (!data.map_channels) return uv;
  for (const auto &channel : data.map_channels->channels)
    if (channel->channel == number)
      for (int i = 0; i < channel->tverts->count(); ++i)
        uv.emplace_back(channel->tverts->element(i).x, channel->tverts->element(i).y);
  return uv;
}

// Keeps the stored order, which matters to the tests: a mapped channel comes before the mesh's own
// coordinates.
std::vector<int> ChannelNumbers(const TavLumoCore::LumoMeshData &data) {
  std::vector<int> numbers;
  if (data.map_channels)
    for (const auto &channel : data.map_channels->channels) numbers.push_back(channel->channel);
  return numbers;
}

// A rectangle of 2 by 1 in the plane z = 0. Its sides differ, so swapped axes show up in the
// coordinates.
ON_Mesh Quad(bool withNormals, bool withUV) {
  ON_Mesh mesh;
  const float p[4][2] = {{0, 0}, {2, 0}, {2, 1}, {0, 1}};
  for (int i = 0; i < 4; ++i) {
    mesh.m_V.Append(ON_3fPoint(p[i][0], p[i][1], 0));
    if (withNormals) mesh.m_N.Append(ON_3fVector(0, 0, 1));
    // Halving x brings the coordinates into 0 to 1: corner 2 at (2, 1) gets (1, 1).
    if (withUV) mesh.m_T.Append(ON_2fPoint(p[i][0] / 2, p[i][1]));
  }
  ON_MeshFace face;
  // Four different indices make a quad; a triangle repeats its third index in the fourth place.
  face.vi[0] = 0, face.vi[1] = 1, face.vi[2] = 2, face.vi[3] = 3;
  mesh.m_F.Append(face);
  return mesh;
}

}  // namespace

// Two ordinary objects and an infinite plane: nodes by mesh index, geometry
// by object id, the plane as its own special geometry and node.
TEST_F(SceneWalk, NodesGeometryAndSpecialObjects) {
  // A and B have fixed ids because their geometry is looked up by id text. The plane's record is
  // spliced in from the plug-in's own ids, so that the host reads it back as the plug-in's class.
  Open(std::string(R"("materials": [{"name": "Red", "diffuse": [200, 0, 0]}],
    "objects": [
      {"type": "mesh", "name": "A", "id": "11111111-2222-3333-4444-555555555555", "material_source": "object",
       "material": 0, "vertices": [[0,0,0],[1,0,0],[0,1,0]], "faces": [[0,1,2]]},
      {"type": "box", "name": "B", "id": "66666666-7777-8888-9999-AAAAAAAAAAAA", "min": [2,0,0], "max": [3,1,1]},
      {"type": "plane_surface", "name": "Floor", "origin": [0,0,-1], "x_axis": [1,0,0], "y_axis": [0,1,0],
       "x_extents": [0,4], "y_extents": [0,4],
       "attribute_user_data": [{"class": "RhinoInfinitePlaneObject", "class_id": ")") +
       IdText(RhinoInfinitePlaneObject::m_class_id.Uuid()) + R"(", "id": ")" + IdText(InfinitePlaneUserDataId()) +
       R"(", "application": ")" + IdText(LumoForRhinoPlugInId()) + R"(", "copy_count": 1, "data": ")" +
       PlaneRecordData() + R"("}]}],
    )" +
       kView);
  // The plug-in's own record marks the plane.
  const CRhinoObject *floor = ObjectNamed(Doc(), L"Floor");
  // Checks that the record survived reading before anything is rendered; otherwise a lost record
  // would look like an error in the walk.
  ASSERT_TRUE(floor);
  const ON_UserData *record = floor->GetAttributeUserData(InfinitePlaneUserDataId());
  ASSERT_TRUE(record);
  // The id alone does not prove the type, since user data of another class can carry the same id.
  EXPECT_TRUE(record->IsKindOf(&RhinoInfinitePlaneObject::m_class_id));
  ASSERT_EQ(Render(), CRhinoSdkRender::render_ok);

  // Special objects have a counter of their own: the plane is special_node0, not node2, and
  // follows the ordinary nodes.
  EXPECT_EQ(NodeNames(), (std::vector<std::string>{"node0", "node1", "special_node0"}));
  const TavLumoCore::Node *a = FindNode(L"node0");
  const TavLumoCore::Node *b = FindNode(L"node1");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->geometry, L"11111111-2222-3333-4444-555555555555");
  EXPECT_EQ(b->geometry, L"66666666-7777-8888-9999-AAAAAAAAAAAA");
  // A takes material 0 from its object and B names none, so they must not end up sharing a
  // material.
  EXPECT_NE(a->material, b->material);
  // The transforms are identity because the mesh vertices are already in world space; a placement
  // here would move them twice.
  for (const TavLumoCore::Node *node : {a, b}) {
    EXPECT_EQ(node->transform.offs.x, 0.0f);
    EXPECT_EQ(node->transform.m.f[0].x, 1.0f);
    EXPECT_EQ(node->transform.m.f[2].z, 1.0f);
  }

  const TavLumoCore::Node *plane = FindNode(L"special_node0");
  ASSERT_TRUE(plane);
  EXPECT_EQ(plane->geometry, L"special_geom0");
  // Uses find instead of at, so that missing geometry is reported as a failed check rather than
  // thrown as an exception.
  auto found = manager.geometryObjects.find(L"special_geom0");
  ASSERT_NE(found, manager.geometryObjects.end());
  auto infinite = std::dynamic_pointer_cast<TavLumoCore::GeomInfinitePlane>(found->second);
  ASSERT_TRUE(infinite);
  // The height comes from the Floor's origin, (0, 0, -1).
  EXPECT_NEAR(infinite->origin.z, -1.0f, 1e-6f);
  // The plane may face up or down, so only the size of the z component is compared.
  EXPECT_NEAR(std::fabs(infinite->normal.z), 1.0f, 1e-6f);
  EXPECT_NEAR(infinite->normal.x, 0.0f, 1e-6f);
  // The box's six faces, 12 triangles with a normal per vertex.
  auto box = std::dynamic_pointer_cast<TavLumoCore::GeomStaticMesh>(
      manager.geometryObjects.at(L"66666666-7777-8888-9999-AAAAAAAAAAAA"));
  ASSERT_TRUE(box && box->mesh);
  // Each of the six faces is split into two triangles: 6 * 2 = 12.
  EXPECT_EQ(box->mesh->getNumFaces(), 12);
  EXPECT_EQ(box->mesh->normals->count(), box->mesh->getNumVertices());
}

// A sphere light's handle is a special object that brings no geometry: its
// node finds nothing to place.
TEST_F(SceneWalk, SphereLightHandleMakesNoGeometry) {
  Open(std::string(R"("objects": [
      {"type": "mesh", "name": "A", "vertices": [[0,0,0],[1,0,0],[0,1,0]], "faces": [[0,1,2]]},
      {"type": "sphere", "name": "Handle", "center": [0,0,3], "radius": 0.5,
       "attribute_user_data": [{"class": "LumoForRhinoSphereLight", "class_id": "00000000-0000-0000-0000-000000000002",
         "id": ")") +
       IdText(SphereLightObjectUserDataId()) + R"(", "application": ")" + IdText(LumoForRhinoPlugInId()) +
       R"(", "copy_count": 1, "data": ""}]}],
    )" +
       kView);
  ASSERT_EQ(Render(), CRhinoSdkRender::render_ok);
  // The handle is counted as special even though it brings no geometry, which shows that it was
  // recognised and not simply lost.
  EXPECT_EQ(cachedSpecialObjectCount(), 1);
  // A missing node1 shows that the sphere was not exported as an ordinary mesh either.
  EXPECT_EQ(NodeNames(), (std::vector<std::string>{"node0"}));
  EXPECT_EQ(manager.geometryObjects.count(L"special_geom0"), 0u);
}

// Three placed instances of one block: the definition object's id with
// three successive counter values.
TEST_F(SceneWalk, BlockInstancesGetCounterSuffixes) {
  // The fourth entry of the first matrix row moves along x, so the instances stand at 0, 2 and 4.
  Open(std::string(R"("blocks": [{"name": "Peg", "id": "0B0B0B0B-0000-0000-0000-000000000001", "objects": [
      {"type": "mesh", "name": "Peg mesh", "id": "0B0B0B0B-0000-0000-0000-0000000000AA",
       "vertices": [[0,0,0],[1,0,0],[0,1,0]], "faces": [[0,1,2]]}]}],
    "objects": [
      {"type": "instance", "name": "I1", "block": "Peg", "xform": [1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1]},
      {"type": "instance", "name": "I2", "block": "Peg", "xform": [1,0,0,2, 0,1,0,0, 0,0,1,0, 0,0,0,1]},
      {"type": "instance", "name": "I3", "block": "Peg", "xform": [1,0,0,4, 0,1,0,0, 0,0,1,0, 0,0,0,1]}],
    )") +
       kView);
  ASSERT_EQ(Render(), CRhinoSdkRender::render_ok);
  ASSERT_EQ(manager.nodes.size(), 3u);
  // This is the id of the mesh inside the block, not of the block or of an instance; the three
  // instances share it, so a suffix has to tell their geometry apart.
  const std::wstring prefix = L"0B0B0B0B-0000-0000-0000-0000000000AA";
  std::vector<int> counters;
  for (const TavLumoCore::Node &node : manager.nodes) {
    // The prefix is asserted first because the next line cuts it off and reads the rest as a
    // number.
    ASSERT_EQ(node.geometry.compare(0, prefix.size(), prefix), 0) << TavLumoCore::wideToUtf8(node.geometry);
    counters.push_back(std::stoi(node.geometry.substr(prefix.size())));
  }
  // Only the steps between the counters are compared, so the test does not depend on where the
  // counter starts.
  EXPECT_EQ(counters[1], counters[0] + 1);
  EXPECT_EQ(counters[2], counters[1] + 1);
  // Each instance keeps its own placement (the meshes are in world space).
  auto third =
      std::dynamic_pointer_cast<TavLumoCore::GeomStaticMesh>(manager.geometryObjects.at(manager.nodes[2].geometry));
  ASSERT_TRUE(third);
  // The first vertex of the mesh is the origin, so the third instance's shift of 4 along x appears
  // directly as its coordinate.
  EXPECT_FLOAT_EQ(third->mesh->vertices->element(0).x, 4.0f);
}

// Meshes that are refused, and what an accepted one becomes.
TEST_F(SceneWalk, ExportMeshChecksCounts) {
  // Nothing is rendered here: exportMesh is called directly and needs the object chiefly for its
  // id and attributes.
  Open(R"("objects": [{"type": "mesh", "name": "M", "vertices": [[0,0,0],[1,0,0],[0,1,0]], "faces": [[0,1,2]]}])");
  const CRhinoObject *object = ObjectNamed(Doc(), L"M");
  ASSERT_TRUE(object);

  ON_Mesh eight;  // 8 vertices, 6 normals
  // The bits of i give the corners of a unit cube: i = 5 is binary 101 and becomes (1, 0, 1).
  for (int i = 0; i < 8; ++i) eight.m_V.Append(ON_3fPoint(float(i & 1), float((i >> 1) & 1), float(i >> 2)));
  for (int i = 0; i < 6; ++i) eight.m_N.Append(ON_3fVector(0, 0, 1));
  ON_MeshFace f;
  // A repeated last index makes this a valid triangle, so the mismatch of 8 vertices and 6 normals
  // is the one reason left to refuse the mesh.
  f.vi[0] = 0, f.vi[1] = 1, f.vi[2] = f.vi[3] = 2;
  eight.m_F.Append(f);
  // The normals match the vertices here, which leaves the empty face list as the only reason for
  // refusal.
  ON_Mesh noFaces = Quad(true, false);
  noFaces.m_F.Empty();

  struct Case {
    const char *what;
    const CRhinoObject *object;
    const ON_Mesh *mesh;
    bool accepted;
  } const cases[] = {
      {"no object", nullptr, &eight, false},
      {"no mesh", object, nullptr, false},
      {"8 vertices, 6 normals", object, &eight, false},
      {"no faces", object, &noFaces, false},
  };
  for (const Case &c : cases) {
    // Starts out null in each case, so the check below shows that a refused mesh leaves no
    // half-filled data behind.
    std::shared_ptr<TavLumoCore::LumoMeshData> data;
    EXPECT_EQ(exportMesh(c.object, c.mesh, data), c.accepted) << c.what;
    EXPECT_FALSE(data) << c.what;
  }

  // A quad without normals: two triangles, computed normals, the object's id.
  const ON_Mesh quad = Quad(false, false);
  std::shared_ptr<TavLumoCore::LumoMeshData> data;
  ASSERT_TRUE(exportMesh(object, &quad, data));
  ASSERT_TRUE(data);
  // The quad becomes two triangles that share its four vertices; none is duplicated.
  EXPECT_EQ(data->getNumFaces(), 2);
  EXPECT_EQ(data->getNumVertices(), 4);
  ASSERT_EQ(data->normals->count(), 4);
  // Computed normals must be perpendicular to the flat quad; the sign is left open.
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(std::fabs(data->normals->element(i).z), 1.0f, 1e-6f);
  // The data is named after the object's id, which is how the nodes test finds geometry by id.
  EXPECT_EQ(data->name, IdText(object->ModelObjectId()));
  EXPECT_FALSE(data->map_channels);
  EXPECT_FALSE(data->face_normals);
}

// Map channels: the mesh's own coordinates become channel 1 unless a
// plug-in mapping gives channel 1.
TEST_F(SceneWalk, MapChannelsFromMappingsAndOwnCoordinates) {
  Open(R"("texture_mappings": [{"id": "7A000000-0000-0000-0000-000000000001", "name": "Flat", "type": "plane",
      "xform": [0.25,0,0,0, 0,0.25,0,0, 0,0,1,0, 0,0,0,1], "normal_xform": [1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1],
      "uvw": [1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1]}],
    "objects": [{"type": "mesh", "name": "M", "vertices": [[0,0,0],[1,0,0],[0,1,0]], "faces": [[0,1,2]]}])");
  const CRhinoObject *object = ObjectNamed(Doc(), L"M");
  ASSERT_TRUE(object);
  // Must equal the id of the mapping in the document text, since the attributes refer to the
  // mapping by this id.
  const ON_UUID mapping = ON_UuidFromString("7A000000-0000-0000-0000-000000000001");

  // Own coordinates only.
  const ON_Mesh quad = Quad(true, true);
  std::shared_ptr<TavLumoCore::LumoMeshData> data;
  ASSERT_TRUE(exportMesh(object, &quad, data));
  EXPECT_EQ(ChannelNumbers(*data), std::vector<int>{1});
  auto own = ChannelUV(*data, 1);
  ASSERT_EQ(own.size(), 4u);
  // Corner 1 is at (2, 0), so its own u is 2 / 2 = 1.
  EXPECT_FLOAT_EQ(own[1].first, 1.0f);
  EXPECT_FLOAT_EQ(own[2].second, 1.0f);
  // Channel faces are stored as a flat index list: two triangles of three corners give 6.
  ASSERT_EQ(data->map_channels->channels[0]->faces->count(), 6);

  // A mapping on channel 1 takes the place of the mesh's own coordinates. One on channel 2 leaves
  // channel 1 free, so the own coordinates are added after it, giving {2, 1}.
  struct Case {
    int channel;
    std::vector<int> expected;
  } const cases[] = {{1, {1}}, {2, {2, 1}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.channel);
    ON_3dmObjectAttributes attributes = object->Attributes();
    // Clears the mapping of the previous case; otherwise the second case would still carry the
    // mapping on channel 1.
    attributes.m_rendering_attributes = ON_ObjectRenderingAttributes();
    attributes.m_rendering_attributes.AddMappingChannel(LumoForRhinoPlugInId(), c.channel, mapping);
    // ObjectNamed gives a const pointer, while changing the attributes needs a mutable object.
    ASSERT_TRUE(const_cast<CRhinoObject *>(object)->ModifyAttributes(attributes));
    ASSERT_TRUE(exportMesh(object, &quad, data));
    EXPECT_EQ(ChannelNumbers(*data), c.expected);
    // The plane mapping scales x and y by 0.25: the quad's corner (2, 1).
    auto mapped = ChannelUV(*data, c.channel);
    ASSERT_EQ(mapped.size(), 4u);
    // Corner 2 maps to (2 * 0.25, 1 * 0.25) = (0.5, 0.25). Its own coordinates are (1, 1), so in
    // the channel 1 case this is what tells the mapping from them.
    EXPECT_NEAR(mapped[2].first, 0.5f, 1e-5f);
    EXPECT_NEAR(mapped[2].second, 0.25f, 1e-5f);
  }
}

// A second render without edits builds the same scene from the cache; an
// edit makes the host hand the meshes again.
TEST_F(SceneWalk, SecondRenderUsesTheCache) {
  Open(std::string(R"("objects": [
      {"type": "mesh", "name": "A", "vertices": [[0,0,0],[1,0,0],[0,1,0]], "faces": [[0,1,2]]},
      {"type": "light", "name": "L", "style": "point", "on": true, "location": [0,0,5]}],
    )") +
       kView);
  ASSERT_EQ(Render(), CRhinoSdkRender::render_ok);
  EXPECT_EQ(request->CollectedMeshCount(), 1);
  EXPECT_EQ(request->CollectedLightCount(), 1);
  // A finished render leaves the watcher with nothing pending, which is what lets the next one
  // rely on the cache.
  EXPECT_FALSE(watcher.IsGeometryDirty());
  EXPECT_FALSE(watcher.AreLightsDirty());
  const std::vector<std::string> first = NodeNames();
  const size_t lights = manager.lights.size();

  ASSERT_EQ(Render(), CRhinoSdkRender::render_ok);
  // The host hands over nothing this time, so the equal nodes and lights below must come from the
  // cached data.
  EXPECT_EQ(request->CollectedMeshCount(), 0);
  EXPECT_EQ(request->CollectedLightCount(), 0);
  EXPECT_EQ(NodeNames(), first);
  EXPECT_EQ(manager.lights.size(), lights);
  EXPECT_EQ(cachedMeshCount(), 1);

  // An added object: the render entry drops the cache, the host hands both.
  ON_Mesh mesh = Quad(true, false);
  // Adding through the document raises an event, and the registered watcher marks the geometry as
  // dirty.
  ASSERT_TRUE(Doc().AddMeshObject(mesh));
  EXPECT_TRUE(watcher.IsGeometryDirty());
  // The fixture's Render does not drop the cache, so the test does so before rendering, while the
  // dirty flag is still set.
  if (watcher.IsGeometryDirty()) clearSceneCache();
  ASSERT_EQ(Render(), CRhinoSdkRender::render_ok);
  // Both meshes are handed again, the unchanged one included, because the old cache is gone.
  EXPECT_EQ(request->CollectedMeshCount(), 2);
  EXPECT_EQ(NodeNames(), (std::vector<std::string>{"node0", "node1"}));
}

// The render region of a render-window request reaches the render view.
TEST_F(SceneWalk, RegionOfARenderWindowRequest) {
  Open(std::string(R"("objects": [{"type": "mesh", "name": "A", "vertices": [[0,0,0],[1,0,0],[0,1,0]],
      "faces": [[0,1,2]]}], )") +
       kView);
  // The fixture's Render draws the whole view, so this test releases the scene and makes the
  // request itself in order to call RenderWindow.
  manager.reset();
  request = std::make_unique<CLumoForRhinoRender>(Doc(), plugin);
  // A new request has no region until a render window sets one.
  EXPECT_EQ(request->Region(), TavLumoCore::RenderView::emptyRegion());
  CRhinoCommandContext context(Doc(), CRhinoCommandContext::script_ui);
  const RECT rect{10, 20, 110, 70};
  ASSERT_EQ(request->RenderWindow(context, Doc().ActiveView(), rect, true), CRhinoSdkRender::render_ok);
  // The four edges are followed by the size worked out from them: 110 - 10 = 100 wide and 70 - 20
  // = 50 high.
  EXPECT_EQ(manager.renderView.secondRegion, (TavLumoCore::ImageRegion{10, 20, 110, 70, 100, 50, 0, 0}));
  // The first region stays the full 320 by 240 frame of the view; the window narrows only the
  // second.
  EXPECT_EQ(manager.renderView.firstRegion, (TavLumoCore::ImageRegion{0, 0, 320, 240, 320, 240, 0, 0}));
  // A zero first argument is refused even with a valid rectangle, and the next call shows that a
  // null rectangle is refused as well; both return 0.
  EXPECT_EQ(request->setRenderRegion(0, &rect), 0);
  EXPECT_EQ(request->setRenderRegion(1, nullptr), 0);
}
