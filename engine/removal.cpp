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
#include "pathmacros.h"

bool isRemovable(const std::string& fileLine, const std::string& installedRecord, unsigned feature,
                 uint32_t language) {
  if (installedRecord.empty()) return false;
  int missing = 0;
  const int owner = readDecimal(field(fileLine, FileRecord::kFeature, missing));
  field(fileLine, FileRecord::kDirectory, missing);
  field(fileLine, FileRecord::kFileName, missing);
  if (missing || owner != static_cast<int>(feature)) return false;
  const std::string languages = field(fileLine, FileRecord::kLanguages, missing);
  return missing || languageMatches(languages, language);
}

int deleteRemovedFile(InstallationState& state, const std::string& path, int restartFlags) {
  if (deleteFileAndEmptyParents(path) != kRemoved) return kNotRemoved;
  if (restartFlags & FeatureRecord::kRestartAfterRemoval) state.m_bRestartNeeded = 1;
  return kRemoved;
}

namespace {

void clearReadOnly(const std::string& path) {
  uint32_t attributes = 0;
  if (getAttributes(path, attributes) && (attributes & kAttributeReadOnly))
    setAttributes(path, attributes & ~kAttributeReadOnly);
}

// The file's removal program, run while the file still exists; its exit code
// and a failure to start it do not matter.
void runBeforeRemoval(InstallationState& state, EngineHost& host, const std::string& fileLine) {
  int missing = 0;
  const int run = readDecimal(field(fileLine, FileRecord::kRunBeforeRemoval, missing));
  if (run == 0 || missing) return;
  const std::string directory = field(fileLine, FileRecord::kDirectory, missing);
  const std::string fileName = field(fileLine, FileRecord::kFileName, missing);
  const std::string arguments = field(fileLine, FileRecord::kRemovalArguments, missing);
  if (missing) return;
  const std::string program = filePathOf(state, directory, fileName);
  if (program.empty()) return;
  uint32_t exitCode = 0;
  const std::string commandLine = fileName + " " + expandPathMacros(state.macroValues(), arguments);
  if (host.runAndWait(program, commandLine, exitCode))
    host.log("Ran " + commandLine + " (exit code " + std::to_string(exitCode) + ")");
}

}  // namespace

void removeFeatureFiles(InstallationState& state, EngineHost& host, const OptionsChoice& choice, unsigned feature,
                        int restartFlags) {
  state.setStatus(loadMessage(kMsgDeleting));
  state.m_nStepProgress = 0;
  const unsigned lines = static_cast<unsigned>(state.m_aFileLines.size());
  for (unsigned i = 0; i < lines; ++i) {
    const std::string& line = state.m_aFileLines[i];
    const std::string installed = i < state.m_aInstalledState.size() ? state.m_aInstalledState[i] : std::string();
    FileLocation location;
    if (isRemovable(line, installed, feature, choice.language) && !locateFileLine(state, line, location)) {
      host.log("Skipped (no path inside its destination): " + line.substr(0, line.find('\n')));
    } else if (isRemovable(line, installed, feature, choice.language)) {
      const std::string& path = location.path;
      clearReadOnly(path);
      runBeforeRemoval(state, host, line);
      deleteRemovedFile(state, path, restartFlags);
      host.log((pathExists(path) ? "Not removed: " : "Removed: ") + path);
      recordShortcutEntry(state, line, choice.language, false);
    }
    state.m_nStepProgress = removalProgress(i, lines);
  }
}
