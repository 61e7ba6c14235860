// Language names of a product description, looked up in the installer's own
// tables so that a tag voxapack writes is one the installer matches.
#include "languages.h"
#include "text_rules.h"

namespace voxapack {

namespace {

const char* tagOf(uint32_t code) {
  for (const LanguageEntry& entry : kLanguageTable) {
    if (entry.code == code) return entry.tag;
  }
  return "";
}

}  // namespace

bool findLanguage(const std::string& nameOrTag, LanguageChoice& choice) {
  for (std::size_t i = 0; i < kOfferedCount; ++i) {
    const OfferedLanguage& language = kOfferedLanguages[i];
    const char* tag = tagOf(language.code);
    if (sameIgnoringCase(nameOrTag, language.name) || sameIgnoringCase(nameOrTag, tag)) {
      choice.offeredIndex = static_cast<unsigned>(i);
      choice.code = language.code;
      choice.tag = tag;
      choice.name = language.name;
      return true;
    }
  }
  return false;
}

}  // namespace voxapack
