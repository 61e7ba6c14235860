#include "unattended_host.h"

#include "files.h"
#include "scan.h"
#include "wallclock.h"

namespace {

// The scan of the installed files without the dialog: the disk is read, nothing is shown.
class FilesOnlySite : public ScanSite {
 public:
  bool windowExists() override { return false; }
  bool rowImage(unsigned, RowImage&) override { return false; }
  void showFeature(unsigned, const std::string&, const std::string&) override {}
  void showDiskSpace(const std::string&) override {}
  void enableButtons() override {}
  bool listFolder(const std::string& folder, std::vector<FolderEntry>& entries) override {
    return ::listFolder(folder, entries);
  }
  void waitForRequest() override {}
};

}  // namespace

bool UnattendedHost::askYesNo(const std::string& text) {
  log("Answered Yes: " + text);
  return true;
}

void UnattendedHost::inform(const std::string& text) { log("Note: " + text); }

void UnattendedHost::showProgressWindow(bool visible) {
  if (!m_switches.quiet) m_inner.showProgressWindow(visible);  // never shown, so nothing to hide either
}

void UnattendedHost::showLogo(const std::string&) {}

// The dialog's part without the dialog: the choice from the switches, then the
// scan of what is installed, which the pass needs to skip up-to-date files and
// to find the files it removes.
bool UnattendedHost::chooseOptions(InstallationState& state, OptionsChoice& choice) {
  std::string problem;
  if (!chooseUnattended(state, m_switches, m_system, m_nLocaleId, choice, problem)) {
    state.m_strError = "Invalid command line: " + problem;
    log(state.m_strError);
    m_invalidChoice.store(true);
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
