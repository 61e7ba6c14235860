#include "upgrade.h"

#include <cstdlib>
#include <cstring>

#include "feature_pass.h"
#include "file_path.h"
#include "fields.h"
#include "filelist.h"
#include "files.h"
#include "languages.h"
#include "pathmacros.h"
#include "shortcut_kinds.h"

namespace {

const char kUninstallSwitch[] = "/uninstall=";
constexpr int64_t kTicksPerMillisecond = 10000;

char foldCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string folded(const std::string& text) {
  std::string result;
  for (char c : text) result += c == '/' ? '\\' : foldCase(c);
  return result;
}

std::string lowered(const std::string& text) {
  std::string result;
  for (char c : text) result += foldCase(c);
  return result;
}

std::string withoutTrailingSeparators(std::string text) {
  while (!text.empty() && (text.back() == '\\' || text.back() == '/')) text.pop_back();
  return text;
}

// Where a file line's file lies, in the folded form paths are compared in.
std::string comparedPath(const InstallationState& state, const std::string& line) {
  int missing = 0;
  const std::string directory = field(line, FileRecord::kDirectory, missing);
  const std::string fileName = field(line, FileRecord::kFileName, missing);
  return missing ? std::string() : folded(filePathOf(state, directory, fileName));
}

std::string featureName(const std::string& featureLine) {
  int missing = 0;
  return field(featureLine, FeatureRecord::kName, missing);
}

bool belongsTo(const std::string& fileLine, std::size_t feature, uint32_t language, const SystemProfile& system) {
  int missing = 0;
  const int32_t owner = decimalField(fileLine, FileRecord::kFeature, missing);
  if (missing || owner < 0 || static_cast<std::size_t>(owner) != feature) return false;
  return isApplicable(fileLine, language, system, missing);
}

// Whether the first applicable file of the feature is on disk, as the options
// dialog decides that a feature is installed.
bool isInstalledFeature(const InstallationState& state, std::size_t feature, uint32_t language,
                        const SystemProfile& system) {
  for (const std::string& line : state.m_aFileLines) {
    if (!belongsTo(line, feature, language, system)) continue;
    int missing = 0;
    const std::string path = filePathOf(state, field(line, FileRecord::kDirectory, missing),
                                             field(line, FileRecord::kFileName, missing));
    return !missing && pathExists(path);
  }
  return false;
}

std::vector<ShortcutLink> linksOf(bool programsMenu, bool desktop, const std::string& folder,
                                  const std::string& subfolder, const std::string& name) {
  std::vector<ShortcutLink> links;
  if (programsMenu) links.push_back({kFolderCommonPrograms, folder, subfolder, name});
  if (desktop) links.push_back({kFolderUserDesktop, std::string(), std::string(), name});
  return links;
}

bool sameLink(const ShortcutLink& a, const ShortcutLink& b) {
  return a.folderKind == b.folderKind && folded(a.folder) == folded(b.folder) &&
         folded(a.subfolder) == folded(b.subfolder) && folded(a.name) == folded(b.name);
}

bool contains(const std::vector<ShortcutLink>& links, const ShortcutLink& link) {
  for (const ShortcutLink& other : links)
    if (sameLink(other, link)) return true;
  return false;
}

// Orders pointers to texts for qsort and bsearch.
int compareTexts(const void* a, const void* b) {
  return std::strcmp(*static_cast<const char* const*>(a), *static_cast<const char* const*>(b));
}

// Pointers to the texts, sorted for isAmong (a file list holds thousands of
// lines); the C library's qsort and bsearch keep the stub small.
std::vector<const char*> sortedTexts(const std::vector<std::string>& texts) {
  std::vector<const char*> sorted(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) sorted[i] = texts[i].c_str();
  if (!sorted.empty()) std::qsort(sorted.data(), sorted.size(), sizeof(const char*), compareTexts);
  return sorted;
}

bool isAmong(const std::vector<const char*>& sorted, const std::string& text) {
  const char* key = text.c_str();
  return !sorted.empty() && std::bsearch(&key, sorted.data(), sorted.size(), sizeof(const char*), compareTexts);
}

}  // namespace

bool readUninstallCommand(const std::string& command, uint32_t& language, std::string& directory) {
  const std::size_t start = lowered(command).find(kUninstallSwitch);
  if (start == std::string::npos) return false;
  std::size_t i = start + sizeof kUninstallSwitch - 1;
  language = 0;
  for (; i < command.size() && command[i] >= '0' && command[i] <= '9'; ++i)
    language = language * 10u + static_cast<uint32_t>(command[i] - '0');
  if (i >= command.size() || command[i] != ',') return false;
  ++i;
  if (i < command.size() && command[i] == '"') {
    const std::size_t close = command.find('"', i + 1);
    directory = command.substr(i + 1, close == std::string::npos ? std::string::npos : close - i - 1);
  } else {
    directory = command.substr(i);
  }
  return !directory.empty();
}

