/*
 * Turns a product description in TOML, plus command-line settings, into a Product, gathering
 * faults in a list so that one run can report many. readDescription loads the file;
 * readDescriptionText parses it, applies the settings to the parsed tree and hands the root to a
 * DescriptionReader, which walks down from product to features, file groups and shortcuts. Most
 * value faults do not stop the walk, so the Product may be partly filled and is complete only when
 * the call returns true. The code page is read before the names and other field texts, because
 * these are converted to it as they are read.
 */
#include "description.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include <toml++/toml.h>

#include "host_files.h"
#include "text_rules.h"

namespace voxapack {

namespace {

// Collects the faults of one description while it is read.
class DescriptionReader {
 public:
  DescriptionReader(const std::string& path, std::vector<std::string>& errors) : m_strPath(path), m_aErrors(errors) {}

  void readProduct(const toml::table& root, Product& product);

 private:
  void fault(const toml::node* node, const std::string& what);
  void fault(const toml::source_region& where, const std::string& what);
  Origin originOf(const toml::node& node) const;

  void checkKeys(const toml::table& table, const std::set<std::string>& known, const std::string& context);
  bool readText(const toml::table& table, const std::string& key, std::string& out, bool required,
                const std::string& context);
  bool readBool(const toml::table& table, const std::string& key, bool& out);
  void readByteCount(const toml::table& table, const std::string& key, std::uint64_t& out);
  std::vector<std::string> readTextList(const toml::table& table, const std::string& key);
  std::vector<SourcePattern> readSources(const toml::table& table);
  bool checkFieldText(const toml::node* node, const std::string& text, const std::string& what);
  bool readLanguage(const toml::node& node, LanguageChoice& choice);
  std::vector<LanguageChoice> readLanguageList(const toml::table& table, const std::string& key);
  std::string readDisplayText(const toml::table& table, const std::string& key, bool required,
                              const std::string& context);
  std::string readTranslations(const toml::table& translations, const std::string& what);

  void readLanguageMask(const toml::table& table, Product& product);
  void readCodePage(const toml::table& table, Product& product);
  bool convert(const toml::node* node, std::string& text, const std::string& what);
  void readExtra(const toml::table& table, const std::string& key, const char* entryName, Product& product);
  void readFeature(const toml::table& table, std::uint64_t productLimit, Feature& feature);
  void readFileGroup(const toml::table& table, FileGroup& group);
  void readShortcut(const toml::table& table, Shortcut& shortcut);
  void readSystems(const toml::table& table, FileGroup& group);

