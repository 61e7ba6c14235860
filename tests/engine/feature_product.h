// A small product for the feature-pass tests: features and files described
// once, turned into the raw file-list lines, real component archives (built
// in memory, or by Info-ZIP zip and Python's zipfile) and a package appended
// to a stand-in executable image, on a real temporary directory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "host.h"
#include "state.h"

struct ProductFeature {
  std::string name;
  int restartFlags = 0;
};

struct ProductFile {
  unsigned feature = 0;
  unsigned archive = 0;
  std::string directory = "<InstallDir>";
  std::string fileName;
  std::string item;  // name inside the archive; empty: the item path the packager would store
  std::string data;
  int replaceMode = 2;
  std::string languages;
  int transferResources = 0;
  std::string shortcutName, shortcutFolder, shortcutSubfolder;
  int programsMenu = 0, desktop = 0;
  unsigned systemMask = 0;
  int runAfterInstall = 0;
  std::string installArguments;
  int runBeforeRemoval = 0;
  std::string removalArguments;
  uint16_t dosDate = 41 << 9 | 3 << 5 | 4;  // 2021-03-04
  uint16_t dosTime = 5 << 11 | 6 << 5 | 4;  // 05:06:08
};

// Which tool writes the component archives.
enum class ArchiveTool { Builder, InfoZip, PythonZipfile };

// The wall-clock FILETIME of an MS-DOS date and time (what the file list records).
uint64_t wallClockOfDos(uint16_t dosDate, uint16_t dosTime);

class TestProduct {
 public:
  std::vector<ProductFeature> features;
  std::vector<ProductFile> files;
  ArchiveTool tool = ArchiveTool::Builder;

  // The file line of file i, exactly as the package writes it.
  std::string fileLine(std::size_t i) const;
  // Fills the three line lists (feature line, then per archive its files and
  // its line with the size of its archive in `archives`).
  void loadInto(InstallationState& state, const std::map<std::string, std::string>& archives) const;
  // Archive bytes by entry name "%u-%u.zip"; made in `scratch` by the external tools.
  std::map<std::string, std::string> archives(const std::filesystem::path& scratch) const;
};

// Writes `image` followed by a package of the given entries to `path` and
// loads its directory into the state (m_szModulePath, m_bPackage).
void writePackageFile(InstallationState& state, const std::string& path, const std::string& image,
                      const std::map<std::string, std::string>& entries);

// What the options dialog's scan would record: "%u,%8.8x,%8.8x\n" for each
// file line whose file exists, an empty record for the others.
void scanInstalled(InstallationState& state);

// A temporary directory removed with everything in it.
class TemporaryDirectory {
 public:
  TemporaryDirectory();
  ~TemporaryDirectory();
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
  const std::filesystem::path& path() const { return m_path; }

 private:
  std::filesystem::path m_path;
};

std::string readText(const std::filesystem::path& file);
void writeText(const std::filesystem::path& file, const std::string& text);
