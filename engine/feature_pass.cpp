// The feature pass: deselected features lose their files, selected ones get
// the files that are missing or due for replacement, archive by archive. Only
// archives holding a needed file are read: a package's in place, one from the
// web server from the block it was downloaded into.
#include "feature_pass.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "catalogue.h"
#include "engine.h"
#include "entries.h"
#include "fields.h"
#include "file_path.h"
#include "filelist.h"
#include "files.h"
#include "item_choice.h"
#include "languages.h"
#include "pathmacros.h"
#include "placement.h"
#include "systemprofile.h"
#include "archive_reader.h"
#include "unzip.h"
#include "wallclock.h"
#include "web_entries.h"

// The unsigned subtraction wraps when the installed time is the earlier one, and the cast turns
// the result into a negative count of 100 ns units. Division truncates toward zero, so a lag under
// one millisecond does not count: -9,999 / 10,000 is 0, while -10,000 / 10,000 is -1 and makes the
// copy older. Both arguments must be on the same clock, so isNeeded converts the installed time
// first.
bool isOlderThanRecorded(uint64_t installedWallClock, uint64_t recorded) {
  const int64_t difference = static_cast<int64_t>(installedWallClock - recorded);
  return difference / 10000 < 0;
}

bool isNeeded(const std::string& fileLine, const std::string& installedRecord, int& missing) {
  const uint64_t recorded = timeFields(fileLine, FileRecord::kTimeLow, missing);
  const uint64_t installed = timeFields(installedRecord, InstalledStateRecord::kTimeLow, missing);
  const int replaceMode = decimalField(fileLine, FileRecord::kReplaceMode, missing);
  // A file still carrying the marker time was cut short before its data was complete.
  if (missing || isMarkerTime(installed)) return true;
  if (replaceMode == FileRecord::kReplaceAlways) return true;
  if (replaceMode == FileRecord::kReplaceIfOlder) return isOlderThanRecorded(utcToWallClock(installed), recorded);
  return false;
}

std::string unzipFailureText(const std::string& archive, const std::string& detail, int code) {
  if (code == kUnzipOutOfMemory) return loadMessage(kMsgMemoryError);
  return formatMessage(kMsgCannotUnzip, archive.c_str(), detail.c_str(), code);
}

std::string archiveEntryName(unsigned feature, unsigned archive) {
  char name[32];
  std::snprintf(name, sizeof name, "%u-%u.zip", feature, archive);
  return name;
}

int totalAfterArchiveLine(unsigned line, unsigned archiveLines, unsigned done, unsigned selected) {
  return static_cast<int>(20 + line * 10 / archiveLines + done * 70 / selected);
}

int totalAfterFeature(unsigned done, unsigned selected) { return static_cast<int>(20 + done * 70 / selected); }

// The item number starts at 0, so the bar stops short of 100: the last of 4 items gives 300 / 4 =
// 75.
int listingProgress(int item, int itemCount) { return item * 100 / itemCount; }

// The index is raised by one because the bar moves after a file is placed: the second of 4 files
// gives 200 / 4 = 50 and the last one 100.
int extractionProgress(unsigned wanted, unsigned neededCount) {
  return static_cast<int>((wanted + 1) * 100 / neededCount);
}

int removalProgress(unsigned line, unsigned fileLines) { return static_cast<int>(line * 100 / fileLines); }

void recordRunEntry(InstallationState& state, const std::string& fileLine) {
  int missing = 0;
  const int run = decimalField(fileLine, FileRecord::kRunAfterInstall, missing);
  const std::string directory = field(fileLine, FileRecord::kDirectory, missing);
  const std::string fileName = field(fileLine, FileRecord::kFileName, missing);
  if (run == 0 || missing) return;
  const std::string arguments = field(fileLine, FileRecord::kInstallArguments, missing);
  const std::string program = filePathOf(state, directory, fileName);
  if (program.empty()) return;
  state.m_aRunEntries.emplace_back();
  RunEntry& entry = state.m_aRunEntries.back();
  entry.program = program;
  entry.programName = fileName;
  entry.arguments = expandPathMacros(state.macroValues(), arguments);
}

bool shortcutQualifies(const std::string& name, const std::string& folder, const std::string& subfolder,
                       bool programsMenu, bool desktop) {
  return !name.empty() && (desktop || (programsMenu && !folder.empty() && !subfolder.empty()));
}

