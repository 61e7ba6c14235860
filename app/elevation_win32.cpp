/*
 * Asks Windows whether the caller has administrator rights, and starts the executable again
 * through the shell with elevated ones.
 */
#include "elevation.h"

#include <shellapi.h>

Elevation::Membership administratorMembership() {
  SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
  PSID administrators = nullptr;
  if (!AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0,
                                0, &administrators))
    return Elevation::kCheckFailed;
  BOOL member = FALSE;
  // A null token means the calling thread's. Only an enabled group counts, so an administrator
  // running without elevation is reported as a non-member.
  const BOOL checked = CheckTokenMembership(nullptr, administrators, &member);
  FreeSid(administrators);
  if (!checked) return Elevation::kCheckFailed;
  return member ? Elevation::kAdministrator : Elevation::kNotAdministrator;
}

uint32_t startElevatedInstance(const std::string& parameters, HWND owner, HANDLE* process) {
  *process = nullptr;
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  if (length == 0) return GetLastError();
  // A full buffer means the path was cut off and would name the wrong file.
  if (length >= MAX_PATH) return ERROR_INSUFFICIENT_BUFFER;
  SHELLEXECUTEINFOA info = {sizeof info};
  // The process handle lets this instance wait for the elevated one and end with its code.
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.hwnd = owner;
  info.lpVerb = "runas";
  info.lpFile = path;
  info.lpParameters = parameters.c_str();
  info.nShow = SW_SHOWMAXIMIZED;
  if (!ShellExecuteExA(&info)) return GetLastError();
  *process = info.hProcess;
  // The process handle now belongs to the caller, who has to close it.
  return 0;
}
