/*
 * Writes the installer section of a winget manifest from what a built setup says about itself.
 * runManifest lets readInfoRecord fill a ManifestFacts from the package's info record, adds the
 * SHA-256 of the whole file and passes the facts to formatWingetManifest, which only assembles
 * text. Nothing is printed until both reads have succeeded, so a failure leaves no partial
 * manifest.
 */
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

// winget identifiers are Publisher.Product without blanks or dots inside a part.
std::string identifierPart(const std::string& text) {
  // "Acme Tools, Inc." becomes "AcmeToolsInc". A text with no usable character yields "Unnamed",
  // so neither half of the identifier is ever empty.
  std::string part;
  for (char c : text) {
    // isalnum is undefined for negative values, which a plain char can hold for bytes above 127.
    const unsigned char u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || c == '-' || c == '_') part += c;
  }
  if (part.size() > kIdentifierPartLength) part.resize(kIdentifierPartLength);
  return part.empty() ? "Unnamed" : part;
}

// A YAML scalar in single quotes (a doubled quote stands for one).
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// Fills every fact but the SHA-256. True only when a record was found, read and parsed; otherwise
// error names the setup.
bool readInfoRecord(const std::string& setup, ManifestFacts& facts, std::string& error) {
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
    // At least one byte, so that an empty entry still has a real block to hand on.
    HeapBlock block(new unsigned char[listed.slot.size ? listed.slot.size : 1]);
    // Leaves the loop instead of trying later entries, since the installer would not use those
    // either; the message after the loop covers this case and the oversized one.
    if (!file.readAt(listed.slot.offset, block.get(), listed.slot.size)) break;
    InstallationState state;
    int32_t listSize = 0;
    // The block's ownership passes to the parser. The size fits an int32_t because of the limit
    // above.
    if (parseInstallInfo(state, std::move(block), static_cast<int32_t>(listed.slot.size), listSize) != 0) {
      error = setup + ": instinfo.txt: " + state.m_strError;
      return false;
    }
    facts.product = state.m_strProduct;
    facts.version = state.m_strVersion;
    facts.publisher = state.m_strCompany;
    // The list of installed programs shows what the finaliser registers.
    const UninstallEntry entry = uninstallEntryFor(state, OptionsChoice());
    facts.displayName = entry.displayName;
    facts.productCode = entry.keyName;
    return true;
  }
  error = setup + ": the package has no readable instinfo.txt";
  return false;
}

}  // namespace

// The texts are quoted so that YAML keeps them as strings: a bare version 1.10 would be read as
// the number 1.1. The return codes come from the installer's own constants, which keeps the two in
// step.
std::string formatWingetManifest(const ManifestFacts& facts) {
  std::ostringstream y;
  y << "# Installer section of a winget manifest for this setup; add InstallerUrl.\n"
    << "PackageIdentifier: " << identifierPart(facts.publisher) << "." << identifierPart(facts.product) << "\n"
    << "PackageVersion: " << quoted(facts.version) << "\n"
    << "InstallerType: exe\n"
    << "Scope: machine\n"
    << "InstallModes:\n  - interactive\n  - silent\n  - silentWithProgress\n"
    << "InstallerSwitches:\n"
    << "  Silent: /quiet\n"
    << "  SilentWithProgress: /passive\n"
    << "  Log: /log=\"<LOGPATH>\"\n"
    << "  InstallLocation: /dir=\"<INSTALLPATH>\"\n"
    << "UpgradeBehavior: install\n"
    << "ExpectedReturnCodes:\n"
    << "  - InstallerReturnCode: " << kExitCancelled << "\n    ReturnResponse: cancelledByUser\n"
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
  y << "\nManifestType: installer\nManifestVersion: 1.6.0\n";
  return y.str();
}

int runManifest(const std::string& setup, std::ostream& out, std::ostream& err) {
  ManifestFacts facts;
  std::string error;
  WebDigest digest;
  // The digest covers the file as it is now, so run this after set-web and signing; either one
  // changes the file and makes an earlier manifest's hash wrong.
  if (!readInfoRecord(setup, facts, error) || !digestHostFile(setup, digest, error)) {
    report(err, error);
    return 1;
  }
  facts.sha256 = digest.sha256;
  out << formatWingetManifest(facts);
  return 0;
}

}  // namespace voxapack
