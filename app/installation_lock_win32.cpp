#include "installation_lock.h"

InstallationLock::~InstallationLock() {
  if (m_bHeld) ReleaseMutex(m_hMutex);
  if (m_hMutex) CloseHandle(m_hMutex);
}

bool InstallationLock::take() {
  if (m_bHeld) return true;
  if (!m_hMutex) m_hMutex = CreateMutexA(nullptr, FALSE, kInstallationMutexName);
  // Made by a run of another user whose rights keep us out: that run is there.
  if (!m_hMutex) return GetLastError() != ERROR_ACCESS_DENIED;
  const DWORD waited = WaitForSingleObject(m_hMutex, 0);
  m_bHeld = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
  return m_bHeld;
}
