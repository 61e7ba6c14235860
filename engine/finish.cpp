// The two ends of a run after the feature pass: an installation leaves the
// uninstaller copy and the records, runs its programs, creates its shortcuts
// and registers itself; a removal takes all of that away again. Both close
// with the same steps.
#include "finish.h"

#include <cstdio>
#include <new>

#include "catalogue.h"
#include "engine.h"
#include "entries.h"
#include "fields.h"
#include "filelist.h"
#include "files.h"
#include "pathmacros.h"
#include "platform.h"
#include "shortcut_kinds.h"
#include "signature.h"
#include "systemprofile.h"
#include "upgrade.h"

namespace {

// The one path for writing the copy, naming it in the uninstall entry and deleting it on removal,
// so a change here reaches all three.
const char kUninstallerCopy[] = "<InstallDir>\\voxasetup.exe";
const char kInstallInfoCopy[] = "<InstallDir>instinfo.txt";
const char kFileListCopy[] = "<InstallDir>filelist.zip";

// The leading bytes of the running executable that make the uninstaller copy.
// Only those are read: the package behind them may be hundreds of megabytes,
// and an update that places nothing must not read it all. Failures set the
// entry readers' messages (12, 13, 7).
HeapBlock readExecutableImage(InstallationState& state, std::size_t& length, std::size_t& fileSize) {
  const char* path = state.m_szModulePath;
  std::FILE* file = std::fopen(path, "rb");
  if (!file) {
    state.m_dwLastError = lastSystemError();
    state.m_strError = formatMessage(kMsgCannotOpenFile, path);
    return nullptr;
  }
  // Stays -1 if seeking or telling fails, which leads past the reading block to the common error
  // exit.
  long size = -1;
  if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
  HeapBlock image;
  if (size >= 0 && std::fseek(file, 0, SEEK_SET) == 0) {
    fileSize = static_cast<std::size_t>(size);
    // Must be settled before the allocation, since it decides how much of the file is held in
    // memory.
    length = uninstallerCopyLength(state, fileSize);
    image.reset(new (std::nothrow) unsigned char[length ? length : 1]);
    if (!image) {
      std::fclose(file);
      state.m_strError = loadMessage(kMsgMemoryError);
      return nullptr;
    }
    if (std::fread(image.get(), 1, length, file) == length) {
      std::fclose(file);
      return image;
    }
  }
  // A read that falls short without a stream error leaves no system error to report, so the
  // end-of-file code stands in. The error is fetched before fclose, which could overwrite it.
  state.m_dwLastError = std::ferror(file) ? lastSystemError() : kErrorHandleEof;
  std::fclose(file);
  state.m_strError = formatMessage(kMsgCannotReadFile, path);
  return nullptr;
}

// A file of the installation written through the run's placement, so a run
// that fails later puts back what it had: 0, or the stage that failed
// (kWriteCreate, kWriteData) with the system error in the state.
int placeWholeFile(InstallationState& state, Placement& placement, const std::string& target,
                   const unsigned char* data, std::size_t size) {
  // A re-run with nothing changed finds the file as it would write it: it stays untouched.
  if (fileHolds(target, data, size)) return 0;
  if (!placement.begin(target)) {
    state.m_dwLastError = placement.error();
    return kWriteCreate;
  }
  if (!placement.write(data, size)) {
    state.m_dwLastError = lastSystemError();
    placement.abandon();
    return kWriteData;
  }
  if (placement.finish(0, 0) >= 0) return 0;
  state.m_dwLastError = placement.error();
  return kWriteData;
}

int writeUninstallerCopy(InstallationState& state, Placement& placement) {
  const std::string target = expandPathMacros(state.macroValues(), kUninstallerCopy);
  std::size_t length = 0, fileSize = 0;
  HeapBlock image = readExecutableImage(state, length, fileSize);
  if (!image) return kResultCannotReadExecutable;
  // A signed setup's certificate table lies behind the package, outside the
  // copy: the copy's header must not point at it.
  if (length < fileSize) detachSignature(image.get(), length);
  const int stage = placeWholeFile(state, placement, target, image.get(), length);
  if (stage == 0) return 0;
  state.m_strError = formatMessage(kMsgCannotWriteFile, target.c_str());
  return stage == kWriteCreate ? kResultCannotCreateUninstaller : kResultCannotWriteUninstaller;
}

void runRecordedPrograms(InstallationState& state, EngineHost& host) {
  for (const RunEntry& entry : state.m_aRunEntries) {
    uint32_t exitCode = 0;
    const std::string commandLine = formatText("%s %s", entry.programName.c_str(), entry.arguments.c_str());
    if (host.runAndWait(entry.program, commandLine, exitCode))
      host.log(formatText("Ran %s (exit code %u)", commandLine.c_str(), static_cast<unsigned>(exitCode)));
    else
      host.log("Could not start " + entry.program);
  }
}

std::string linkText(const ShortcutLink& link) {
  std::string text = link.folderKind == kFolderCommonPrograms ? "Programs" : "Desktop";
  for (const std::string* level : {&link.folder, &link.subfolder, &link.name})
    if (!level->empty()) text += "\\" + *level;
  return text;
}

// Links only to programs that are there: a target the pass did not place
// would give a link to nothing.
bool linkTargetExists(const ShortcutEntry& entry) { return entry.forInstall && pathExists(entry.target); }

void createRecordedShortcuts(InstallationState& state, EngineHost& host) {
  for (const ShortcutEntry& entry : state.m_aShortcutEntries) {
    if (!linkTargetExists(entry)) continue;
    for (const ShortcutLink& link : linksOfEntry(entry)) {
      const std::string made = host.createShortcut(link.folderKind, entry.target, link.folder, link.subfolder, link.name);
      host.log(formatText("Shortcut %s: %s -> %s", made.empty() ? "not created" : "created",
                          (made.empty() ? linkText(link) : made).c_str(), entry.target.c_str()));
    }
  }
}

// A desktop link is made on the installing user's desktop; one that an older
// run put on the all-users desktop goes as well.
void removeLinks(EngineHost& host, const std::vector<ShortcutLink>& links) {
  for (const ShortcutLink& link : links) {
    std::vector<int> kinds{link.folderKind};
    if (link.folderKind == kFolderUserDesktop) kinds.push_back(kFolderCommonDesktop);
    for (int kind : kinds) {
      const std::string removed = host.removeShortcut(kind, link.folder, link.subfolder, link.name);
      if (!removed.empty()) host.log("Shortcut removed: " + removed);
    }
  }
}

// The links of the entries recorded for removed files.
std::vector<ShortcutLink> linksOfRemovedFiles(const InstallationState& state) {
  std::vector<ShortcutLink> links;
  for (const ShortcutEntry& entry : state.m_aShortcutEntries) {
    if (entry.forInstall) continue;
    for (const ShortcutLink& link : linksOfEntry(entry)) links.push_back(link);
  }
  return links;
}

// Before the links are made: those of removed files (deselected features,
// dropped files) and those the previous installation in this directory made
// (in its language) that this run does not make again.
void removeStaleShortcuts(InstallationState& state, EngineHost& host) {
  std::vector<ShortcutLink> stale = linksOfRemovedFiles(state);
  const PreviousInstallation& previous = state.m_previous;
  if (previous.found && sameDirectory(previous.directory, state.installDir())) {
    for (const std::string& line : previous.fileLines)
      for (const ShortcutLink& link : linksOfFileLine(line, previous.language)) stale.push_back(link);
  }
  std::vector<ShortcutLink> kept;
  for (const ShortcutEntry& entry : state.m_aShortcutEntries) {
    if (!linkTargetExists(entry)) continue;
    for (const ShortcutLink& link : linksOfEntry(entry)) kept.push_back(link);
  }
  removeLinks(host, linksToRemove(stale, kept));
}

// Every link the product's file list gives in the installed language, whether
// or not its file was still there.
void removeProductShortcuts(InstallationState& state, EngineHost& host, uint32_t language) {
  std::vector<ShortcutLink> links = linksOfRemovedFiles(state);
  for (const std::string& line : state.m_aFileLines)
    for (const ShortcutLink& link : linksOfFileLine(line, language)) links.push_back(link);
  removeLinks(host, linksToRemove(links, {}));
}

// The entries of other versions of the product registered for this
// directory: this installation (or its removal) replaces them.
void removeReplacedEntries(InstallationState& state, EngineHost& host, const std::string& keyName) {
  for (const UninstallEntry& entry : host.uninstallEntries()) {
    PreviousInstallation other;
    if (entry.keyName == keyName || !previousInstallationOf(entry, state.m_strProduct, other) ||
        !sameDirectory(other.directory, state.installDir()))
      continue;
    host.removeUninstallEntry(entry.keyName);
    host.log(formatText("Registry: removed the uninstall entry %s of another version in %s", entry.keyName.c_str(),
                        other.directory.c_str()));
  }
}

// A record the removal reads later: without it the product cannot be
// removed, so a copy that cannot be written fails the run before the entry
// announces the product.
int writeRecordCopy(InstallationState& state, Placement& placement, const char* name, const HeapBlock& bytes,
                    unsigned size) {
  if (!bytes) return 0;
  const std::string target = expandPathMacros(state.macroValues(), name);
  const int stage = placeWholeFile(state, placement, target, bytes.get(), size);
  if (stage == 0) return 0;
  if (stage == kWriteCreate) {
    state.m_strError = formatMessage(kMsgCannotCreateFile, target.c_str());
    return kResultCannotCreateRecord;
  }
  state.m_strError = formatMessage(kMsgCannotWriteFile, target.c_str());
  return kResultCannotWriteRecord;
}

// The package's "endlaunch.exe", run from the working directory with the
// installation directory: true when it asked for a quiet end (its copy stays).
bool runClosingProgram(InstallationState& state, EngineHost& host, const std::string& workingDirectory) {
  if (!state.m_bPackage) return false;
  // Passed in as unknown and used below as the number of bytes to write, so it counts only after a
  // successful read.
  int32_t size = kUnknownSize;
  HeapBlock program = readPackageEntry(state, "endlaunch.exe", size);
  // A package without this program is an ordinary case and leads to the normal end of the run.
  if (!program) return false;
  const std::string copy = workingFilePath(workingDirectory, "endlaunch.exe");
  int stage = 0;
  uint32_t error = 0;
  if (writeWholeFile(copy, program.get(), static_cast<std::size_t>(size), stage, error)) {
    uint32_t exitCode = 0;
    const bool ran = host.runAndWait(copy, "endlaunch.exe " + state.installDir(), exitCode);
    if (ran) host.log(formatText("Ran endlaunch.exe (exit code %u)", static_cast<unsigned>(exitCode)));
    // The exit code counts only if the program actually ran. Any other code, like a failed start,
    // falls through to the clean-up and a normal end.
    if (ran && exitCode == kQuietEndExitCode) {
      host.showProgressWindow(true);
      return true;
    }
  }
  // The copy has to go before closeRun, which removes the working directory only when it is empty.
  deleteFile(copy);
  return false;
}

void logUninstallValue(EngineHost& host, const UninstallEntry& entry, const char* name, const char* value) {
  host.log(formatText("Registry: HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\%s %s = %s",
                      entry.keyName.c_str(), name, value));
}

void logUninstallEntry(EngineHost& host, const UninstallEntry& entry) {
  logUninstallValue(host, entry, "DisplayName", entry.displayName.c_str());
  logUninstallValue(host, entry, "UninstallString", entry.uninstallString.c_str());
  if (!entry.quietUninstallString.empty())
    logUninstallValue(host, entry, "QuietUninstallString", entry.quietUninstallString.c_str());
  logUninstallValue(host, entry, "DisplayVersion", entry.displayVersion.c_str());
  logUninstallValue(host, entry, "Publisher", entry.publisher.c_str());
  logUninstallValue(host, entry, "InstallLocation", entry.installLocation.c_str());
  logUninstallValue(host, entry, "DisplayIcon", entry.displayIcon.c_str());
  logUninstallValue(host, entry, "EstimatedSize", formatText("%u", static_cast<unsigned>(entry.estimatedSizeKb)).c_str());
  logUninstallValue(host, entry, "NoModify", "0");
  logUninstallValue(host, entry, "NoRepair", "1");
}

// Shared by installation and removal. A quiet end does not come through here, so it leaves the
// working directory and both bars as they were.
int closeRun(InstallationState& state, const std::string& workingDirectory) {
  removeDirectory(workingDirectory);
  state.m_nStepProgress = 100;
  state.m_nTotalProgress = 100;
  state.setStatus(loadMessage(kMsgDone));
  return 1;
}

}  // namespace

