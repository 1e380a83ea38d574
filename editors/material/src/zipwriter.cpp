/*
 * Writes a zip archive through libzip: create opens it, addFile queues files from disk and commit
 * writes the result. Queued files are read only at commit, so they must stay on disk until then.
 * Destroying the writer or calling create again drops uncommitted entries.
 */
#include "zipwriter.h"

#include <zip.h>

namespace LumoME {

ZipWriter::~ZipWriter() { discard(); }

bool ZipWriter::fail(const std::string &what) {
  error = what;
  if (archive) error += ": " + std::string(zip_strerror(archive));
  return false;
}

bool ZipWriter::create(const std::string &path) {
  discard();
  error.clear();
  int code = 0;
  archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!archive) {
    zip_error_t reason;
    zip_error_init_with_code(&reason, code);
    error = zip_error_strerror(&reason);
    zip_error_fini(&reason);
    return false;
  }
  return true;
}

bool ZipWriter::addFile(const std::string &diskPath, const std::string &entryName) {
  if (!archive) return fail("no archive");
  if (hasEntry(entryName)) {
    error = "the archive already holds " + entryName;
    return false;
  }
  zip_source_t *source = zip_source_file(archive, diskPath.c_str(), 0, -1);
  if (!source) return fail(diskPath);
  const zip_int64_t index = zip_file_add(archive, entryName.c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    // A successful add hands the source to the archive, so it is freed only on failure.
    zip_source_free(source);
    return fail(entryName);
  }
  entries.insert(entryName);
  if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0) != 0)
    return fail(entryName);
  return true;
}

bool ZipWriter::commit() {
  if (!archive) return fail("no archive");
  if (zip_close(archive) != 0) {
    // A failed zip_close leaves the handle open, so the error text is read from it before discard
    // releases it.
    fail("writing the archive");
    discard();
    return false;
  }
  archive = nullptr;
  entries.clear();
  return true;
}

void ZipWriter::discard() {
  if (archive) zip_discard(archive);
  archive = nullptr;
  entries.clear();
}

}  // namespace LumoME
