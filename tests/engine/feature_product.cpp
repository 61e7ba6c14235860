/*
 * Turns a list of described files into what the feature pass works on: zip archives, file-list
 * lines, a setup executable with the archives appended, and a record of what is on disk. The order
 * of calls matters: archives() makes the bytes, loadInto() takes their sizes for the archive
 * lines, writePackageFile() appends them and detects the package, and scanInstalled() goes by the
 * file lines already loaded. InstallationState carries the results from one step to the next.
 */
#include "feature_product.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "container.h"
#include "entries.h"
#include "feature_pass.h"
#include "fields.h"
#include "file_path.h"
#include "filelist.h"
#include "files.h"
#include "zip_builder.h"

namespace fs = std::filesystem;

namespace {

// Days from 1601-01-01 to the civil date (proleptic Gregorian).
int64_t daysSince1601(int year, int month, int day) {
  // Years are counted from March, which puts the leap day last: January and February belong to the
  // year before. For 1980-01-01 that gives year 1979, era 4, year of era 379 and day of year 306,
  // so 3652 days since 1970 and 138426 since 1601.
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  const int64_t days1970 = era * 146097 + dayOfEra - 719468;
  return days1970 + 134774;
}

// An explicit item name wins. Otherwise the name is the directory without its markers and with
// forward slashes: "<InstallDir>\sub\deep" and "lib.dll" give "InstallDir/sub/deep/lib.dll".
std::string itemNameFor(const ProductFile& file) {
  if (!file.item.empty()) return file.item;
  std::string name;
  for (char c : file.directory) {
    if (c == '<' || c == '>' || c == ':') continue;
    name += c == '\\' ? '/' : c;
  }
  if (!name.empty() && name.back() != '/') name += '/';
  return name + file.fileName;
}

// Low word first: 0x100000002 becomes "00000002,00000001".
std::string hexTime(uint64_t time) {
  char text[24];
  std::snprintf(text, sizeof text, "%8.8x,%8.8x", static_cast<unsigned>(time & 0xFFFFFFFFu),
                static_cast<unsigned>(time >> 32));
  return text;
}

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// The archive by an outside tool: the items staged under their names with
// their times, then zipped from the staging folder in item order.
std::string archiveByTool(ArchiveTool tool, const std::vector<const ProductFile*>& members,
                          const fs::path& scratch) {
  // The counter gives each call a fresh staging folder and archive, so no items from an earlier
  // call can get in.
  static unsigned made = 0;
  const fs::path stage = scratch / ("stage" + std::to_string(++made));
  const fs::path archive = scratch / ("tool" + std::to_string(made) + ".zip");
  std::string names;
  for (const ProductFile* file : members) {
    const std::string name = itemNameFor(*file);
    writeText(stage / name, file->data);
    char stamp[32];
    // Unpacks the DOS fields into the form touch -t expects. Seconds are stored halved: date
    // 0x5821 with time 0x63C5 gives "202401011230.10".
    std::snprintf(stamp, sizeof stamp, "%04u%02u%02u%02u%02u.%02u", 1980u + (file->dosDate >> 9),
                  (file->dosDate >> 5) & 15u, file->dosDate & 31u, file->dosTime >> 11u, (file->dosTime >> 5) & 63u,
                  (file->dosTime & 31u) * 2);
    run("touch -t " + std::string(stamp) + " '" + (stage / name).string() + "'");
    names += " '" + name + "'";
  }
  if (tool == ArchiveTool::InfoZip) {
    // Changing into the staging folder keeps the stored names relative. -X leaves out the extra
    // file times, so the DOS time is the one recorded.
    run("cd '" + stage.string() + "' && zip -q -X '" + archive.string() + "'" + names);
  } else {
    run("cd '" + stage.string() + "' && python3 -c 'import sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], \"w\", zipfile.ZIP_DEFLATED) as z:\n"
        "    [z.write(n) for n in sys.argv[2:]]' '" + archive.string() + "'" + names);
  }
  return readText(archive);
}

}  // namespace

// Counts 100 ns units since 1601 without any time zone. Date 0x0021 with time 0 is 1980-01-01
// 00:00 and gives 119600064000000000.
uint64_t wallClockOfDos(uint16_t dosDate, uint16_t dosTime) {
  const int64_t days = daysSince1601(1980 + (dosDate >> 9), (dosDate >> 5) & 15, dosDate & 31);
  const int64_t seconds = days * 86400 + (dosTime >> 11) * 3600 + ((dosTime >> 5) & 63) * 60 + (dosTime & 31) * 2;
  return static_cast<uint64_t>(seconds) * 10000000u;
}

// Fields are joined by commas with no quoting, so a value must not contain a comma. The third
// field is the position in `files`.
std::string TestProduct::fileLine(std::size_t i) const {
  const ProductFile& f = files[i];
  std::ostringstream line;
  line << f.feature << ',' << f.archive << ',' << i << ',' << f.directory << ',' << f.fileName << ','
       << f.data.size() << ',' << hexTime(wallClockOfDos(f.dosDate, f.dosTime)) << ',' << f.languages << ','
       << f.transferResources << ',' << f.shortcutName << ',' << f.shortcutFolder << ',' << f.shortcutSubfolder
       << ',' << f.programsMenu << ',' << f.desktop << ',' << f.systemMask << ',' << f.runAfterInstall << ','
       << f.installArguments << ',' << f.runBeforeRemoval << ',' << f.removalArguments << ',' << f.replaceMode
       << ",\n";
  return line.str();
}

