// Installation engine: the worker's sequence from the uninstall question to the
// result, the feature pass that places and removes files, and the two
// finishing steps. Each step works on the installation state and the host and
// reports through the state only (status, bars, m_strError, m_dwLastError);
// results are the codes the run ends with.
#pragma once

#include <cstdint>
#include <string>

#include "host.h"
#include "placement.h"
#include "results.h"
#include "state.h"

// Exit code by which the opening or closing program asks for a quiet end.
constexpr uint32_t kQuietEndExitCode = 21930;

// How long the feature pass waits for the options dialog's scan thread to end.
constexpr uint32_t kScanEndWaitMs = 20000;

// The whole run; ends with state.publishResult (1 done, 2 quiet end, negative error).
void runWorker(InstallationState& state, EngineHost& host);

// The run's own working directory in the temporary directory, "voxasetup-"
// and the process id in eight hex digits, so that two runs never share one.
std::string workingDirectoryName();
// Its path (no trailing separator).
std::string workingDirectoryPath(EngineHost& host);

// A file of the working directory ("%s\%s"; the host build joins with "/").
std::string workingFilePath(const std::string& workingDirectory, const std::string& name);

// The run's placement journal, its lines written to the run's log.
class LoggedPlacement final : public PlacementReport {
 public:
  explicit LoggedPlacement(EngineHost& host) : m_host(host), m_placement(*this) {}
  Placement& placement() { return m_placement; }
  void note(const std::string& line) override { m_host.log(line); }

 private:
  EngineHost& m_host;
  Placement m_placement;
};

// After the options dialog: removes deselected features' files and installs the
// selected ones, every change through the placement. 0, kResultCancelled (a
// cancel requested between two files), or the negative result the run ends with.
int runFeaturePass(InstallationState& state, EngineHost& host, const OptionsChoice& choice,
                   const std::string& workingDirectory, Placement& placement);

// The end of the run's changes to the product's files: a run that finished
// (result 1 or 2) deletes the kept-aside copies and makes its restart requests
// (setting m_bRestartNeeded when there are any); any other result puts
// everything back. Returns the result.
int settlePlacement(InstallationState& state, EngineHost& host, Placement& placement, int result);

// The installed files of feature `feature` that the last scan found, in the
// chosen language, that lie inside the installation directory or the folder
// their line's macro names and are not reached through a link; others are
// skipped and logged. Kept aside by the placement until it is settled.
void removeFeatureFiles(InstallationState& state, EngineHost& host, Placement& placement, const OptionsChoice& choice,
                        unsigned feature, int restartFlags);

// Over a previous installation in the same directory: the files it placed
// that this version's file list no longer names, each while it is still the
// file that was placed (its recorded time), as a deselected feature's go.
void removeDroppedFiles(InstallationState& state, EngineHost& host, Placement& placement);

// Uninstaller copy, records, programs, shortcuts, uninstall entry, closing
// program: 1, 2 (the closing program asked for a quiet end) or negative. The
// copy and the records are written through the run's placement (settled after).
int finishInstallation(InstallationState& state, EngineHost& host, const OptionsChoice& choice,
                       const std::string& workingDirectory, Placement& placement);

// Records and copy deleted, emptied directory removed, shortcuts, entry: 1.
int finishRemoval(InstallationState& state, EngineHost& host, const OptionsChoice& choice,
                  const std::string& workingDirectory);
