// Threads of the setup: a wrapper that starts a procedure on a thread of its
// own and lets its owner suspend, resume and wait for it, a small lock and an
// event.
//
// The rule every module follows:
// - A window and its controls are touched only by the thread that created
//   them. The user-interface thread owns the progress window, its timer, its
//   boxes and the Cancel question; the worker owns the windows it shows itself
//   (the uninstall question and its other boxes, the options dialog, the logo,
//   the retry question).
// - Another thread hands a window work only by posting to it or by leaving it
//   values its thread reads: the worker leaves the progress window its texts,
//   bars and caption, which the window's timer shows, and posts to have it
//   shown or hidden (progress_requests.h, answered through an Event); the
//   options dialog's scan thread posts its results to the dialog. No thread
//   sends a message to another thread's window or calls its controls.
// - The one exception is the system's: a box the worker shows with the
//   progress window as its owner disables and enables that owner across the
//   two threads while it is open.
// - Values two threads touch are atomic (the bars, the scan's request
//   counters, the rows' images, the result, published with release) or taken
//   under a Lock (the texts, the installation directory).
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
