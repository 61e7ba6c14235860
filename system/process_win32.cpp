// Windows side of starting a program: CreateProcessA with the command line as
// given, then a wait without limit for the process to end.
#include <windows.h>

#include <vector>

#include "process.h"

bool runProgramAndWait(const std::string& application, const std::string& commandLine, uint32_t& exitCode) {
  // CreateProcessA may write into the command line, so it gets its own copy.
  std::vector<char> line(commandLine.begin(), commandLine.end());
  line.push_back('\0');
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(application.empty() ? nullptr : application.c_str(), line.data(), nullptr, nullptr, FALSE, 0,
                      nullptr, nullptr, &startup, &process))
    return false;
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  const bool known = GetExitCodeProcess(process.hProcess, &code) != FALSE;
  CloseHandle(process.hProcess);
  exitCode = code;
  return known;
}
