// The sample archives made by make-archives.sh (Info-ZIP, Python's zipfile,
// libzip) and their manifests, what Python's zipfile reads from each of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SampleItem {
  std::string name;        // as stored (UTF-8 when flagged)
  std::string source;      // file under src/ holding the item's data, "" when none
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  std::uint16_t dosDate = 0;
  std::uint16_t dosTime = 0;
  bool directory = false;
  bool readOnly = false;   // expected on the extracted file
  bool hidden = false;
};

// Path of a file of the samples directory (VOXA_ARCHIVE_SAMPLES; under Wine as a Z: path).
std::string samplePath(const std::string& relative);
// The archives having a manifest, without ".zip".
std::vector<std::string> sampleArchives();
std::vector<SampleItem> loadManifest(const std::string& archive);
// Whole contents of a file; false when it cannot be read.
bool readWholeFile(const std::string& path, std::string& contents);
