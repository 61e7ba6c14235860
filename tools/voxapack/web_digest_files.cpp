/*
 * Hashes the files of a web folder and either records the digests or compares them with recorded
 * ones. digestHostFile does the hashing for both sides. The digests form a chain: the setup's slot
 * covers "instinfo.txt" and "filelist.zip", and the manifest carried in "filelist.zip" covers the
 * other entries. The recording functions stop at the first file that fails, while the checks
 * collect their faults so that one run shows them together.
 */
#include "web_digest_files.h"

#include <dirent.h>

#include <algorithm>
#include <set>

#include "host_files.h"
#include "report.h"
#include "set_web.h"
#include "sha256.h"
#include "text_rules.h"

namespace voxapack {

namespace {

// Bounds the memory used for one file to a buffer of 1 MiB, whatever the file's size.
constexpr std::size_t kHashPiece = 1 << 20;

// The entries a manifest covers: everything in the folder but the two the
// slot covers (and nothing hidden, which a web server should not serve).
std::vector<std::string> coveredEntries(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  // A folder that cannot be opened looks empty, so checkFolderDigests then reports the manifest's
  // entries as not in the folder.
  if (!dir) return names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.empty() || name[0] == '.' || isDirectory(joinPath(folder, name))) continue;
    // The manifest travels inside "filelist.zip", so it could not hold that archive's own digest.
    if (sameIgnoringCase(name, "instinfo.txt") || sameIgnoringCase(name, "filelist.zip")) continue;
    names.push_back(name);
  }
  closedir(dir);
  // readdir promises no order; sorting makes the list of faults the same on each run.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

bool digestHostFile(const std::string& path, WebDigest& digest, std::string& error) {
  HostFile file;
  if (!file.open(path, error)) return false;
  Sha256 hash;
  std::vector<unsigned char> piece(kHashPiece);
  for (std::uint64_t at = 0; at < file.size();) {
    // The minimum is taken in 64 bits and only then narrowed. A file of 2.5 MiB is read as 1, 1
    // and 0.5 MiB; an empty one skips the loop and gets the hash of no bytes.
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), file.size() - at));
    if (!file.readAt(at, piece.data(), n)) {
      error = path + ": cannot be read";
      return false;
    }
    hash.update(piece.data(), n);
    at += n;
  }
  unsigned char sum[32];
  hash.finish(sum);
  // The digest is filled only after the whole file was read. Its name is left alone, as only the
  // caller knows the entry name.
  digest.size = file.size();
  digest.sha256 = digestHex(sum);
  return true;
}

bool digestManifest(const std::vector<std::pair<std::string, std::string>>& entries, std::string& manifest,
                    std::string& error) {
  std::vector<WebDigest> digests;
  for (const auto& [name, path] : entries) {
    WebDigest digest;
    if (!digestHostFile(path, digest, error)) return false;
    digest.name = name;
    digests.push_back(digest);
  }
  // Formatted after all entries succeeded, so a failure leaves the caller's manifest unchanged.
  manifest = formatDigestManifest(digests);
  return true;
}

bool digestSlotValueOf(const std::string& folder, std::string& value, std::string& error) {
  WebDigest instInfo;
  WebDigest fileList;
  if (!digestHostFile(joinPath(folder, "instinfo.txt"), instInfo, error) ||
      !digestHostFile(joinPath(folder, "filelist.zip"), fileList, error)) {
    return false;
  }
  value = formatDigestSlotValue(instInfo.sha256, fileList.sha256);
  return true;
}

