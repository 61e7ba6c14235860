#include "handover.h"

#include "relaunch.h"

namespace {
// The shared block: the waiting process's id, then the delivered code.
constexpr DWORD kBlockSize = 2 * sizeof(LONG);
constexpr int kWaiterSlot = 0;
constexpr int kCodeSlot = 1;
// The uninstaller copy ends as soon as it has the code; this only bounds a waiter that hangs.
constexpr DWORD kWaiterEndMs = 30000;

std::string eventName(const std::string& directory) { return handoverName(directory) + "-code"; }

// The index of the first signalled handle. Messages for this thread are
// dispatched meanwhile: a waiting instance still owns windows (the system's
// input method window) that broadcasts from other programs wait on. A process
// that never loaded the window library (a quiet run) has none.
DWORD waitForFirst(const HANDLE* handles, DWORD count) {
  if (!GetModuleHandleA("user32.dll")) {
    const DWORD woken = WaitForMultipleObjects(count, handles, FALSE, INFINITE);
    return woken < WAIT_OBJECT_0 + count ? woken - WAIT_OBJECT_0 : WAIT_FAILED;
  }
  for (;;) {
    const DWORD woken = MsgWaitForMultipleObjects(count, handles, FALSE, INFINITE, QS_ALLINPUT);
    if (woken < WAIT_OBJECT_0 + count) return woken - WAIT_OBJECT_0;
    if (woken != WAIT_OBJECT_0 + count) return WAIT_FAILED;
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
  }
}
}  // namespace

HandoverOffer::~HandoverOffer() { withdraw(); }

bool HandoverOffer::open(const std::string& directory) {
  m_hBlock = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kBlockSize,
                                handoverName(directory).c_str());
  // Another uninstaller copy of the directory waits already: this one only waits for its copy.
  bool taken = !m_hBlock || GetLastError() == ERROR_ALREADY_EXISTS;
  if (!taken) {
    m_hEvent = CreateEventA(nullptr, TRUE, FALSE, eventName(directory).c_str());
    taken = !m_hEvent || GetLastError() == ERROR_ALREADY_EXISTS;
  }
  if (!taken) m_pBlock = static_cast<volatile LONG*>(MapViewOfFile(m_hBlock, FILE_MAP_WRITE, 0, 0, kBlockSize));
  if (taken || !m_pBlock) {
    withdraw();
    return false;
  }
  m_pBlock[kWaiterSlot] = static_cast<LONG>(GetCurrentProcessId());
  return true;
}

void HandoverOffer::withdraw() {
  if (m_pBlock) UnmapViewOfFile(const_cast<LONG*>(m_pBlock));
  if (m_hBlock) CloseHandle(m_hBlock);
  if (m_hEvent) CloseHandle(m_hEvent);
  m_pBlock = nullptr;
  m_hBlock = nullptr;
  m_hEvent = nullptr;
}

unsigned HandoverOffer::waitForCode(HANDLE instance) {
  if (!m_hEvent) return waitForExitCode(instance);
  HANDLE handles[] = {m_hEvent, instance};
  // The event first: an instance that delivered may well have ended too.
  if (waitForFirst(handles, 2) == 0)
    return static_cast<unsigned>(InterlockedCompareExchange(&m_pBlock[kCodeSlot], 0, 0));
  return waitForExitCode(instance);
}

unsigned waitForExitCode(HANDLE instance) {
  waitForFirst(&instance, 1);
  DWORD code = 0;
  GetExitCodeProcess(instance, &code);
  return code;
}

HandoverDelivery::HandoverDelivery(const std::string& directory)
    : m_strBlockName(handoverName(directory)),
      m_strEventName(eventName(directory)),
      m_strCopyPath(uninstallerCopyPath(directory)),
      m_strDirectory(directory) {}

void HandoverDelivery::deliver(unsigned exitCode, bool removed) {
  HANDLE block = OpenFileMappingA(FILE_MAP_WRITE, FALSE, m_strBlockName.c_str());
  if (!block) return;
  volatile LONG* view = static_cast<volatile LONG*>(MapViewOfFile(block, FILE_MAP_WRITE, 0, 0, kBlockSize));
  HANDLE event = OpenEventA(EVENT_MODIFY_STATE, FALSE, m_strEventName.c_str());
  HANDLE waiter = nullptr;
  if (view && event) {
    // Opened before the code is given: the waiter is alive until it has it, so its id is still its own.
    waiter = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(view[kWaiterSlot]));
    InterlockedExchange(&view[kCodeSlot], static_cast<LONG>(exitCode));
    SetEvent(event);
  }
  if (event) CloseHandle(event);
  if (view) UnmapViewOfFile(const_cast<LONG*>(view));
  CloseHandle(block);
  if (!waiter) return;
  if (removed && WaitForSingleObject(waiter, kWaiterEndMs) == WAIT_OBJECT_0) {
    DeleteFileA(m_strCopyPath.c_str());
    RemoveDirectoryA(m_strDirectory.c_str());
  }
  CloseHandle(waiter);
}
