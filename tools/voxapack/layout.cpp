#include "layout.h"

#include <sys/stat.h>

#include <cerrno>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "instinfo.h"
#include "item_choice.h"
#include "container.h"
#include "host_files.h"
#include "languages.h"
#include "path_rules.h"
#include "report.h"
#include "systemprofile.h"
#include "text_rules.h"

namespace voxapack {

namespace {

// A name Windows can create and the file list can carry (the installer's rule).
bool checkFileName(const std::string& name, std::string& why) {
  switch (nameFault(name)) {
    case NameFault::kNone:
      return true;
    case NameFault::kComma:
      why = "its name contains a comma, which the file list cannot carry";
      break;
    case NameFault::kEmpty:
    case NameFault::kForbiddenCharacter:
      why = "its name contains a character Windows does not allow in file names";
      break;
    case NameFault::kTrailingDotOrBlank:
      why = "its name ends with a dot or a blank, which Windows drops";
      break;
    case NameFault::kDeviceName:
      why = "its name is a device name Windows reserves (con, prn, aux, nul, com1-9, lpt1-9)";
      break;
  }
  return false;
}

// A file header "BM" and an information header of 12 or at least 16 bytes
// with a width and a height, as the installer's logo window reads it.
bool isWindowsBitmap(const std::string& path, std::string& why) {
  HostFile file;
  unsigned char header[26] = {};
  if (!file.open(path, why)) return false;
  // 26 bytes cover both layouts: the 12-byte header after the 14-byte file header ends there, and
  // so does the height field of the longer one.
  if (file.size() < sizeof header || !file.readAt(0, header, sizeof header) || header[0] != 'B' || header[1] != 'M') {
    why = "it does not begin with a bitmap file header (\"BM\")";
    return false;
  }
  const std::uint32_t infoSize = header[14] | header[15] << 8 | header[16] << 16 | static_cast<std::uint32_t>(header[17]) << 24;
  // Sizes 13 to 15 are refused, and so is a header that runs past the end of the file: a size of
  // 40 needs a file of at least 54 bytes.
  if (infoSize < 12 || (infoSize > 12 && infoSize < 16) || 14 + std::uint64_t(infoSize) > file.size()) {
    why = "its information header size " + std::to_string(infoSize) + " is not one Windows reads";
    return false;
  }
  // The 12-byte header holds 16-bit width and height at offsets 18 and 20, the longer ones 32-bit
  // values at 18 and 22, low byte first.
  const bool core = infoSize == 12;
  const unsigned width = core ? header[18] | header[19] << 8 : header[18] | header[19] << 8 | header[20] << 16 | header[21] << 24;
  const unsigned height = core ? header[20] | header[21] << 8 : header[22] | header[23] << 8 | header[24] << 16 | header[25] << 24;
  if (width == 0 || height == 0) {
    why = "it has no width or no height";
    return false;
  }
  return true;
}

// The folders a tree adds below the destination obey the same rules.
bool checkFolderNames(const std::string& subdirectory, std::string& why) {
  // An empty subdirectory skips the loop and passes; a\b is checked as "a" and then as "b".
  std::size_t start = 0;
  while (start < subdirectory.size()) {
    std::size_t end = subdirectory.find('\\', start);
    if (end == std::string::npos) end = subdirectory.size();
    if (!checkFileName(subdirectory.substr(start, end - start), why)) {
      // Swaps the leading "its name" for the folder, so a folder aux is reported as: its folder
      // "aux" is a device name Windows reserves.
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
  // For the paths \a.dll and \bin\a.dll, both items score 1 on the first path, and the tie goes to
  // the item of the shorter path, which stands first. The second path scores 5 on its own item and
  // 1 on the other, so the two files can share an archive.
  const std::string name = itemChoiceName(file.itemName);
  const unsigned own = itemScore(file.itemPath, name);
  for (std::size_t i : sameName) {
    const PlannedFile& other = files[i];
    const std::string otherName = itemChoiceName(other.itemName);
    // Equal lengths count as the other file being first, because the stable sort in
    // splitIntoArchives leaves files added earlier ahead of later ones.
    const bool otherFirst = other.itemPath.size() <= file.itemPath.size();
    const unsigned taken = itemScore(file.itemPath, otherName);
    if (taken > own || (taken == own && otherFirst)) return false;
    // The same question the other way round: the new item must not win a file that already has its
    // own. A tie does harm here only if the new item will stand earlier.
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
  // The positions are those of insertion and hold only until close sorts the files, which is why
  // close also clears the map.
  std::map<std::string, std::vector<std::size_t>> byName;  // lower-case file name -> files of `current`
  std::uint64_t bytes = 0;
  auto close = [&]() {
    // Brings the files into the order keepsOwnItems reckoned with. It also fixes the entry numbers
    // that fileListText writes, so the files must not be reordered afterwards.
    std::stable_sort(current.files.begin(), current.files.end(),
                     [](const PlannedFile& a, const PlannedFile& b) { return a.itemPath.size() < b.itemPath.size(); });
    archives.push_back(current);
    current.files.clear();
    // current is used again with the same feature, so the archive numbers run on within a feature.
    current.number++;
    byName.clear();
    bytes = 0;
  };
  for (PlannedFile& file : files) {
    const std::string key = lowerCase(file.source.name);
    // The limit counts unpacked bytes, and 0 means no limit. With a limit of 100, files of 60, 30
    // and 20 bytes give one archive of 90 and one of 20.
    const bool overLimit = limit != 0 && bytes + file.source.size > limit;
    // An empty archive takes the next file whatever its size, so a file above the limit ends up
    // alone in an archive and no empty archive is written.
    if (!current.files.empty() && (overLimit || !keepsOwnItems(current.files, byName[key], file))) close();
    // Looked up again after a possible close, which has emptied the map; the size before the push
    // is this file's position.
    byName[key].push_back(current.files.size());
    bytes += file.source.size;
    current.files.push_back(std::move(file));
  }
  if (!current.files.empty()) close();
}

std::string bytesBound(std::uint64_t size) {
  return std::to_string(size) + " bytes, but an installed file must stay below 2 GiB (the file list's sizes are "
         "signed 32-bit numbers)";
}

bool planFile(const Product& product, const FileGroup& group, const Origin& origin, const std::string& base,
              const SourceFile& source, std::vector<PlannedFile>& files, std::vector<std::string>& errors) {
  const std::string where = placeOf(origin) + ": " + source.path + ": cannot be packaged: ";
  std::string why;
  if (!checkFileName(source.name, why) || !checkFolderNames(source.subdirectory, why)) {
    errors.push_back(where + why);
    return false;
  }
  if (source.size > kMaxPackageFileSize) {
    errors.push_back(where + bytesBound(source.size));
    return false;
  }
  PlannedFile file;
  file.group = &group;
  file.origin = origin;
  file.source = source;
  // The converted texts replace only the planned copies; source.path keeps the host's spelling.
  // Directory, item path and item name are built from the converted texts, so the conversion has
  // to come first.
  if (!toCodePage(source.name, product.codePage, file.source.name, why) ||
      !toCodePage(source.subdirectory, product.codePage, file.source.subdirectory, why)) {
    errors.push_back(where + "its name " + why);
    return false;
  }
  file.directory = joinDirectory(base, file.source.subdirectory);
  file.itemPath = itemPathOf(file.directory, file.source.name);
  file.itemName = itemNameOf(file.directory, file.source.name);
  // The file's and the archive's times in the list are both derived from this stamp rather than
  // from source.modified, so they agree with each other.
  file.stamp = dosStampOf(source.modified);
  files.push_back(file);
  return true;
}

bool planGroup(const Product& product, const FileGroup& group, std::vector<PlannedFile>& files,
               std::vector<std::string>& errors) {
  std::string base;
  std::string why;
  if (!normaliseDestination(group.destination, base, why)) {
    errors.push_back(placeOf(group.origin) + ": destination \"" + group.destination + "\" " + why);
    return false;
  }
  SourceRules rules;
  rules.excludes = group.excludes;
  rules.followLinks = group.followLinks;
  // files may already hold those of the feature's earlier groups, so this group's share is counted
  // as a difference.
  const std::size_t before = files.size();
  bool ok = true;
  for (const SourcePattern& pattern : group.sources) {
    std::vector<SourceFile> sources;
    if (!expandSource(product.baseDir, pattern.pattern, rules, sources, why)) {
      errors.push_back(placeOf(pattern.origin) + ": " + why);
      ok = false;
      continue;
    }
    // planFile stands before "&& ok" so that it still runs after a fault and every bad file is
    // reported.
    for (const SourceFile& source : sources) ok = planFile(product, group, pattern.origin, base, source, files, errors) && ok;
  }
  // One shortcut and one run flag name one program.
  const std::size_t taken = files.size() - before;
  // Asked only if all sources were planned without a fault, since the count would otherwise be too
  // low to judge by.
  if (ok && taken > 1 && (!group.shortcut.name.empty() || group.runAfterInstall)) {
    errors.push_back(placeOf(group.origin) + ": " +
                     (group.runAfterInstall ? "\"run_after_install\"" : std::string("a shortcut")) +
                     " needs a source that yields one file; this one yields " + std::to_string(taken) +
                     " (give the program its own [[feature.files]])");
    ok = false;
  }
  return ok;
}

// Whether one offered language and one system take the files of both groups,
// asked of the installer's own filters.
bool sameAudience(const FileGroup& a, const FileGroup& b) {
  // Without an offered language that passes both filters the groups never meet, and the systems
  // need not be tried.
  bool language = false;
  for (const OfferedLanguage& offered : kOfferedLanguages) {
    language = language || (languageMatches(a.languages, offered.code) && languageMatches(b.languages, offered.code));
  }
  if (!language) return false;
  std::vector<SystemProfile> systems;
  // Takes one version bit at a time with both bitnesses: 11 versions give 22 profiles. The last
  // field is 0 up to 0x0020 and 1 above.
  for (std::uint32_t version = 0x0008; version <= 0x2000; version <<= 1) {
    for (int bitness : {32, 64}) systems.push_back(SystemProfile{version, bitness, version <= 0x0020 ? 0 : 1});
  }
  // An unknown version does not settle the last field, so both of its values are tried, which adds
  // 4 profiles.
  for (int bitness : {32, 64}) {
    for (int nt : {0, 1}) systems.push_back(SystemProfile{kUnknownVersionBit, bitness, nt});
  }
  for (const SystemProfile& system : systems) {
    if (systemAdmits(a.systemMask, system) && systemAdmits(b.systemMask, system)) return true;
  }
  return false;
}

// Two files that the installer would put in the same place for one language
// and system: within a feature the second would overwrite the first; from two
// features, removing either feature would remove the file of the other.
bool checkDoubles(const std::vector<std::vector<PlannedFile>>& features, std::vector<std::string>& errors) {
  struct Placed {
    const PlannedFile* file;
    std::size_t feature;
  };
  // Keyed by the lower-case item path, because Windows file names ignore case: \bin\A.dll and
  // \bin\a.dll meet under one key.
  std::map<std::string, std::vector<Placed>> byPath;
  bool ok = true;
  for (std::size_t v = 0; v < features.size(); ++v) {
    for (const PlannedFile& file : features[v]) {
      std::vector<Placed>& samePath = byPath[lowerCase(file.itemPath)];
      for (const Placed& earlier : samePath) {
        if (!sameAudience(*earlier.file->group, *file.group)) continue;
        const std::string also = earlier.feature == v ? "also from " + earlier.file->source.path
                                                      : "also from " + earlier.file->source.path + " of feature " +
                                                            std::to_string(earlier.feature);
        errors.push_back(placeOf(file.origin) + ": " + file.source.path + ": installed twice as " + file.directory +
                         "\\" + file.source.name + " (" + also + ") for a language and system both apply to");
        ok = false;
        // One clash per file is reported, that with the earliest file sharing an audience.
        break;
      }
      // A doubled file is entered too, so later files are compared with it. The pointer stays
      // valid because planPackage moves the file lists only after this check.
      samePath.push_back(Placed{&file, v});
    }
  }
  return ok;
}

// The optional entries: present, within the bound of an entry, and the logo
// a picture the installer can show.
bool planExtras(const Product& product, PackagePlan& plan, std::vector<std::string>& errors) {
  bool ok = true;
  for (const ExtraEntry& extra : product.extras) {
    // A source that begins with a slash is used as given; any other is taken relative to the
    // product's base directory.
    PlannedExtra planned{extra.entryName, extra.source[0] == '/' ? extra.source : joinPath(product.baseDir, extra.source),
                         0, extra.origin};
    const std::string where = placeOf(extra.origin) + ": " + planned.path + ": ";
    struct stat info;
    // stat follows symbolic links, so a link to a regular file is accepted with its target's size.
    if (stat(planned.path.c_str(), &info) != 0) {
      errors.push_back(where + std::strerror(errno));
      ok = false;
      continue;
    }
    if (!S_ISREG(info.st_mode)) {
      errors.push_back(where + "is not a file");
      ok = false;
      continue;
    }
    planned.size = static_cast<std::uint64_t>(info.st_size);
    std::string why;
    if (planned.size > kMaxPackageFileSize) {
      errors.push_back(where + std::to_string(planned.size) + " bytes, but an entry must stay below 2 GiB");
      ok = false;
    } else if (extra.entryName == std::string("setuplogo.bmp") && !isWindowsBitmap(planned.path, why)) {
      errors.push_back(where + "not a Windows bitmap: " + why);
      ok = false;
    } else {
      plan.extras.push_back(planned);
    }
  }
  return ok;
}

std::string decimal(std::uint64_t value) { return std::to_string(value); }

std::string flag(bool set) { return set ? "1" : "0"; }

// A record's fields joined by commas; the last one is written as given.
std::string joinFields(const std::vector<std::string>& fields) {
  // Nothing is quoted, so a comma inside a field would shift those after it; checkFileName refuses
  // commas for this reason. An empty field keeps its place: "a", "" and "b" give a,,b.
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) line += (i ? "," : "") + fields[i];
  return line;
}

// entry must be the file's position in the sorted archive, counted from 0. Fields are set by their
// FileRecord index, so the order of the statements does not matter.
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
  // The 64-bit time is split into two hexadecimal fields, the low half first; hexHalf drops the
  // upper bits itself.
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
  // The leading "#" sets a feature line apart from file lines, which begin with a bare number, and
  // from archive lines, which begin with "$".
  fields[FeatureRecord::kFeatureTag] = "#" + decimal(number);
  fields[FeatureRecord::kName] = feature.name;
  fields[FeatureRecord::kState] = decimal(state);
  fields[FeatureRecord::kLevel] = std::to_string(feature.level);
  fields[FeatureRecord::kRestartFlags] = decimal(restart);
  return joinFields(fields);
}

// compressedSize is not set by planPackage; it must be filled in before the file list is written.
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
  // The longest line accepted has kMaxLineLength - 1 characters, not counting the line end. A
  // longer one leaves text unchanged.
  if (line.size() + 1 > kMaxLineLength) {
    error = owner + ": its file list line would be " + std::to_string(line.size()) +
            " characters long; the installer reads at most " + std::to_string(kMaxLineLength - 1);
    return false;
  }
  text += line + "\r\n";
  return true;
}

}  // namespace

// Feature 0 and archive 1 give 0-1.zip; the hyphen keeps feature 1, archive 11 apart from feature
// 11, archive 1.
std::string PlannedArchive::entryName() const { return decimal(feature) + "-" + decimal(number) + ".zip"; }

std::uint64_t PlannedArchive::latestFileTime() const {
  // Stays 0 for an archive without files.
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
  switch (destinationFault(dir)) {
    case DestinationFault::kNone:
      break;
    case DestinationFault::kNoRoot:
      error = "must begin with <InstallDir>, <ProgramFiles>, <ProgramFiles64> or a drive such as C:\\";
      return false;
    case DestinationFault::kDotFolder:
      error = "cannot hold \".\" or \"..\" folders";
      return false;
    case DestinationFault::kBadFolderName:
      error = "holds a folder name Windows does not allow or reserves for a device";
      return false;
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
  // Padded with zeros to 8 digits, so 0x1F becomes 0000001f; with the terminator that takes 9 of
  // the 12 characters.
  std::snprintf(text, sizeof text, "%8.8x", static_cast<unsigned>(value & 0xFFFFFFFFu));
  return text;
}

bool planPackage(const Product& product, PackagePlan& plan, std::vector<std::string>& errors) {
  // The caller's list may already hold errors, so failure is judged by its growth. That also
  // covers planExtras and planGroup, whose results are not looked at.
  const std::size_t before = errors.size();
  plan = PackagePlan{};
  planExtras(product, plan, errors);
  std::vector<std::vector<PlannedFile>> features(product.features.size());
  for (std::size_t v = 0; v < product.features.size(); ++v) {
    for (const FileGroup& group : product.features[v].groups) planGroup(product, group, features[v], errors);
  }
  // checkDoubles stands first so that it runs even after earlier faults. Nothing is split into
  // archives unless all checks have passed.
  if (!checkDoubles(features, errors) || errors.size() != before) return false;
  for (std::size_t v = 0; v < features.size(); ++v) {
    for (const PlannedFile& file : features[v]) {
      // Must read the stamps before the std::move below hands the feature's files over.
      if (fileTimeOf(file.stamp) > fileTimeOf(plan.latestStamp)) plan.latestStamp = file.stamp;
    }
    splitIntoArchives(static_cast<unsigned>(v), product.features[v].archiveLimit, std::move(features[v]),
                      plan.archives);
  }
  return true;
}

bool takenBySource(const Product& product, const std::string& path, Origin& origin) {
  // The first pattern that takes the path supplies the origin; with no match, origin is left as it
  // was.
  for (const Feature& feature : product.features) {
    for (const FileGroup& group : feature.groups) {
      for (const SourcePattern& pattern : group.sources) {
        if (patternTakes(product.baseDir, pattern.pattern, path)) {
          origin = pattern.origin;
          return true;
        }
      }
    }
  }
  return false;
}

bool fileListText(const Product& product, const PackagePlan& plan, std::string& text, std::string& error) {
  text.clear();
  // A feature's line comes first, then for each of its archives the file lines followed by the
  // archive's own line. A feature without files still gets its line.
  for (std::size_t v = 0; v < product.features.size(); ++v) {
    const Feature& feature = product.features[v];
    if (!appendLine(text, featureLine(static_cast<unsigned>(v), feature), placeOf(feature.origin), error)) return false;
    for (const PlannedArchive& archive : plan.archives) {
      if (archive.feature != v) continue;
      for (std::size_t e = 0; e < archive.files.size(); ++e) {
        const PlannedFile& file = archive.files[e];
        if (!appendLine(text, fileLine(archive, static_cast<unsigned>(e), file),
                        placeOf(file.origin) + ": " + file.source.path, error)) {
          return false;
        }
      }
      appendLine(text, archiveLine(archive), archive.entryName(), error);
    }
  }
  return true;
}

std::string installInfoText(const Product& product, std::uint64_t fileListSize) {
  std::vector<std::string> fields(InstallInfoRecord::kLanguageMask + 1);
  fields[InstallInfoRecord::kSignature] = kInstallSignature;
  fields[InstallInfoRecord::kProduct] = product.name;
  fields[InstallInfoRecord::kVersion] = product.version;
  fields[InstallInfoRecord::kCompany] = product.company;
  fields[InstallInfoRecord::kDirectory] = product.directory;
  fields[InstallInfoRecord::kFileListSize] = decimal(fileListSize);
  fields[InstallInfoRecord::kLanguageMask] = decimal(product.languageMask);
  return joinFields(fields) + "\r\n";
}

}  // namespace voxapack
