// The few POSIX thread calls that the C++ runtime makes, over the system's own
// primitives, for the stub alone.
//
// The compiler's runtime reaches threads through POSIX calls: std::mutex, the
// guard of function-local statics, the registry of unwind tables and the
// thread-local exception state. The library behind them brings its own threads,
// read-write locks and timed waits, over 30 KB that the stub never calls. Each
// object here keeps that library's layout (one pointer-sized word, which the
// static initialisers set to a small negative marker until first use), so code
// compiled against its header works unchanged:
// - a mutex is a slim reader-writer lock taken exclusively (a try-lock never
//   waits). It is not recursive, like the library's default mutex; the recursive
//   and error-checking static initialisers give the same plain lock, which is
//   what the runtime's one recursive mutex needs (the guard of statics holds it
//   only while it looks at a guard, never twice on one thread);
// - a condition variable is the system's, waiting on such a lock;
// - a once-flag is a one-time initialisation block (both start as zero);
// - a key is a fiber-local slot, whose destructor the system runs for a non-null
//   value when the thread ends, as the library does. Reading a key keeps the
//   calling thread's last error, as the library's does.
// Anything else of that library (mutex attributes, pthread_create, ...) stays
// unresolved or clashes at link time instead of mixing two implementations.
#include <windows.h>

#include <errno.h>
#include <pthread.h>

namespace {

// The static initialisers: plain (also of condition variables), recursive, error-checking.
const intptr_t kStaticInitializers[] = {PTHREAD_MUTEX_INITIALIZER, PTHREAD_RECURSIVE_MUTEX_INITIALIZER,
                                        PTHREAD_ERRORCHECK_MUTEX_INITIALIZER};

// Turns a static initialiser into the system's zero initial state.
template <typename Primitive>
Primitive* materialised(intptr_t* word) {
  for (intptr_t initializer : kStaticInitializers)
    InterlockedCompareExchangePointer(reinterpret_cast<PVOID volatile*>(word), nullptr,
                                      reinterpret_cast<PVOID>(initializer));
  return reinterpret_cast<Primitive*>(word);
}

SRWLOCK* lockOf(pthread_mutex_t* mutex) { return materialised<SRWLOCK>(mutex); }

BOOL CALLBACK runOnce(PINIT_ONCE, PVOID routine, PVOID*) {
  reinterpret_cast<void (*)()>(routine)();
  return TRUE;
}

// The system calls key destructors with its own calling convention, one
// trampoline per key slot; the runtime creates one key.
constexpr int kMaxKeys = 4;
void (*g_apfnDestructors[kMaxKeys])(void*);
LONG g_nKeys = 0;

template <int N>
void WINAPI destroyValue(PVOID value) {
  g_apfnDestructors[N](value);
}
const PFLS_CALLBACK_FUNCTION kDestroyers[kMaxKeys] = {destroyValue<0>, destroyValue<1>, destroyValue<2>,
                                                      destroyValue<3>};

}  // namespace

extern "C" {

int pthread_mutex_init(pthread_mutex_t* mutex, const pthread_mutexattr_t*) {
  InitializeSRWLock(reinterpret_cast<SRWLOCK*>(mutex));
  return 0;
}

int pthread_mutex_destroy(pthread_mutex_t*) { return 0; }

int pthread_mutex_lock(pthread_mutex_t* mutex) {
  AcquireSRWLockExclusive(lockOf(mutex));
  return 0;
}

int pthread_mutex_trylock(pthread_mutex_t* mutex) { return TryAcquireSRWLockExclusive(lockOf(mutex)) ? 0 : EBUSY; }

int pthread_mutex_unlock(pthread_mutex_t* mutex) {
  ReleaseSRWLockExclusive(lockOf(mutex));
  return 0;
}

int pthread_cond_wait(pthread_cond_t* condition, pthread_mutex_t* mutex) {
  return SleepConditionVariableSRW(materialised<CONDITION_VARIABLE>(condition), lockOf(mutex), INFINITE, 0) ? 0
                                                                                                              : EINVAL;
}

int pthread_cond_broadcast(pthread_cond_t* condition) {
  WakeAllConditionVariable(materialised<CONDITION_VARIABLE>(condition));
  return 0;
}

int pthread_once(pthread_once_t* once, void (*routine)(void)) {
  static_assert(sizeof(pthread_once_t) == sizeof(INIT_ONCE), "a once-flag holds a one-time initialisation block");
  InitOnceExecuteOnce(reinterpret_cast<PINIT_ONCE>(once), runOnce, reinterpret_cast<PVOID>(routine), nullptr);
  return 0;
}

int pthread_key_create(pthread_key_t* key, void (*destructor)(void*)) {
  const LONG slot = InterlockedIncrement(&g_nKeys) - 1;
  if (slot >= kMaxKeys) return EAGAIN;
  g_apfnDestructors[slot] = destructor;
  const DWORD index = FlsAlloc(destructor ? kDestroyers[slot] : nullptr);
  if (index == FLS_OUT_OF_INDEXES) return EAGAIN;
  *key = index;
  return 0;
}

void* pthread_getspecific(pthread_key_t key) {
  const DWORD lastError = GetLastError();
  void* value = FlsGetValue(key);
  SetLastError(lastError);
  return value;
}

int pthread_setspecific(pthread_key_t key, const void* value) {
  return FlsSetValue(key, const_cast<void*>(value)) ? 0 : ENOMEM;
}

}  // extern "C"
