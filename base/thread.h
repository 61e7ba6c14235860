// Threads of the setup: a wrapper that starts a procedure on a thread of its
// own and lets its owner suspend, resume and wait for it, a small lock and an
// event.
//
// The rule every module follows: a window and its controls are touched only by
// the thread that created it. The progress window, its timer and its message
// boxes belong to the user-interface thread; the worker owns the modal windows
// it shows itself (uninstall question, options dialog, logo, retry question),
// with the progress window as their owner. Any other thread writes the
// installation state (texts only through its setters, under their lock) or
// posts a message to the window; it never sends one to a window of another
// thread and never calls its controls.
//
// A thread may be suspended at any point (Cancel does this to the worker):
// whoever suspends a thread must not wait for anything it may hold, such as a
// Lock (use tryLock) or an Event it was about to set.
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

// A lock within one process (a critical section); the same thread may take it again.
class Lock {
 public:
  Lock();
  ~Lock();
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

  void lock();
  // Takes the lock only when it is free at once; never waits.
  bool tryLock();
  void unlock();

 private:
  CRITICAL_SECTION m_section;
};

// Holds a Lock for a scope.
class LockHold {
 public:
  explicit LockHold(Lock& lock) : m_lock(lock) { m_lock.lock(); }
  ~LockHold() { m_lock.unlock(); }
  LockHold(const LockHold&) = delete;
  LockHold& operator=(const LockHold&) = delete;

 private:
  Lock& m_lock;
};

// An event that stays set until reset (manual reset), created clear.
class Event {
 public:
  Event();
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void set();
  void reset();
  // True when the event is set within timeoutMs.
  bool wait(DWORD timeoutMs = INFINITE) const;
  HANDLE handle() const { return m_hEvent; }

 private:
  HANDLE m_hEvent;
};
