// An unattended run (/quiet, /passive) as a host around any EngineHost: it
// answers for the user and hands everything else to the host it wraps.
// Every question is answered Yes and every note only logged; there is no
// logo; with /quiet the progress window is never shown or hidden; in place of
// the options dialog comes the choice the switches make (chooseUnattended),
// then a scan of the installed files on the calling thread, as the dialog's
// scan would record it. A choice the switches cannot make is logged and sets
// `invalidChoice` (exit code 1639). The resource step's retry question
// belongs to the wrapped host, which the setup builds without questions for
// such a run. Portable: native tests wrap a recording host.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "host.h"
#include "unattended.h"

class UnattendedHost : public EngineHost {
 public:
  UnattendedHost(EngineHost& inner, const RunSwitches& switches, const SystemProfile& system, uint32_t localeId,
                 std::atomic<bool>& invalidChoice)
      : m_inner(inner), m_switches(switches), m_system(system), m_nLocaleId(localeId), m_invalidChoice(invalidChoice) {}

  // The answers of nobody at the screen.
  bool askYesNo(const std::string& text) override;
  void inform(const std::string& text) override;
  void showProgressWindow(bool visible) override;
  void showLogo(const std::string& bitmapPath) override;
  bool chooseOptions(InstallationState& state, OptionsChoice& choice) override;

  // The wrapped host's.
  void setCaption(const std::string& caption) override { m_inner.setCaption(caption); }
  bool runAndWait(const std::string& application, const std::string& commandLine, uint32_t& exitCode) override {
    return m_inner.runAndWait(application, commandLine, exitCode);
  }
  int loadUpdateLibrary(InstallationState& state, const std::string& path) override {
    return m_inner.loadUpdateLibrary(state, path);
  }
  int transferResources(InstallationState& state, const std::string& path, uint32_t languageCode) override {
    return m_inner.transferResources(state, path, languageCode);
  }
  std::string createShortcut(int folderKind, const std::string& target, const std::string& folder,
                             const std::string& subfolder, const std::string& name) override {
    return m_inner.createShortcut(folderKind, target, folder, subfolder, name);
  }
  std::string removeShortcut(int folderKind, const std::string& folder, const std::string& subfolder,
                             const std::string& name) override {
    return m_inner.removeShortcut(folderKind, folder, subfolder, name);
  }
  void registerUninstallEntry(const UninstallEntry& entry) override { m_inner.registerUninstallEntry(entry); }
  void removeUninstallEntry(const std::string& keyName) override { m_inner.removeUninstallEntry(keyName); }
  std::vector<UninstallEntry> uninstallEntries() override { return m_inner.uninstallEntries(); }
  SystemProfile systemProfile() override { return m_inner.systemProfile(); }
  std::shared_ptr<WebConnection> openWebConnection(InstallationState& state, int& result) override {
    return m_inner.openWebConnection(state, result);
  }
  std::string executablePath() override { return m_inner.executablePath(); }
  std::string temporaryDirectory() override { return m_inner.temporaryDirectory(); }
  void log(const std::string& line) override { m_inner.log(line); }
  bool keepsLog() override { return m_inner.keepsLog(); }

 private:
  EngineHost& m_inner;
  const RunSwitches& m_switches;
  SystemProfile m_system;
  uint32_t m_nLocaleId;
  std::atomic<bool>& m_invalidChoice;
};
