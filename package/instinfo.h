// Installation info record "instinfo.txt": one line of comma-separated fields
// (signature "VOXASETUP", product, version, company, default directory with
// path macros, size of "filelist.zip", two fields read over, language mask).
#pragma once

#include <cstdint>
#include <string>

#include "results.h"
#include "state.h"

extern const char kInstallInfoName[];  // "instinfo.txt"
// The product marker, field 0 of every record: compared byte for byte.
extern const char kInstallSignature[];  // "VOXASETUP"

// Parses the record's bytes (as the entry reader returned them, null when it
// failed) into m_strProduct, m_strVersion, m_strCompany, m_strInstallDir
// (field 4 cut to 519 characters, then its macros expanded), m_nFlags and
// `fileListZipSize`, and keeps the bytes in m_pInstInfo / m_nInstInfoSize.
// Returns 0, or the result the worker ends with: kResultInstInfoNotObtained
// for no bytes (the reader's error text stays); kResultBadSignature,
// kResultProductMissing, kResultVersionMissing, kResultCompanyMissing,
// kResultInstallDirMissing or kResultFileListSizeMissing with m_strError =
// kMsgBadInstallFiles.
// Never reads past `size`.
int parseInstallInfo(InstallationState& state, HeapBlock bytes, int32_t size, int32_t& fileListZipSize);

// The progress window's caption for the product: kMsgInstallingCaption.
std::string installCaption(const InstallationState& state);

// Field positions of the record, for `field(text, InstallInfoRecord::kLanguageMask, missing)`.
struct InstallInfoRecord {
  enum Field : unsigned {
    kSignature,     // kInstallSignature
    kProduct,
    kVersion,
    kCompany,
    kDirectory,     // default installation directory, path macros allowed
    kFileListSize,  // bytes of "filelist.zip"
    kReadOver1,     // read over
    kReadOver2,     // read over
    kLanguageMask,  // bit n set: offered language n hidden; 0 when missing
  };
};
