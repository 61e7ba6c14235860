// Administrator rights: the check and the elevated restart the progress window
// uses. The system's answers come from systemElevation(); the window takes any
// Elevation, so tests can stand in for the system (Wine always reports an
// administrator and never shows an elevation prompt).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

class Elevation {
 public:
  enum Membership { kAdministrator, kNotAdministrator, kCheckFailed };

  virtual ~Elevation() = default;
  // Membership of the caller's token in the built-in Administrators group;
  // kCheckFailed when the system reports an error.
  virtual Membership checkAdministrator() = 0;
  // Starts the running executable through the shell with the verb "runas" and
  // the parameters, `owner` as owner window. 0 when it started (*process: the
  // new instance, or null when the shell gave none), else the system error
  // (ERROR_CANCELLED when the user refused).
  virtual uint32_t startElevated(const std::string& parameters, HWND owner, HANDLE* process) = 0;
};

// The system's answers, as systemElevation() gives them.
Elevation::Membership administratorMembership();
uint32_t startElevatedInstance(const std::string& parameters, HWND owner, HANDLE* process);

Elevation& systemElevation();
