// One installation at a time on the machine: a named mutex in the global
// namespace, so that runs of every user and session see it, held by the
// instance that does the work (the temporary copy or the elevated instance,
// not the one that only waits for it) from before the worker starts to the
// end of the run. A mutex whose holder ended without releasing it (a run that
// was killed) is taken over. The system releases it when the process ends.
#pragma once

#include <windows.h>

constexpr char kInstallationMutexName[] = "Global\\VOXASETUP-installation";

class InstallationLock {
 public:
  InstallationLock() = default;
  ~InstallationLock();
  InstallationLock(const InstallationLock&) = delete;
  InstallationLock& operator=(const InstallationLock&) = delete;

  // True when this thread now holds the lock; false when another run holds it.
  // A mutex the system cannot make for another reason than a holder's rights
  // does not stop the run (true): nothing would be gained by refusing then.
  bool take();

 private:
  HANDLE m_hMutex = nullptr;
  bool m_bHeld = false;
};
