#include <windows.h>
#include <shlobj.h>

#include "pathmacros.h"
#include "state.h"

void fixProgramFiles(InstallationState& state) {
  // Asked without creating: CSIDL_PROGRAM_FILES (38), no CSIDL_FLAG_CREATE.
  if (FAILED(SHGetFolderPathA(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, state.m_szProgramFiles)))
    state.m_szProgramFiles[0] = 0;
  settleProgramFolder(state.m_szProgramFiles, kPathBufferSize);

  // A value that does not fit the buffer is as good as absent.
  const DWORD length = GetEnvironmentVariableA("ProgramW6432", state.m_szProgramFiles64, kPathBufferSize);
  if (length == 0 || length >= kPathBufferSize) state.m_szProgramFiles64[0] = 0;
  settleProgramFolder(state.m_szProgramFiles64, kPathBufferSize);
}