// The copy ends where the first package entry begins: with a file of 300,000,000 bytes and a first
// offset of 400,000, the copy has 400,000 bytes. Without a package the whole file is copied. An
// offset beyond the end is capped at the file size, as reading further would fail.
std::size_t uninstallerCopyLength(const InstallationState& state, std::size_t fileSize) {
  if (!state.m_bPackage || state.m_aEntryOffset.empty()) return fileSize;
  return state.m_aEntryOffset[0] < fileSize ? state.m_aEntryOffset[0] : fileSize;
}

uint32_t installedSizeKb(const InstallationState& state, const OptionsChoice& choice) {
  uint64_t bytes = 0;
  for (const std::string& line : state.m_aFileLines) {
    int missing = 0;
    const int feature = decimalField(line, FileRecord::kFeature, missing);
    const uint32_t size = static_cast<uint32_t>(decimalField(line, FileRecord::kSize, missing));
    if (feature < 0 || static_cast<std::size_t>(feature) >= choice.selected.size() || !choice.selected[feature])
      continue;
    if (isApplicable(line, choice.language, choice.system, missing)) bytes += size;
  }
  const uint64_t kb = (bytes + 1023) / 1024;
  return kb > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(kb);
}

// Product "Demo" and version "2.1" give "Demo2.1", so each version has its own entry. Removal
// builds the name again from its own state, and must arrive at the same text to find the entry.
std::string uninstallKeyName(const InstallationState& state) {
  return formatText("%s%s", state.m_strProduct.c_str(), state.m_strVersion.c_str());
}

