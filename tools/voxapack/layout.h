// Lays a product out as a package: which host file goes into which component
// archive under which item name, and the texts of the file list and of the
// installation info record.
//
// Archive rules: a feature's files are split into archives of at most its
// size limit (uncompressed bytes; a single larger file gets an archive of its
// own), and a file joins an archive only when the installer's item choice
// still gives every file there its own item. Within an archive items are
// ordered by the length of their item path, so that a file's own item comes
// before every longer name ending with the whole item path. Files that would
// still take another's item travel apart: variants with the same item path
// (languages, systems), and files outside <InstallDir>, whose item names
// cannot carry the macro brackets their item paths begin with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dos_time.h"
#include "product.h"
#include "sources.h"

namespace voxapack {

struct PlannedFile {
  const FileGroup* group = nullptr;
  Origin origin;  // of the source pattern that brought the file in
  SourceFile source;
  std::string directory;  // destination as the file list carries it
  std::string itemPath;
  std::string itemName;  // inside the archive, forward slashes
  DosStamp stamp;
};

struct PlannedArchive {
  unsigned feature = 0;
  unsigned number = 0;
  std::vector<PlannedFile> files;  // in item order
  std::uint64_t compressedSize = 0;  // known once the archive is written
  std::string entryName() const;
  std::uint64_t latestFileTime() const;
};

// An optional entry ("startlaunch.exe", "setuplogo.bmp", "endlaunch.exe").
struct PlannedExtra {
  std::string entryName;
  std::string path;  // host file
  std::uint64_t size = 0;
  Origin origin;
};

struct PackagePlan {
  std::vector<PlannedArchive> archives;
  std::vector<PlannedExtra> extras;
  DosStamp latestStamp = dosStampOf(0);  // stamps the file list's own archive
};

// Finds every source file and lays the archives out; false with every fault,
// each naming the description's line that brought the file in. Refused: names
// Windows cannot create (device names such as "aux.txt" included), files of
// 2 GiB or more, the same installed file twice for a language and system (in
// one feature or from two), a shortcut or run flag on a source of several
// files, missing extra entries and a logo that is not a Windows bitmap.
bool planPackage(const Product& product, PackagePlan& plan, std::vector<std::string>& errors);

// Whether a source pattern of the product would take in the file at path
// (which need not exist); origin names the pattern.
bool takenBySource(const Product& product, const std::string& path, Origin& origin);

// A destination directory as the file list carries it: backslashes, no doubled
// or trailing backslash. False with error when it cannot be used.
bool normaliseDestination(const std::string& destination, std::string& out, std::string& error);

// The item name of a file: its destination with the macro brackets and drive
// colons dropped ("InstallDir/bin/app.exe"), so that there is always a folder
// above the file name.
std::string itemNameOf(const std::string& directory, const std::string& fileName);

// The file list text (CR LF lines). False when a line is too long for the
// installer's reader, error naming the file.
bool fileListText(const Product& product, const PackagePlan& plan, std::string& text, std::string& error);

// The installation info record for a file list archive of the given size.
std::string installInfoText(const Product& product, std::uint64_t fileListSize);

// The 8 lower-case hex digits of the low 32 bits: one half of a FILETIME as
// the file list carries it.
std::string hexHalf(std::uint64_t value);

// Longest line the installer reads whole, line feed included.
constexpr std::size_t kMaxLineLength = 8191;

}  // namespace voxapack