std::vector<std::string> checkFolderDigests(const std::string& folder, const std::string& manifest) {
  std::vector<std::string> faults;
  std::set<std::string> present;
  for (const std::string& name : coveredEntries(folder)) {
    // Recorded before any check, so that an entry with a fault is not also reported as missing
    // below. Lower case lets the second pass find it however the manifest spells it.
    present.insert(lowerCase(name));
    WebDigest recorded;
    if (!findDigest(manifest, name, recorded)) {
      faults.push_back(name + ": not listed in webdigests.txt; a setup would refuse to use it");
      continue;
    }
    // The size is compared before the hash because a differing size makes the clearer message.
    WebDigest actual;
    std::string error;
    if (!digestHostFile(joinPath(folder, name), actual, error)) {
      faults.push_back(error);
    } else if (actual.size != recorded.size) {
      faults.push_back(name + ": has " + std::to_string(actual.size) + " bytes; webdigests.txt records " +
                       std::to_string(recorded.size));
    } else if (actual.sha256 != recorded.sha256) {
      faults.push_back(name + ": its SHA-256 differs from the one webdigests.txt records");
    }
  }
  // The second pass goes the other way, from the manifest's lines to the folder, to find entries
  // that are listed but missing.
  std::size_t start = 0;
  while (start < manifest.size()) {
    std::size_t end = manifest.find('\n', start);
    // The last line may lack its line feed.
    if (end == std::string::npos) end = manifest.size();
    const std::string name = manifest.substr(start, manifest.find(',', start) - start);
    // The comma must lie within this line. In a line without one the search runs into a later line
    // or finds nothing, and the name cut above is not used.
    if (manifest.find(',', start) < end && !present.count(lowerCase(name))) {
      faults.push_back(name + ": listed in webdigests.txt but not in the folder");
    }
    start = end + 1;
  }
  return faults;
}

std::vector<std::string> checkSlotDigests(const std::string& folder, const std::string& slotValue) {
  std::string instInfoHex;
  std::string fileListHex;
  // An empty slot is told apart from a malformed one, since it means that no digests were
  // recorded.
  if (slotValue.empty()) return {"the setup records no digests, so it checks none of its downloads"};
  if (!parseDigestSlotValue(slotValue, instInfoHex, fileListHex)) return {"the setup's digest slot is malformed"};
  std::vector<std::string> faults;
  const std::pair<const char*, const std::string*> entries[] = {{"instinfo.txt", &instInfoHex},
                                                               {"filelist.zip", &fileListHex}};
  for (const auto& [name, expected] : entries) {
    WebDigest actual;
    std::string error;
    // A file that cannot be read is a fault of its own, and the other file is still checked.
    if (!digestHostFile(joinPath(folder, name), actual, error)) faults.push_back(error);
    else if (actual.sha256 != *expected) faults.push_back(std::string(name) + ": differs from the digest the setup records");
  }
  return faults;
}

int showDigestSlot(const std::string& exe, std::ostream& out, std::ostream& err) {
  std::string value;
  std::string error;
  if (!readDigestSlot(exe, value, error)) {
    report(err, exe + ": " + error);
    return 1;
  }
  std::string instInfoHex;
  std::string fileListHex;
  // Recording no digests is a valid state here and exits with 0; runVerifySetupDigests counts the
  // same state as a fault and exits with 1.
  if (value.empty()) {
    out << "digests none (the setup checks none of its downloads)\n";
  } else if (parseDigestSlotValue(value, instInfoHex, fileListHex)) {
    out << "digests instinfo.txt " << instInfoHex << "\n        filelist.zip " << fileListHex << "\n";
  } else {
    report(err, exe + ": the digest slot is malformed");
    return 1;
  }
  return 0;
}

int runVerifySetupDigests(const std::string& exe, const std::string& folder, std::ostream& out, std::ostream& err) {
  std::string value;
  std::string error;
  if (!readDigestSlot(exe, value, error)) {
    report(err, exe + ": " + error);
    return 1;
  }
  // The faults are reported one by one before the exit code is chosen, so the user sees both
  // files' results.
  const std::vector<std::string> faults = checkSlotDigests(folder, value);
  for (const std::string& f : faults) report(err, exe + ": " + f);
  if (!faults.empty()) return 1;
  out << exe << ": ok (its digests match " << folder << ")\n";
  return 0;
}

}  // namespace voxapack
