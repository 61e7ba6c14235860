// An EngineHost for native tests: answers as the test sets it up and records
// every call in order, so a test can check what the engine asked of the
// platform. Programs are not started; their exit codes come from `exitCodes`.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host.h"

class RecordingHost : public EngineHost {
 public:
  // Answers.
  std::deque<bool> yesNoAnswers;                // popped per question; empty: Yes
  std::map<std::string, uint32_t> exitCodes;    // by command line; missing: 0
  bool startPrograms = true;                    // false: every start fails
  int updateLibraryResult = 0;
  bool optionsAccepted = true;
  OptionsChoice options;                        // handed back by chooseOptions
  int resourceResult = 0;
  bool scanEnds = true;                         // false: waitForScan always reaches its bound
  std::string temporary = "/tmp/";
  std::string executable;                       // empty: no package to find
  SystemProfile system;                         // what systemProfile gives
  WebConnection* webConnection = nullptr;       // handed out by openWebConnection
  int webConnectResult = 0;                     // non-zero: the connection fails with webConnectError
  std::string webConnectError;
  std::function<void(const std::string&)> duringCall;  // runs inside every call, after it is recorded

  std::vector<std::string> logLines;  // every log line, in order
  bool keepsLogLines = true;          // false: the host says its log goes nowhere

  // When set, every call also records the state's status and bars at that moment.
  const InstallationState* observed = nullptr;
  struct Snapshot {
    std::string call;
    std::string status;
    int step = 0;
    int total = 0;
  };
  std::vector<Snapshot> snapshots;

  // What was asked, in order: one line per call ("ask: ...", "run: app | line", ...).
  std::vector<std::string> calls;
  std::vector<UninstallEntry> registered;
  std::vector<UninstallEntry> entries;  // the installed-programs list uninstallEntries gives
  std::vector<std::string> caption;

  bool askYesNo(const std::string& text) override {
    record("ask: " + text);
    if (yesNoAnswers.empty()) return true;
    const bool answer = yesNoAnswers.front();
    yesNoAnswers.pop_front();
    return answer;
  }
  void inform(const std::string& text) override { record("inform: " + text); }
  void setCaption(const std::string& text) override {
    caption.push_back(text);
    record("caption: " + text);
  }
  void showProgressWindow(bool visible) override { record(visible ? "show window" : "hide window"); }
  bool runAndWait(const std::string& application, const std::string& commandLine, uint32_t& exitCode) override {
    record("run: " + application + " | " + commandLine);
    if (!startPrograms) return false;
    const auto code = exitCodes.find(commandLine);
    exitCode = code == exitCodes.end() ? 0 : code->second;
    return true;
  }
  int loadUpdateLibrary(InstallationState&, const std::string& path) override {
    record("load: " + path);
    return updateLibraryResult;
  }
  void showLogo(const std::string& bitmapPath) override { record("logo: " + bitmapPath); }
  // Kept apart from `calls`, so the order of the platform calls reads as before.
  void log(const std::string& line) override { logLines.push_back(line); }
  bool keepsLog() override { return keepsLogLines; }
  bool chooseOptions(InstallationState&, OptionsChoice& choice) override {
    record("options");
    if (optionsAccepted) choice = options;
    return optionsAccepted;
  }
  int transferResources(InstallationState&, const std::string& path, uint32_t languageCode) override {
    record("resources: " + path + " " + std::to_string(languageCode));
    return resourceResult;
  }
  std::string createShortcut(int folderKind, const std::string& target, const std::string& folder,
                             const std::string& subfolder, const std::string& name) override {
    const std::string link = std::to_string(folderKind) + " " + folder + "\\" + subfolder + "\\" + name;
    record("shortcut: " + link + " -> " + target);
    return link;
  }
  std::string removeShortcut(int folderKind, const std::string& folder, const std::string& subfolder,
                             const std::string& name) override {
    const std::string link = std::to_string(folderKind) + " " + folder + "\\" + subfolder + "\\" + name;
    record("unshortcut: " + link);
    return link;
  }
  void registerUninstallEntry(const UninstallEntry& entry) override {
    registered.push_back(entry);
    record("register: " + entry.keyName);
  }
  void removeUninstallEntry(const std::string& keyName) override { record("unregister: " + keyName); }
  // The installed-programs list the engine reads; not recorded as a call.
  std::vector<UninstallEntry> uninstallEntries() override { return entries; }
  std::shared_ptr<WebConnection> openWebConnection(InstallationState& state, int& result) override {
    record("connect");
    result = webConnectResult;
    if (result != 0) {
      state.m_strError = webConnectError;
      return nullptr;
    }
    // The test owns the connection; the state only borrows it.
    return std::shared_ptr<WebConnection>(webConnection, [](WebConnection*) {});
  }
  bool waitForScan(uint32_t timeoutMs) override {
    record("wait for the scan: " + std::to_string(timeoutMs) + " ms");
    return scanEnds;
  }
  SystemProfile systemProfile() override { return system; }
  std::string executablePath() override { return executable; }
  std::string temporaryDirectory() override { return temporary; }

 private:
  void record(const std::string& call) {
    calls.push_back(call);
    if (observed) snapshots.push_back({call, observed->status(), observed->m_nStepProgress, observed->m_nTotalProgress});
    if (duringCall) duringCall(call);
  }
};