  std::string m_strPath;
  std::vector<std::string>& m_aErrors;
  // The target of convert. It stays 1252 unless the description names another page; a faulty
  // "codepage" leaves it there so that reading can go on.
  unsigned m_nCodePage = 1252;
};

// Reports at the place the value came from. Nodes parsed from the file carry its path and give
// "setup.toml:12: ..."; values parsed by applySetting carry a path like "--set product.version",
// where a line number would tell the user nothing.
void DescriptionReader::fault(const toml::source_region& where, const std::string& what) {
  // A value set on the command line is named by its setting.
  if (where.path && *where.path != m_strPath) {
    m_aErrors.push_back(*where.path + ": " + what);
    return;
  }
  std::ostringstream text;
  text << m_strPath << ":" << where.begin.line << ": " << what;
  m_aErrors.push_back(text.str());
}

void DescriptionReader::fault(const toml::node* node, const std::string& what) {
  if (node) fault(node->source(), what);
  else m_aErrors.push_back(m_strPath + ": " + what);
}

Origin DescriptionReader::originOf(const toml::node& node) const { return Origin{m_strPath, node.source().begin.line}; }

// Unknown keys are faults, so a misspelt optional key cannot silently fall back to its default. A
// key added to one of the readers must also join the list that reader passes here.
void DescriptionReader::checkKeys(const toml::table& table, const std::set<std::string>& known,
                                  const std::string& context) {
  for (const auto& [key, value] : table) {
    if (!known.count(std::string(key.str()))) fault(&value, "unknown key \"" + std::string(key.str()) + "\" in " + context);
  }
}

bool DescriptionReader::checkFieldText(const toml::node* node, const std::string& text, const std::string& what) {
  if (text.find(',') != std::string::npos) {
    fault(node, what + " \"" + text + "\" contains a comma, which the file list cannot carry");
    return false;
  }
  // unsigned char matters: where plain char is signed, the UTF-8 bytes of an accented letter, such
  // as 0xC3 0xA9, would be negative and count as control characters.
  for (unsigned char c : text) {
    if (c < 0x20) {
      fault(node, what + " contains a control character (line break or tab)");
      return false;
    }
  }
  return true;
}

// False means that out was left as it was, whether the key is absent or faulty, so a default
// already in out survives. Absence is a fault only for a required key; callers use the result to
// run further checks only on a text that was really read.
bool DescriptionReader::readText(const toml::table& table, const std::string& key, std::string& out, bool required,
                                 const std::string& context) {
  const toml::node* node = table.get(key);
  if (!node) {
    if (required) fault(table.source(), context + " needs \"" + key + "\"");
    return false;
  }
  const auto value = node->value<std::string>();
  if (!node->is_string() || !value) {
    fault(node, "\"" + key + "\" must be a text in quotes");
    return false;
  }
  std::string text = *value;
  if (!checkFieldText(node, text, "\"" + key + "\"") || !convert(node, text, "\"" + key + "\"")) return false;
  out = text;
  return true;
}

bool DescriptionReader::convert(const toml::node* node, std::string& text, const std::string& what) {
  std::string why;
  if (toCodePage(text, m_nCodePage, text, why)) return true;
  fault(node, what + " \"" + text + "\" " + why);
  return false;
}

void DescriptionReader::readCodePage(const toml::table& table, Product& product) {
  const toml::node* node = table.get("codepage");
  if (!node) return;
  // The tests need this order: as_integer gives null for any other type, and the cast would turn a
  // negative number into a large positive one, -1 into 4294967295.
  if (!node->is_integer() || node->as_integer()->get() <= 0 ||
      !isKnownCodePage(static_cast<unsigned>(node->as_integer()->get()))) {
    fault(node, "\"codepage\" must name a Windows ANSI code page such as 1252, 1251 or 936");
    return;
  }
  m_nCodePage = static_cast<unsigned>(node->as_integer()->get());
  product.codePage = m_nCodePage;
}

bool DescriptionReader::readBool(const toml::table& table, const std::string& key, bool& out) {
  const toml::node* node = table.get(key);
  if (!node) return false;
  if (!node->is_boolean()) {
    fault(node, "\"" + key + "\" must be true or false");
    return false;
  }
  out = node->as_boolean()->get();
  return true;
}

// Leaves out alone when the key is absent, which is how a feature inherits the product's limit. 0
// is refused as a number and as a text, so it stays free to mean that no limit was given.
void DescriptionReader::readByteCount(const toml::table& table, const std::string& key, std::uint64_t& out) {
  const toml::node* node = table.get(key);
  if (!node) return;
  if (node->is_integer() && node->as_integer()->get() > 0) {
    out = static_cast<std::uint64_t>(node->as_integer()->get());
    return;
  }
  if (node->is_string() && parseByteCount(node->as_string()->get(), out) && out > 0) return;
  fault(node, "\"" + key + "\" must be a size above 0 such as 1048576, \"64 K\" or \"2 MB\"");
}

std::vector<std::string> DescriptionReader::readTextList(const toml::table& table, const std::string& key) {
  std::vector<std::string> list;
  const toml::node* node = table.get(key);
  if (!node) return list;
  if (node->is_string()) {
    list.push_back(node->as_string()->get());
    return list;
  }
  if (!node->is_array()) {
    fault(node, "\"" + key + "\" must be a text or a list of texts");
    return list;
  }
  // Whole numbers are taken as text too, so systems = [98, 2000] works like ["98", "2000"]. This
  // holds inside a list only; a bare systems = 98 is a fault.
  for (const toml::node& item : *node->as_array()) {
    if (item.is_string()) list.push_back(item.as_string()->get());
    else if (item.is_integer()) list.push_back(std::to_string(item.as_integer()->get()));
    else fault(&item, "every item of \"" + key + "\" must be a text");
  }
  return list;
}

// Each source keeps its own origin, so that a message about one pattern can name the line of that
// item. An empty text is refused in both forms: alone, it fails the first test and falls through
// to the list fault.
std::vector<SourcePattern> DescriptionReader::readSources(const toml::table& table) {
  std::vector<SourcePattern> sources;
  const toml::node* node = table.get("source");
  if (!node) return sources;
  if (node->is_string() && !node->as_string()->get().empty()) {
    sources.push_back(SourcePattern{node->as_string()->get(), originOf(*node)});
    return sources;
  }
  if (!node->is_array()) {
    fault(node, "\"source\" must be a text or a list of texts");
    return sources;
  }
  for (const toml::node& item : *node->as_array()) {
    if (item.is_string() && !item.as_string()->get().empty()) sources.push_back(SourcePattern{item.as_string()->get(), originOf(item)});
    else fault(&item, "every item of \"source\" must be a file, folder or pattern in quotes");
  }
  return sources;
}

bool DescriptionReader::readLanguage(const toml::node& node, LanguageChoice& choice) {
  const auto name = node.value<std::string>();
  if (!node.is_string() || !name) {
    fault(&node, "a language must be named in quotes, e.g. \"French\"");
    return false;
  }
  if (findLanguage(*name, choice)) return true;
  fault(&node, "unknown language \"" + *name + "\" (known: English, French, Spanish, German, Swedish, Italian, "
               "Chinese, Japanese, Czech, Norwegian, Portuguese, Turkish, Russian, Taiwan, Korean)");
  return false;
}

std::vector<LanguageChoice> DescriptionReader::readLanguageList(const toml::table& table, const std::string& key) {
  std::vector<LanguageChoice> languages;
  const toml::node* node = table.get(key);
  if (!node) return languages;
  // Pushed only after readLanguage succeeds, so whatever a failed lookup leaves in it goes unused.
  // A bad name shortens the list, and languages = ["Frnch"] therefore also draws the fault about
  // an empty offer in readLanguageMask.
  LanguageChoice choice;
  if (node->is_string()) {
    if (readLanguage(*node, choice)) languages.push_back(choice);
    return languages;
  }
  if (!node->is_array()) {
    fault(node, "\"" + key + "\" must be a list of language names");
    return languages;
  }
  for (const toml::node& item : *node->as_array()) {
    if (readLanguage(item, choice)) languages.push_back(choice);
  }
  return languages;
}

// Joins a table of translations into one text. The entry under "default" becomes the fallback and
// the languages become alternatives; without a default, English takes that role. Example: English
// = "Manual" and French = "Manuel" give the fallback "Manual" with French as the one alternative,
// while adding default = "Guide" keeps both languages as alternatives.
std::string DescriptionReader::readTranslations(const toml::table& translations, const std::string& what) {
  std::vector<std::pair<LanguageChoice, std::string>> alternatives;
  std::string fallback;
  bool haveFallback = false;
  std::string english;
  bool haveEnglish = false;
  for (const auto& [key, value] : translations) {
    const auto text = value.value<std::string>();
    if (!value.is_string() || !text) {
      fault(&value, what + ": every translation must be a text in quotes");
      continue;
    }
    // Tested before the conversion, because in double-byte code pages such as 936 the second byte
    // of a character can have the value of "|" or "[".
    if (text->find_first_of("|[") != std::string::npos) {
      fault(&value, what + ": a translation cannot contain \"|\" or \"[\"");
      continue;
    }
    std::string converted = *text;
    if (!checkFieldText(&value, converted, what) || !convert(&value, converted, what)) continue;
    if (key.str() == "default") {
      fallback = converted;
      haveFallback = true;
      continue;
    }
    LanguageChoice language;
    if (!findLanguage(std::string(key.str()), language)) {
      fault(&value, what + ": unknown language \"" + std::string(key.str()) + "\"");
      continue;
    }
    // English is remembered apart, as a default may still follow in the table. If one does, this
    // copy goes unused and English remains among the alternatives.
    if (language.code == 1 && !haveFallback) {
      english = converted;
      haveEnglish = true;
    }
    alternatives.emplace_back(language, converted);
  }
  // Faulty entries were skipped above, so a default that failed its checks counts as missing here
  // and can bring this second message.
  if (!haveFallback && !haveEnglish) {
    fault(translations.source(), what + ": translations need a \"default\" or an \"English\" text");
    return std::string();
  }
  if (!haveFallback) {
    // English is then the default alternative and needs no tag of its own.
    fallback = english;
    for (auto it = alternatives.begin(); it != alternatives.end(); ++it) {
      if (it->first.code == 1) {
        alternatives.erase(it);
        break;
      }
    }
  }
  return multiLanguageText(alternatives, fallback);
}

std::string DescriptionReader::readDisplayText(const toml::table& table, const std::string& key, bool required,
                                               const std::string& context) {
  const toml::node* node = table.get(key);
  if (!node) {
    if (required) fault(table.source(), context + " needs \"" + key + "\"");
    return std::string();
  }
  if (node->is_table()) return readTranslations(*node->as_table(), "\"" + key + "\"");
  std::string text;
  if (!readText(table, key, text, required, context)) return std::string();
  if (text.find('|') != std::string::npos) fault(node, "\"" + key + "\" cannot contain \"|\"; give translations as a table");
  return text;
}

// A set bit in languageMask hides a language; bits 0 to 14 serve fifteen languages. The two keys
// are opposite ways to write the same mask, and with neither the Product's initial mask stands.
void DescriptionReader::readLanguageMask(const toml::table& table, Product& product) {
  const bool offeredGiven = table.contains("languages");
  const bool hiddenGiven = table.contains("not_offered");
  if (offeredGiven && hiddenGiven) {
    fault(table.get("not_offered"), "give either \"languages\" (offered) or \"not_offered\", not both");
    return;
  }
  if (offeredGiven) {
    std::vector<LanguageChoice> offered = readLanguageList(table, "languages");
    // Starts with all fifteen hidden and clears one bit per language offered: offering just those
    // with offeredIndex 0 and 2 gives 0x7FFF & ~0x5 = 0x7FFA.
    unsigned mask = 0x7FFF;
    for (const LanguageChoice& language : offered) mask &= ~(1u << language.offeredIndex);
    if (offered.empty()) fault(table.get("languages"), "\"languages\" must offer at least one language");
    product.languageMask = mask;
  }
  if (hiddenGiven) {
    for (const LanguageChoice& language : readLanguageList(table, "not_offered")) {
      product.languageMask |= 1u << language.offeredIndex;
    }
    if (product.languageMask == 0x7FFF) fault(table.get("not_offered"), "every language is excluded");
  }
}

// Records the file under the fixed entryName, whatever it is called on disk: logo = "art/blue.bmp"
// becomes the entry setuplogo.bmp. The path is kept as written, without code page conversion.
void DescriptionReader::readExtra(const toml::table& table, const std::string& key, const char* entryName,
                                  Product& product) {
  const toml::node* node = table.get(key);
  if (!node) return;
  const auto source = node->value<std::string>();
  if (!node->is_string() || !source || source->empty()) {
    fault(node, "\"" + key + "\" must name a file in quotes");
    return;
  }
  product.extras.push_back(ExtraEntry{entryName, *source, originOf(*node)});
}

void DescriptionReader::readShortcut(const toml::table& table, Shortcut& shortcut) {
  checkKeys(table, {"name", "folder", "subfolder", "programs_menu", "desktop"}, "[feature.files.shortcut]");
  shortcut.name = readDisplayText(table, "name", true, "a shortcut");
  readText(table, "folder", shortcut.folder, false, "a shortcut");
  readText(table, "subfolder", shortcut.subfolder, false, "a shortcut");
  readBool(table, "programs_menu", shortcut.programsMenu);
  readBool(table, "desktop", shortcut.desktop);
  // Judged after all keys are read, because each condition spans several of them. Folder and
  // subfolder matter only for the Programs menu; a shortcut with both places switched on is
  // allowed.
  if (shortcut.programsMenu && (shortcut.folder.empty() || shortcut.subfolder.empty())) {
    fault(table.source(), "a shortcut in the Programs menu needs both \"folder\" and \"subfolder\"");
  }
  if (!shortcut.programsMenu && !shortcut.desktop) {
    fault(table.source(), "a shortcut needs \"programs_menu = true\" or \"desktop = true\"");
  }
}

void DescriptionReader::readSystems(const toml::table& table, FileGroup& group) {
  const toml::node* node = table.get("systems");
  if (!node) return;
  std::vector<unsigned> bits;
  // readTextList returns bare strings without their nodes, so a fault about one name is placed at
  // the value of "systems" as a whole and quotes the name instead.
  for (const std::string& name : readTextList(table, "systems")) {
    unsigned bit = 0;
    if (systemBit(name, bit)) bits.push_back(bit);
    else fault(node, "unknown system \"" + name + "\" (known: all, win9x, nt, 95, 98, me, nt4, 2000, xp, 2003, vista, "
                     "7, 8, 10, 32-bit, 64-bit)");
  }
  group.systemMask = combineSystemMask(bits);
}

// Fills one group in place. Optional flags and texts are read straight into its fields, so the
// fields' initial values are the defaults for missing keys. Destination and arguments are
// converted to the code page; sources and excludes keep the description's own text.
void DescriptionReader::readFileGroup(const toml::table& table, FileGroup& group) {
  checkKeys(table,
            {"source", "exclude", "follow_links", "destination", "languages", "systems", "shortcut",
             "run_after_install", "install_arguments", "run_before_removal", "removal_arguments", "replace",
             "transfer_resources"},
            "[[feature.files]]");
  group.origin = originOf(table);
  group.sources = readSources(table);
  group.excludes = readTextList(table, "exclude");
  readBool(table, "follow_links", group.followLinks);
  if (group.sources.empty()) fault(table.source(), "[[feature.files]] needs \"source\" (a file, a folder or a pattern)");
  readText(table, "destination", group.destination, false, "[[feature.files]]");
  group.languages = tagList(readLanguageList(table, "languages"));
  readSystems(table, group);
  readBool(table, "run_after_install", group.runAfterInstall);
  readText(table, "install_arguments", group.installArguments, false, "[[feature.files]]");
  readBool(table, "run_before_removal", group.runBeforeRemoval);
  readText(table, "removal_arguments", group.removalArguments, false, "[[feature.files]]");
  readBool(table, "transfer_resources", group.transferResources);
  std::string replace;
  // A missing "replace" leaves replaceMode untouched and is no fault; the mode is looked up only
  // if a text was read.
  if (readText(table, "replace", replace, false, "[[feature.files]]") && !replaceModeOf(replace, group.replaceMode)) {
    fault(table.get("replace"), "\"replace\" must be \"always\", \"if-older\" or \"never\"");
  }
  if (const toml::node* shortcut = table.get("shortcut")) {
    if (shortcut->is_table()) readShortcut(*shortcut->as_table(), group.shortcut);
    else fault(shortcut, "\"shortcut\" must be a table");
  }
}

void DescriptionReader::readFeature(const toml::table& table, std::uint64_t productLimit, Feature& feature) {
  checkKeys(table,
            {"name", "required", "selected", "level", "restart_after_install", "restart_after_removal",
             "archive_limit", "files"},
            "[[feature]]");
  feature.origin = originOf(table);
  feature.name = readDisplayText(table, "name", true, "[[feature]]");
  readBool(table, "required", feature.required);
  readBool(table, "selected", feature.selectedByDefault);
  readBool(table, "restart_after_install", feature.restartAfterInstall);
  readBool(table, "restart_after_removal", feature.restartAfterRemoval);
  if (const toml::node* level = table.get("level")) {
    // The description counts from 0 and the field from -1: level 0 is stored as -1, 1 as 0 and 32
    // as 31. The range is tested on the 64-bit value, before the cast to int could cut it.
    if (level->is_integer() && level->as_integer()->get() >= 0 && level->as_integer()->get() <= 32) {
      feature.level = static_cast<int>(level->as_integer()->get()) - 1;
    } else {
      fault(level, "\"level\" must be a whole number from 0 (top level) to 32");
    }
  }
  // The product's limit goes in first and is overwritten only when the feature has its own. With
  // "2 MB" for the product, a feature with "64 K" gets that, and one without the key keeps 2 MB.
  feature.archiveLimit = productLimit;
  readByteCount(table, "archive_limit", feature.archiveLimit);
  const toml::node* files = table.get("files");
  if (!files) return;
  // Rejects a list with anything but tables in it, which is what allows as_table() below to be
  // dereferenced unchecked.
  if (!files->is_array_of_tables()) {
    fault(files, "\"files\" must be given as [[feature.files]] tables");
    return;
  }
  for (const toml::node& item : *files->as_array()) {
    // The group is added first and filled in place; the reference from back() holds because this
    // vector does not grow during the call.
    feature.groups.emplace_back();
    readFileGroup(*item.as_table(), feature.groups.back());
  }
}

void DescriptionReader::readProduct(const toml::table& root, Product& product) {
  checkKeys(root, {"product", "feature"}, "the description");
  const toml::table* table = root["product"].as_table();
  if (!table) {
    fault(root.source(), "the description needs a [product] table");
    return;
  }
  checkKeys(*table,
            {"name", "version", "company", "directory", "languages", "not_offered", "opening_program",
             "closing_program", "logo", "archive_limit", "codepage"},
            "[product]");
  // Has to come before the first readText: convert uses m_nCodePage, and a name read earlier would
  // be converted to 1252 whatever the description asks for. The order of keys in the description
  // itself does not matter.
  readCodePage(*table, product);
  readText(*table, "name", product.name, true, "[product]");
  readText(*table, "version", product.version, true, "[product]");
  readText(*table, "company", product.company, true, "[product]");
  // Checked only when a text was read, so a missing directory gives one message and not two.
  if (readText(*table, "directory", product.directory, true, "[product]")) {
    if (product.directory.find("<InstallDir>") != std::string::npos) {
      // The installation directory is the value of that macro: it would expand without end.
      fault(table->get("directory"), "\"directory\" cannot contain <InstallDir>");
    } else if (!startsWithRoot(product.directory)) {
      fault(table->get("directory"), "\"directory\" must begin with <ProgramFiles>, <ProgramFiles64> or a drive such "
                                     "as C:\\ (the installer would take it relative to the folder it runs in)");
    }
  }
  readLanguageMask(*table, product);
  readExtra(*table, "opening_program", "startlaunch.exe", product);
  readExtra(*table, "logo", "setuplogo.bmp", product);
  readExtra(*table, "closing_program", "endlaunch.exe", product);
  // 0 stands for no limit given and is passed on to the features as such.
  std::uint64_t limit = 0;
  readByteCount(*table, "archive_limit", limit);
  const toml::node* features = root.get("feature");
  // Also catches [feature] written with single brackets, which TOML reads as one table and not as
  // a list of tables.
  if (!features || !features->is_array_of_tables() || features->as_array()->empty()) {
    fault(features ? features : &root, "the description needs at least one [[feature]]");
    return;
  }
  for (const toml::node& item : *features->as_array()) {
    product.features.emplace_back();
    readFeature(*item.as_table(), limit, product.features.back());
  }
}

// Puts one "table.key=value" setting into the parsed description. The value
// is text, unless it reads as a TOML boolean, integer, array or inline table
// and the key does not hold text already (so "version=2.1" stays text and
// "codepage=936" is a number).
bool applySetting(toml::table& root, const std::string& setting, std::vector<std::string>& errors) {
  // Only the first "=" separates, so a value may contain more of them. Without any, key is the
  // whole setting and the test below refuses it.
  const std::size_t equals = setting.find('=');
  const std::string key = setting.substr(0, equals);
  const std::string name = "--set " + key;
  if (equals == std::string::npos || key.empty()) {
    errors.push_back("--set " + setting + ": give it as TABLE.KEY=VALUE, e.g. product.version=2.1");
    return false;
  }
  std::vector<std::string> path;
  for (std::size_t start = 0;;) {
    const std::size_t dot = key.find('.', start);
    path.push_back(key.substr(start, dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  toml::table* table = &root;
  // Walks to the table that holds the last key and creates missing ones on the way, so a setting
  // can supply a [product] table the description lacks. The [[feature]] list is an array, so a
  // path through it is refused.
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    toml::node* next = table->get(path[i]);
    if (!next) next = &table->insert_or_assign(path[i], toml::table{}).first->second;
    if (!next->is_table()) {
      errors.push_back(name + ": \"" + path[i] + "\" is not a table (a [[feature]] is set in the description)");
      return false;
    }
    table = next->as_table();
  }
  const std::string value = setting.substr(equals + 1);
  toml::table parsed;
  try {
    // Parsing under the setting's name makes that name the source path of the value, which is how
    // fault later tells it from a value of the file. A value that is no valid TOML, such as a bare
    // word, throws and is taken as text below.
    parsed = toml::parse("value = " + value, name);
  } catch (const toml::parse_error&) {
    parsed = toml::table{};
  }
  const toml::node* held = table->get(path.back());
  const toml::node* read = parsed.get("value");
  // version=2.1 parses as a floating-point number and becomes text here, as do dates and times,
  // since no key of the description takes such types. A key that already holds text keeps that
  // type: name=2000 over a quoted name stays a text.
  if (!read || (held && held->is_string()) || read->is_floating_point() || read->is_date() || read->is_time() ||
      read->is_date_time()) {
    // Parsing a text first gives a string node that has the setting's name as its source. The raw
    // value is then assigned past the parser, so no TOML escapes apply and C:\Acme keeps its
    // backslash.
    parsed = toml::parse("value = ''", name);
    *parsed.get("value")->as_string() = value;
  }
  // Moved, not copied, so that the value keeps its source: the setting's name.
  parsed.get("value")->visit([&](auto&& node) { table->insert_or_assign(path.back(), std::move(node)); });
  return true;
}

}  // namespace

bool readDescriptionText(const std::string& text, const std::string& path, Product& product,
                         std::vector<std::string>& errors, const std::vector<std::string>& settings) {
  // Success is judged by the faults of this call alone, so entries the caller already had in
  // errors do not make it fail.
  const std::size_t before = errors.size();
  product = Product{};
  product.descriptionPath = path;
  product.baseDir = directoryPart(path);
  try {
    toml::table root = toml::parse(text, path);
    // Settings go in before the reader runs, so their values pass the same checks as those of the
    // file. They are applied in order, and the last one for a key wins; a bad one ends the read.
    for (const std::string& setting : settings) {
      if (!applySetting(root, setting, errors)) return false;
    }
    DescriptionReader(path, errors).readProduct(root, product);
  } catch (const toml::parse_error& e) {
    std::ostringstream message;
    message << path << ":" << e.source().begin.line << ": " << e.description();
    errors.push_back(message.str());
  }
  return errors.size() == before;
}

bool readDescription(const std::string& path, const std::vector<std::string>& settings, Product& product,
                     std::vector<std::string>& errors) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    errors.push_back(path + ": cannot open the description: " + std::strerror(errno));
    return false;
  }
  std::ostringstream text;
  // An empty file gives an empty text, which is valid TOML and then fails for its missing
  // [product] table.
  text << in.rdbuf();
  return readDescriptionText(text.str(), path, product, errors, settings);
}

}  // namespace voxapack