void recordShortcutEntry(InstallationState& state, const std::string& fileLine, uint32_t language,
                         bool forInstall) {
  int missing = 0;
  std::string name = field(fileLine, FileRecord::kShortcutName, missing);
  // Most files have no link: nothing more of their line is read.
  if (name.empty()) return;
  const std::string directory = field(fileLine, FileRecord::kDirectory, missing);
  const std::string fileName = field(fileLine, FileRecord::kFileName, missing);
  const std::string folder = field(fileLine, FileRecord::kShortcutFolder, missing);
  const std::string subfolder = field(fileLine, FileRecord::kShortcutSubfolder, missing);
  const bool programsMenu = decimalField(fileLine, FileRecord::kProgramsMenu, missing) != 0;
  const bool desktop = decimalField(fileLine, FileRecord::kDesktop, missing) != 0;
  if (missing || !shortcutQualifies(name, folder, subfolder, programsMenu, desktop)) return;
  const std::string target = filePathOf(state, directory, fileName);
  if (target.empty()) return;
  resolveText(name, language);
  state.m_aShortcutEntries.emplace_back();
  ShortcutEntry& entry = state.m_aShortcutEntries.back();
  entry.shortcutName = name;
  entry.target = target;
  entry.shortcutFolder = folder;
  entry.shortcutSubfolder = subfolder;
  entry.programsMenu = programsMenu;
  entry.desktop = desktop;
  entry.forInstall = forInstall;
}

