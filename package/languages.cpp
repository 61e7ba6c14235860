/*
 * Decides which texts and dialog entries apply to a language code. resolveText splits a text at
 * its bars and asks languageMatches about each part, which checks bracketed tags against
 * kLanguageTable. For the dialog, offeredEntries turns the mask into a box of table indices, and
 * chooseDefaultLanguage searches that box and returns a position in it, not an index or a code. To
 * get the language back, the caller must go through the same box.
 */
#include "languages.h"

#include <cctype>

#include "fields.h"

// Codes are unique but tags are not, so a tag is checked only together with a code: "PO" fits both
// 1045 and 2003.
const LanguageEntry kLanguageTable[kLanguageCount] = {
    {"English", 1, "EN"},      {"Finnish", 2, "FI"},     {"Spanish", 3, "SP"},
    {"German", 4, "GE"},       {"French", 5, "FR"},      {"Italian", 6, "IT"},
    {"Greek", 10, "GR"},       {"Ukranian", 12, "UK"},   {"Serbian", 14, "SE"},
    {"Russian", 16, "RU"},     {"Dutch", 31, "DU"},      {"Swedish", 46, "SW"},
    {"Chinese", 86, "CH"},     {"Turkish", 102, "TU"},   {"Romanian", 1000, "RO"},
    {"Hungarian", 1038, "HU"}, {"Polish", 1045, "PO"},   {"Japanese", 2000, "JA"},
    {"Czech", 2001, "CZ"},     {"Norwegian", 2002, "NW"}, {"Portuguese", 2003, "PO"},
    {"Turkish", 2004, "TK"},   {"Russian", 2005, "RU"},  {"Taiwan", 2006, "TC"},
    {"Korean", 2007, "KR"},
};

// Row order is part of the contract: a row's index is its mask bit, chooseDefaultLanguage walks
// rows 1 to 12, and kOfferedTaiwan and kOfferedKorean name rows 13 and 14. Moving a row means
// changing all of these.
const OfferedLanguage kOfferedLanguages[kOfferedCount] = {
    {"English", 1, 139, 9},       {"French", 5, 138, 12},      {"Spanish", 3, 140, 10},
    {"German", 4, 141, 7},        {"Swedish", 46, 142, 29},    {"Italian", 6, 149, 16},
    {"Chinese", 86, 150, 4},      {"Japanese", 2000, 151, 17}, {"Czech", 2001, 156, 5},
    {"Norwegian", 2002, 159, 20}, {"Portuguese", 2003, 160, 22}, {"Turkish", 2004, 161, 31},
    {"Russian", 2005, 162, 25},   {"Taiwan", 2006, 167, 0x7C04}, {"Korean", 2007, 168, 18},
};

namespace {
bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool sameLetter(char a, char b) {
  // The casts matter because toupper is undefined for negative char values, which bytes above 127
  // can be.
  return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
}

// The letter tag at `tag` (two characters, either may be the end of the text)
// against the rows of the table that carry `code`.
bool tagNamesCode(const std::string& list, std::size_t tag, uint32_t code) {
  // Keeps both letter reads inside the text, so a list cut off as "[G" matches no tag.
  if (tag + 2 > list.size()) return false;
  for (const LanguageEntry& row : kLanguageTable)
    if (row.code == code && sameLetter(list[tag], row.tag[0]) && sameLetter(list[tag + 1], row.tag[1]))
      return true;
  return false;
}

// readDecimal of the text from `start`. A number ends before the next "[", so
// copying only up to it keeps a long list's matching linear.
int32_t decimalAt(const std::string& list, std::size_t start) {
  const std::size_t next = list.find('[', start);
  return readDecimal(list.substr(start, next == std::string::npos ? std::string::npos : next - start));
}

// Needs the full locale id: the low ten bits are 4 for all four values, the same as for any other
// Chinese locale.
bool isTraditionalChineseLocale(uint32_t localeId) {
  return localeId == 0x0404 || localeId == 0x0C04 || localeId == 0x1404 || localeId == 0x7C04;
}
}  // namespace

bool languageMatches(const std::string& list, uint32_t code) {
  if (list.empty()) return true;
  // Any bracket may match: for code 4, "[5][GE]" fails on the number 5 and succeeds at the second
  // bracket through the GE row.
  for (std::size_t open = list.find('['); open != std::string::npos; open = list.find('[', open + 1)) {
    const std::size_t tag = open + 1;
    if (tag < list.size() && !isDigit(list[tag]) && tagNamesCode(list, tag, code)) return true;
    if (static_cast<uint32_t>(decimalAt(list, tag)) == code) return true;
  }
  return false;
}

void resolveText(std::string& text, uint32_t code) {
  if (text.find('|') == std::string::npos) return;
  std::vector<std::string> alternatives;
  for (std::size_t start = 0;;) {
    const std::size_t bar = text.find('|', start);
    // For the last part bar is npos, and the huge count that results makes substr take everything
    // up to the end.
    alternatives.push_back(text.substr(start, bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  // Fallback when nothing matches: "Exemples[FR]|Examples" gives "Exemples" for code 5 and
  // "Examples" for code 1.
  const std::string* taken = &alternatives.back();
  // An empty alternative matches every language, one without "[" none.
  for (const std::string& alternative : alternatives) {
    if (languageMatches(alternative, code)) {
      taken = &alternative;
      break;
    }
  }
  text = taken->substr(0, taken->find('['));
}

// Hidden rows close up, so positions and indices drift apart: mask 0x2 gives 0, 2, 3 and so on,
// which puts German, index 3, at position 2.
std::vector<std::size_t> offeredEntries(unsigned mask) {
  std::vector<std::size_t> box;
  for (std::size_t i = 0; i < kOfferedCount; ++i)
    if (!(mask & (1u << i))) box.push_back(i);
  return box;
}

std::size_t chooseDefaultLanguage(const std::vector<std::size_t>& box, uint32_t localeId,
                                  bool uninstall, uint32_t savedCode) {
  // The low ten bits hold the primary language without the region, so 0x0407 and 0x0C07 both
  // become 7, German.
  const uint32_t primary = localeId & 0x3FF;
  auto positionOf = [&box](std::size_t index) {
    for (std::size_t p = 0; p < box.size(); ++p)
      if (box[p] == index) return p;
    return box.size();
  };
  for (std::size_t index = 1; index <= 12; ++index) {
    const std::size_t position = positionOf(index);
    // positionOf returns the box size for a hidden entry. Position 0 needs no match, being the
    // final fallback anyway.
    if (position == box.size() || position == 0) continue;
    const OfferedLanguage& entry = kOfferedLanguages[index];
    if (uninstall ? entry.code == savedCode : entry.windowsId == primary) return position;
  }
  // Taiwan's windowsId 0x7C04 exceeds ten bits and could never equal primary, so it is tested here
  // by full locale id.
  const std::size_t taiwan = positionOf(kOfferedTaiwan);
  if (taiwan != box.size() && taiwan != 0) {
    const std::size_t korean = positionOf(kOfferedKorean);
    if (uninstall) {
      if (savedCode == 2006) return taiwan;
      if (savedCode == 2007 && korean != box.size()) return korean;
    } else {
      if (isTraditionalChineseLocale(localeId)) return taiwan;
      if (primary == 18 && korean != box.size()) return korean;
    }
  }
  // Covers English, which the loop never tries, as well as unknown languages. An empty box gives 0
  // too, although it has no such position.
  return 0;
}

uint16_t windowsLanguageId(uint32_t code) {
  for (const OfferedLanguage& entry : kOfferedLanguages)
    if (entry.code == code) return entry.windowsId;
  return 0;
}