// For each feature, stores its own line, then archive by archive the file lines followed by the
// archive line with its size. Archive numbers come sorted from the set. An archive missing from
// the map makes at() throw.
void TestProduct::loadInto(InstallationState& state, const std::map<std::string, std::string>& archives) const {
  for (std::size_t v = 0; v < features.size(); ++v) {
    storeFileListLine(state, "#" + std::to_string(v) + "," + features[v].name + ",2,-1," +
                                 std::to_string(features[v].restartFlags) + "\n");
    std::set<unsigned> archiveNumbers;
    for (const ProductFile& file : files)
      if (file.feature == v) archiveNumbers.insert(file.archive);
    for (unsigned n : archiveNumbers) {
      for (std::size_t i = 0; i < files.size(); ++i)
        if (files[i].feature == v && files[i].archive == n) storeFileListLine(state, fileLine(i));
      const std::string name = archiveEntryName(static_cast<unsigned>(v), n);
      storeFileListLine(state, "$" + std::to_string(v) + "," + std::to_string(n) + "," +
                                   std::to_string(archives.at(name).size()) + ",00000000,00000000\n");
    }
  }
  // One empty record per file line stands for "not installed" until a scan fills it in.
  state.m_aInstalledState.assign(state.m_aFileLines.size(), std::string());
}

// Groups the files by feature and archive number; within an archive the items keep the order of
// `files`.
std::map<std::string, std::string> TestProduct::archives(const fs::path& scratch) const {
  std::map<std::pair<unsigned, unsigned>, std::vector<const ProductFile*>> byArchive;
  for (const ProductFile& file : files) byArchive[{file.feature, file.archive}].push_back(&file);
  std::map<std::string, std::string> result;
  for (const auto& [key, members] : byArchive) {
    std::string bytes;
    if (tool == ArchiveTool::Builder) {
      std::vector<BuildItem> items;
      for (const ProductFile* file : members) {
        BuildItem item;
        item.name = itemNameFor(*file);
        item.data = file->data;
        item.dosDate = file->dosDate;
        item.dosTime = file->dosTime;
        items.push_back(item);
      }
      bytes = buildZip(items);
    } else {
      bytes = archiveByTool(tool, members, scratch);
    }
    result[archiveEntryName(key.first, key.second)] = bytes;
  }
  return result;
}

void writePackageFile(InstallationState& state, const std::string& path, const std::string& image,
                      const std::map<std::string, std::string>& entries) {
  std::vector<unsigned char> file(image.begin(), image.end());
  std::vector<PackageItem> items;
  // The items point into the strings of `entries`, which outlive the append.
  for (const auto& [name, bytes] : entries)
    items.push_back({name, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
  std::string error;
  if (!appendPackage(file, items, error)) throw std::runtime_error(error);
  // The temporary stream closes at the end of this statement, so the file is complete before
  // detectPackageIn() runs.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
  std::snprintf(state.m_szModulePath, sizeof state.m_szModulePath, "%s", path.c_str());
  state.m_bPackage = 0;
  state.m_aEntryName.clear();
  state.m_aEntryOffset.clear();
  state.m_aEntrySize.clear();
  detectPackageIn(state);
}

void scanInstalled(InstallationState& state) {
  // Starts from empty records, so a file that is absent, or a line lacking its directory or name,
  // stays empty instead of keeping an older result.
  state.m_aInstalledState.assign(state.m_aFileLines.size(), std::string());
  for (std::size_t i = 0; i < state.m_aFileLines.size(); ++i) {
    int missing = 0;
    const std::string path = filePathOf(state, field(state.m_aFileLines[i], FileRecord::kDirectory, missing),
                                             field(state.m_aFileLines[i], FileRecord::kFileName, missing));
    InstalledFileInfo info;
    uint32_t error = 0;
    if (missing || !readFileInfo(path, info, error)) continue;
    char record[48];
    std::snprintf(record, sizeof record, "%u,%8.8x,%8.8x\n", info.size,
                  static_cast<unsigned>(info.lastWrite & 0xFFFFFFFFu), static_cast<unsigned>(info.lastWrite >> 32));
    state.m_aInstalledState[i] = record;
  }
}

TemporaryDirectory::TemporaryDirectory() {
  std::string pattern = (fs::temp_directory_path() / "voxa-feature-test-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so `pattern` holds the real path afterwards.
  if (!mkdtemp(&pattern[0])) throw std::runtime_error("mkdtemp");
  m_path = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
  std::error_code ignored;
  // Tests take permissions away, so they are given back before deleting. The walk enters a folder
  // when it advances, by which time that folder is accessible. Errors go into `ignored` because a
  // destructor must not throw.
  fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ignored);
  for (auto it = fs::recursive_directory_iterator(m_path, ignored); it != fs::recursive_directory_iterator();
       it.increment(ignored))
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(m_path, ignored);
}

// A file that cannot be opened reads as an empty string.
std::string readText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeText(const fs::path& file, const std::string& text) {
  if (file.has_parent_path()) fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}
