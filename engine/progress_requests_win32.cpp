#include "progress_requests.h"

void ProgressWindowRequests::setCaption(const std::string& caption) {
  LockHold hold(m_lock);
  m_strCaption = caption;
  m_bCaptionNew = true;
}

void ProgressWindowRequests::show(bool visible) {
  // Without a window (a run that has none) there is nobody to answer.
  if (!m_hWindow) return;
  m_done.reset();
  if (PostMessageA(m_hWindow, kProgressWindowRequest, visible ? 1 : 0, 0)) m_done.wait(kShowWaitMs);
}

bool ProgressWindowRequests::takeCaption(std::string& caption) {
  // The worker may be suspended (Cancel) while it holds the lock: never wait for it.
  if (!m_lock.tryLock()) return false;
  const bool taken = m_bCaptionNew;
  if (taken) caption = m_strCaption;
  m_bCaptionNew = false;
  m_lock.unlock();
  return taken;
}
