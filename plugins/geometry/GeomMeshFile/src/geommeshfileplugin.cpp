// GeomMeshFile: the proxy file's reader over a render, and the instances.
#include <cstring>

#include "geommeshfile/meshproxy.h"
#include "lumo/assetpath.h"
#include "lumo/params.h"
#include "lumo/progress.h"
#include "lumo/renderer.h"

namespace LmUtils {

GeomMeshFile::GeomMeshFile(LumoPluginDesc *desc) : LumoPlugin(desc) {
  // Hands over the address of `file`, so the pointer is filled when renderBegin calls cacheParams
  // and not before.
  if (paramList_) paramList_->setParamCache("file", &file);
}

GeomMeshFile::~GeomMeshFile() { closeReader(); }

void GeomMeshFile::addParams(LumoParameterListDesc &d) { d.addParamString("file", "", kParamSingle); }

PluginInterface *GeomMeshFile::getInterface(InterfaceID id) {
  if (sameInterfaceID(id, EXT_STATIC_GEOM_SOURCE_ID)) return static_cast<StaticGeomSourceInterface *>(this);
  return LumoPlugin::getInterface(id);
}

// Reuses a reader that still exists, otherwise makes one, then opens the file and sizes the locks.
// A file that fails to open is logged and the render goes on; the reader stays allocated until
// closeReader.
void GeomMeshFile::renderBegin(LumoRenderer *renderer) {
  if (!reader) reader = newMeshFile();
  if (!reader) return;
  if (paramList_) paramList_->cacheParams(0.0);
  // The path as given, cut after 511 characters, then resolved in place.
  char path[512];
  const char *given = file ? file : "";
  // n is at most 511, which leaves room for the terminator in the 512-byte buffer that
  // checkAssetPath rewrites.
  const size_t n = strnlen(given, sizeof(path) - 1);
  std::memcpy(path, given, n);
  path[n] = 0;
  ProgressCallback *progress = renderer ? renderer->getProgressCallback() : nullptr;
  checkAssetPath(path, int(sizeof(path)), progress);
  const int opened = reader->open(path);
  // Has to follow open, since the lock count comes from the voxel table just read.
  voxelLocks.reset(reader->getNumVoxels());
  if (!progress) return;
  if (opened) {
    progress->logInfo("Mesh file \"%s\" linked successfully.\n", path);
  } else {
    progress->logWarning("Could not load mesh file \"%s\"\n", path);
    const std::string why = reader->getErrorText();
    if (!why.empty()) progress->logWarning("%s\n", why.c_str());
  }
}

void GeomMeshFile::renderEnd(LumoRenderer *) { closeReader(); }

// Shared by renderEnd and the destructor; the null test makes a second call do nothing. Instances
// keep the raw reader pointer, so they must not use it after this.
void GeomMeshFile::closeReader() {
  if (!reader) return;
  reader->close();
  destroyMeshFile(reader);
  reader = nullptr;
  voxelLocks.reset(0);
}

LumoStaticGeometry *GeomMeshFile::newInstance(MaterialInterface *material, BSDFInterface *bsdf, int objectID,
                                              PluginInterface *volume, LightList *lights,
                                              const Transform &baseTransform) {
  // The instance gets the reader pointer as it is now. If it is null, compileGeometry places
  // nothing.
  return new MeshFileInstance(reader, &voxelLocks, this, material, bsdf, objectID, volume, lights, baseTransform);
}

void GeomMeshFile::deleteInstance(LumoStaticGeometry *instance) {
  delete static_cast<MeshFileInstance *>(instance);
}

}  // namespace LmUtils