bool isEntryOfProduct(const UninstallEntry& entry, const std::string& product) {
  const std::string prefix = product + " V";
  if (product.empty() || entry.displayName.compare(0, prefix.size(), prefix) != 0) return false;
  const std::size_t company = entry.displayName.find(" (c)", prefix.size());
  if (company == std::string::npos) return false;
  const std::string version = entry.displayName.substr(prefix.size(), company - prefix.size());
  return entry.keyName == product + version;
}

bool sameDirectory(const std::string& first, const std::string& second) {
  return !first.empty() && folded(withoutTrailingSeparators(first)) == folded(withoutTrailingSeparators(second));
}

bool previousInstallationOf(const UninstallEntry& entry, const std::string& product, PreviousInstallation& previous) {
  if (!isEntryOfProduct(entry, product)) return false;
  uint32_t language = 0;
  std::string directory;
  if (!readUninstallCommand(entry.uninstallString, language, directory)) return false;
  previous.keyName = entry.keyName;
  previous.directory = withoutTrailingSeparators(directory);
  previous.language = language;
  return true;
}

std::vector<int> upgradeSelection(const InstallationState& state, uint32_t language, const SystemProfile& system) {
  std::vector<std::string> earlierNames;
  for (const std::string& line : state.m_previous.featureLines) earlierNames.push_back(featureName(line));
  const std::vector<const char*> earlierFeatures = sortedTexts(earlierNames);
  std::vector<int> selected;
  for (std::size_t v = 0; v < state.m_aFeatureLines.size(); ++v) {
    const std::string& line = state.m_aFeatureLines[v];
    int missing = 0;
    const int32_t flags = decimalField(line, FeatureRecord::kState, missing);
    const bool required = !missing && (flags & FeatureRecord::kRequired);
    const bool byDefault = !missing && (flags & FeatureRecord::kSelectedByDefault);
    const bool isNew = !isAmong(earlierFeatures, featureName(line));
    selected.push_back(required || (byDefault && isNew) || isInstalledFeature(state, v, language, system) ? 1 : 0);
  }
  return selected;
}

std::vector<std::size_t> droppedFileLines(const InstallationState& state) {
  // The same list again (a repair, a run with nothing changed) names every file it named.
  if (state.m_previous.fileLines == state.m_aFileLines) return {};
  std::vector<std::string> paths;
  for (const std::string& line : state.m_aFileLines) paths.push_back(comparedPath(state, line));
  const std::vector<const char*> named = sortedTexts(paths);
  std::vector<std::size_t> dropped;
  for (std::size_t i = 0; i < state.m_previous.fileLines.size(); ++i) {
    const std::string path = comparedPath(state, state.m_previous.fileLines[i]);
    if (!path.empty() && !isAmong(named, path)) dropped.push_back(i);
  }
  return dropped;
}

bool isStillPlaced(const std::string& fileLine, uint64_t installedWallClock) {
  int missing = 0;
  const uint64_t recorded = timeFields(fileLine, FileRecord::kTimeLow, missing);
  if (missing) return false;
  const int64_t difference = static_cast<int64_t>(installedWallClock - recorded) / kTicksPerMillisecond;
  return difference == 0;
}

std::vector<ShortcutLink> linksOfEntry(const ShortcutEntry& entry) {
  return linksOf(entry.programsMenu, entry.desktop, entry.shortcutFolder, entry.shortcutSubfolder, entry.shortcutName);
}

std::vector<ShortcutLink> linksOfFileLine(const std::string& fileLine, uint32_t language) {
  int missing = 0;
  std::string name = field(fileLine, FileRecord::kShortcutName, missing);
  // Most files have no link: nothing more of their line is read.
  if (name.empty()) return {};
  const std::string languages = field(fileLine, FileRecord::kLanguages, missing);
  const std::string folder = field(fileLine, FileRecord::kShortcutFolder, missing);
  const std::string subfolder = field(fileLine, FileRecord::kShortcutSubfolder, missing);
  const bool programsMenu = decimalField(fileLine, FileRecord::kProgramsMenu, missing) != 0;
  const bool desktop = decimalField(fileLine, FileRecord::kDesktop, missing) != 0;
  if (missing || !languageMatches(languages, language) ||
      !shortcutQualifies(name, folder, subfolder, programsMenu, desktop))
    return {};
  resolveText(name, language);
  return linksOf(programsMenu, desktop, folder, subfolder, name);
}

std::vector<ShortcutLink> linksToRemove(const std::vector<ShortcutLink>& stale, const std::vector<ShortcutLink>& kept) {
  std::vector<ShortcutLink> removed;
  for (const ShortcutLink& link : stale)
    if (!contains(kept, link) && !contains(removed, link)) removed.push_back(link);
  return removed;
}
