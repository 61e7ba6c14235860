/*
 * Decides which file name an archive item gets, whether that name may be written, and whether it
 * matches what a caller asked for. Stored names are cut into components first, with double-byte
 * characters kept whole, and both the bare name and the safety check work on those parts. File
 * specifications are split into patterns, which are then compared one at a time with a bare or a
 * whole name. The functions keep no state between calls.
 */
#include "item_names.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "archive_files.h"
#include "path_rules.h"

namespace {
bool isSeparator(char c) { return c == '/' || c == '\\'; }

// Splits name at "/" and "\", stepping over the trail byte of double-byte characters.
std::vector<std::string> components(const std::string& name) {
  // Starting with one empty part keeps back() valid throughout, even for an empty name; a name
  // ending in a separator gets an empty last part.
  std::vector<std::string> parts(1);
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (isLeadByte(static_cast<unsigned char>(c)) && i + 1 < name.size()) {
      parts.back() += c;
      parts.back() += name[++i];
    } else if (isSeparator(c)) {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// A double-byte character's trail byte may be a backslash here: the name was
// split with lead bytes respected.
bool isSafeBareName(const std::string& bare) {
  if (bare.empty() || bare.find_first_not_of('.') == std::string::npos) return false;
  if (bare.back() == '.' || bare.back() == ' ') return false;
  for (char c : bare) {
    // strchr would also find the terminating zero of its list, but a zero character is already
    // caught by the first test.
    if (static_cast<unsigned char>(c) < 0x20 || std::strchr("<>\"|?*", c)) return false;
  }
  return !isReservedDeviceName(bare);
}

bool matchesAll(const std::string& pattern) { return pattern == "*.*" || pattern == "*"; }
}  // namespace

std::string bareName(const std::string& name) { return components(name).back(); }

bool isSafeItemName(const std::string& name, bool directory) {
  if (name.empty() || isSeparator(name[0]) || name.find(':') != std::string::npos) return false;
  std::vector<std::string> parts = components(name);
  for (const std::string& part : parts)
    if (part == "..") return false;
  // A directory name ending in "/" has an empty last part, which the bare-name check would refuse.
  if (directory) return true;
  return isSafeBareName(parts.back());
}

std::vector<std::string> splitFilespec(const std::string& filespec) {
  std::vector<std::string> names;
  std::size_t i = 0;
  while (i < filespec.size()) {
    if (filespec[i] == ' ') {
      ++i;
      continue;
    }
    if (filespec[i] == '"') {
      const std::size_t close = filespec.find('"', i + 1);
      // A quote left open runs to the end of the text; i then passes the size, which ends the
      // loop.
      const std::size_t end = close == std::string::npos ? filespec.size() : close;
      if (end > i + 1) names.push_back(filespec.substr(i + 1, end - i - 1));
      i = end + 1;
      continue;
    }
    const std::size_t end = std::min(filespec.find(' ', i), filespec.size());
    names.push_back(filespec.substr(i, end - i));
    i = end;
  }
  return names;
}

// Iterative, returning to the last star on a mismatch: linear in practice, never exponential.
bool wildcardMatch(const std::string& pattern, const std::string& text) {
  // star is the last star seen and resume the text position it currently stretches to. With "*ab"
  // against "aab", "a" matches, then "b" fails on the second "a"; resume moves to 1, and "ab"
  // matches from there.
  std::size_t p = 0, t = 0, star = std::string::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && (pattern[p] == '?' || lower(pattern[p]) == lower(text[t]))) {
      ++p;
      ++t;
    } else if (star != std::string::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool patternMatchesItem(const std::string& pattern, const std::string& name) {
  // Must come before the wildcard comparison, where "*.*" would demand a dot and miss a name such
  // as README.
  if (matchesAll(pattern)) return true;
  if (pattern.find('/') != std::string::npos) return wildcardMatch(pattern, name);
  return wildcardMatch(pattern, bareName(name));
}
