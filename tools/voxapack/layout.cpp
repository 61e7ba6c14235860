#include "layout.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "instinfo.h"
#include "item_choice.h"
#include "languages.h"
#include "report.h"
#include "systemprofile.h"
#include "text_rules.h"

namespace voxapack {

namespace {

bool startsWithRoot(const std::string& dir) {
  if (dir.rfind("<InstallDir>", 0) == 0 || dir.rfind("<ProgramFiles>", 0) == 0 ||
      dir.rfind("<ProgramFiles64>", 0) == 0) {
    return true;
  }
  return dir.size() >= 3 && std::isalpha(static_cast<unsigned char>(dir[0])) && dir[1] == ':' && dir[2] == '\\';
}

// A name Windows can create and the file list can carry.
bool checkFileName(const std::string& name, std::string& why) {
  for (unsigned char c : name) {
    if (c == ',') {
      why = "its name contains a comma, which the file list cannot carry";
      return false;
    }
    if (c < 0x20 || std::string("<>:\"\\|?*").find(static_cast<char>(c)) != std::string::npos) {
      why = "its name contains a character Windows does not allow in file names";
      return false;
    }
  }
  if (name.back() == '.' || name.back() == ' ') {
    why = "its name ends with a dot or a blank, which Windows drops";
    return false;
  }
  return true;
}

// The folders a tree adds below the destination obey the same rules.
bool checkFolderNames(const std::string& subdirectory, std::string& why) {
  std::size_t start = 0;
  while (start < subdirectory.size()) {
    std::size_t end = subdirectory.find('\\', start);
    if (end == std::string::npos) end = subdirectory.size();
    if (!checkFileName(subdirectory.substr(start, end - start), why)) {
      why = "its folder \"" + subdirectory.substr(start, end - start) + "\"" + why.substr(std::strlen("its name"));
      return false;
    }
    start = end + 1;
  }
  return true;
}

std::string joinDirectory(const std::string& base, const std::string& subdirectory) {
  return subdirectory.empty() ? base : base + "\\" + subdirectory;
}

// Whether `file` can join the archive's files of its name (only those can
// score for one another) with each of them, `file` included, still getting
// its own item. Items stand in the order of their item paths' lengths and the
// earlier item wins a tie; the files already there all have their own.
bool keepsOwnItems(const std::vector<PlannedFile>& files, const std::vector<std::size_t>& sameName,
                   const PlannedFile& file) {
  const std::string name = itemChoiceName(file.itemName);
  const unsigned own = itemScore(file.itemPath, name);
  for (std::size_t i : sameName) {
    const PlannedFile& other = files[i];
    const std::string otherName = itemChoiceName(other.itemName);
    const bool otherFirst = other.itemPath.size() <= file.itemPath.size();
    const unsigned taken = itemScore(file.itemPath, otherName);
    if (taken > own || (taken == own && otherFirst)) return false;
    const unsigned kept = itemScore(other.itemPath, otherName);
    const unsigned stolen = itemScore(other.itemPath, name);
    if (stolen > kept || (stolen == kept && !otherFirst)) return false;
  }
  return true;
}

// Splits one feature's files into archives (see the header for the rules).
void splitIntoArchives(unsigned featureNumber, std::uint64_t limit, std::vector<PlannedFile> files,
                       std::vector<PlannedArchive>& archives) {
  PlannedArchive current;
  current.feature = featureNumber;
  std::map<std::string, std::vector<std::size_t>> byName;  // lower-case file name -> files of `current`
  std::uint64_t bytes = 0;
  auto close = [&]() {
    std::stable_sort(current.files.begin(), current.files.end(),
                     [](const PlannedFile& a, const PlannedFile& b) { return a.itemPath.size() < b.itemPath.size(); });
    archives.push_back(current);
    current.files.clear();
    current.number++;
    byName.clear();
    bytes = 0;
  };
  for (PlannedFile& file : files) {
    const std::string key = lowerCase(file.source.name);
    const bool overLimit = limit != 0 && bytes + file.source.size > limit;
    if (!current.files.empty() && (overLimit || !keepsOwnItems(current.files, byName[key], file))) close();
    byName[key].push_back(current.files.size());
    bytes += file.source.size;
    current.files.push_back(std::move(file));
  }
  if (!current.files.empty()) close();
}

bool planGroup(const Product& product, const FileGroup& group, std::vector<PlannedFile>& files,
               std::vector<std::string>& errors) {
  std::string base;
  std::string why;
  if (!normaliseDestination(group.destination, base, why)) {
    errors.push_back(placeOf(group.origin) + ": destination \"" + group.destination + "\" " + why);
    return false;
  }
  std::vector<SourceFile> sources;
  for (const std::string& pattern : group.sources) {
    if (!expandSource(product.baseDir, pattern, sources, why)) {
      errors.push_back(placeOf(group.origin) + ": " + why);
      return false;
    }
  }
  bool ok = true;
  for (const SourceFile& source : sources) {
    if (!checkFileName(source.name, why) || !checkFolderNames(source.subdirectory, why)) {
      errors.push_back(source.path + ": cannot be packaged: " + why);
      ok = false;
      continue;
    }
    PlannedFile file;
    file.group = &group;
    file.source = source;
    if (!toCodePage(source.name, product.codePage, file.source.name, why) ||
        !toCodePage(source.subdirectory, product.codePage, file.source.subdirectory, why)) {
      errors.push_back(source.path + ": cannot be packaged: its name " + why);
      ok = false;
      continue;
    }
    file.directory = joinDirectory(base, file.source.subdirectory);
    file.itemPath = itemPathOf(file.directory, file.source.name);
    file.itemName = itemNameOf(file.directory, file.source.name);
    file.stamp = dosStampOf(source.modified);
    files.push_back(file);
  }
  return ok;
}

// Whether one offered language and one system take the files of both groups,
// asked of the installer's own filters.
bool sameAudience(const FileGroup& a, const FileGroup& b) {
  bool language = false;
  for (const OfferedLanguage& offered : kOfferedLanguages) {
    language = language || (languageMatches(a.languages, offered.code) && languageMatches(b.languages, offered.code));
  }
  if (!language) return false;
  std::vector<SystemProfile> systems;
  for (std::uint32_t version = 0x0008; version <= 0x2000; version <<= 1) {
    for (int bitness : {32, 64}) systems.push_back(SystemProfile{version, bitness, version <= 0x0020 ? 0 : 1});
  }
  for (int bitness : {32, 64}) {
    for (int nt : {0, 1}) systems.push_back(SystemProfile{kUnknownVersionBit, bitness, nt});
  }
  for (const SystemProfile& system : systems) {
    if (systemAdmits(a.systemMask, system) && systemAdmits(b.systemMask, system)) return true;
  }
  return false;
}

// Two files of one feature that the installer would put in the same place for
// one language and system: the second would overwrite the first.
bool checkDoubles(const std::vector<PlannedFile>& files, std::vector<std::string>& errors) {
  std::map<std::string, std::vector<const PlannedFile*>> byPath;
  bool ok = true;
  for (const PlannedFile& file : files) {
    std::vector<const PlannedFile*>& samePath = byPath[lowerCase(file.itemPath)];
    for (const PlannedFile* earlier : samePath) {
      if (!sameAudience(*earlier->group, *file.group)) continue;
      errors.push_back(file.source.path + ": installed twice as " + file.directory + "\\" + file.source.name +
                       " (also from " + earlier->source.path + ") for a language and system both apply to");
      ok = false;
      break;
    }
    samePath.push_back(&file);
  }
  return ok;
}

std::string decimal(std::uint64_t value) { return std::to_string(value); }

std::string flag(bool set) { return set ? "1" : "0"; }

// A record's fields joined by commas; the last one is written as given.
std::string joinFields(const std::vector<std::string>& fields) {
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) line += (i ? "," : "") + fields[i];
  return line;
}

std::string fileLine(const PlannedArchive& archive, unsigned entry, const PlannedFile& file) {
  const FileGroup& g = *file.group;
  const Shortcut& s = g.shortcut;
  const std::uint64_t time = fileTimeOf(file.stamp);
  // The line ends with a comma: its last field is the empty kTrailing.
  std::vector<std::string> fields(FileRecord::kTrailing + 1);
  fields[FileRecord::kFeature] = decimal(archive.feature);
  fields[FileRecord::kArchive] = decimal(archive.number);
  fields[FileRecord::kEntry] = decimal(entry);
  fields[FileRecord::kDirectory] = file.directory;
  fields[FileRecord::kFileName] = file.source.name;
  fields[FileRecord::kSize] = decimal(file.source.size);
  fields[FileRecord::kTimeLow] = hexHalf(time);
  fields[FileRecord::kTimeHigh] = hexHalf(time >> 32);
  fields[FileRecord::kLanguages] = g.languages;
  fields[FileRecord::kTransferResources] = flag(g.transferResources);
  fields[FileRecord::kShortcutName] = s.name;
  fields[FileRecord::kShortcutFolder] = s.folder;
  fields[FileRecord::kShortcutSubfolder] = s.subfolder;
  fields[FileRecord::kProgramsMenu] = flag(s.programsMenu);
  fields[FileRecord::kDesktop] = flag(s.desktop);
  fields[FileRecord::kSystemMask] = decimal(g.systemMask);
  fields[FileRecord::kRunAfterInstall] = flag(g.runAfterInstall);
  fields[FileRecord::kInstallArguments] = g.installArguments;
  fields[FileRecord::kRunBeforeRemoval] = flag(g.runBeforeRemoval);
  fields[FileRecord::kRemovalArguments] = g.removalArguments;
  fields[FileRecord::kReplaceMode] = std::to_string(g.replaceMode);
  return joinFields(fields);
}

std::string featureLine(unsigned number, const Feature& feature) {
  const unsigned state = (feature.required ? FeatureRecord::kRequired : 0u) |
                         (feature.selectedByDefault ? FeatureRecord::kSelectedByDefault : 0u);
  const unsigned restart = (feature.restartAfterInstall ? FeatureRecord::kRestartAfterInstall : 0u) |
                           (feature.restartAfterRemoval ? FeatureRecord::kRestartAfterRemoval : 0u);
  std::vector<std::string> fields(FeatureRecord::kRestartFlags + 1);
  fields[FeatureRecord::kFeatureTag] = "#" + decimal(number);
  fields[FeatureRecord::kName] = feature.name;
  fields[FeatureRecord::kState] = decimal(state);
  fields[FeatureRecord::kLevel] = std::to_string(feature.level);
  fields[FeatureRecord::kRestartFlags] = decimal(restart);
  return joinFields(fields);
}

std::string archiveLine(const PlannedArchive& archive) {
  const std::uint64_t time = archive.latestFileTime();
  std::vector<std::string> fields(ArchiveRecord::kTimeHigh + 1);
  fields[ArchiveRecord::kFeature] = "$" + decimal(archive.feature);
  fields[ArchiveRecord::kArchive] = decimal(archive.number);
  fields[ArchiveRecord::kSize] = decimal(archive.compressedSize);
  fields[ArchiveRecord::kTimeLow] = hexHalf(time);
  fields[ArchiveRecord::kTimeHigh] = hexHalf(time >> 32);
  return joinFields(fields);
}

bool appendLine(std::string& text, const std::string& line, const std::string& owner, std::string& error) {
  if (line.size() + 1 > kMaxLineLength) {
    error = owner + ": its file list line would be " + std::to_string(line.size()) +
            " characters long; the installer reads at most " + std::to_string(kMaxLineLength - 1);
    return false;
  }
  text += line + "\r\n";
  return true;
}

}  // namespace

