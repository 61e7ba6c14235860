// Languages: the built-in language table, the 15 languages the options dialog
// can offer, language tag lists ("[5][GE]") and multi-language texts
// ("Exemples[FR]|Examples"), and the choice of the preselected language.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct LanguageEntry {
  const char* languageName;  // descriptive only
  uint32_t code;
  char tag[4];  // two letters; not unique ("PO", "RU" name two codes each)
};

constexpr std::size_t kLanguageCount = 25;
extern const LanguageEntry kLanguageTable[kLanguageCount];

struct OfferedLanguage {
  const char* name;
  uint32_t code;
  unsigned flagIcon;       // icon resource of the country's flag
  uint16_t windowsId;      // primary language id; Taiwan: 0x7C04 (Traditional Chinese)
};

// In the order of the bits of the info record's language mask (bit n hides entry n).
constexpr std::size_t kOfferedCount = 15;
extern const OfferedLanguage kOfferedLanguages[kOfferedCount];
constexpr std::size_t kOfferedTaiwan = 13;
constexpr std::size_t kOfferedKorean = 14;

// Whether a tag list names `code`: the empty list names every language; each "["
// followed by a digit is a decimal code, otherwise its two next characters are a
// tag compared without case against the rows with that code. Text outside
// brackets is ignored.
bool languageMatches(const std::string& list, uint32_t code);

// Replaces a multi-language text by its alternative for `code` (the first whose
// tags match, else the last), cut at its first "[". A text without "|" stays as
// it is.
void resolveText(std::string& text, uint32_t code);

// The offered indices whose bit is clear in `mask`, in table order: the entries
// of the options dialog's language box.
std::vector<std::size_t> offeredEntries(unsigned mask);

// The position in the box to preselect. `box` holds offered indices in box
// order; `localeId` is the user's full default locale id. The entries French to
// Russian are tried first, so a Chinese user of any locale gets Chinese when it
// is offered and not first. After them, outside uninstall mode, a Traditional
// Chinese locale (0x0404, 0x0C04, 0x1404, 0x7C04) preselects Taiwan and a Korean
// locale Korean, both only when Taiwan is in the box and not first.
std::size_t chooseDefaultLanguage(const std::vector<std::size_t>& box, uint32_t localeId,
                                  bool uninstall, uint32_t savedCode);

// Windows language identifier of an offered code; 0 for a code not offered.
uint16_t windowsLanguageId(uint32_t code);