UninstallEntry uninstallEntryFor(const InstallationState& state, const OptionsChoice& choice) {
  const PathMacroValues macros = state.macroValues();
  const std::string& directory = macros.installDir;
  const std::string copy = expandPathMacros(macros, kUninstallerCopy);
  UninstallEntry entry;
  entry.keyName = uninstallKeyName(state);
  entry.displayName = formatText("%s V%s (c)%s", state.m_strProduct.c_str(), state.m_strVersion.c_str(),
                                 state.m_strCompany.c_str());
  entry.uninstallString = formatText("\"%s\" /uninstall=%u,%s", copy.c_str(), static_cast<unsigned>(choice.language),
                                     directory.c_str());
  // The quoted directory lets options follow it (the stored form above runs to the end of the line).
  entry.quietUninstallString = formatText("\"%s\" /uninstall=%u,\"%s\" /quiet", copy.c_str(),
                                          static_cast<unsigned>(choice.language), directory.c_str());
  entry.displayVersion = state.m_strVersion;
  entry.publisher = state.m_strCompany;
  entry.installLocation = directory;
  entry.displayIcon = copy;
  entry.estimatedSizeKb = installedSizeKb(state, choice);
  return entry;
}

int finishInstallation(InstallationState& state, EngineHost& host, const OptionsChoice& choice,
                       const std::string& workingDirectory, Placement& placement) {
  // Only the copy and the records can fail, and before anything else changes:
  // the placement puts them back, the links and the entry are not touched yet.
  const int copied = writeUninstallerCopy(state, placement);
  if (copied != 0) return copied;
  host.log("Uninstaller copy written: " + expandPathMacros(state.macroValues(), kUninstallerCopy));
  if (const int result = writeRecordCopy(state, placement, kInstallInfoCopy, state.m_pInstInfo, state.m_nInstInfoSize))
    return result;
  if (const int result =
          writeRecordCopy(state, placement, kFileListCopy, state.m_pFileListZip, state.m_nFileListZipSize))
    return result;
  runRecordedPrograms(state, host);
  removeStaleShortcuts(state, host);
  createRecordedShortcuts(state, host);
  const UninstallEntry entry = uninstallEntryFor(state, choice);
  host.registerUninstallEntry(entry);
  logUninstallEntry(host, entry);
  removeReplacedEntries(state, host, entry.keyName);
  if (runClosingProgram(state, host, workingDirectory)) return 2;
  return closeRun(state, workingDirectory);
}

int finishRemoval(InstallationState& state, EngineHost& host, const OptionsChoice& choice,
                  const std::string& workingDirectory) {
  const PathMacroValues macros = state.macroValues();
  deleteFile(expandPathMacros(macros, "<InstallDir>\\instinfo.txt"));
  deleteFile(expandPathMacros(macros, "<InstallDir>\\filelist.zip"));
  deleteFile(expandPathMacros(macros, kUninstallerCopy));
  std::string directory = expandPathMacros(macros, "<InstallDir>");
  if (!directory.empty() && directory.back() == '\\') directory.pop_back();
  removeEmptyDirectoryTree(directory);
  host.log("Removed the records and the uninstaller copy from " + directory);
  removeProductShortcuts(state, host, choice.language);
  host.removeUninstallEntry(uninstallKeyName(state));
  host.log("Registry: removed the uninstall entry " + uninstallKeyName(state));
  // An entry an older run left for another version in this directory points at nothing now.
  removeReplacedEntries(state, host, uninstallKeyName(state));
  return closeRun(state, workingDirectory);
}
