// A fresh directory per test, removed with everything in it afterwards, and
// small helpers to lay out files. Paths are joined with backslashes on both
// platforms: the host side of the file utilities takes them as separators.
#pragma once

#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#endif

#include <gtest/gtest.h>

#include "files.h"

class ScratchDirectory {
 public:
  ScratchDirectory() {
#ifdef _WIN32
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    char name[MAX_PATH];
    GetTempFileNameA(temp, "vxs", 0, name);
    DeleteFileA(name);
    CreateDirectoryA(name, nullptr);
    m_strPath = name;
#else
    char name[] = "/tmp/voxa-system-XXXXXX";
    m_strPath = mkdtemp(name);
#endif
  }
  ~ScratchDirectory() { removeAll(m_strPath); }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::string& path() const { return m_strPath; }
  std::string operator/(const std::string& relative) const { return m_strPath + "\\" + relative; }
  // The same path with the platform's own separator, for code outside the file utilities.
  std::string native(const std::string& relative) const {
#ifdef _WIN32
    return *this / relative;
#else
    return m_strPath + "/" + relative;
#endif
  }

  // Creates the directories of `relative` (backslash-separated) below the scratch root.
  void makeDirectories(const std::string& relative) const {
    for (std::size_t pos = relative.find('\\'); pos != std::string::npos; pos = relative.find('\\', pos + 1))
      ASSERT_TRUE(makeDirectory(*this / relative.substr(0, pos)));
    ASSERT_TRUE(makeDirectory(*this / relative));
  }
  // Creates the file with its directories and the given contents.
  void makeFile(const std::string& relative, const std::string& contents = "x") const {
    const std::size_t slash = relative.rfind('\\');
    if (slash != std::string::npos) makeDirectories(relative.substr(0, slash));
    int stage = 0;
    uint32_t error = 0;
    ASSERT_TRUE(writeWholeFile(*this / relative, reinterpret_cast<const unsigned char*>(contents.data()),
                               contents.size(), stage, error))
        << relative << " stage " << stage << " error " << error;
  }
  bool exists(const std::string& relative) const { return pathExists(*this / relative); }

 private:
  // Whatever a test left, read-only entries included.
  static void removeAll(const std::string& path) {
#ifdef _WIN32
    WIN32_FIND_DATAA entry;
    const HANDLE search = FindFirstFileA((path + "\\*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        const std::string name = entry.cFileName;
        if (name == "." || name == "..") continue;
        const std::string child = path + "\\" + name;
        SetFileAttributesA(child.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
          removeAll(child);
        else
          DeleteFileA(child.c_str());
      } while (FindNextFileA(search, &entry));
      FindClose(search);
    }
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    RemoveDirectoryA(path.c_str());
#else
    std::error_code ignored;
    ::chmod(path.c_str(), 0700);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path, ignored))
      ::chmod(entry.path().c_str(), 0700);
    std::filesystem::remove_all(path, ignored);
#endif
  }

  std::string m_strPath;
};
