// Host file helpers for the tool: paths, whole-file reads and writes,
// read-only mappings of large files, temporary folders. Paths use "/";
// failures come back as "PATH: the system's reason".
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace voxapack {

bool readHostFile(const std::string& path, std::vector<unsigned char>& bytes, std::string& error);
bool writeHostFile(const std::string& path, const void* data, std::size_t size, std::string& error);
// Overwrites size bytes at offset of an existing file, the rest left as it is.
bool writeHostFileAt(const std::string& path, std::uint64_t offset, const void* data, std::size_t size,
                     std::string& error);
// Appends the file's bytes to out through a small buffer.
bool copyHostFile(const std::string& path, std::ostream& out, std::string& error);
bool hostFileExists(const std::string& path);
bool hostPathExists(const std::string& path);  // anything, links not followed
bool isDirectory(const std::string& path);  // follows links
bool makeDirectories(const std::string& path, std::string& error);

// Removes a file, or a folder with everything in it; quiet when it is gone.
void removeTree(const std::string& path);

// Moves a file, copying it when rename cannot (another file system).
bool moveFile(const std::string& from, const std::string& to, std::string& error);

// Whether both paths name one existing file (links followed).
bool isSameFile(const std::string& a, const std::string& b);

// The path made absolute and free of ".", ".." and links, as far as it
// exists; the rest is appended as written. Empty when no part resolves.
std::string resolvedPath(const std::string& path);

// The folder part of a path: "." without a slash, "/" for a file at the root.
std::string directoryPart(const std::string& path);

// dir and name joined with one "/"; name alone when dir is empty.
std::string joinPath(const std::string& dir, const std::string& name);

// A file open for reading at any position, for as long as the object lives.
// The path is opened as given, whatever its length.
class HostFile {
 public:
  HostFile() = default;
  HostFile(const HostFile&) = delete;
  HostFile& operator=(const HostFile&) = delete;
  ~HostFile();
  bool open(const std::string& path, std::string& error);
  std::uint64_t size() const { return m_nSize; }
  // Exactly length bytes at offset; false when the file holds fewer there.
  bool readAt(std::uint64_t offset, void* data, std::size_t length) const;

 private:
  int m_hFile = -1;
  std::uint64_t m_nSize = 0;
};

// A file mapped read-only for as long as the object lives.
class MappedFile {
 public:
  MappedFile() = default;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();
  bool open(const std::string& path, std::string& error);
  const unsigned char* data() const { return m_pData; }
  std::size_t size() const { return m_nSize; }

 private:
  unsigned char* m_pData = nullptr;
  std::size_t m_nSize = 0;
};

// A fresh folder below the system's temporary folder, removed with its files
// when the object goes.
class TemporaryFolder {
 public:
  TemporaryFolder() = default;
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  ~TemporaryFolder();
  bool create(std::string& error);
  const std::string& path() const { return m_strPath; }

 private:
  std::string m_strPath;
};

}  // namespace voxapack
