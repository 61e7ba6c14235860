// The engine's view of the platform: what the installation steps need beyond
// plain files and archives (windows, message boxes, processes, libraries,
// shortcuts, the registry). The steps themselves are portable and take an
// EngineHost&; the setup provides the Windows host (host_win32.h), tests a
// recording one. Every call runs on the worker thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "options_choice.h"
#include "registry_entry.h"
#include "results.h"
#include "shortcut_kinds.h"
#include "state.h"
#include "systemprofile.h"

class EngineHost {
 public:
  virtual ~EngineHost() = default;

  // Message boxes owned by the progress window, caption the application's name.
  virtual bool askYesNo(const std::string& text) = 0;  // question icon; true for Yes
  virtual void inform(const std::string& text) = 0;    // information icon, waits for OK
  virtual void setCaption(const std::string& caption) = 0;
  virtual void showProgressWindow(bool visible) = 0;

  // Starts a new process and waits until it ends. `application` is the program
  // file (empty: the first word of the command line names it); the command
  // line is passed unchanged. False when the process could not be started.
  virtual bool runAndWait(const std::string& application, const std::string& commandLine, uint32_t& exitCode) = 0;

  // Loads "unicows.dll" by its full path into m_hUnicows and takes the three
  // resource update functions: 0, kResultLibraryNotLoaded or kResultLibraryFunctionMissing.
  virtual int loadUpdateLibrary(InstallationState& state, const std::string& path) = 0;

  // Shows the bitmap file centred and topmost for five seconds; nothing when
  // the file is not a usable bitmap.
  virtual void showLogo(const std::string& bitmapPath) = 0;

  // Runs the options dialog modally over the state; false when cancelled, or
  // when the choice cannot be made (m_strError then says why).
  virtual bool chooseOptions(InstallationState& state, OptionsChoice& choice) = 0;

  // Waits at most timeoutMs for the options dialog's scan thread, which may
  // still be ending after the dialog closed (OptionsChoice::scanPending);
  // true once it has ended, at once without such a thread.
  virtual bool waitForScan(uint32_t timeoutMs) {
    (void)timeoutMs;
    return true;
  }

  // The resource step for a placed file: 0 to go on, else kResultResourceTimeNotRead,
  // kResultResourceTimeNotSet or kResultResourcesNotRewritten with m_strError
  // (and m_dwLastError) set.
  virtual int transferResources(InstallationState& state, const std::string& path, uint32_t languageCode) = 0;

  // The link file made or deleted, empty when there was nothing to do.
  virtual std::string createShortcut(int folderKind, const std::string& target, const std::string& folder,
                                     const std::string& subfolder, const std::string& name) = 0;
  virtual std::string removeShortcut(int folderKind, const std::string& folder, const std::string& subfolder,
                                     const std::string& name) = 0;

  virtual void registerUninstallEntry(const UninstallEntry& entry) = 0;
  virtual void removeUninstallEntry(const std::string& keyName) = 0;
  // Every entry of the installed-programs list, of any product, with the
  // values this installer writes (those an entry lacks stay empty).
  virtual std::vector<UninstallEntry> uninstallEntries() = 0;

  // `open web connection` to the server the web server slot names: the
  // connection with result 0 (the worker keeps it in m_pConnection, so it
  // lives until the progress window is destroyed); else null with result
  // kWebNoSession or kWebNoConnection and m_strError set.
  virtual std::shared_ptr<WebConnection> openWebConnection(InstallationState& state, int& result) = 0;

  // The running system, as the file list's system masks read it.
  virtual SystemProfile systemProfile() = 0;

  // Full path of the running executable, whose end may carry the package; empty when unknown.
  virtual std::string executablePath() = 0;

  // The user's temporary directory, ending with a backslash (or slash on the host).
  virtual std::string temporaryDirectory() = 0;

  // One line of the run's log (/log): a phase, an archive obtained, a file
  // placed, up to date or removed, a program run, a registry value. Without
  // a log it goes nowhere.
  virtual void log(const std::string& line) { (void)line; }
  // False when log lines are known to go nowhere: a line made for every file
  // is then not put together at all.
  virtual bool keepsLog() { return true; }
};
