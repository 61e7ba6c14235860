/*
 * Collects SIGINT, SIGTERM and SIGHUP on a watcher thread and cleans up there before the signal
 * acts. Registration, shutdown and the watcher share the path set and the done flag under m_lock.
 * The object must exist before any thread that is to inherit the blocked mask.
 */
#include "interrupt.h"

#include <pthread.h>

#include "host_files.h"

namespace voxapack {

InterruptCleanup::InterruptCleanup() {
  sigemptyset(&m_signals);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&m_signals, signal);
  pthread_sigmask(SIG_BLOCK, &m_signals, &m_previous);
  // Started after the mask is set, so the watcher inherits the blocked signals that sigwait needs.
  m_watcher = std::thread([this] { watch(); });
}

InterruptCleanup::~InterruptCleanup() {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_bDone = true;
  }
  // Wakes sigwait; m_bDone is already set, so the watcher returns without removing anything.
  pthread_kill(m_watcher.native_handle(), SIGHUP);
  m_watcher.join();
  pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
}

void InterruptCleanup::removeOnInterrupt(const std::string& path) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_aPaths.insert(path);
}

void InterruptCleanup::keep(const std::string& path) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_aPaths.erase(path);
}

void InterruptCleanup::watch() {
  int signal = 0;
  while (sigwait(&m_signals, &signal) == 0) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_bDone) return;
    // Other threads may still be writing: a folder emptied while a file is
    // created in it is emptied again.
    for (const std::string& path : m_aPaths) {
      for (int attempt = 0; attempt < 3 && hostPathExists(path); ++attempt) removeTree(path);
    }
    std::signal(signal, SIG_DFL);
    // raise acts on this thread only, where the signal is still blocked and would merely stay
    // pending.
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
  }
}

}  // namespace voxapack
