#include <windows.h>

#include "systemprofile.h"

namespace {
// The machine's processor architecture: a 32-bit process on 64-bit Windows is
// told x86 by GetSystemInfo, so GetNativeSystemInfo is asked where it exists.
unsigned machineArchitecture() {
  SYSTEM_INFO info = {};
  using NativeInfo = void(WINAPI*)(LPSYSTEM_INFO);
  const auto native = reinterpret_cast<NativeInfo>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetNativeSystemInfo")));
  if (native)
    native(&info);
  else
    GetSystemInfo(&info);
  return info.wProcessorArchitecture;
}
}  // namespace

SystemProfile detectSystemProfile() {
  OSVERSIONINFOA version = {};
  version.dwOSVersionInfoSize = sizeof version;
  const bool known = GetVersionExA(&version) != 0;
  return systemProfileFrom(machineArchitecture(), known, version.dwPlatformId, version.dwMajorVersion,
                           version.dwMinorVersion);
}
