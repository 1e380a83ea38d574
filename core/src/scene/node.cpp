/*
 * Stores and loads a node's name, geometry, material and transform, in that order.
 */
#include "core/node.h"

#include "geometryfields.h"

namespace TavLumoCore {

bool Node::Serialize(QuickArchive &archive) const {
  writeVersion(archive, 1);
  archive.writeWString(name);
  archive.writeWString(geometry);
  archive.writeWString(material);
  archive.writeTransform(transform);
  return true;
}

bool Node::Deserialize(QuickArchive &archive) {
  uint32_t major = 0, minor = 0;
  const bool got = scenefields::readVersionWord(archive, major, minor);
  // Runs even when the version is refused, so a failed load does not keep the node's old values.
  resetDefaults();
  if (!got || minor != 0 || major != 1) return false;
  scenefields::In in(archive);
  in(name);
  in(geometry);
  in(material);
  in(transform);
  return in.ok();
}

void Node::resetDefaults() { *this = Node(); }

}  // namespace TavLumoCore
