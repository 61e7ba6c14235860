/*
 * Guards what the worker and the user interface share. The two shown texts have one lock and the
 * installation directory another, while the result is a single atomic number. Getters return
 * copies, so no reference outlives its lock.
 */
#include "state.h"

void InstallationState::setStatus(const std::string& text) {
  std::lock_guard<std::mutex> hold(m_textLock.mutex);
  m_strStatus = text;
}

void InstallationState::setProgressText(const std::string& text) {
  std::lock_guard<std::mutex> hold(m_textLock.mutex);
  m_strProgressText = text;
}

std::string InstallationState::status() const {
  std::lock_guard<std::mutex> hold(m_textLock.mutex);
  return m_strStatus;
}

std::string InstallationState::progressText() const {
  std::lock_guard<std::mutex> hold(m_textLock.mutex);
  return m_strProgressText;
}

// When the lock is taken it returns false and leaves both outputs untouched, so the caller can
// keep its old texts.
bool InstallationState::readShownTexts(std::string& status, std::string& progressText) const {
  std::unique_lock<std::mutex> hold(m_textLock.mutex, std::try_to_lock);
  if (!hold.owns_lock()) return false;
  status = m_strStatus;
  progressText = m_strProgressText;
  return true;
}

std::string InstallationState::installDir() const {
  std::lock_guard<std::mutex> hold(m_dirLock.mutex);
  return m_strInstallDir;
}

// Must not be called while the same thread holds dirLock(): the mutex is not recursive.
void InstallationState::setInstallDir(const std::string& directory) {
  std::lock_guard<std::mutex> hold(m_dirLock.mutex);
  m_strInstallDir = directory;
}

// The release store pairs with the acquire load in result(): a thread that sees the new value also
// sees what was written before it.
void InstallationState::publishResult(int result) { __atomic_store_n(&m_nResult, result, __ATOMIC_RELEASE); }

int InstallationState::result() const { return __atomic_load_n(&m_nResult, __ATOMIC_ACQUIRE); }
