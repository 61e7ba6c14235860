// Unattended runs for administrators and deployment tools: the switches of the
// command line and the choice they make in place of the options dialog. With
// no switch given nothing here changes a run.
//
// Switches are case-insensitive and may stand anywhere after the program name:
//   /quiet  /passive  /norestart  /?  /help
//   /dir="PATH"  /lang=CODE  /features=LIST  /log="PATH"
// A value may be quoted ("..." keeps blanks). The shell takes a leading
// uninstall request off the tail and hands over what follows it; "runasadmin"
// (the elevated instance's mark) is passed over. Anything else is an invalid
// command line. The exit codes a run ends with are the shell's (run_end.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host.h"
#include "state.h"

struct RunSwitches {
  bool quiet = false;
  bool passive = false;
  bool noRestart = false;
  bool help = false;
  bool hasDir = false;
  std::string dir;
  bool hasLanguage = false;
  std::string language;  // a code of the offered table, a tag such as FR, or an offered name
  bool hasFeatures = false;
  std::vector<std::string> features;  // numbers or names as the default language shows them
  bool hasLog = false;
  std::string logPath;

  // No options dialog and no questions.
  bool unattended() const { return quiet || passive; }
};

// Reads the switches of the options text. false with `problem` naming the
// first switch that cannot be used; the others are still read, so that a
// /quiet anywhere keeps the run without a box.
bool parseRunSwitches(const std::string& options, RunSwitches& switches, std::string& problem);

// The code of /lang among the languages the record offers (bit clear in
// `mask`): a number, a two-letter tag or an offered language's English name.
bool resolveLanguageSwitch(const std::string& text, unsigned mask, uint32_t& code);

// The choice an unattended run makes: the package's defaults (required and
// selected-by-default features), or, over an earlier installation
// (m_previous), the features it starts from, or exactly the /features list
// plus every required top-level feature; the language from /lang or, without
// it, the earlier installation's while offered, else the one the options
// dialog would preselect for `localeId`; the directory from /dir, normalised,
// into m_strInstallDir (path_rules.h says which are usable), else as the
// worker left it. In uninstall mode every feature is removed in the installed
// language. false with `problem` set for a language not offered, a feature
// that does not exist or an unusable directory.
bool chooseUnattended(InstallationState& state, const RunSwitches& switches, const SystemProfile& system,
                      uint32_t localeId, OptionsChoice& choice, std::string& problem);

// The text of the /? box.
std::string switchesHelpText();
