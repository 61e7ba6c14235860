// Host file helpers for the tool: whole-file reads and writes, read-only
// mappings of large files, temporary folders.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace voxapack {

bool readHostFile(const std::string& path, std::vector<unsigned char>& bytes, std::string& error);
bool writeHostFile(const std::string& path, const void* data, std::size_t size, std::string& error);
bool hostFileExists(const std::string& path);
bool makeDirectories(const std::string& path, std::string& error);
std::string directoryPart(const std::string& path);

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
