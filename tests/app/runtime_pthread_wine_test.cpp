// The stub's POSIX thread calls over the system's primitives, under Wine, as the
// C++ runtime uses them: std::mutex (static and constructed), the guard of a
// function-local static raced by several threads, once-flags, thread-local keys
// with their destructors, and exceptions thrown on several threads at once.
// A plain program: GoogleTest itself needs more of the POSIX thread library
// (condition variables with timeouts, key deletion) than the stub provides.
#include <windows.h>

#include <errno.h>
#include <pthread.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <vector>

#include <cstdio>

namespace {

int g_nFailures = 0;

void check(bool condition, const char* what, int line) {
  if (condition) return;
  std::printf("runtime_pthread_wine_test.cpp:%d: failed: %s\n", line, what);
  ++g_nFailures;
}
#define CHECK(condition) check((condition), #condition, __LINE__)

constexpr int kThreads = 8;

template <typename Body>
struct Start {
  Body* body;
  HANDLE go;
};

template <typename Body>
DWORD WINAPI startBody(LPVOID argument) {
  Start<Body>* start = static_cast<Start<Body>*>(argument);
  WaitForSingleObject(start->go, INFINITE);
  (*start->body)();
  return 0;
}

// Runs body on count system threads started together and waits for all.
template <typename Body>
void onThreads(Body body, int count = kThreads) {
  Start<Body> start{&body, CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  std::vector<HANDLE> threads;
  for (int i = 0; i < count; ++i) threads.push_back(CreateThread(nullptr, 0, startBody<Body>, &start, 0, nullptr));
  SetEvent(start.go);
  WaitForMultipleObjects(count, threads.data(), TRUE, INFINITE);
  for (HANDLE thread : threads) CloseHandle(thread);
  CloseHandle(start.go);
}

std::mutex g_staticMutex;
long g_nCounted = 0;

void MutexesKeepCountsExactAcrossThreads() {
  std::mutex constructed;
  long counted = 0;
  onThreads([&] {
    for (int i = 0; i < 20000; ++i) {
      std::lock_guard<std::mutex> hold(g_staticMutex);
      ++g_nCounted;
      std::lock_guard<std::mutex> inner(constructed);
      ++counted;
    }
  });
  CHECK(g_nCounted == kThreads * 20000L);
  CHECK(counted == kThreads * 20000L);
}

void TryLockFailsAtOnceWhileAnotherThreadHoldsTheMutex() {
  std::mutex mutex;
  CHECK(mutex.try_lock());
  int result = -1;
  onThreads([&] { result = mutex.try_lock() ? 1 : 0; }, 1);
  CHECK(result == 0);
  mutex.unlock();
  CHECK(mutex.try_lock());
  mutex.unlock();
}

// The runtime's guard of statics uses a mutex with the recursive initialiser.
void StaticInitialisersGiveWorkingLocks() {
  pthread_mutex_t mutexes[] = {PTHREAD_MUTEX_INITIALIZER, PTHREAD_RECURSIVE_MUTEX_INITIALIZER,
                               PTHREAD_ERRORCHECK_MUTEX_INITIALIZER};
  for (pthread_mutex_t& mutex : mutexes) {
    long counted = 0;
    onThreads([&] {
      for (int i = 0; i < 2000; ++i) {
        pthread_mutex_lock(&mutex);
        ++counted;
        pthread_mutex_unlock(&mutex);
      }
    });
    CHECK(counted == kThreads * 2000L);
    CHECK(pthread_mutex_trylock(&mutex) == 0);
    int busy = 0;
    onThreads([&] { busy = pthread_mutex_trylock(&mutex); }, 1);
    CHECK(busy == EBUSY);
    pthread_mutex_unlock(&mutex);
  }
}

std::atomic<int> g_nConstructed{0};

struct SlowToBuild {
  SlowToBuild() {
    ++g_nConstructed;
    Sleep(50);  // holds the other threads inside the guard, waiting on it
    value = 42;
  }
  int value = 0;
};

int sharedValue() {
  static SlowToBuild built;
  return built.value;
}

void FunctionLocalStaticIsBuiltOnceAndOthersWaitForIt() {
  std::atomic<int> seen42{0};
  onThreads([&] {
    if (sharedValue() == 42) ++seen42;
  });
  CHECK(g_nConstructed == 1);
  CHECK(seen42 == kThreads);
}

std::atomic<int> g_nOnce{0};

void OnceFlagRunsItsRoutineOnce() {
  static pthread_once_t once = PTHREAD_ONCE_INIT;
  onThreads([] { pthread_once(&once, [] { ++g_nOnce; }); });
  CHECK(g_nOnce == 1);
}

std::atomic<int> g_nDestroyed{0};

void KeysAreThreadLocalAndTheirDestructorsRunWhenAThreadEnds() {
  pthread_key_t key;
  CHECK(pthread_key_create(&key, [](void* value) { g_nDestroyed += *static_cast<int*>(value); }) == 0);
  static int one = 1;
  std::atomic<int> own{0};
  onThreads([&] {
    if (pthread_getspecific(key) == nullptr) ++own;
    pthread_setspecific(key, &one);
  });
  CHECK(own == kThreads);
  CHECK(g_nDestroyed == kThreads);
  CHECK(pthread_getspecific(key) == nullptr);
}

void ReadingAKeyKeepsTheLastError() {
  pthread_key_t key;
  CHECK(pthread_key_create(&key, nullptr) == 0);
  SetLastError(ERROR_FILE_NOT_FOUND);
  pthread_getspecific(key);
  CHECK(GetLastError() == static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

void ExceptionsThrownOnSeveralThreadsAtOnceAreEachCaught() {
  std::atomic<int> caught{0};
  onThreads([&] {
    for (int i = 0; i < 200; ++i) {
      try {
        throw std::runtime_error("x");
      } catch (const std::runtime_error&) {
        ++caught;
      }
    }
  });
  CHECK(caught == kThreads * 200);
}

}  // namespace

int main() {
  StaticInitialisersGiveWorkingLocks();
  MutexesKeepCountsExactAcrossThreads();
  TryLockFailsAtOnceWhileAnotherThreadHoldsTheMutex();
  FunctionLocalStaticIsBuiltOnceAndOthersWaitForIt();
  OnceFlagRunsItsRoutineOnce();
  KeysAreThreadLocalAndTheirDestructorsRunWhenAThreadEnds();
  ReadingAKeyKeepsTheLastError();
  ExceptionsThrownOnSeveralThreadsAtOnceAreEachCaught();
  std::printf("%s\n", g_nFailures == 0 ? "all passed" : "FAILED");
  return g_nFailures == 0 ? 0 : 1;
}