std::string PlannedArchive::entryName() const { return decimal(feature) + "-" + decimal(number) + ".zip"; }

std::uint64_t PlannedArchive::latestFileTime() const {
  std::uint64_t latest = 0;
  for (const PlannedFile& file : files) latest = std::max(latest, fileTimeOf(file.stamp));
  return latest;
}

bool normaliseDestination(const std::string& destination, std::string& out, std::string& error) {
  std::string dir;
  for (char c : destination) {
    const char d = c == '/' ? '\\' : c;
    if (d == '\\' && !dir.empty() && dir.back() == '\\') continue;
    dir += d;
  }
  while (dir.size() > 1 && dir.back() == '\\' && !(dir.size() == 3 && dir[1] == ':')) dir.pop_back();
  if (!startsWithRoot(dir)) {
    error = "must begin with <InstallDir>, <ProgramFiles>, <ProgramFiles64> or a drive such as C:\\";
    return false;
  }
  std::size_t start = 0;
  while (start <= dir.size()) {
    std::size_t end = dir.find('\\', start);
    if (end == std::string::npos) end = dir.size();
    const std::string part = dir.substr(start, end - start);
    if (part == "." || part == "..") {
      error = "cannot hold \".\" or \"..\" folders";
      return false;
    }
    start = end + 1;
  }
  out = dir;
  return true;
}

