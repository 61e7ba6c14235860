#include "state.h"

#include <cstring>

InstallationState::InstallationState() = default;
InstallationState::~InstallationState() = default;
InstallationState::InstallationState(InstallationState&&) = default;
InstallationState& InstallationState::operator=(InstallationState&&) = default;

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

PathMacroValues InstallationState::macroValues() const {
  return PathMacroValues{installDir(), std::string(m_szProgramFiles, strnlen(m_szProgramFiles, kPathBufferSize)),
                         std::string(m_szProgramFiles64, strnlen(m_szProgramFiles64, kPathBufferSize))};
}

namespace {
// What a line the scan recorded nothing for reads as (not a function-local static: the stub's have no guard).
const std::string kNoInstalledRecord;
}  // namespace

const std::string& InstallationState::installedRecord(std::size_t line) const {
  return line < m_aInstalledState.size() ? m_aInstalledState[line] : kNoInstalledRecord;
}

// The release store pairs with the acquire load in result(): a thread that sees the new value also
// sees what was written before it.
void InstallationState::publishResult(int result) { __atomic_store_n(&m_nResult, result, __ATOMIC_RELEASE); }

int InstallationState::result() const { return __atomic_load_n(&m_nResult, __ATOMIC_ACQUIRE); }
