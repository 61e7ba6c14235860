/*
 * Looks up names in small tables, parses sizes, joins translations, and converts texts between
 * UTF-8 and the installer's code page through iconv. Name lookups first pass the wanted word
 * through lowerCase, so the names they compare against must be written in lower case here. The
 * parsing and conversion functions return false on failure and set their result only on success,
 * so a caller's value survives a refused input. Apart from constant tables no state is shared, and
 * each conversion opens and closes its own converter.
 */
#include "text_rules.h"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "filelist.h"
#include "path_rules.h"

namespace voxapack {

namespace {

struct SystemName {
  const char* name;
  unsigned bit;
};

// Each name has one bit of its own, so combineSystemMask can join several with OR and lose none.
const SystemName systemNames[] = {
    {"all", 0x0001},    {"win9x", 0x0002}, {"nt", 0x0004},     {"95", 0x0008},     {"98", 0x0010},
    {"me", 0x0020},     {"nt4", 0x0040},   {"2000", 0x0080},   {"xp", 0x0100},     {"2003", 0x0200},
    {"vista", 0x0400},  {"7", 0x0800},     {"8", 0x1000},      {"10", 0x2000},     {"32-bit", 0x4000},
    {"64-bit", 0x8000},
};

// The bits of "32-bit" and "64-bit" together: 0x4000 | 0x8000.
const unsigned bitnessBits = 0xC000;

bool byOfferedIndex(const LanguageChoice& a, const LanguageChoice& b) { return a.offeredIndex < b.offeredIndex; }

}  // namespace

bool systemBit(const std::string& name, unsigned& bit) {
  const std::string wanted = lowerCase(name);
  for (const SystemName& s : systemNames) {
    if (wanted == s.name) {
      bit = s.bit;
      return true;
    }
  }
  return false;
}

unsigned combineSystemMask(const std::vector<unsigned>& bits) {
  unsigned mask = 0;
  for (unsigned bit : bits) mask |= bit;
  // "64-bit" alone is 0x8000 and becomes 0x8001; "10" with "64-bit" is 0xA000 and stays, since
  // 0x2000 names a system. An empty list stays 0.
  if ((mask & bitnessBits) != 0 && (mask & ~bitnessBits) == 0) mask |= 0x0001;
  return mask;
}

bool replaceModeOf(const std::string& name, int& mode) {
  const std::string wanted = lowerCase(name);
  if (wanted == "always") mode = FileRecord::kReplaceAlways;
  else if (wanted == "never") mode = FileRecord::kReplaceNever;
  else if (wanted == "if-older") mode = FileRecord::kReplaceIfOlder;
  else return false;
  return true;
}

bool parseByteCount(const std::string& text, std::uint64_t& bytes) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  const std::size_t digitsStart = i;
  std::uint64_t value = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
    // Checked before multiplying and for the largest digit, 9, so the next line cannot wrap
    // around.
    if (value > (UINT64_MAX - 9) / 10) return false;
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
    ++i;
  }
  // At least one digit is required: "KB" alone or "-5" is refused.
  if (i == digitsStart) return false;
  while (i < text.size() && text[i] == ' ') ++i;
  // Everything after the blanks must be the unit, so "1.5 M" fails with ".5 m" and a blank behind
  // the unit fails too. "64 K" gives 64 and "k", hence 65536.
  const std::string unit = lowerCase(text.substr(i));
  std::uint64_t factor = 1;
  if (unit.empty() || unit == "b") factor = 1;
  else if (unit == "k" || unit == "kb" || unit == "kib") factor = 1ull << 10;
  else if (unit == "m" || unit == "mb" || unit == "mib") factor = 1ull << 20;
  else if (unit == "g" || unit == "gb" || unit == "gib") factor = 1ull << 30;
  else return false;
  // Dividing the limit avoids overflowing in the test itself: 17179869184 G would be 2^64 and is
  // refused, one less still fits.
  if (value > UINT64_MAX / factor) return false;
  bytes = value * factor;
  return true;
}

std::string multiLanguageText(std::vector<std::pair<LanguageChoice, std::string>> translations,
                              const std::string& fallback) {
  // The vector is the function's own copy, so sorting leaves the caller's order alone; entries
  // with the same index keep the order they came in.
  std::stable_sort(translations.begin(), translations.end(),
                   [](const auto& a, const auto& b) { return byOfferedIndex(a.first, b.first); });
  std::string text;
  for (const auto& [language, alternative] : translations) {
    // The default already serves a language whose text is the same.
    if (alternative != fallback) text += alternative + "[" + language.tag + "]|";
  }
  // The default comes last and without a tag; with no differing translation it is the whole text.
  return text + fallback;
}

