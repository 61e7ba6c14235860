// The engine's platform on Windows, over the progress window: message boxes it
// owns, its caption and visibility, processes, "unicows.dll", the logo, the
// options dialog, resource rewriting, shortcuts, the uninstall entry and the
// temporary directory. Every method runs on the worker thread; the window
// itself is changed only by requests its own thread carries out
// (progress_requests.h), and it owns the message boxes the worker shows.
//
// Given an unattended run (/quiet or /passive), the choice comes from the
// switches (with a scan of the installed files, as the dialog would make),
// every question is answered Yes, nothing is shown but, with /passive, the
// progress window, and each step goes to the run's log when there is one.
#pragma once

#include <windows.h>

#include "host.h"
#include "progress_requests.h"
#include "unattended_run.h"

class WindowsEngineHost : public EngineHost {
 public:
  // Without requests (tests) the caption and visibility requests go nowhere.
  explicit WindowsEngineHost(HWND progressWindow, ProgressWindowRequests* requests = nullptr,
                             UnattendedRun* run = nullptr)
      : m_hProgressWindow(progressWindow), m_pRequests(requests), m_pRun(run) {}

  bool askYesNo(const std::string& text) override;
  void inform(const std::string& text) override;
  void setCaption(const std::string& caption) override;
  void showProgressWindow(bool visible) override;
  bool runAndWait(const std::string& application, const std::string& commandLine, uint32_t& exitCode) override;
  int loadUpdateLibrary(InstallationState& state, const std::string& path) override;
  void showLogo(const std::string& bitmapPath) override;
  bool chooseOptions(InstallationState& state, OptionsChoice& choice) override;
  int transferResources(InstallationState& state, const std::string& path, uint32_t languageCode) override;
  void createShortcut(int folderKind, const std::string& target, const std::string& folder,
                      const std::string& subfolder, const std::string& name) override;
  void removeShortcut(int folderKind, const std::string& folder, const std::string& subfolder,
                      const std::string& name) override;
  void registerUninstallEntry(const UninstallEntry& entry) override;
  void removeUninstallEntry(const std::string& keyName) override;
  std::shared_ptr<WebConnection> openWebConnection(InstallationState& state, int& result) override;  // host_web_win32.cpp
  std::string executablePath() override;
  std::string temporaryDirectory() override;
  void log(const std::string& line) override;

 private:
  bool unattended() const { return m_pRun && m_pRun->unattended(); }
  bool quiet() const { return m_pRun && m_pRun->quiet(); }
  bool chooseFromSwitches(InstallationState& state, OptionsChoice& choice);

  HWND m_hProgressWindow;
  ProgressWindowRequests* m_pRequests;
  UnattendedRun* m_pRun;
};