std::string itemNameOf(const std::string& directory, const std::string& fileName) {
  std::string name;
  for (char c : directory) {
    if (c == '<' || c == '>' || c == ':') continue;
    name += c == '\\' ? '/' : c;
  }
  if (!name.empty() && name.back() != '/') name += '/';
  return name + fileName;
}

std::string hexHalf(std::uint64_t value) {
  char text[12];
  std::snprintf(text, sizeof text, "%8.8x", static_cast<unsigned>(value & 0xFFFFFFFFu));
  return text;
}

bool planPackage(const Product& product, PackagePlan& plan, std::vector<std::string>& errors) {
  const std::size_t before = errors.size();
  plan = PackagePlan{};
  for (std::size_t v = 0; v < product.features.size(); ++v) {
    const Feature& feature = product.features[v];
    std::vector<PlannedFile> files;
    for (const FileGroup& group : feature.groups) planGroup(product, group, files, errors);
    if (!checkDoubles(files, errors)) continue;
    for (const PlannedFile& file : files) {
      if (fileTimeOf(file.stamp) > fileTimeOf(plan.latestStamp)) plan.latestStamp = file.stamp;
    }
    splitIntoArchives(static_cast<unsigned>(v), feature.archiveLimit, std::move(files), plan.archives);
  }
  return errors.size() == before;
}

