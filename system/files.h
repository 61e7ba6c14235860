// File utilities of the installation steps: deleting a file with the
// directories it leaves empty, removing an emptied directory tree, file times
// and the facts the installed-state scan reads. They report through their
// results and error codes only; what a result means for the run (a restart,
// an error text) the engine decides. Paths are narrow text in the
// ANSI code page. The Windows side is files_win32.cpp; the host build gets the
// same operations over POSIX (files_host.cpp) so the steps run in native tests.
// On the host a backslash separates like a slash, so paths the steps form the
// Windows way ("%s\%s") name the same files there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "results.h"

// Deletes the file, then removes the file's directory and each ancestor while
// each is empty and lies inside `stopAt` (path_rules.h isInsideFolder):
// `stopAt` itself and what is above it stay. kRemoved, or kNotRemoved: the
// file could not be deleted.
int deleteFileAndEmptyParents(const std::string& path, const std::string& stopAt);
// The second half of it: the directory of `path` (a file already gone) and
// each ancestor, while each is empty and lies inside `stopAt`.
void removeEmptyParents(const std::string& path, const std::string& stopAt);

// Removes the empty directories of a tree (clearing the read-only attribute of
// the directories it enters; directories whose name starts with "." are not
// entered). No file is deleted and no file's attributes are changed. A link
// (a reparse point: symbolic link, junction) inside the tree is neither entered
// nor changed nor removed, so nothing outside the tree is touched and its
// directory stays. kRemoved when `directory` itself was removed, kNotRemoved
// otherwise: a directory that holds a file or a link anywhere stays with all
// its ancestors, and empty siblings visited before it are already gone.
// `directory` has no trailing separator; the directory above it is left
// untouched.
int removeEmptyDirectoryTree(const std::string& directory);

// Whether the path is a link (a reparse point: symbolic link, junction, mount
// point) rather than the file or directory it leads to.
bool isReparsePoint(const std::string& path);

// Last-write time (FILETIME units, UTC). false with the system error on failure.
bool getFileTime(const std::string& path, uint64_t& lastWrite, uint32_t& error);
// Sets creation and last-write time to `time`; the last-access time is kept.
bool setFileTime(const std::string& path, uint64_t time, uint32_t& error);

// What the scan reads of an installed file.
struct InstalledFileInfo {
  uint32_t size = 0;       // low 32 bits
  uint64_t lastWrite = 0;  // FILETIME units, UTC; the marker for a file the placement left unfinished (scannedTime)
};
// An existing file's facts, read without opening it (an attribute query), so
// a file another program holds open is read all the same. False with `error`
// for a missing path or a folder.
bool readFileInfo(const std::string& path, InstalledFileInfo& info, uint32_t& error);

// One entry of a folder as its listing gives it: a file's facts as readFileInfo
// reads them.
struct FolderEntry {
  std::string name;
  bool directory = false;
  InstalledFileInfo info;  // files only
};
// The entries of a folder, read in one pass over it (FindFirstFile/FindNextFile;
// readdir and stat on the host), "." and ".." left out. False when the folder
// cannot be listed: it is missing or no folder.
bool listFolder(const std::string& folder, std::vector<FolderEntry>& entries);
// The name with its ASCII letters in lower case, the form in which names of the
// listing are matched. The second byte of a double-byte character of the ANSI
// code page is no letter and stays (the host build has no such characters).
void foldNameCase(std::string& name);

// Whether anything exists at the path (an attribute query succeeds).
bool pathExists(const std::string& path);

// Attributes (Windows FILE_ATTRIBUTE_* bits; the host maps write permission to
// the read-only bit). getAttributes gives false when the path cannot be queried.
constexpr uint32_t kAttributeReadOnly = 0x1;
constexpr uint32_t kAttributeDirectory = 0x10;
constexpr uint32_t kAttributeNormal = 0x80;  // a plain file with no other attribute
bool getAttributes(const std::string& path, uint32_t& attributes);
bool setAttributes(const std::string& path, uint32_t attributes);

// Creates a directory; an existing one is fine.
bool makeDirectory(const std::string& path);
// Removes an empty directory.
bool removeDirectory(const std::string& path);
// Deletes a directory the run made for itself with everything in it (read-only
// files included). A linked directory inside it is removed as a link, never
// entered. False when anything stays.
bool deleteDirectoryTree(const std::string& directory);
// Deletes a file; false when it could not be deleted.
bool deleteFile(const std::string& path);

// Whether the file holds exactly these bytes (opened shared for reading, so a
// running program is read too). False when it cannot be read.
bool fileHolds(const std::string& path, const unsigned char* data, std::size_t size);

// Writes the bytes in one write, replacing the file. On failure `stage` says
// what failed (kWriteCreate, kWriteData: a partly written file is deleted)
// and `error` holds the system error.
enum WriteStage : int { kWriteCreate = 1, kWriteData = 2 };
bool writeWholeFile(const std::string& path, const unsigned char* data, std::size_t size, int& stage, uint32_t& error);
