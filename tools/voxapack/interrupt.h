// Leftovers of an interrupted build removed: while an InterruptCleanup lives,
// SIGINT, SIGTERM and SIGHUP remove the paths registered with it (files, or
// folders with their content) and then end the process as the signal would
// have. The signals are blocked in the creating thread and in the threads it
// starts later and taken by a watcher thread, so the removal runs as ordinary
// code, not inside a signal handler.
#pragma once

#include <csignal>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace voxapack {

class InterruptCleanup {
 public:
  InterruptCleanup();
  InterruptCleanup(const InterruptCleanup&) = delete;
  InterruptCleanup& operator=(const InterruptCleanup&) = delete;
  // Stops watching; a signal that came meanwhile then acts as usual.
  ~InterruptCleanup();

  void removeOnInterrupt(const std::string& path);
  void keep(const std::string& path);

 private:
  void watch();

  sigset_t m_signals;
  sigset_t m_previous;
  std::mutex m_lock;
  std::set<std::string> m_aPaths;
  bool m_bDone = false;
  std::thread m_watcher;
};

}  // namespace voxapack
