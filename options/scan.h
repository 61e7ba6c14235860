// Installed-state scan and feature sizes: the portable half of the options
// dialog. Offers the size texts, the InstalledStateRecord, each feature's sums
// and status, the disk space a choice needs, how a feature row looks, the
// preselection of installed features, the two request counters and the scan
// thread's loop with its two passes.
//
// The loop and the passes touch windows and files only through a ScanSite:
// the dialog's Windows side answers it by messages to the dialog (a window is
// touched only by its own thread) and by reading files; native tests answer it
// from tables.
//
// Edge cases: an empty InstalledStateRecord reads as absent; a file counts as
// older only when it is older by 1 ms or more after its UTC time is converted
// to wall clock; per-feature sums wrap at 32 bits, the pass total at signed
// 32 bits; a pass gives up as soon as a newer request of its kind exists.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "files.h"
#include "state.h"
#include "systemprofile.h"

// ---- texts ------------------------------------------------------------------

// "%u K" of m / 1024 up to 1 048 576 bytes, above "%u.%u M" with one digit:
// the remainder divided by 104 448, never more than 9.
std::string formatSize(uint32_t magnitude);
// Message 22 "Necessary disk space : %s" with the size of the total, "-" in
// front of the magnitude when it is negative.
std::string diskSpaceText(int32_t total);
// "%u,%8.8x,%8.8x\n": size, low and high half of the last-write time (UTC).
std::string installedStateRecord(const InstalledFileInfo& info);

// ---- one feature ------------------------------------------------------------

// Whether a file line belongs to `feature` with its fields present, and
// applies to the language and system.
bool countsFor(const std::string& fileLine, unsigned feature, uint32_t language, const SystemProfile& system);

// The path of a file line on disk (file_path.h), with the installation
// directory read under the state's lock; empty when the line has none.
std::string installedPath(const InstallationState& state, const std::string& fileLine);

// Converts an installed copy's UTC time to the wall-clock time recorded in the file list.
using WallClockConversion = uint64_t (*)(uint64_t utc);

struct FeatureSums {
  uint32_t packageSum = 0;    // sizes the file list records
  uint32_t installedSum = 0;  // sizes of the installed copies
  bool anyPresent = false;
  bool anyAbsent = false;
  bool anyOlder = false;      // a present copy older than recorded by 1 ms or more
};
FeatureSums accumulateFeature(const InstallationState& state, unsigned feature, uint32_t language,
                              const SystemProfile& system, WallClockConversion toWallClock);

// Message number of the feature's status: 34 "Not yet installed" unless every
// counting file is present, else 35 "Must be updated" when one is older, else 33.
unsigned featureStatusMessage(const FeatureSums& sums);

// The disk space a feature adds to the pass total: a deselected feature's
// installed files will be removed, a chosen one needs its package minus what is there.
int32_t addToPassTotal(int32_t total, const FeatureSums& sums, bool deselected);

// ---- rows -------------------------------------------------------------------

enum class RowImage { kSelected, kNotSelected, kRequired };

struct FeatureRow {
  bool shown = false;  // false: the line lacks one of its four leading fields
  std::string text;    // name in the language, indented by level + 1 runs of ten spaces
  RowImage image = RowImage::kNotSelected;
};
FeatureRow featureRow(const std::string& featureLine, uint32_t language, bool uninstall);

// What firstCountingFile gives for a feature without a counting file.
constexpr int kNoCountingFile = -1;

// The first file line of the feature that counts, or kNoCountingFile: the one
// file the preselection of installed features looks for.
int firstCountingFile(const InstallationState& state, unsigned feature, uint32_t language, const SystemProfile& system);

// ---- requests ---------------------------------------------------------------

// The two request counters and the stop flag, shared by the dialog's handlers
// and the scan thread. Values: 0 nothing to do, 1 one request, more: changes
// arrived during a pass. Whoever raises a request or asks to stop also wakes
// the scan thread (ScanSite::waitForRequest).
class ScanRequests {
 public:
  void raiseSize() { m_nSizeRequests.fetch_add(1); }
  void raiseScan() { m_nScanRequests.fetch_add(1); }
  // After a pass: 0 when the counter was 1, else 1 (a change arrived: run again).
  // Returns the new value.
  int settleSize() { return settle(m_nSizeRequests); }
  int settleScan() { return settle(m_nScanRequests); }
  int size() const { return m_nSizeRequests.load(); }
  int scan() const { return m_nScanRequests.load(); }

  void requestStop() { m_bStop.store(true); }
  bool stopRequested() const { return m_bStop.load(); }

 private:
  static int settle(std::atomic<int>& counter);

  std::atomic<int> m_nSizeRequests{0};
  std::atomic<int> m_nScanRequests{0};
  std::atomic<bool> m_bStop{false};
};

// ---- the scan thread ----------------------------------------------------------

// What the passes ask of the dialog and the disk.
class ScanSite {
 public:
  virtual ~ScanSite() = default;
  // False once the dialog window is gone: passes still run, rows are left alone.
  virtual bool windowExists() = 0;
  // The row of the feature; false when the feature has no row.
  virtual bool rowImage(unsigned feature, RowImage& image) = 0;
  virtual void showFeature(unsigned feature, const std::string& size, const std::string& status) = 0;
  virtual void showDiskSpace(const std::string& text) = 0;
  virtual void enableButtons() = 0;
  // The folder's entries, as the system's listFolder gives them; a scan lists
  // each folder once.
  virtual bool listFolder(const std::string& folder, std::vector<FolderEntry>& entries) = 0;
  // Sleeps until a request is raised or stop is asked, or returns at once
  // when that happened since the last call; it may also return early.
  virtual void waitForRequest() = 0;
};

struct ScanContext {
  InstallationState& state;
  ScanSite& site;
  ScanRequests& requests;
  const std::atomic<uint32_t>& language;  // written by the dialog's language box
  SystemProfile system;
  WallClockConversion toWallClock;
};

// Rewrites m_aInstalledState from the disk; progress goes from start to end.
// Each folder is listed once, at its first file; folders and file names match
// with ASCII letters compared without regard to case (files.h foldNameCase), as
// the other path rules compare them, and an entry that is a folder is no file. A file another
// program holds open is found all the same (the installation deals with it in
// use). Files a run cut short left in the folders listed go to m_aLeftovers.
// Gives up when a further scan request arrives.
void scanInstalledFiles(ScanContext& context, SharedNumber& progress, int start, int end);
// Size and status of every row and the disk-space text; gives up when a
// further size request arrives (the partial total is still shown).
void computeSizes(ScanContext& context);
// Serves the counters until stop is requested; a pass under way runs to its
// end first. Enables the buttons after a size pass that leaves no request pending.
void runScanLoop(ScanContext& context);
