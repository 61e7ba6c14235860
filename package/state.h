// Installation state: every value the installer's steps produce and share,
// held by the progress window for the whole run (CSetupDlg derives from this
// struct). It is portable, so the steps that take an InstallationState& build
// and run natively in tests. Strings are narrow text in the ANSI code page.
//
// Threads: the worker writes, the user-interface timer reads. Texts the timer
// shows go through setStatus/setProgressText and readShownTexts, under a lock
// the timer only ever tries (it never waits on a worker that Cancel has
// suspended). The two bars are atomic numbers (SharedNumber). The worker puts
// m_strError and m_dwLastError in place, then writes the result last with
// publishResult; the timer reads it with result().
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "heap_block.h"
#include "pathmacros.h"

class WebConnection;  // web/download.h

constexpr std::size_t kPathBufferSize = 260;

// A number one thread writes and another reads (the bars): atomic, so each
// value is read whole; no other data is published through it, so the order
// is relaxed (the result is published with release, see publishResult). A
// copy of its owner takes the value it holds then. Inlined: a call per
// write would cost the setup more than the write.
class SharedNumber {
 public:
  SharedNumber() = default;
  [[gnu::always_inline]] SharedNumber(const SharedNumber& other) : m_nValue(other.load()) {}
  [[gnu::always_inline]] SharedNumber& operator=(const SharedNumber& other) {
    store(other.load());
    return *this;
  }
  [[gnu::always_inline]] SharedNumber& operator=(int value) {
    store(value);
    return *this;
  }
  [[gnu::always_inline]] operator int() const { return load(); }
  [[gnu::always_inline]] int load() const { return m_nValue.load(std::memory_order_relaxed); }
  [[gnu::always_inline]] void store(int value) { m_nValue.store(value, std::memory_order_relaxed); }

 private:
  std::atomic<int> m_nValue{0};
};

// A shortcut the feature pass recorded, created by the finalisation
// (forInstall) or deleted by the removal.
struct ShortcutEntry {
  std::string shortcutName;       // resolved for the chosen language
  std::string target;             // directory, "\" and file name, macros expanded
  std::string shortcutFolder;     // as written
  std::string shortcutSubfolder;  // as written
  bool programsMenu = false;
  bool desktop = false;
  bool forInstall = false;  // recorded for a file being installed, else for one being removed
};

// A program the finalisation runs: its command line is programName, a blank and arguments.
struct RunEntry {
  std::string program;      // directory, "\" and file name, macros expanded
  std::string programName;  // the file name as written
  std::string arguments;    // macros expanded; empty when the field is missing
};

// A mutex that a copy of its owner does not share (the state is returned by
// value in tests; a copy starts unlocked).
struct StateLock {
  StateLock() = default;
  StateLock(const StateLock&) {}
  StateLock& operator=(const StateLock&) { return *this; }
  std::mutex mutex;
};

// An installation of the same product (same name, any version) that the
// run found before the options dialog: from its uninstall entry, confirmed by
// the records in its directory. The dialog and an unattended run start from
// its directory, language and features; the feature pass and the finishing
// step take away what it placed that this version no longer has.
struct PreviousInstallation {
  bool found = false;
  std::string keyName;    // its uninstall entry
  std::string version;    // from its "instinfo.txt"
  std::string directory;  // as its uninstall command names it
  uint32_t language = 0;  // the language code its uninstall command carries
  // Its file list, from its "filelist.zip", as raw lines.
  std::vector<std::string> featureLines;
  std::vector<std::string> fileLines;
  // One per feature of this version: 1 when the choice starts selected.
  std::vector<int> selected;
};

struct InstallationState {
  // Out of line: the progress window and the worker's probe share one copy.
  InstallationState();
  ~InstallationState();
  InstallationState(InstallationState&&);
  InstallationState& operator=(InstallationState&&);

  int m_nResult = 0;  // 0 running, 1 finished, 2 end quietly, negative: error code

  std::string m_strProduct;
  std::string m_strVersion;
  std::string m_strCompany;
  // Written by the options dialog's handlers while its scan thread expands
  // paths: both sides hold m_dirLock (see installDir/setInstallDir).
  std::string m_strInstallDir;