namespace {

// One run of the pass: what every step of it reads.
struct FeaturePass {
  InstallationState& state;
  EngineHost& host;
  const OptionsChoice& choice;
  Placement& placement;
  std::string workingDirectory;
  unsigned selectedCount;
  unsigned done;
  // The archive being installed: in place in the package, or the downloaded
  // block (held until its files are placed); and the entry name the messages give it.
  ArchiveLocation archive;
  HeapBlock downloaded;
  int32_t downloadedSize = 0;
  std::string archiveName;
  // The archive open from its count to its last item: its directory is read once.
  ArchiveReader reader;
};

// A file of the archive being installed: its item path and its line.
struct WantedEntry {
  std::string itemPath;
  // Index into state.m_aFileLines, by which extractWanted finds the rest of the line again.
  unsigned line;
};

// A feature beyond the end of the selection counts as deselected, which in runFeaturePass means
// that its files are removed.
bool isSelected(const OptionsChoice& choice, unsigned feature) {
  return feature < choice.selected.size() && choice.selected[feature] != 0;
}

// The feature number of an archive line: the digits after its "$".
int archiveFeatureOf(const std::string& archiveLine) {
  int missing = 0;
  const std::string tag = field(archiveLine, ArchiveRecord::kFeature, missing);
  return tag.empty() ? 0 : readDecimal(tag.substr(1));
}

// What a run cut short left beside the product's files: its staged new data
// and the old files it kept aside. A kept-aside file's target, missing now, is
// placed again by this pass.
void deleteLeftovers(InstallationState& state, EngineHost& host) {
  for (const std::string& path : state.m_aLeftovers)
    if (deleteFile(path)) host.log(formatText("Left by an interrupted run, deleted: %s", path.c_str()));
  state.m_aLeftovers.clear();
}

// Lets the archive go and removes the working directory when nothing else is left in it.
int failWithCleanUp(FeaturePass& pass, int result) {
  pass.reader.close();
  pass.downloaded.reset();
  removeDirectory(pass.workingDirectory);
  return result;
}

int failUnzip(FeaturePass& pass, int result, const std::string& what, int code) {
  pass.state.m_strError = unzipFailureText(pass.archiveName, what, code);
  return failWithCleanUp(pass, result);
}

enum class FileNeed { kOtherArchive, kUpToDate, kNeeded };

// Whether file line j belongs to archive n of feature v and is to be installed.
FileNeed fileNeed(const FeaturePass& pass, std::size_t j, int v, int n) {
  const InstallationState& state = pass.state;
  const std::string& line = state.m_aFileLines[j];
  int missing = 0;
  const int feature = decimalField(line, FileRecord::kFeature, missing);
  const int archive = decimalField(line, FileRecord::kArchive, missing);
  if (feature != v || archive != n) return FileNeed::kOtherArchive;
  if (!isApplicable(line, pass.choice.language, pass.choice.system, missing)) return FileNeed::kOtherArchive;
  return isNeeded(line, state.installedRecord(j), missing) ? FileNeed::kNeeded : FileNeed::kUpToDate;
}

// Marks the files of archive n of feature v that are to be installed; returns their number.
unsigned analyseNeeds(FeaturePass& pass, int v, int n, int restartFlags, std::vector<char>& needed) {
  InstallationState& state = pass.state;
  needed.assign(state.m_aFileLines.size(), 0);
  unsigned count = 0;
  for (std::size_t j = 0; j < state.m_aFileLines.size(); ++j) {
    const FileNeed need = fileNeed(pass, j, v, n);
    if (need == FileNeed::kOtherArchive) continue;
    if (need == FileNeed::kUpToDate) {
      int missing = 0;
      const std::string& line = state.m_aFileLines[j];
      if (pass.host.keepsLog())
        pass.host.log("Up to date: " + filePathOf(state, field(line, FileRecord::kDirectory, missing),
                                                  field(line, FileRecord::kFileName, missing)));
      // A repair gives back the link the user deleted to a program that is there.
      recordShortcutEntry(state, line, pass.choice.language, true);
      continue;
    }
    needed[j] = 1;
    ++count;
    if (restartFlags & FeatureRecord::kRestartAfterInstall) state.m_bRestartNeeded = 1;
  }
  return count;
}

// Tells the web connection which archives the pass will download, in its
// order, so that it can fetch the next one while the current one is placed.
void planArchiveDownloads(FeaturePass& pass) {
  InstallationState& state = pass.state;
  if (chooseEntrySource(state) != EntrySource::kWeb || !state.m_pConnection || state.m_bRemoveAll) return;
  std::vector<PlannedDownload> plan;
  for (unsigned v = 0; v < state.m_aFeatureLines.size(); ++v) {
    if (!isSelected(pass.choice, v)) continue;
    for (const std::string& line : state.m_aArchiveLines) {
      if (archiveFeatureOf(line) != static_cast<int>(v)) continue;
      int missing = 0;
      const int n = decimalField(line, ArchiveRecord::kArchive, missing);
      const int32_t size = decimalField(line, ArchiveRecord::kSize, missing);
      if (missing || size < 0) continue;
      for (std::size_t j = 0; j < state.m_aFileLines.size(); ++j) {
        if (fileNeed(pass, j, static_cast<int>(v), n) != FileNeed::kNeeded) continue;
        const std::string name = archiveEntryName(v, static_cast<unsigned>(n));
        plan.push_back({entryObjectPath(name), static_cast<uint32_t>(size)});
        break;
      }
    }
  }
  state.m_pConnection->planDownloads(std::move(plan));
}

// The archive's bytes from the web server, or null with m_strError set. An
// archive never comes from the source directory: that is the uninstall mode's
// source, which installs nothing.
HeapBlock obtainArchive(FeaturePass& pass, const std::string& name, int32_t& size) {
  InstallationState& state = pass.state;
  state.setStatus(loadMessage(kMsgDownloading));
  DownloadProgress progress;
  progress.showValue = true;
  progress.showText = true;
  return downloadEntry(state, name, size, progress);
}

// Where the archive is read from: a package entry in place, an entry from
// the web server from its downloaded block. Writing either out to a file
// first would write and read every byte once more. 0, or the result the run
// ends with.
int locateArchive(FeaturePass& pass, const std::string& name, int32_t size) {
  InstallationState& state = pass.state;
  pass.archiveName = name;
  if (chooseEntrySource(state) == EntrySource::kPackage) {
    uint32_t offset = 0;
    if (!locatePackageEntry(state, name, size, offset)) return kResultArchiveNotObtained;
    pass.archive = ArchiveLocation{state.m_szModulePath, offset, static_cast<uint32_t>(size)};
    return 0;
  }
  pass.downloaded = obtainArchive(pass, name, size);
  pass.downloadedSize = size;
  return pass.downloaded ? 0 : kResultArchiveNotObtained;
}

UnzipError openArchive(FeaturePass& pass) {
  if (!pass.downloaded) return pass.reader.open(pass.archive);
  return pass.reader.open(pass.downloaded.get(), static_cast<std::size_t>(pass.downloadedSize));
}

// Wanted entries in file-list order, with their RunEntry and ShortcutEntry recorded.
std::vector<WantedEntry> collectWanted(FeaturePass& pass, int v, int n, const std::vector<char>& needed) {
  InstallationState& state = pass.state;
  std::vector<WantedEntry> wanted;
  for (std::size_t j = 0; j < needed.size(); ++j) {
    if (!needed[j]) continue;
    const std::string& line = state.m_aFileLines[j];
    int missing = 0;
    if (decimalField(line, FileRecord::kFeature, missing) != v || decimalField(line, FileRecord::kArchive, missing) != n)
      continue;
    const std::string directory = field(line, FileRecord::kDirectory, missing);
    const std::string fileName = field(line, FileRecord::kFileName, missing);
    wanted.push_back({itemPathOf(directory, fileName), static_cast<unsigned>(j)});
    recordRunEntry(state, line);
    recordShortcutEntry(state, line, pass.choice.language, true);
  }
  return wanted;
}

int listItems(FeaturePass& pass, unsigned itemCount, std::vector<std::string>& items) {
  for (unsigned k = 0; k < itemCount; ++k) {
    UnzipItem item;
    const int code = pass.reader.itemInformation(k, item);
    if (code != kUnzipOk) {
      char number[16];
      std::snprintf(number, sizeof number, "%u", k);
      return failUnzip(pass, kResultCannotReadItem, number, code);
    }
    items.push_back(itemChoiceName(item.name));
    pass.state.m_nStepProgress = listingProgress(static_cast<int>(k), static_cast<int>(itemCount));
  }
  return 0;
}

// The size the file list records for a file: no item may write more.
uint64_t recordedSize(const std::string& fileLine) {
  int missing = 0;
  return std::strtoull(field(fileLine, FileRecord::kSize, missing).c_str(), nullptr, 10);
}

int extractWanted(FeaturePass& pass, const std::vector<WantedEntry>& wanted, const std::vector<int>& chosen) {
  InstallationState& state = pass.state;
  state.setStatus(loadMessage(kMsgUnzipping));
  state.m_nStepProgress = 0;
  for (std::size_t w = 0; w < wanted.size(); ++w) {
    if (state.m_nCancelRequested) return failWithCleanUp(pass, kResultCancelled);
    const std::string& line = state.m_aFileLines[wanted[w].line];
    int missing = 0;
    FileLocation location;
    if (!locateFileLine(state, line, location))
      return failUnzip(pass, kResultCannotExtractItem, wanted[w].itemPath, kUnzipUnsafeName);
    if (chosen[w] == kNoItem) return failUnzip(pass, kResultNoItemQualifies, location.path, kNoItem);
    state.m_nPlacingBegun = 1;
    const int code = pass.reader.extractAs(static_cast<unsigned>(chosen[w]), location.directory, location.name,
                                           recordedSize(line), &pass.placement);
    if (code != kUnzipOk) return failUnzip(pass, kResultCannotExtractItem, location.path, code);
    // A file in use is replaced at the restart by the new one waiting beside it.
    const bool waits = pass.placement.waitsForRestart();
    const std::string& written = waits ? pass.placement.staged() : location.path;
    pass.host.log((waits ? "In use, placed beside it for the restart: " : "Placed: ") + location.path);
    const int transfer = decimalField(line, FileRecord::kTransferResources, missing);
    if (transfer == 1 && !missing) {
      const int result = pass.host.transferResources(state, written, pass.choice.language);
      if (result != 0) return failWithCleanUp(pass, result);
    }
    state.m_nStepProgress = extractionProgress(static_cast<unsigned>(w), static_cast<unsigned>(wanted.size()));
  }
  return 0;
}

int installArchive(FeaturePass& pass, int v, int n, const std::string& archiveLine, int restartFlags) {
  InstallationState& state = pass.state;
  std::vector<char> needed;
  if (analyseNeeds(pass, v, n, restartFlags, needed) == 0) return 0;

  int missing = 0;
  const std::string sizeField = field(archiveLine, ArchiveRecord::kSize, missing);
  if (missing) return kResultArchiveNotObtained;
  int32_t size = readDecimal(sizeField);
  state.m_nStepProgress = 0;
  const std::string archive = archiveEntryName(static_cast<unsigned>(v), static_cast<unsigned>(n));
  const int located = locateArchive(pass, archive, size);
  if (located != 0) return located;
  pass.host.log(formatText("Archive obtained: %s (%d bytes)", archive.c_str(), static_cast<int>(size)));

  state.setStatus(loadMessage(kMsgAnalysingZip));
  state.m_nStepProgress = 0;
  const int opened = openArchive(pass);
  if (opened != kUnzipOk) return failUnzip(pass, kResultCannotCountItems, "*.*", opened);
  const unsigned itemCount = pass.reader.itemCount();

  const std::vector<WantedEntry> wanted = collectWanted(pass, v, n, needed);
  std::vector<std::string> items;
  const int listed = listItems(pass, itemCount, items);
  if (listed != 0) return listed;
  std::vector<int> chosen;
  for (const WantedEntry& entry : wanted) chosen.push_back(matchItem(entry.itemPath, items));

  const int extracted = extractWanted(pass, wanted, chosen);
  if (extracted != 0) return extracted;
  pass.reader.close();
  // The next archive may arrive in its memory.
  if (pass.downloaded) state.m_pConnection->reuseBlock(std::move(pass.downloaded), static_cast<uint32_t>(pass.downloadedSize));
  return 0;
}

int installFeature(FeaturePass& pass, unsigned v, int restartFlags) {
  InstallationState& state = pass.state;
  const unsigned archiveLines = static_cast<unsigned>(state.m_aArchiveLines.size());
  for (unsigned a = 0; a < archiveLines; ++a) {
    const std::string& line = state.m_aArchiveLines[a];
    if (archiveFeatureOf(line) == static_cast<int>(v)) {
      int missing = 0;
      const int result = installArchive(pass, static_cast<int>(v), decimalField(line, ArchiveRecord::kArchive, missing),
                                        line, restartFlags);
      if (result != 0) return result;
    }
    state.m_nTotalProgress = totalAfterArchiveLine(a, archiveLines, pass.done, pass.selectedCount);
  }
  return 0;
}

}  // namespace

