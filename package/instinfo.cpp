#include "instinfo.h"

#include "catalogue.h"
#include "fields.h"
#include "pathmacros.h"

const char kInstallInfoName[] = "instinfo.txt";
const char kInstallSignature[] = "VOXASETUP";

namespace {
int rejectRecord(InstallationState& state, int result) {
  state.m_strError = formatMessage(kMsgBadInstallFiles, kInstallInfoName);
  return result;
}

// The default directory as the 520-character buffer holds it, macros expanded.
std::string expandedDirectory(const PathMacroValues& values, const std::string& value) {
  std::string text = value.substr(0, value.find('\0'));
  if (text.size() >= kMacroBufferSize) text.resize(kMacroBufferSize - 1);
  return expandPathMacros(values, text);
}
}  // namespace

int parseInstallInfo(InstallationState& state, HeapBlock bytes, int32_t size, int32_t& fileListZipSize) {
  if (!bytes) return kResultInstInfoNotObtained;
  state.m_nInstInfoSize = static_cast<unsigned>(size);
  const char* cursor = reinterpret_cast<const char*>(bytes.get());
  const char* end = cursor + (size > 0 ? size : 0);
  int missing = 0;
  const std::string signature = nextField(cursor, end, missing);
  if (missing || signature != kInstallSignature) return rejectRecord(state, kResultBadSignature);
  const int textResults[3] = {kResultProductMissing, kResultVersionMissing, kResultCompanyMissing};
  std::string* texts[3] = {&state.m_strProduct, &state.m_strVersion, &state.m_strCompany};
  for (int i = 0; i < 3; ++i) {
    *texts[i] = nextField(cursor, end, missing);
    if (missing) return rejectRecord(state, textResults[i]);
  }
  const std::string directory = nextField(cursor, end, missing);
  if (missing) return rejectRecord(state, kResultInstallDirMissing);
  // The macros see the field itself as "<InstallDir>".
  PathMacroValues values = state.macroValues();
  values.installDir = directory;
  state.m_strInstallDir = expandedDirectory(values, directory);
  const std::string listSize = nextField(cursor, end, missing);
  if (missing) return rejectRecord(state, kResultFileListSizeMissing);
  fileListZipSize = readDecimal(listSize);
  state.m_nFlags = 0;
  nextField(cursor, end, missing);
  nextField(cursor, end, missing);
  const std::string mask = nextField(cursor, end, missing);
  if (!missing) state.m_nFlags = static_cast<unsigned>(readDecimal(mask));
  state.m_pInstInfo = std::move(bytes);
  return 0;
}

std::string installCaption(const InstallationState& state) {
  return formatMessage(kMsgInstallingCaption, state.m_strProduct.c_str(), state.m_strVersion.c_str(), state.m_strCompany.c_str());
}
