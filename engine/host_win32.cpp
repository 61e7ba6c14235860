#include "host_win32.h"

#include <atomic>

#include "files.h"
#include "logo.h"
#include "message_box.h"
#include "options_dialog.h"
#include "platform.h"
#include "process.h"
#include "registry.h"
#include "resource_language.h"
#include "scan.h"
#include "shortcuts.h"
#include "systemprofile.h"
#include "wallclock.h"

namespace {
// GetTempPathA's result fits in this many characters, NUL included.
constexpr DWORD kTemporaryPathSize = 520;

constexpr char kBeginUpdateName[] = "BeginUpdateResourceW";
constexpr char kUpdateName[] = "UpdateResourceW";
constexpr char kEndUpdateName[] = "EndUpdateResourceW";
constexpr DWORD kFirstShowWaitMs = 10000;
constexpr DWORD kPollMs = 10;

// The scan of the installed files without the dialog: the disk is read, nothing is shown.
class FilesOnlySite : public ScanSite {
 public:
  bool windowExists() override { return false; }
  bool rowImage(unsigned, RowImage&) override { return false; }
  void showFeature(unsigned, const std::string&, const std::string&) override {}
  void showDiskSpace(const std::string&) override {}
  void enableButtons() override {}
  int readFileInfo(const std::string& path, InstalledFileInfo& info) override {
    uint32_t error = 0;
    return ::readFileInfo(path, info, error);
  }
  void waitForRequest() override {}
};
}  // namespace

bool WindowsEngineHost::askYesNo(const std::string& text) {
  if (unattended()) {
    log("Answered Yes: " + text);
    return true;
  }
  return showMessage(m_hProgressWindow, text, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void WindowsEngineHost::inform(const std::string& text) {
  if (unattended()) {
    log("Note: " + text);
    return;
  }
  showMessage(m_hProgressWindow, text, MB_OK | MB_ICONINFORMATION);
}

void WindowsEngineHost::setCaption(const std::string& caption) {
  if (m_pRequests) m_pRequests->setCaption(caption);
}

// The window's thread hides or shows it and answers; until then the program
// that needs it hidden does not start.
void WindowsEngineHost::showProgressWindow(bool visible) {
  if (quiet()) return;  // never shown, so nothing to hide either
  if (m_pRequests) m_pRequests->show(visible);
}

bool WindowsEngineHost::runAndWait(const std::string& application, const std::string& commandLine,
                                   uint32_t& exitCode) {
  return runProgramAndWait(application, commandLine, exitCode);
}

// By its full path, so the copy the package brought is used and no other of the same name.
int WindowsEngineHost::loadUpdateLibrary(InstallationState& state, const std::string& path) {
  HMODULE library = LoadLibraryA(path.c_str());
  if (!library) return kResultLibraryNotLoaded;
  state.m_hUnicows = library;
  state.m_pfnBeginUpdateResourceW = reinterpret_cast<void*>(GetProcAddress(library, kBeginUpdateName));
  state.m_pfnUpdateResourceW = reinterpret_cast<void*>(GetProcAddress(library, kUpdateName));
  state.m_pfnEndUpdateResourceW = reinterpret_cast<void*>(GetProcAddress(library, kEndUpdateName));
  if (!state.m_pfnBeginUpdateResourceW || !state.m_pfnUpdateResourceW || !state.m_pfnEndUpdateResourceW)
    return kResultLibraryFunctionMissing;
  return 0;
}

void WindowsEngineHost::showLogo(const std::string& bitmapPath) {
  if (!unattended()) showLogoFile(bitmapPath);
}

bool WindowsEngineHost::chooseOptions(InstallationState& state, OptionsChoice& choice) {
  if (unattended()) return chooseFromSwitches(state, choice);
  return runOptionsDialog(state, choice);
}

// The dialog's part without the dialog: the choice from the switches, then the
// scan of what is installed, which the pass needs to skip up-to-date files and
// to find the files it removes.
bool WindowsEngineHost::chooseFromSwitches(InstallationState& state, OptionsChoice& choice) {
  std::string problem;
  if (!chooseUnattended(state, m_pRun->switches, detectSystemProfile(), GetUserDefaultLCID(), choice, problem)) {
    log("Invalid command line: " + problem);
    m_pRun->invalidChoice.store(true);
    return false;
  }
  if (state.m_bUninstall) state.setInstallDir(state.m_strSourceDir);
  ScanRequests requests;
  requests.raiseScan();
  FilesOnlySite site;
  const std::atomic<uint32_t> language{choice.language};
  ScanContext context{state, site, requests, language, choice.system, utcToWallClock};
  scanInstalledFiles(context, state.m_nStepProgress, 0, 100);
  return true;
}

int WindowsEngineHost::transferResources(InstallationState& state, const std::string& path, uint32_t languageCode) {
  return runResourceStep(state, path, languageCode, m_hProgressWindow, !unattended());
}

void WindowsEngineHost::createShortcut(int folderKind, const std::string& target, const std::string& folder,
                                       const std::string& subfolder, const std::string& name) {
  ::createShortcut(folderKind, target, folder, subfolder, name);
}

void WindowsEngineHost::removeShortcut(int folderKind, const std::string& folder, const std::string& subfolder,
                                       const std::string& name) {
  ::removeShortcut(folderKind, folder, subfolder, name);
}

void WindowsEngineHost::registerUninstallEntry(const UninstallEntry& entry) { ::registerUninstallEntry(entry); }

void WindowsEngineHost::removeUninstallEntry(const std::string& keyName) { ::removeUninstallEntry(keyName); }

std::string WindowsEngineHost::executablePath() {
  char path[kPathBufferSize];
  return runningModulePath(path, sizeof path) ? std::string(path) : std::string();
}

void WindowsEngineHost::log(const std::string& line) {
  if (m_pRun) m_pRun->log.write(line);
}

std::string WindowsEngineHost::temporaryDirectory() {
  char path[kTemporaryPathSize];
  const DWORD length = GetTempPathA(kTemporaryPathSize, path);
  return length > 0 && length < kTemporaryPathSize ? std::string(path, length) : std::string();
}
