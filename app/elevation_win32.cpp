#include "elevation.h"

#include <shellapi.h>

namespace {
class SystemElevation : public Elevation {
 public:
  Membership checkAdministrator() override {
    SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    if (!AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0,
                                  0, 0, &administrators))
      return kCheckFailed;
    BOOL member = FALSE;
    const BOOL checked = CheckTokenMembership(nullptr, administrators, &member);
    FreeSid(administrators);
    if (!checked) return kCheckFailed;
    return member ? kAdministrator : kNotAdministrator;
  }

  uint32_t startElevated(const std::string& parameters, HWND owner, HANDLE* process) override {
    *process = nullptr;
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return length == 0 ? GetLastError() : ERROR_INSUFFICIENT_BUFFER;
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
    return 0;
  }
};
SystemElevation g_systemElevation;
}  // namespace

Elevation& systemElevation() { return g_systemElevation; }
