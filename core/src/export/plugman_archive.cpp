// The plug-in set archive of LumoPlugman: the exported scene objects, so that
// a render node can replay them (copyPluginsFrom).
//
// Version 5.0: version word; frame data payload; render view payload;
// materials (count, then kind and payload each, list order); geometries
// (count, kind and payload, names ascending); lights (count, kind and
// payload, export order); nodes (count, payloads); cameras (count, kind and
// payload); suns (count, kind 5 and payload, names ascending); default light
// (presence byte, then kind and payload). Older versions lack sections:
// 1 and 2 keep their materials by name only, 1 has no cameras, 1 to 3 no suns,
// 1 to 4 no default light.
#include "core/camera.h"
#include "core/geometry.h"
#include "core/light.h"
#include "core/material.h"
#include "core/plugman.h"

namespace TavLumoCore {

namespace {

// Smallest stored entries: a kind id and a version word; a node's payload
// (version, three empty names, a transform of 48 bytes); a sun entry's kind.
constexpr uint64_t kMinKindEntry = 8;
constexpr uint64_t kMinNode = 4 + 3 * 4 + 48;
constexpr uint64_t kMinSunEntry = 4;

template <class T>
bool writeKinded(QuickArchive &archive, const std::shared_ptr<T> &object) {
  return object && writeKindAndPayload(archive, *object);
}

std::shared_ptr<PhysicalCamera> makePhysicalCamera(int32_t kind) {
  return std::dynamic_pointer_cast<PhysicalCamera>(createCamera(kind));
}

}  // namespace

bool LumoPlugman::Serialize(QuickArchive &archive) const {
  archive.writeInt(kArchiveVersion);
  if (!frameData.Serialize(archive) || !renderView.Serialize(archive)) return false;
  archive.writeInt(uint32_t(materials.size()));
  for (const auto &material : materials)
    if (!writeKinded(archive, material)) return false;
  archive.writeInt(uint32_t(geometryObjects.size()));
  for (const auto &entry : geometryObjects)
    if (!writeKinded(archive, entry.second)) return false;
  archive.writeInt(uint32_t(lights.size()));
  for (const auto &light : lights)
    if (!writeKinded(archive, light)) return false;
  archive.writeInt(uint32_t(nodes.size()));
  for (const Node &node : nodes)
    if (!node.Serialize(archive)) return false;
  archive.writeInt(uint32_t(cameras.size()));
  for (const auto &camera : cameras)
    if (!writeKinded(archive, camera)) return false;
  archive.writeInt(uint32_t(sunLights.size()));
  for (const auto &entry : sunLights)
    if (!writeKinded(archive, entry.second)) return false;
  archive.writeByte(defaultLight ? 1 : 0);
  if (defaultLight && !writeKinded(archive, defaultLight)) return false;
  return !archive.writeFailed();
}

bool LumoPlugman::Deserialize(QuickArchive &archive) {
  uint32_t version = 0;
  const bool haveVersion = archive.readInt(version);
  reset();
  if (!haveVersion || versionMinor(version) != 0) return false;
  const uint32_t major = versionMajor(version);
  if (major < 1 || major > 5) return false;
  if (readSet(archive, major)) return true;
  // A set that did not read whole leaves nothing behind.
  reset();
  return false;
}

bool LumoPlugman::readSet(QuickArchive &archive, uint32_t major) {
  if (!frameData.Deserialize(archive) || !renderView.Deserialize(archive)) return false;
  uint32_t count = 0;

  if (!archive.readCount(count, kMinKindEntry)) return false;
  if (major >= 3) materials.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    std::shared_ptr<BaseMaterial> material;
    if (!readKindAndPayload(archive, material, createMaterial)) return false;
    if (major <= 2)
      materialObjects[material->name] = material;
    else
      materials.push_back(material);
  }

  if (!archive.readCount(count, kMinKindEntry)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    std::shared_ptr<BaseGeometry> geometry;
    if (!readKindAndPayload(archive, geometry, createGeometry)) return false;
    geometryObjects[geometry->name] = geometry;
  }

  if (!archive.readCount(count, kMinKindEntry)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    std::shared_ptr<BaseLight> light;
    if (!readKindAndPayload(archive, light, createLight)) return false;
    addToLightSet(light);
  }

  if (!archive.readCount(count, kMinNode)) return false;
  nodes.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    Node node;
    if (!node.Deserialize(archive)) return false;
    nodes.push_back(std::move(node));
  }

  if (major >= 2) {
    if (!archive.readCount(count, kMinKindEntry)) return false;
    for (uint32_t i = 0; i < count; ++i) {
      std::shared_ptr<PhysicalCamera> camera;
      if (!readKindAndPayload(archive, camera, makePhysicalCamera)) return false;
      cameras.push_back(camera);
    }
  }

  if (major >= 4) {
    if (!archive.readCount(count, kMinSunEntry)) return false;
    for (uint32_t i = 0; i < count; ++i) {
      int32_t kind = 0;
      if (!archive.readInt(kind)) return false;
      // An entry of another kind has no payload.
      if (kind != LightKind::Sun) continue;
      auto sun = std::make_shared<SunLight>();
      NestedReadScope level;
      if (!level.entered() || !sun->Deserialize(archive)) return false;
      sunLights[sun->name] = sun;
    }
  }

  if (major >= 5) {
    bool present = false;
    if (!readPresence(archive, present)) return false;
    if (present && !readKindAndPayload(archive, defaultLight, createLight)) return false;
  }
  return true;
}

}  // namespace TavLumoCore