bool isKnownCodePage(unsigned codePage) {
  iconv_t converter = iconv_open(("CP" + std::to_string(codePage)).c_str(), "UTF-8");
  if (converter == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_close(converter);
  return true;
}

bool toCodePage(const std::string& utf8, unsigned codePage, std::string& out, std::string& why) {
  // Plain ASCII is copied without asking iconv, so for such a text an unknown code page is not
  // reported.
  const bool ascii = std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    out = utf8;
    return true;
  }
  const std::string name = "CP" + std::to_string(codePage);
  iconv_t converter = iconv_open(name.c_str(), "UTF-8");
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    why = "code page " + std::to_string(codePage) + " is not known";
    return false;
  }
  // iconv wants a pointer to non-const input, hence the copy.
  std::string input = utf8;
  std::string output(input.size() * 4 + 4, '\0');
  char* in = &input[0];
  char* result = &output[0];
  std::size_t inLeft = input.size();
  std::size_t outLeft = output.size();
  const bool ok = iconv(converter, &in, &inLeft, &result, &outLeft) != static_cast<std::size_t>(-1);
  iconv_close(converter);
  if (!ok) {
    why = errno == EILSEQ ? "holds a character that code page " + std::to_string(codePage) + " cannot write"
                          : "is not valid UTF-8";
    return false;
  }
  // iconv lowers outLeft by what it wrote, so the difference is the converted length.
  output.resize(output.size() - outLeft);
  // Separators the text itself holds count the same on both sides and pass. In code page 932 the
  // character U+8868 is the bytes 95 5C, which adds a "\" the UTF-8 text does not have, so it is
  // refused.
  for (char special : {'|', '[', ']', '\\'}) {
    if (std::count(output.begin(), output.end(), special) != std::count(utf8.begin(), utf8.end(), special)) {
      why = std::string("holds a character whose code page ") + std::to_string(codePage) + " bytes contain \"" +
            special + "\", which the installer would split at";
      return false;
    }
  }
  out = output;
  return true;
}

bool fromCodePage(const std::string& text, unsigned codePage, std::string& utf8, std::string& why) {
  const std::string name = "CP" + std::to_string(codePage);
  iconv_t converter = iconv_open("UTF-8", name.c_str());
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    why = "code page " + std::to_string(codePage) + " is not known";
    return false;
  }
  std::string input = text;
  // No code page character takes more than four bytes of UTF-8 (two for a
  // double-byte one, so at most four per byte too).
  std::string output(input.size() * 4 + 4, '\0');
  // For an empty text iconv gets a null input, which only resets its state, and the result is
  // empty.
  char* in = input.empty() ? nullptr : &input[0];
  char* result = &output[0];
  std::size_t inLeft = input.size();
  std::size_t outLeft = output.size();
  const bool ok = iconv(converter, &in, &inLeft, &result, &outLeft) != static_cast<std::size_t>(-1);
  iconv_close(converter);
  if (!ok) {
    why = "is not text of code page " + std::to_string(codePage);
    return false;
  }
  output.resize(output.size() - outLeft);
  utf8 = output;
  return true;
}

bool startsWithRoot(const std::string& dir) { return destinationRootLength(dir) != 0; }

std::string lowerCase(std::string text) {
  // The cast keeps bytes above 0x7F from reaching tolower as negative values, for which its
  // behaviour is undefined.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool sameIgnoringCase(const std::string& a, const std::string& b) { return lowerCase(a) == lowerCase(b); }

bool endsWithIgnoringCase(const std::string& text, const std::string& tail) {
  // The size test must come first, or the subtraction would wrap for a text shorter than the tail.
  // An empty tail matches every text.
  return text.size() >= tail.size() && sameIgnoringCase(text.substr(text.size() - tail.size()), tail);
}

std::string tagList(std::vector<LanguageChoice> languages) {
  std::stable_sort(languages.begin(), languages.end(), byOfferedIndex);
  std::string list;
  for (const LanguageChoice& language : languages) list += "[" + language.tag + "]";
  return list;
}

}  // namespace voxapack
