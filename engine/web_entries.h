// Entries from the web server, for a run without package: each is downloaded
// over the connection the host opened (m_pConnection) as the web path
// followed by the entry name and checked before anything is written,
// extracted or run from it. "instinfo.txt" and
// "filelist.zip" are checked against the setup's digest slot, every other
// entry against the "webdigests.txt" that "filelist.zip" carries. A block
// that does not match (or that the manifest does not list) is released and
// the download fails with message 64, naming the object path and the
// mismatch. Only a setup whose digest slot holds the two digests takes the
// web road at all: without them nothing says what the server's entries must be.
#pragma once

#include <cstdint>
#include <string>

#include "download.h"
#include "state.h"

// Whether the setup's digest slot holds the digests of the two records.
bool recordsWebDigests();

// The object path of entry `name`: the web path slot's value and the name.
std::string entryObjectPath(const std::string& name);

// The entry `name` from the web server, checked as above; null with m_strError set.
HeapBlock downloadEntry(InstallationState& state, const std::string& name, int32_t& size,
                        const DownloadProgress& progress, DownloadFailure* failure = nullptr);

// The items extracted from "filelist.zip" into the working directory,
// separated by blanks: "webdigests.txt" joins them on the web road.
std::string fileListItemNames(const InstallationState& state, const std::string& names);

// Reads the extracted "webdigests.txt" of the working directory into
// m_strWebDigests and deletes it (only on the web road). When it
// cannot be read, no entry downloaded later can match.
void takeDigestManifest(InstallationState& state, const std::string& manifestPath);
