// The small translations from what a person writes in a product description
// to what the file list carries: system names to a system mask, language
// names to tags and mask bits, translations to a multi-language text, sizes.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace voxapack {

// A language the setup can offer, found by its English name or its tag
// (either without regard to case).
struct LanguageChoice {
  unsigned offeredIndex = 0;  // bit of the excluded-language mask
  unsigned code = 0;
  std::string tag;
  std::string name;
};
bool findLanguage(const std::string& nameOrTag, LanguageChoice& choice);

// The mask bit of one system name ("all", "win9x", "nt", "95" ... "10",
// "32-bit", "64-bit"); false for an unknown name.
bool systemBit(const std::string& name, unsigned& bit);

// Joins system bits into a mask the system filter reads as meant: the bitness
// bits only exclude, so a mask naming no system beside them takes "all" too.
unsigned combineSystemMask(const std::vector<unsigned>& bits);

// "always", "if-older", "never" to the file list's replace mode.
bool replaceModeOf(const std::string& name, int& mode);

// A byte count written as a number with an optional unit (K, KB, M, MB, G, GB,
// binary multiples, blanks allowed): "1500", "64 K", "2MB".
bool parseByteCount(const std::string& text, std::uint64_t& bytes);

// A multi-language text from translations (language, text) and the default
// alternative: "Programme[FR]|Program". Alternatives follow the offered order;
// one equal to the default is left out.
std::string multiLanguageText(std::vector<std::pair<LanguageChoice, std::string>> translations,
                              const std::string& fallback);

// A UTF-8 text in the Windows ANSI code page the installer reads it in (1252,
// 1250, 1251, 932, 936, 949, 950 ...). False with why set when a character has
// no place there, or when a multi-byte character would carry a byte the
// installer reads as "|", "[", "]" or "\" (it splits texts byte by byte).
bool toCodePage(const std::string& utf8, unsigned codePage, std::string& out, std::string& why);
bool isKnownCodePage(unsigned codePage);

// The reverse: a text of the installer's code page as UTF-8. False with why
// set when a byte sequence has no character in that code page.
bool fromCodePage(const std::string& text, unsigned codePage, std::string& utf8, std::string& why);

// Whether a directory begins with a path macro (<InstallDir>, <ProgramFiles>,
// <ProgramFiles64>) or a drive ("C:\\"), as the installer's destination rule
// (path_rules.h) asks: anything else it would take relative to whatever
// folder it runs in.
bool startsWithRoot(const std::string& directory);

// The text with ASCII letters in lower case, as the installer compares names.
std::string lowerCase(std::string text);

// Whether two texts are equal with ASCII letters compared without regard to
// case, as the installer compares names; other bytes must match exactly.
bool sameIgnoringCase(const std::string& a, const std::string& b);

// Whether text ends with tail, compared as sameIgnoringCase does.
bool endsWithIgnoringCase(const std::string& text, const std::string& tail);

// The tag list of a set of languages, in offered order: "[EN][FR]".
std::string tagList(std::vector<LanguageChoice> languages);

}  // namespace voxapack
