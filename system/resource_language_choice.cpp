/*
 * Searches the whole list for the wanted language before looking for English, so an English
 * variant listed earlier cannot win over a later match; the list's first entry is the last resort.
 */
#include "resource_language_choice.h"

namespace {
constexpr uint16_t kPrimaryEnglish = 0x09;
constexpr uint16_t kLargestPrimary = 0xFF;

bool matchesWanted(uint16_t candidate, uint16_t wanted) {
  return wanted <= kLargestPrimary ? (candidate & 0xFF) == wanted : candidate == wanted;
}
}  // namespace

uint16_t chooseResourceLanguage(const std::vector<uint16_t>& candidates, uint16_t wanted) {
  for (uint16_t candidate : candidates)
    if (matchesWanted(candidate, wanted)) return candidate;
  for (uint16_t candidate : candidates)
    if ((candidate & 0xFF) == kPrimaryEnglish) return candidate;
  return candidates.front();
}
