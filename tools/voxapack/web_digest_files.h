// Digests of a web folder's entries (web_digests.h holds the formats the
// installer checks): the manifest "webdigests.txt" that a web build puts into
// "filelist.zip", the value of the stub's digest slot, and the checks of
// "voxapack verify" on a web folder. Files are hashed in pieces, so a large
// archive is never held whole.
#pragma once

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "web_digests.h"

namespace voxapack {

// Size and SHA-256 of a host file; false with error when it cannot be read.
bool digestHostFile(const std::string& path, WebDigest& digest, std::string& error);

// The manifest listing each (entry name, host path), in the order given.
bool digestManifest(const std::vector<std::pair<std::string, std::string>>& entries, std::string& manifest,
                    std::string& error);

// The digest slot value for the "instinfo.txt" and "filelist.zip" of a folder.
bool digestSlotValueOf(const std::string& folder, std::string& value, std::string& error);

// Faults of a web folder against its manifest: an entry the manifest does not
// list, one listed but missing, or one whose size or SHA-256 differs. The
// folder's "instinfo.txt" and "filelist.zip" are not in the manifest.
std::vector<std::string> checkFolderDigests(const std::string& folder, const std::string& manifest);

// Faults of a setup's digest slot against the folder it downloads from: none
// when both digests match; an empty slot is reported as one fault.
std::vector<std::string> checkSlotDigests(const std::string& folder, const std::string& slotValue);

// "set-web" without options: the digests the setup records, or that it
// records none. Returns the process exit code.
int showDigestSlot(const std::string& exe, std::ostream& out, std::ostream& err);

// "verify DIR --setup EXE": the setup's digests against the folder. Returns
// the process exit code.
int runVerifySetupDigests(const std::string& exe, const std::string& folder, std::ostream& out, std::ostream& err);

}  // namespace voxapack
