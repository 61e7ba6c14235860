// An EngineHost for native tests: answers as the test sets it up and records
// every call in order, so a test can check what the engine asked of the
// platform. Programs are not started; their exit codes come from `exitCodes`.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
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
  std::string temporary = "/tmp/";

  // What was asked, in order: one line per call ("ask: ...", "run: app | line", ...).
  std::vector<std::string> calls;
  std::vector<UninstallEntry> registered;
  std::vector<std::string> caption;

  bool askYesNo(const std::string& text) override {
    calls.push_back("ask: " + text);
    if (yesNoAnswers.empty()) return true;
    const bool answer = yesNoAnswers.front();
    yesNoAnswers.pop_front();
    return answer;
  }
  void inform(const std::string& text) override { calls.push_back("inform: " + text); }
  void setCaption(const std::string& text) override {
    caption.push_back(text);
    calls.push_back("caption: " + text);
  }
  void showProgressWindow(bool visible) override { calls.push_back(visible ? "show window" : "hide window"); }
  bool runAndWait(const std::string& application, const std::string& commandLine, uint32_t& exitCode) override {
    calls.push_back("run: " + application + " | " + commandLine);
    if (!startPrograms) return false;
    const auto code = exitCodes.find(commandLine);
    exitCode = code == exitCodes.end() ? 0 : code->second;
    return true;
  }
  int loadUpdateLibrary(InstallationState&, const std::string& path) override {
    calls.push_back("load: " + path);
    return updateLibraryResult;
  }
  void showLogo(const std::string& bitmapPath) override { calls.push_back("logo: " + bitmapPath); }
  bool chooseOptions(InstallationState&, OptionsChoice& choice) override {
    calls.push_back("options");
    if (optionsAccepted) choice = options;
    return optionsAccepted;
  }
  int transferResources(InstallationState&, const std::string& path, uint32_t languageCode) override {
    calls.push_back("resources: " + path + " " + std::to_string(languageCode));
    return resourceResult;
  }
  void createShortcut(int folderKind, const std::string& target, const std::string& folder,
                      const std::string& subfolder, const std::string& name) override {
    calls.push_back("shortcut: " + std::to_string(folderKind) + " " + folder + "\\" + subfolder + "\\" + name +
                    " -> " + target);
  }
  void removeShortcut(int folderKind, const std::string& folder, const std::string& subfolder,
                      const std::string& name) override {
    calls.push_back("unshortcut: " + std::to_string(folderKind) + " " + folder + "\\" + subfolder + "\\" + name);
  }
  void registerUninstallEntry(const UninstallEntry& entry) override {
    registered.push_back(entry);
    calls.push_back("register: " + entry.keyName);
  }
  void removeUninstallEntry(const std::string& keyName) override { calls.push_back("unregister: " + keyName); }
  std::string temporaryDirectory() override { return temporary; }
};