int runFeaturePass(InstallationState& state, EngineHost& host, const OptionsChoice& choice,
                   const std::string& workingDirectory, Placement& placement) {
  if (state.m_bUpgradeNotice) host.inform(loadMessage(kMsgUpgradeNotice));
  // The dialog's scan thread may still be ending: the bars show the wait for
  // it. Its records are complete either way (the dialog closes only when no
  // request is pending), so the pass goes on when the bound is reached.
  if (choice.scanPending) {
    state.setStatus(loadMessage(kMsgSearchingInstalled));
    state.m_nTotalProgress = 15;
    state.m_nStepProgress = 0;
    host.waitForScan(kScanEndWaitMs);
  }
  state.m_nTotalProgress = 20;
  const unsigned features = static_cast<unsigned>(state.m_aFeatureLines.size());
  unsigned selectedCount = 0;
  for (unsigned v = 0; v < features; ++v) {
    if (isSelected(choice, v)) ++selectedCount;
  }

  deleteLeftovers(state, host);
  removeDroppedFiles(state, host, placement);
  FeaturePass pass{state, host, choice, placement, workingDirectory, selectedCount, 0};
  planArchiveDownloads(pass);
  for (unsigned v = 0; v < features; ++v) {
    if (state.m_nCancelRequested) return kResultCancelled;
    int missing = 0;
    const int restartFlags = decimalField(state.m_aFeatureLines[v], FeatureRecord::kRestartFlags, missing);
    state.m_nStepProgress = 0;
    state.setStatus(loadMessage(kMsgProcessingList));
    host.log(formatText("Feature %u: %s", v,
                        !isSelected(choice, v) || state.m_bRemoveAll ? "not selected, its files are removed" : "installing"));
    if (!isSelected(choice, v) || state.m_bRemoveAll) {
      removeFeatureFiles(state, host, placement, choice, v, restartFlags);
      continue;
    }
    const int result = installFeature(pass, v, restartFlags);
    if (result != 0) return result;
    ++pass.done;
    state.m_nTotalProgress = totalAfterFeature(pass.done, pass.selectedCount);
  }
  return state.m_nCancelRequested ? kResultCancelled : 0;
}

int settlePlacement(InstallationState& state, EngineHost& host, Placement& placement, int result) {
  if (result == kResultDone || result == kResultQuietEnd) {
    if (placement.commit()) state.m_bRestartNeeded = 1;
    return result;
  }
  if (placement.changed())
    host.log(result == kResultCancelled ? "Cancelled: putting back what the run changed"
                                        : "Failed: putting back what the run changed");
  placement.rollback();
  return result;
}
