#include "unattended.h"

#include <cctype>

#include "catalogue.h"
#include "fields.h"
#include "filelist.h"
#include "languages.h"
#include "path_rules.h"

namespace {

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Splits at blanks outside double quotes; the quotes are removed.
std::vector<std::string> splitTail(const std::string& tail) {
  std::vector<std::string> words;
  std::string word;
  // any tells a started word from no word, so a pair of quotes alone still yields an empty word
  // and repeated blanks yield none. Quotes may open inside a word: /dir="C:\My App" /quiet gives
  // "/dir=C:\My App" and "/quiet". An unclosed quote runs to the end of the text.
  bool quoted = false, any = false;
  for (char c : tail) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (any) words.push_back(word);
      word.clear();
      any = false;
    } else {
      word += c;
      any = true;
    }
  }
  if (any) words.push_back(word);
  return words;
}

// Empty items are dropped, so "1,,3" gives "1" and "3", and "," gives an empty list. Blanks around
// an item are kept as part of it.
std::vector<std::string> splitList(const std::string& list) {
  std::vector<std::string> items;
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t comma = list.find(',', start);
    const std::string item = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!item.empty()) items.push_back(item);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return items;
}

// Only the word is lowered for the comparison, so name must be given in lower case. The value
// keeps its case: "/DIR=C:\App" yields "C:\App". A bare "/dir" does not match.
bool takeValue(const std::string& word, const char* name, std::string& value) {
  const std::string prefix = std::string(name) + "=";
  if (lower(word.substr(0, prefix.size())) != prefix) return false;
  value = word.substr(prefix.size());
  return true;
}

// Nine digits at most, so the largest value is 999999999 and std::stoul cannot overflow on a text
// accepted here.
bool isNumber(const std::string& text) {
  return !text.empty() && text.size() <= 9 && text.find_first_not_of("0123456789") == std::string::npos;
}

// A line with a missing field keeps its place with present false, so that a position in the list
// stays equal to the feature number.
struct FeatureFacts {
  std::string name;  // as the line carries it (multi-language)
  int state = 0;
  int level = FeatureRecord::kTopLevel;
  bool present = false;
};

FeatureFacts readFeature(const std::string& line) {
  FeatureFacts facts;
  int missing = 0;
  facts.name = field(line, FeatureRecord::kName, missing);
  facts.state = decimalField(line, FeatureRecord::kState, missing);
  facts.level = decimalField(line, FeatureRecord::kLevel, missing);
  facts.present = !missing;
  return facts;
}

bool requiredTopLevel(const FeatureFacts& f) {
  return f.present && (f.state & FeatureRecord::kRequired) && f.level == FeatureRecord::kTopLevel;
}

bool selectedByDefault(const FeatureFacts& f) {
  return f.present && (f.state & (FeatureRecord::kRequired | FeatureRecord::kSelectedByDefault));
}

// No tag names this code, so a text resolves to its default alternative.
constexpr uint32_t kDefaultAlternative = 0x7FFFFFFEu;

// Takes the name by value because resolveText rewrites its argument.
std::string shownName(std::string name, uint32_t code) {
  resolveText(name, code);
  return lower(name);
}

// A feature number, or a name as the chosen or the default language shows it.
bool findFeature(const std::vector<FeatureFacts>& features, const std::string& wanted, uint32_t language,
                 std::size_t& index) {
  // Digits are always taken as a zero-based feature number and never tried as a name.
  if (isNumber(wanted)) {
    index = static_cast<std::size_t>(std::stoul(wanted));
    return index < features.size() && features[index].present;
  }
  const std::string name = lower(wanted);
  for (std::size_t i = 0; i < features.size(); ++i) {
    if (!features[i].present) continue;
    // The first feature that matches wins when two share a name.
    if (shownName(features[i].name, language) == name || shownName(features[i].name, kDefaultAlternative) == name) {
      index = i;
      return true;
    }
  }
  return false;
}

bool chooseLanguage(const InstallationState& state, const RunSwitches& switches, uint32_t localeId,
                    OptionsChoice& choice, std::string& problem) {
  if (state.m_bUninstall) {
    choice.language = state.m_nUninstallLanguage;
    return true;
  }
  if (switches.hasLanguage) {
    if (resolveLanguageSwitch(switches.language, state.m_nFlags, choice.language)) return true;
    problem = formatText("/lang=%s: the product does not offer this language", switches.language.c_str());
    return false;
  }
  // Over an earlier installation, its language while this version still offers it.
  if (state.m_previous.found &&
      resolveLanguageSwitch(formatText("%u", static_cast<unsigned>(state.m_previous.language)), state.m_nFlags,
                            choice.language))
    return true;
  std::vector<std::size_t> box = offeredEntries(state.m_nFlags);
  if (box.empty()) box.push_back(0);  // no language offered: English
  choice.language = kOfferedLanguages[box[chooseDefaultLanguage(box, localeId, false, 0)]].code;
  return true;
}

}  // namespace

