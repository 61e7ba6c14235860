// Entry sources: the package appended to the running executable (its directory
// loaded once by detectPackage), plain files of the source directory, or the web
// server. Every reader returns a heap block holding exactly the entry's bytes
// (no NUL added), or null with m_strError (and, when a system call failed,
// m_dwLastError) set; it allocates nothing on failure and closes what it opened.
//
// Size argument: kUnknownSize when the caller does not know the size (it is then
// set to the entry's size), otherwise the size the caller expects; a different
// size fails with kMsgFileSizeError and nothing is read.
#pragma once

#include <cstdint>
#include <string>

#include "state.h"

constexpr int32_t kUnknownSize = -1;

// What the end of a setup file holds.
enum class PackageDetection {
  kNone,     // nothing after the executable image: a stub without package
  kFound,    // a package trailer (its directory loaded, maybe without entries)
  kDamaged,  // bytes after the image but no trailer: a cut or changed setup
};

// Fills m_szModulePath with the running executable and loads its package
// directory: see detectPackageIn.
PackageDetection detectPackage(InstallationState& state);

// Loads the package directory of the file m_szModulePath names into
// m_aEntryName/m_aEntryOffset/m_aEntrySize and sets m_bPackage when the file
// ends with a trailer (also when it has no entries). A signed file's trailer
// ends where its certificate table starts (signature.h). Slots that cannot be read
// or split into name, offset and size are dropped. A PE file that carries
// more than a signer's padding after its image but no trailer is damaged;
// one that cannot be opened, or whose image end cannot be told, has none.
PackageDetection detectPackageIn(InstallationState& state);

// Slot number (index into m_aEntryName) of the first entry named `name` without
// regard to ASCII case, or -1: the lookup every entry reader uses.
int findPackageEntry(const InstallationState& state, const std::string& name);

// The first entry named `name` without regard to case. An entry whose offset or
// size is negative, or that runs past the end of the file, fails with kMsgCannotReadFile.
HeapBlock readPackageEntry(InstallationState& state, const std::string& name, int32_t& size);

// Where that entry lies in m_szModulePath, with the same checks (name, size,
// negative numbers) and messages, for reading it in place; nothing is read, so
// an entry running past the end of the file shows only when it is read.
bool locatePackageEntry(InstallationState& state, const std::string& name, int32_t& size, uint32_t& offset);

// The file `name` of m_strSourceDir ("%s\%s"), or with `fullPath` the path `name`
// itself. A path over 519 characters fails with kMsgCannotOpenFile.
HeapBlock readSourceFile(InstallationState& state, const std::string& name, int32_t& size, bool fullPath);

// Where every entry of the run comes from.
enum class EntrySource { kSourceDirectory, kPackage, kWeb };
EntrySource chooseEntrySource(const InstallationState& state);

// The object path of an entry on the web server: the web path (which ends with
// "/") and the name, joined directly.
std::string webObjectPath(const std::string& webPath, const std::string& name);
