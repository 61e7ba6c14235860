#include <windows.h>
#include <shlobj.h>

#include "pathmacros.h"
#include "state.h"

namespace {
// The shell's folder 38 (CSIDL_PROGRAM_FILES) is this key's value
// "ProgramFilesDir" in the process's own view of the registry: the x86 folder
// for a 32-bit process on 64-bit Windows. Read here directly, it spares a run
// the shell library, whose loading cost more than everything else a run with
// nothing to do does; the shell is asked when the value is not there.
constexpr char kWindowsVersionKey[] = "Software\\Microsoft\\Windows\\CurrentVersion";
constexpr char kProgramFilesValue[] = "ProgramFilesDir";

bool readProgramFilesValue(char* folder, DWORD capacity) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kWindowsVersionKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  DWORD type = 0;
  // One byte is kept for a NUL the stored text may lack; a longer value does not fit.
  DWORD size = capacity - 1;
  const LONG status = RegQueryValueExA(key, kProgramFilesValue, nullptr, &type, reinterpret_cast<BYTE*>(folder), &size);
  RegCloseKey(key);
  folder[status == ERROR_SUCCESS && type == REG_SZ ? size : 0] = 0;
  return folder[0] != 0;
}
}  // namespace

void fixProgramFiles(InstallationState& state) {
  // Asked without creating: CSIDL_PROGRAM_FILES (38), no CSIDL_FLAG_CREATE.
  if (!readProgramFilesValue(state.m_szProgramFiles, kPathBufferSize) &&
      FAILED(SHGetFolderPathA(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, state.m_szProgramFiles)))
    state.m_szProgramFiles[0] = 0;
  settleProgramFolder(state.m_szProgramFiles, kPathBufferSize);

  // A value that does not fit the buffer is as good as absent.
  const DWORD length = GetEnvironmentVariableA("ProgramW6432", state.m_szProgramFiles64, kPathBufferSize);
  if (length == 0 || length >= kPathBufferSize) state.m_szProgramFiles64[0] = 0;
  settleProgramFolder(state.m_szProgramFiles64, kPathBufferSize);
}
