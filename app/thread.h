// Thread wrapper: starts a procedure on a thread of its own and lets its owner
// suspend, resume and wait for it. The object must outlive the thread's use;
// destroying it closes the handle without stopping the thread.
#pragma once

#include <windows.h>

class Thread {
 public:
  using Procedure = DWORD(WINAPI*)(void* argument);

  Thread() = default;
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // False when a thread was already started or the system refused to create one.
  bool start(Procedure procedure, void* argument, int priority = THREAD_PRIORITY_NORMAL, bool suspended = false);
  // Suspending or resuming a thread that has ended has no effect.
  void suspend();
  void resume();
  // True once the thread has ended; waits at most timeoutMs.
  bool join(DWORD timeoutMs = INFINITE);
  bool started() const { return m_hThread != nullptr; }
  // The procedure's result; meaningful once join returned true.
  DWORD exitCode() const;

 private:
  HANDLE m_hThread = nullptr;
};
