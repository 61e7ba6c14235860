/*
 * Thin owners of a thread handle, a critical section and a manual-reset event, each released by
 * its destructor.
 */
#include "thread.h"

Thread::~Thread() {
  // Closing the handle does not stop the thread; an owner whose data the procedure uses must join
  // first.
  if (m_hThread) CloseHandle(m_hThread);
}

bool Thread::start(Procedure procedure, void* argument, int priority, bool suspended) {
  if (m_hThread) return false;
  // Created suspended so the priority is in place before the procedure runs.
  m_hThread = CreateThread(nullptr, 0, procedure, argument, CREATE_SUSPENDED, nullptr);
  if (!m_hThread) return false;
  if (priority != THREAD_PRIORITY_NORMAL) SetThreadPriority(m_hThread, priority);
  if (!suspended) ResumeThread(m_hThread);
  return true;
}

void Thread::suspend() {
  // Suspensions are counted, so each one needs its own resume; a thread started suspended needs
  // one as well.
  if (m_hThread) SuspendThread(m_hThread);
}

void Thread::resume() {
  if (m_hThread) ResumeThread(m_hThread);
}

bool Thread::join(DWORD timeoutMs) {
  // With no thread started there is nothing to wait for, and the answer is true.
  return !m_hThread || WaitForSingleObject(m_hThread, timeoutMs) == WAIT_OBJECT_0;
}

DWORD Thread::exitCode() const {
  DWORD code = 0;
  // A thread still running reports STILL_ACTIVE (259) here; one never started gives 0.
  if (m_hThread) GetExitCodeThread(m_hThread, &code);
  return code;
}

Lock::Lock() { InitializeCriticalSection(&m_section); }

Lock::~Lock() { DeleteCriticalSection(&m_section); }

void Lock::lock() { EnterCriticalSection(&m_section); }

bool Lock::tryLock() { return TryEnterCriticalSection(&m_section) != FALSE; }

void Lock::unlock() { LeaveCriticalSection(&m_section); }

Event::Event() : m_hEvent(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}

Event::~Event() {
  if (m_hEvent) CloseHandle(m_hEvent);
}

void Event::set() { SetEvent(m_hEvent); }

void Event::reset() { ResetEvent(m_hEvent); }

bool Event::wait(DWORD timeoutMs) const { return WaitForSingleObject(m_hEvent, timeoutMs) == WAIT_OBJECT_0; }
