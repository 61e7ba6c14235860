#include "manifest.h"

#include <cctype>
#include <sstream>
#include <vector>

#include "entries.h"
#include "finish.h"
#include "host_files.h"
#include "instinfo.h"
#include "inspect.h"
#include "report.h"
#include "text_rules.h"
#include "run_end.h"
#include "web_digest_files.h"

namespace voxapack {

namespace {

// 1 MiB. Bounds the allocation made from a size that the package itself states.
constexpr std::uint32_t kMaxRecordSize = 1 << 20;
constexpr std::size_t kIdentifierPartLength = 32;

// Base letters of U+00C0 to U+017F (Latin-1 Supplement and Latin Extended-A,
// the accented letters of the Windows Latin code pages); '.' marks a letter
// spelled with two (kSpelledOut) or a sign that has none.
constexpr char32_t kLatinFirst = 0xC0;
constexpr char kLatinBase[] =
    "AAAAAA.CEEEEIIII" "DNOOOOO.OUUUUY.." "aaaaaa.ceeeeiiii" "dnooooo.ouuuuy.y"
    "AaAaAaCcCcCcCcDd" "DdEeEeEeEeEeGgGg" "GgGgHhHhIiIiIiIi" "Ii..JjKkkLlLlLlL"
    "lLlNnNnNnnNnOoOo" "Oo..RrRrRrSsSsSs" "SsTtTtTtUuUuUuUu" "UuUuWwYyYZzZzZzs";

struct SpelledOut {
  char32_t letter;
  const char* spelling;
};
constexpr SpelledOut kSpelledOut[] = {{0xC6, "AE"}, {0xDE, "TH"},  {0xDF, "ss"},  {0xE6, "ae"}, {0xFE, "th"},
                                      {0x132, "IJ"}, {0x133, "ij"}, {0x152, "OE"}, {0x153, "oe"}};

// The ASCII spelling of one character for an identifier: itself for a letter
// or digit, the base letters of an accented Latin letter, else nothing.
std::string identifierSpelling(char32_t c) {
  if (c < 0x80) return std::isalnum(static_cast<int>(c)) ? std::string(1, static_cast<char>(c)) : std::string();
  for (const SpelledOut& s : kSpelledOut) {
    if (s.letter == c) return s.spelling;
  }
  const char32_t index = c - kLatinFirst;
  if (c < kLatinFirst || index >= sizeof kLatinBase - 1 || kLatinBase[index] == '.') return "";
  return std::string(1, kLatinBase[index]);
}

// The next code point of a UTF-8 text; a malformed sequence reads as one
// character that spells nothing.
char32_t nextCodePoint(const std::string& text, std::size_t& at) {
  const unsigned char lead = static_cast<unsigned char>(text[at++]);
  const int length = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
  if (length < 0) return 0xFFFD;
  char32_t c = length == 0 ? lead : lead & (0x3F >> length);
  for (int i = 0; i < length; ++i, ++at) {
    if (at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) return 0xFFFD;
    c = (c << 6) | (static_cast<unsigned char>(text[at]) & 0x3F);
  }
  return c;
}

// A YAML scalar in single quotes (a doubled quote stands for one).
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// One text of the record as UTF-8; the error names the setup and the field.
bool recordText(const std::string& setup, const char* field, const std::string& text, unsigned codePage,
                std::string& utf8, std::string& error) {
  std::string why;
  if (fromCodePage(text, codePage, utf8, why)) return true;
  error = setup + ": instinfo.txt: the " + field + " " + why + " (--codepage names the description's)";
  return false;
}

bool readInfoRecord(const std::string& setup, unsigned codePage, ManifestFacts& facts, std::string& error) {
  PackageView view;
  if (!loadPackageView(setup, view, error)) return false;
  if (!view.hasTrailer) {
    error = setup + ": no package (a web setup carries its record on the server)";
    return false;
  }
  HostFile file;
  if (!file.open(setup, error)) return false;
  for (const ListedSlot& listed : view.slots) {
    // The installer takes the first entry of the name, compared without regard to case.
    if (!sameIgnoringCase(listed.slot.name, kInstallInfoName)) continue;
    // A record is one short line; a larger slot is a damaged package.
    if (listed.slot.size > kMaxRecordSize) break;
    HeapBlock block(new unsigned char[listed.slot.size ? listed.slot.size : 1]);
    if (!file.readAt(listed.slot.offset, block.get(), listed.slot.size)) break;
    InstallationState state;
    int32_t listSize = 0;
    if (parseInstallInfo(state, std::move(block), static_cast<int32_t>(listed.slot.size), listSize) != 0) {
      error = setup + ": instinfo.txt: " + state.m_strError;
      return false;
    }
    // The list of installed programs shows what the finaliser registers.
    const UninstallEntry entry = uninstallEntryFor(state, OptionsChoice());
    return recordText(setup, "product name", state.m_strProduct, codePage, facts.product, error) &&
           recordText(setup, "version", state.m_strVersion, codePage, facts.version, error) &&
           recordText(setup, "company", state.m_strCompany, codePage, facts.publisher, error) &&
           recordText(setup, "display name", entry.displayName, codePage, facts.displayName, error) &&
           recordText(setup, "uninstall key", entry.keyName, codePage, facts.productCode, error);
  }
  error = setup + ": the package has no readable instinfo.txt";
  return false;
}

}  // namespace

std::string wingetIdentifierPart(const std::string& utf8) {
  std::string part;
  for (std::size_t at = 0; at < utf8.size();) part += identifierSpelling(nextCodePoint(utf8, at));
  if (part.size() > kIdentifierPartLength) part.resize(kIdentifierPartLength);
  return part.empty() ? "Unnamed" : part;
}

std::string formatWingetManifest(const ManifestFacts& facts) {
  std::ostringstream y;
  y << "# yaml-language-server: $schema=https://aka.ms/winget-manifest.installer.1.10.0.schema.json\n"
    << "# Installer section of a winget manifest for this setup; add InstallerUrl.\n"
    << "PackageIdentifier: " << wingetIdentifierPart(facts.publisher) << "." << wingetIdentifierPart(facts.product) << "\n"
    << "PackageVersion: " << quoted(facts.version) << "\n"
    << "InstallerType: exe\n"
    << "Scope: machine\n"
    << "InstallModes:\n  - interactive\n  - silent\n  - silentWithProgress\n"
    << "InstallerSwitches:\n"
    << "  Silent: /quiet\n"
    << "  SilentWithProgress: /passive\n"
    << "  Log: /log=\"<LOGPATH>\"\n"
    << "  InstallLocation: /dir=\"<INSTALLPATH>\"\n"
    << "ElevationRequirement: elevatesSelf\n"
    << "UpgradeBehavior: install\n"
    << "ExpectedReturnCodes:\n"
    << "  - InstallerReturnCode: " << kExitCancelled << "\n    ReturnResponse: cancelledByUser\n"
    << "  - InstallerReturnCode: " << kExitAnotherInstallation << "\n    ReturnResponse: installInProgress\n"
    << "  - InstallerReturnCode: " << kExitInvalidCommandLine << "\n    ReturnResponse: invalidParameter\n"
    << "  - InstallerReturnCode: " << kExitRestartNeeded << "\n    ReturnResponse: rebootRequiredToFinish\n"
    << "AppsAndFeaturesEntries:\n"
    << "  - DisplayName: " << quoted(facts.displayName) << "\n"
    << "    Publisher: " << quoted(facts.publisher) << "\n"
    << "    DisplayVersion: " << quoted(facts.version) << "\n"
    << "    ProductCode: " << quoted(facts.productCode) << "\n"
    << "Installers:\n"
    << "  - Architecture: x86\n"
    << "    InstallerSha256: ";
  for (char c : facts.sha256) y << static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  y << "\nManifestType: installer\nManifestVersion: 1.10.0\n";
  return y.str();
}

int runManifest(const std::string& setup, unsigned codePage, std::ostream& out, std::ostream& err) {
  ManifestFacts facts;
  std::string error;
  WebDigest digest;
  if (!readInfoRecord(setup, codePage, facts, error) || !digestHostFile(setup, digest, error)) {
    report(err, error);
    return 1;
  }
  facts.sha256 = digest.sha256;
  out << formatWingetManifest(facts);
  return 0;
}

}  // namespace voxapack