  SharedNumber m_nStepProgress;   // upper bar, 0..100
  SharedNumber m_nTotalProgress;  // lower bar, 0..100

  char m_szProgramFiles[kPathBufferSize] = {};    // no trailing backslash
  char m_szProgramFiles64[kPathBufferSize] = {};  // no trailing backslash

  // Package directory: three arrays indexed by slot number.
  int m_bPackage = 0;
  std::vector<std::string> m_aEntryName;
  std::vector<uint32_t> m_aEntryOffset;
  std::vector<uint32_t> m_aEntrySize;
  char m_szModulePath[kPathBufferSize] = {};  // the running executable

  int m_bUpgradeNotice = 0;  // show message 37 before the feature pass
  int m_bRemoveAll = 0;      // the options dialog's Uninstall button was used

  // The run's own working directory, set by the worker before it writes
  // anything there; the progress window deletes it when the run has ended.
  std::string m_strWorkingDir;

  PreviousInstallation m_previous;

  std::string m_strSourceDir;          // from the uninstall command line
  unsigned m_nUninstallLanguage = 0;   // from the uninstall command line
  int m_bUninstall = 0;                // uninstall confirmed
  int m_bRestartNeeded = 0;            // Windows must be restarted at the end

  // Cancel from the progress window: once the feature pass changes its first
  // file (the worker sets m_nPlacingBegun), the window asks with
  // m_nCancelRequested and the worker stops between two files, puts
  // everything back and ends with kResultCancelled. Before that a cancel ends
  // the run at once, whatever the worker waits for (a download, say).
  SharedNumber m_nPlacingBegun;
  SharedNumber m_nCancelRequested;

  unsigned m_nFlags = 0;  // language mask: bit n hides offered language n

  // The file list, as raw lines (line feed kept), in file order.
  std::vector<std::string> m_aFeatureLines;
  std::vector<std::string> m_aArchiveLines;
  std::vector<std::string> m_aFileLines;
  std::vector<std::string> m_aInstalledState;  // index-parallel to m_aFileLines
  // Files of a run cut short that the last scan found in the folders it
  // listed (placement.h isLeftoverName): the next pass deletes them.
  std::vector<std::string> m_aLeftovers;

  // Requests of the feature pass, in recording order.
  std::vector<ShortcutEntry> m_aShortcutEntries;
  std::vector<RunEntry> m_aRunEntries;

  std::string m_strError;
  uint32_t m_dwLastError = 0;

  HeapBlock m_pInstInfo;  // bytes of "instinfo.txt", kept for the finalisation
  unsigned m_nInstInfoSize = 0;
  HeapBlock m_pFileListZip;
  unsigned m_nFileListZipSize = 0;

  // "unicows.dll" and its three resource update functions, opaque here; the
  // Windows side casts them back.
  void* m_hUnicows = nullptr;
  void* m_pfnBeginUpdateResourceW = nullptr;
  void* m_pfnUpdateResourceW = nullptr;
  void* m_pfnEndUpdateResourceW = nullptr;

  // The web road (no package): the connection the host opened, closed when
  // the state goes with the progress window, and what every download is
  // checked against before use: m_strWebDigests is the "webdigests.txt" that
  // came in "filelist.zip".
  std::shared_ptr<WebConnection> m_pConnection;
  std::string m_strWebDigests;

  // Texts the timer shows: the status line (control 1001) and the detail line (1004).
  void setStatus(const std::string& text);
  void setProgressText(const std::string& text);
  std::string status() const;
  std::string progressText() const;
  // Copies both texts unless the worker is replacing one right now; never waits.
  bool readShownTexts(std::string& status, std::string& progressText) const;

  // The installation directory under m_dirLock.
  std::string installDir() const;
  void setInstallDir(const std::string& directory);
  // What the path macros stand for now: installDir() and the two Program Files folders.
  PathMacroValues macroValues() const;
  // The installed state found for file line `line`: empty when the scan recorded none.
  const std::string& installedRecord(std::size_t line) const;
  StateLock& dirLock() const { return m_dirLock; }

  // The worker's last write: everything else is in place before it.
  void publishResult(int result);
  int result() const;

 private:
  std::string m_strStatus;
  std::string m_strProgressText;
  mutable StateLock m_textLock;
  mutable StateLock m_dirLock;
};
