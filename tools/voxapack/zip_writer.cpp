#include "zip_writer.h"

#include <zip.h>

#include <cstdio>
#include <string>

namespace voxapack {

namespace {

void reportProgress(zip_t*, double done, void* state) {
  const ZipProgress* progress = static_cast<const ZipProgress*>(state);
  if (*progress) (*progress)(done);
}

zip_source_t* sourceOf(zip_t* archive, const ZipInput& input) {
  if (!input.hostPath.empty()) return zip_source_file(archive, input.hostPath.c_str(), 0, -1);
  return zip_source_buffer(archive, input.data.data(), input.data.size(), 0);
}

bool addItem(zip_t* archive, const ZipInput& input, std::string& error) {
  zip_source_t* source = sourceOf(archive, input);
  if (!source) {
    error = (input.hostPath.empty() ? input.itemName : input.hostPath) + ": " + zip_strerror(archive);
    return false;
  }
  // Names are in the installer's ANSI code page: stored as they are, never
  // flagged as UTF-8 (which the reader would convert).
  const zip_int64_t index = zip_file_add(archive, input.itemName.c_str(), source, ZIP_FL_ENC_CP437);
  if (index < 0) {
    // libzip will not store as plain bytes a name that also reads as UTF-8.
    const bool ambiguous = zip_error_code_zip(zip_get_error(archive)) == ZIP_ER_INVAL;
    error = input.itemName + ": " +
            (ambiguous ? std::string("its code page bytes also read as UTF-8, so no reader could tell which is meant")
                       : std::string(zip_strerror(archive)));
    zip_source_free(source);
    return false;
  }
  const zip_uint64_t i = static_cast<zip_uint64_t>(index);
  // Level 6: on a mixed 150 MB tree level 9 saved under 1% for four times the time.
  if (zip_set_file_compression(archive, i, ZIP_CM_DEFLATE, 6) != 0 ||
      zip_file_set_dostime(archive, i, input.stamp.time, input.stamp.date, 0) != 0 ||
      zip_file_set_external_attributes(archive, i, 0, ZIP_OPSYS_DOS, 0) != 0) {
    error = input.itemName + ": " + zip_strerror(archive);
    return false;
  }
  return true;
}

}  // namespace

bool writeZip(const std::string& path, const std::vector<ZipInput>& inputs, const ZipProgress& progress,
              std::string& error) {
  std::remove(path.c_str());
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!archive) {
    zip_error_t zipError;
    zip_error_init_with_code(&zipError, code);
    error = path + ": " + zip_error_strerror(&zipError);
    zip_error_fini(&zipError);
    return false;
  }
  for (const ZipInput& input : inputs) {
    if (!addItem(archive, input, error)) {
      zip_discard(archive);
      return false;
    }
  }
  zip_register_progress_callback_with_state(archive, 0.01, reportProgress, nullptr,
                                            const_cast<ZipProgress*>(&progress));
  if (zip_close(archive) != 0) {
    error = path + ": " + zip_strerror(archive);
    zip_discard(archive);
    return false;
  }
  return true;
}

}  // namespace voxapack
