// make_libzip_archive OUT.zip SRCDIR: writes the libzip sample archive of the
// archive tests from the sample sources: deflated and stored items, a directory,
// a UTF-8 name and a read-only Unix mode, each with its source's time stamp.
#include <sys/stat.h>
#include <zip.h>

#include <cstdio>
#include <string>

namespace {
// mode is a whole Unix st_mode, file type bits included (0100000 for a file, 040000 for a
// directory), since addItem moves it as it stands into the external attributes.
struct Item {
  const char* name;
  const char* source;  // nullptr: a directory
  zip_int32_t method;
  zip_uint32_t mode;
};

const Item kItems[] = {
    {"readme.txt", "readme.txt", ZIP_CM_DEFLATE, 0100644},
    {"data/", nullptr, ZIP_CM_STORE, 040755},
    {"data/random.bin", "data/random.bin", ZIP_CM_STORE, 0100644},
    {"data/sub/deep.txt", "data/sub/deep.txt", ZIP_CM_DEFLATE, 0100644},
    {"données/été.txt", "utf8-source.txt", ZIP_CM_DEFLATE, 0100644},
    {"locked.txt", "locked.txt", ZIP_CM_DEFLATE, 0100444},
};

// Any step that fails gives false, and main then throws the whole archive away. libzip opens the
// source file late, so the file must stay in place until zip_close.
bool addItem(zip_t* archive, const std::string& sourceDir, const Item& item) {
  zip_int64_t index;
  time_t when = 0;
  if (item.source) {
    const std::string path = sourceDir + "/" + item.source;
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return false;
    when = info.st_mtime;
    zip_source_t* source = zip_source_file(archive, path.c_str(), 0, -1);
    if (!source) return false;
    // On success the archive owns the source and frees it. After a failure it is still ours, hence
    // the zip_source_free below.
    index = zip_file_add(archive, item.name, source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(source);
      return false;
    }
  } else {
    index = zip_dir_add(archive, item.name, ZIP_FL_ENC_UTF_8);
    // A directory has no source to stat, so it gets the time of the run.
    when = time(nullptr);
  }
  const auto at = static_cast<zip_uint64_t>(index);
  // index is tested first, so a negative one cast to at never reaches libzip. The mode goes into
  // the upper 16 bits: 0100444 is 0x8124 and becomes 0x81240000.
  return index >= 0 && zip_set_file_compression(archive, at, item.method, 0) == 0 &&
         zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX, item.mode << 16) == 0 &&
         zip_file_set_mtime(archive, at, when, 0) == 0;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_libzip_archive OUT.zip SRCDIR\n");
    return 2;
  }
  int error = 0;
  zip_t* archive = zip_open(argv[1], ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) {
    std::fprintf(stderr, "make_libzip_archive: cannot create %s (libzip error %d)\n", argv[1], error);
    return 1;
  }
  for (const Item& item : kItems) {
    if (!addItem(archive, argv[2], item)) {
      std::fprintf(stderr, "make_libzip_archive: cannot add %s: %s\n", item.name, zip_strerror(archive));
      // The message printed above belongs to the archive, so it has to be read before zip_discard
      // frees it.
      zip_discard(archive);
      return 1;
    }
  }
  // The sources are read and compressed only here, so one that cannot be read may fail now
  // although addItem accepted it.
  if (zip_close(archive) != 0) {
    std::fprintf(stderr, "make_libzip_archive: cannot write %s: %s\n", argv[1], zip_strerror(archive));
    return 1;
  }
  return 0;
}
