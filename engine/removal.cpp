// Removal of one feature's installed files: each file's removal program runs
// first, then the file goes with the directories it leaves empty, and the
// shortcuts a whole removal deletes are recorded.
#include "removal.h"

#include "catalogue.h"
#include "engine.h"
#include "feature_pass.h"
#include "fields.h"
#include "file_path.h"
#include "filelist.h"
#include "files.h"
#include "languages.h"
#include "path_rules.h"
#include "pathmacros.h"
#include "upgrade.h"
#include "wallclock.h"

bool isRemovable(const std::string& fileLine, const std::string& installedRecord, unsigned feature,
                 uint32_t language) {
  if (installedRecord.empty()) return false;
  int missing = 0;
  const int owner = decimalField(fileLine, FileRecord::kFeature, missing);
  field(fileLine, FileRecord::kDirectory, missing);
  field(fileLine, FileRecord::kFileName, missing);
  if (missing || owner != static_cast<int>(feature)) return false;
  const std::string languages = field(fileLine, FileRecord::kLanguages, missing);
  return missing || languageMatches(languages, language);
}

int deleteRemovedFile(InstallationState& state, Placement& placement, const std::string& path, int restartFlags,
                      const std::string& stopAt) {
  const int removed = placement.remove(path, stopAt);
  if (removed != kRemoveFailed && (restartFlags & FeatureRecord::kRestartAfterRemoval)) state.m_bRestartNeeded = 1;
  return removed;
}

namespace {

std::string parentOf(const std::string& folder) {
  const std::size_t slash = folder.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : folder.substr(0, slash);
}

// Whether a directory between `top` (not included) and the file is a link:
// whatever lies behind it is not the installation's.
bool passesThroughLink(const std::string& top, const std::string& path) {
  for (std::string directory = parentOf(path); isInsideFolder(directory, top); directory = parentOf(directory)) {
    if (isReparsePoint(directory)) return true;
  }
  return false;
}

// The file's removal program, run while the file still exists, only from the
// installation directory; its exit code and a failure to start it do not matter.
void runBeforeRemoval(InstallationState& state, EngineHost& host, const std::string& fileLine, const std::string& program,
                      bool runnable) {
  int missing = 0;
  const int run = decimalField(fileLine, FileRecord::kRunBeforeRemoval, missing);
  if (run == 0 || missing) return;
  const std::string fileName = field(fileLine, FileRecord::kFileName, missing);
  const std::string arguments = field(fileLine, FileRecord::kRemovalArguments, missing);
  if (missing) return;
  if (!runnable) {
    host.log("Not run (not a file of the installation directory): " + program);
    return;
  }
  uint32_t exitCode = 0;
  const std::string commandLine =
      formatText("%s %s", fileName.c_str(), expandPathMacros(state.macroValues(), arguments).c_str());
  if (host.runAndWait(program, commandLine, exitCode))
    host.log(formatText("Ran %s (exit code %u)", commandLine.c_str(), static_cast<unsigned>(exitCode)));
}

// One removable line. The records it comes from lie in the installation
// directory and may have been changed since: only a file inside the
// installation directory, or inside the folder its destination's macro
// names, is deleted, never one reached through a link, and the directories it
// leaves empty go up to that folder (the installation directory itself may go).
void removeFile(InstallationState& state, EngineHost& host, Placement& placement, uint32_t language,
                const std::string& line, int restartFlags, const char* why) {
  FileLocation location;
  if (!locateFileLine(state, line, location)) {
    host.log("Skipped (no path inside its destination): " + line.substr(0, line.find('\n')));
    return;
  }
  const std::string& path = location.path;
  const std::string installDir = normaliseFolder(state.installDir());
  const bool inInstallDir = isInsideFolder(path, installDir);
  if (!inInstallDir && !isInsideFolder(path, location.folder)) {
    host.log("Skipped (outside the installation directory): " + path);
    return;
  }
  const std::string top = inInstallDir ? installDir : location.folder;
  if (passesThroughLink(top, path)) {
    host.log("Skipped (reached through a link): " + path);
    return;
  }
  // A link in the file's place may go, but not what it leads to.
  const bool link = isReparsePoint(path);
  runBeforeRemoval(state, host, line, path, inInstallDir && !link);
  state.m_nPlacingBegun = 1;
  const int removed =
      deleteRemovedFile(state, placement, path, restartFlags, inInstallDir ? parentOf(installDir) : location.folder);
  const char* outcome = removed == kRemoveDone        ? "Removed"
                        : removed == kRemoveAtRestart ? "In use, removed at the restart"
                                                      : "Not removed";
  host.log(formatText("%s: %s%s", outcome, path.c_str(), why));
  recordShortcutEntry(state, line, language, false);
}

int restartFlagsOf(const std::vector<std::string>& featureLines, const std::string& fileLine) {
  int missing = 0;
  const int32_t feature = decimalField(fileLine, FileRecord::kFeature, missing);
  if (missing || feature < 0 || static_cast<std::size_t>(feature) >= featureLines.size()) return 0;
  return decimalField(featureLines[static_cast<std::size_t>(feature)], FeatureRecord::kRestartFlags, missing);
}

}  // namespace

void removeFeatureFiles(InstallationState& state, EngineHost& host, Placement& placement, const OptionsChoice& choice,
                        unsigned feature, int restartFlags) {
  state.setStatus(loadMessage(kMsgDeleting));
  state.m_nStepProgress = 0;
  const unsigned lines = static_cast<unsigned>(state.m_aFileLines.size());
  for (unsigned i = 0; i < lines; ++i) {
    const std::string& line = state.m_aFileLines[i];
    if (isRemovable(line, state.installedRecord(i), feature, choice.language))
      removeFile(state, host, placement, choice.language, line, restartFlags, "");
    state.m_nStepProgress = removalProgress(i, lines);
  }
}

void removeDroppedFiles(InstallationState& state, EngineHost& host, Placement& placement) {
  const PreviousInstallation& previous = state.m_previous;
  if (!previous.found || state.m_bRemoveAll || !sameDirectory(previous.directory, state.installDir())) return;
  for (std::size_t i : droppedFileLines(state)) {
    const std::string& line = previous.fileLines[i];
    int missing = 0;
    const std::string path = filePathOf(state, field(line, FileRecord::kDirectory, missing),
                                        field(line, FileRecord::kFileName, missing));
    InstalledFileInfo info;
    uint32_t error = 0;
    if (!readFileInfo(path, info, error)) continue;
    if (!isStillPlaced(line, utcToWallClock(info.lastWrite))) {
      host.log("Kept, changed since it was placed: " + path);
      continue;
    }
    removeFile(state, host, placement, previous.language, line, restartFlagsOf(previous.featureLines, line),
               " (no longer in the product)");
  }
}