// Parsing goes on after a bad word, so switches such as /quiet and /log are recorded even when the
// result is false. Only the first problem is kept. A repeated switch overwrites the earlier value.
bool parseRunSwitches(const std::string& options, RunSwitches& switches, std::string& problem) {
  problem.clear();
  for (const std::string& word : splitTail(options)) {
    const std::string name = lower(word);
    std::string value;
    if (word == "runasadmin") continue;
    if (name == "/quiet") {
      switches.quiet = true;
    } else if (name == "/passive") {
      switches.passive = true;
    } else if (name == "/norestart") {
      switches.noRestart = true;
    } else if (name == "/?" || name == "/help") {
      switches.help = true;
    } else if (takeValue(word, "/dir", value)) {
      switches.hasDir = true;
      switches.dir = value;
    } else if (takeValue(word, "/lang", value)) {
      switches.hasLanguage = true;
      switches.language = value;
    } else if (takeValue(word, "/features", value)) {
      switches.hasFeatures = true;
      switches.features = splitList(value);
    } else if (takeValue(word, "/log", value)) {
      switches.hasLog = true;
      switches.logPath = value;
    } else {
      if (problem.empty()) problem = "unknown switch: " + word;
      continue;
    }
    // Plain switches also leave value empty; the "=" in the word tells "/dir=" from "/quiet".
    if (value.empty() && name.find('=') != std::string::npos && problem.empty()) problem = word + " needs a value";
  }
  return problem.empty();
}

// Searches only the languages in the mask, so a known but unoffered one fails. code is left
// untouched on failure.
bool resolveLanguageSwitch(const std::string& text, unsigned mask, uint32_t& code) {
  const std::vector<std::size_t> box = offeredEntries(mask);
  for (std::size_t index : box) {
    const OfferedLanguage& offered = kOfferedLanguages[index];
    const bool byNumber = isNumber(text) && std::stoul(text) == offered.code;
    // Puts the text in brackets to compare it as a language tag: "FR" is tried as "[FR]".
    const bool byTag = text.size() == 2 && !isNumber(text) && languageMatches("[" + text + "]", offered.code);
    if (byNumber || byTag || lower(text) == lower(offered.name)) {
      code = offered.code;
      return true;
    }
  }
  return false;
}

bool chooseUnattended(InstallationState& state, const RunSwitches& switches, const SystemProfile& system,
                      uint32_t localeId, OptionsChoice& choice, std::string& problem) {
  choice = OptionsChoice();
  choice.system = system;
  if (!chooseLanguage(state, switches, localeId, choice, problem)) return false;

  std::vector<FeatureFacts> features;
  for (const std::string& line : state.m_aFeatureLines) features.push_back(readFeature(line));
  choice.selected.assign(features.size(), 0);
  if (state.m_bUninstall) {
    state.m_bRemoveAll = 1;
    return true;
  }
  if (switches.hasDir) {
    std::string directory;
    if (!normaliseInstallDirectory(switches.dir, directory)) {
      problem = formatText("/dir=%s: not a directory that can be installed into", switches.dir.c_str());
      return false;
    }
    state.setInstallDir(directory);
  }
  // Over an earlier installation its features are kept (with required and new default ones).
  const std::vector<int>& kept = state.m_previous.selected;
  const bool keep = !switches.hasFeatures && state.m_previous.found && kept.size() == features.size();
  for (std::size_t i = 0; i < features.size(); ++i) {
    const bool byDefault = switches.hasFeatures ? requiredTopLevel(features[i]) : selectedByDefault(features[i]);
    choice.selected[i] = keep ? (kept[i] || requiredTopLevel(features[i]) ? 1 : 0) : (byDefault ? 1 : 0);
  }
  for (const std::string& wanted : switches.features) {
    std::size_t index = 0;
    if (!findFeature(features, wanted, choice.language, index)) {
      problem = "/features: no feature " + wanted;
      return false;
    }
    choice.selected[index] = 1;
  }
  return true;
}

// Kept by hand: a switch added to parseRunSwitches has to be added here as well.
std::string switchesHelpText() {
  return "Setup options:\n"
         "/quiet\t\tno window at all\n"
         "/passive\t\tprogress window only, no questions\n"
         "/dir=\"PATH\"\tinstallation directory\n"
         "/lang=CODE\tproduct language (code, tag such as FR, or name)\n"
         "/features=LIST\tfeatures to install (numbers or names, comma-separated)\n"
         "/log=\"PATH\"\tplain-text log of the run\n"
         "/norestart\tnever restart; exit code 3010 when a restart is needed\n"
         "/? or /help\tthis text\n"
         "/uninstall=N,\"DIR\" /quiet\tremove without questions\n\n"
         "Exit codes: 0 done, 3010 restart needed, 1602 cancelled, 1603 failed, 1639 invalid command line.";
}
