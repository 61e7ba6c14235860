// The engine's platform on Windows, over the progress window: message boxes it
// owns, its caption and visibility, processes, "unicows.dll", the logo, the
// options dialog, resource rewriting, shortcuts, the uninstall entry and the
// temporary directory. Every method runs on the worker thread; the window
// itself is changed only by requests its own thread carries out
// (progress_requests.h), and it owns the message boxes the worker shows.
// Each step goes to the run's log when there is one. An unattended run wraps
// this host in an UnattendedHost (unattended_host.h), which answers every
// question itself; the one question asked inside a step (the resource
// step's retry) this host leaves out when built without questions.
#pragma once

#include <windows.h>

#include <memory>

#include "host.h"
#include "progress_requests.h"
#include "run_log.h"

class options;

class WindowsEngineHost : public EngineHost {
 public:
  // Without requests (tests) the caption and visibility requests go nowhere.
  explicit WindowsEngineHost(HWND progressWindow, ProgressWindowRequests* requests = nullptr, RunLog* log = nullptr,
                             bool asksQuestions = true);
  ~WindowsEngineHost() override;

  bool askYesNo(const std::string& text) override;
  void inform(const std::string& text) override;
  void setCaption(const std::string& caption) override;
  void showProgressWindow(bool visible) override;
  bool runAndWait(const std::string& application, const std::string& commandLine, uint32_t& exitCode) override;
  int loadUpdateLibrary(InstallationState& state, const std::string& path) override;
  void showLogo(const std::string& bitmapPath) override;
  bool chooseOptions(InstallationState& state, OptionsChoice& choice) override;
  bool waitForScan(uint32_t timeoutMs) override;
  int transferResources(InstallationState& state, const std::string& path, uint32_t languageCode) override;
  std::string createShortcut(int folderKind, const std::string& target, const std::string& folder,
                             const std::string& subfolder, const std::string& name) override;
  std::string removeShortcut(int folderKind, const std::string& folder, const std::string& subfolder,
                             const std::string& name) override;
  void registerUninstallEntry(const UninstallEntry& entry) override;
  void removeUninstallEntry(const std::string& keyName) override;
  std::vector<UninstallEntry> uninstallEntries() override;
  std::shared_ptr<WebConnection> openWebConnection(InstallationState& state, int& result) override;  // host_web_win32.cpp
  SystemProfile systemProfile() override;
  std::string executablePath() override;
  std::string temporaryDirectory() override;
  void log(const std::string& line) override;
  bool keepsLog() override;

 private:
  HWND m_hProgressWindow;
  ProgressWindowRequests* m_pRequests;
  RunLog* m_pLog;
  bool m_bAsks;
  std::unique_ptr<options> m_pOptions;  // the options dialog, kept while its scan thread may run
};