bool fileListText(const Product& product, const PackagePlan& plan, std::string& text, std::string& error) {
  text.clear();
  for (std::size_t v = 0; v < product.features.size(); ++v) {
    const Feature& feature = product.features[v];
    if (!appendLine(text, featureLine(static_cast<unsigned>(v), feature), placeOf(feature.origin), error)) return false;
    for (const PlannedArchive& archive : plan.archives) {
      if (archive.feature != v) continue;
      for (std::size_t e = 0; e < archive.files.size(); ++e) {
        const PlannedFile& file = archive.files[e];
        if (!appendLine(text, fileLine(archive, static_cast<unsigned>(e), file), file.source.path, error)) return false;
      }
      appendLine(text, archiveLine(archive), archive.entryName(), error);
    }
  }
  return true;
}

std::string installInfoText(const Product& product, std::uint64_t fileListSize) {
  std::vector<std::string> fields(InstallInfoRecord::kLanguageMask + 1);
  fields[InstallInfoRecord::kSignature] = "VOXASETUP";
  fields[InstallInfoRecord::kProduct] = product.name;
  fields[InstallInfoRecord::kVersion] = product.version;
  fields[InstallInfoRecord::kCompany] = product.company;
  fields[InstallInfoRecord::kDirectory] = product.directory;
  fields[InstallInfoRecord::kFileListSize] = decimal(fileListSize);
  fields[InstallInfoRecord::kLanguageMask] = decimal(product.languageMask);
  return joinFields(fields) + "\r\n";
}

}  // namespace voxapack
