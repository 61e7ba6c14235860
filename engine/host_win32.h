// The engine's platform on Windows, over the progress window: message boxes it
// owns, its caption and visibility, processes, "unicows.dll", the logo, the
// options dialog, resource rewriting, shortcuts, the uninstall entry and the
// temporary directory. Every method runs on the worker thread; the window
// itself is changed only through calls the system hands to its own thread.
#pragma once

#include <windows.h>

#include "host.h"

class WindowsEngineHost : public EngineHost {
 public:
  explicit WindowsEngineHost(HWND progressWindow) : m_hProgressWindow(progressWindow) {}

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

 private:
  // The progress window's timer has shown a step since the window appeared.
  bool timerHasRun() const;

  HWND m_hProgressWindow;
};
