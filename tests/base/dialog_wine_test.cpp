// The dialog framework and the thread wrapper under Wine: handlers reached by
// real dialog messages (notifications left to the system or answered, the
// destroy hook), text exchange, modal and modeless life, a thread that is
// started, suspended, resumed and joined, the lock and the event.
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "dialog.h"
#include "resource.h"
#include "thread.h"

namespace {

class FrameworkEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS | ICC_LISTVIEW_CLASSES | ICC_USEREX_CLASSES};
    InitCommonControlsEx(&controls);
  }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new FrameworkEnvironment);

// The options template has an edit, buttons and a list view: enough to drive every handler.
// Each step of the script runs on one timer tick, so the modal loop is really running.
class ScriptedDialog : public Dialog {
 public:
  enum Ending { kPressEnter, kCloseBox, kCancelButton };

  explicit ScriptedDialog(Ending ending) : Dialog(IDD_OPTIONS), m_ending(ending) {
    bindText(IDC_DIRECTORY, &m_strDir);
  }

  std::string m_strDir = "C:\\Program Files\\Demo";
  std::string shownAtInit;
  int ticks = 0;
  // Every command and notification that reached the handlers, as (id, code).
  std::vector<std::pair<int, int>> commands;
  std::vector<std::pair<UINT_PTR, UINT>> notifications;
  LONG_PTR notifyResult = 0;
  LRESULT colourAnswer = 0;
  bool okCalled = false, cancelCalled = false;

 protected:
  bool onInitDialog() override {
    Dialog::onInitDialog();
    shownAtInit = itemText(IDC_DIRECTORY);
    SetTimer(handle(), 7, 10, nullptr);
    return true;
  }

  void onTimer(UINT_PTR timerId) override {
    if (timerId != 7) return;
    switch (++ticks) {
      case 1:
        SendMessageA(handle(), WM_COMMAND, MAKEWPARAM(IDC_BROWSE, BN_CLICKED), reinterpret_cast<LPARAM>(item(IDC_BROWSE)));
        break;
      case 2: {
        NMHDR header = {item(IDC_FEATURES), IDC_FEATURES, static_cast<UINT>(NM_CLICK)};
        SendMessageA(handle(), WM_NOTIFY, IDC_FEATURES, reinterpret_cast<LPARAM>(&header));
        notifyResult = GetWindowLongPtrA(handle(), DWLP_MSGRESULT);
        break;
      }
      case 3: {
        HDC dc = GetDC(handle());
        colourAnswer = SendMessageA(handle(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                    reinterpret_cast<LPARAM>(item(IDC_DISK_SPACE)));
        ReleaseDC(handle(), dc);
        break;
      }
      case 4:
        KillTimer(handle(), 7);
        setItemText(IDC_DIRECTORY, "D:\\Elsewhere");
        if (m_ending == kPressEnter) PostMessageA(handle(), WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        if (m_ending == kCloseBox) PostMessageA(handle(), WM_SYSCOMMAND, SC_CLOSE, 0);
        if (m_ending == kCancelButton) PostMessageA(item(IDCANCEL), BM_CLICK, 0, 0);
        break;
    }
  }

  bool onCommand(int id, int code, HWND) override {
    commands.emplace_back(id, code);
    return true;
  }

  LRESULT onNotify(NMHDR* header) override {
    notifications.emplace_back(header->idFrom, header->code);
    return header->code == static_cast<UINT>(NM_CLICK) ? 123 : 0;
  }

  bool onMessage(UINT message, WPARAM, LPARAM, INT_PTR* result) override {
    if (message != WM_CTLCOLORSTATIC) return false;
    *result = reinterpret_cast<INT_PTR>(GetStockObject(GRAY_BRUSH));
    return true;
  }

  void onOK() override {
    okCalled = true;
    Dialog::onOK();
  }

  void onCancel() override {
    cancelCalled = true;
    Dialog::onCancel();
  }

 private:
  Ending m_ending;
};

}  // namespace

TEST(DialogFramework, ModalDialogReachesEveryHandlerAndTakesTheTextBackOnOK) {
  ScriptedDialog dialog(ScriptedDialog::kPressEnter);
  EXPECT_EQ(dialog.runModal(), IDOK);
  EXPECT_EQ(dialog.shownAtInit, "C:\\Program Files\\Demo");
  EXPECT_EQ(dialog.ticks, 4);
  const std::pair<int, int> browse(IDC_BROWSE, BN_CLICKED);
  EXPECT_NE(std::find(dialog.commands.begin(), dialog.commands.end(), browse), dialog.commands.end());
  // Enter and the close box reach onOK and onCancel, never onCommand.
  for (const auto& command : dialog.commands) EXPECT_NE(command.first, IDOK);
  const std::pair<UINT_PTR, UINT> click(IDC_FEATURES, static_cast<UINT>(NM_CLICK));
  EXPECT_NE(std::find(dialog.notifications.begin(), dialog.notifications.end(), click), dialog.notifications.end());
  EXPECT_EQ(dialog.notifyResult, 123);
  EXPECT_EQ(dialog.colourAnswer, reinterpret_cast<LRESULT>(GetStockObject(GRAY_BRUSH)));
  EXPECT_TRUE(dialog.okCalled);
  EXPECT_FALSE(dialog.cancelCalled);
  EXPECT_EQ(dialog.m_strDir, "D:\\Elsewhere");
  EXPECT_EQ(dialog.handle(), nullptr);
}

TEST(DialogFramework, CloseBoxAndCancelButtonCancelWithoutTakingTheText) {
  for (ScriptedDialog::Ending ending : {ScriptedDialog::kCloseBox, ScriptedDialog::kCancelButton}) {
    ScriptedDialog dialog(ending);
    EXPECT_EQ(dialog.runModal(), IDCANCEL) << ending;
    EXPECT_TRUE(dialog.cancelCalled) << ending;
    EXPECT_FALSE(dialog.okCalled) << ending;
    EXPECT_EQ(dialog.m_strDir, "C:\\Program Files\\Demo") << ending;
  }
}

TEST(DialogFramework, ModelessDialogLivesUntilEndedOrDestroyed) {
  Dialog splash(IDD_SPLASH, GetDesktopWindow());
  ASSERT_TRUE(splash.createModeless());
  HWND window = splash.handle();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(IsWindowVisible(window));
  splash.endDialog(IDOK);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(splash.handle(), nullptr);

  // Hidden templates from here on: under Wine without a window manager, taking down a
  // visible window waits for an acknowledgement that never comes.
  HWND kept = nullptr;
  {
    Dialog other(IDD_OPTIONS);
    ASSERT_TRUE(other.createModeless());
    kept = other.handle();
  }
  EXPECT_FALSE(IsWindow(kept));
}

TEST(DialogFramework, WindowDestroyedFromOutsideLeavesNoStaleHandle) {
  Dialog options(IDD_OPTIONS);
  ASSERT_TRUE(options.createModeless());
  DestroyWindow(options.handle());
  EXPECT_EQ(options.handle(), nullptr);
}

TEST(DialogFramework, MissingTemplateFailsInsteadOfShowingAnything) {
  Dialog modal(9999);
  EXPECT_EQ(modal.runModal(), -1);
  Dialog modeless(9999);
  EXPECT_FALSE(modeless.createModeless());
  EXPECT_EQ(modeless.handle(), nullptr);
}

TEST(DialogFramework, TextExchangeUsesTheAnsiCodePage) {
  Dialog dialog(IDD_OPTIONS);
  ASSERT_TRUE(dialog.createModeless());
  std::string dir = "C:\\Donn\xE9" "es";  // "Données" in code page 1252
  if (GetACP() != 1252) dir = "C:\\Data";
  dialog.bindText(IDC_DIRECTORY, &dir);
  dialog.exchangeText(false);
  EXPECT_EQ(dialog.itemText(IDC_DIRECTORY), dir);
  dialog.setItemText(IDC_DIRECTORY, "");
  dialog.exchangeText(true);
  EXPECT_EQ(dir, "");
}

namespace {

// Counts until told to stop and sets `stepped` after each step, so a test
// waits for the thread to make progress instead of sleeping a while.
struct Counter {
  volatile LONG count = 0;
  volatile LONG stop = 0;
  int priority = 0;
  DWORD threadId = 0;
  Event stepped;
};

DWORD WINAPI countUntilStopped(void* argument) {
  Counter* counter = static_cast<Counter*>(argument);
  counter->priority = GetThreadPriority(GetCurrentThread());
  counter->threadId = GetCurrentThreadId();
  while (!InterlockedCompareExchange(&counter->stop, 0, 0)) {
    InterlockedIncrement(&counter->count);
    counter->stepped.set();
    Sleep(1);
  }
  return 77;
}

LONG countOf(Counter& counter) { return InterlockedCompareExchange(&counter.count, 0, 0); }

// Whether the counter takes a step after this call (bounded: 5 s).
bool stepsAgain(Counter& counter) {
  counter.stepped.reset();
  return counter.stepped.wait(5000);
}

// Suspension takes effect asynchronously; reading the thread's context returns
// only once it really stands still.
bool standsStill(const Counter& counter) {
  HANDLE thread = OpenThread(THREAD_GET_CONTEXT | THREAD_QUERY_INFORMATION, FALSE, counter.threadId);
  if (!thread) return false;
  CONTEXT context = {};
  context.ContextFlags = CONTEXT_CONTROL;
  const bool read = GetThreadContext(thread, &context) != 0;
  CloseHandle(thread);
  return read;
}

// A thread that stands still sets no event, however long one waits; a short
// bounded wait shows it.
bool staysStill(Counter& counter) {
  const LONG settled = countOf(counter);
  counter.stepped.reset();
  return !counter.stepped.wait(60) && countOf(counter) == settled;
}

}  // namespace

TEST(ThreadWrapper, RunsSuspendsResumesAndJoins) {
  Counter counter;
  Thread thread;
  EXPECT_FALSE(thread.started());
  ASSERT_TRUE(thread.start(countUntilStopped, &counter));
  EXPECT_TRUE(thread.started());
  EXPECT_FALSE(thread.start(countUntilStopped, &counter));
  ASSERT_TRUE(stepsAgain(counter));
  EXPECT_GT(countOf(counter), 0);

  thread.suspend();
  ASSERT_TRUE(standsStill(counter));
  const LONG settled = countOf(counter);
  EXPECT_TRUE(staysStill(counter));
  EXPECT_FALSE(thread.join(0));

  thread.resume();
  EXPECT_TRUE(stepsAgain(counter));
  EXPECT_GT(countOf(counter), settled);

  InterlockedExchange(&counter.stop, 1);
  EXPECT_TRUE(thread.join(5000));
  EXPECT_EQ(thread.exitCode(), 77u);
  EXPECT_EQ(counter.priority, THREAD_PRIORITY_NORMAL);

  // An ended thread is left alone.
  thread.suspend();
  thread.resume();
  EXPECT_TRUE(thread.join(0));
}

TEST(ThreadWrapper, StartsSuspendedAtTheAskedPriority) {
  Counter counter;
  Thread thread;
  ASSERT_TRUE(thread.start(countUntilStopped, &counter, THREAD_PRIORITY_BELOW_NORMAL, true));
  EXPECT_TRUE(staysStill(counter));
  EXPECT_EQ(countOf(counter), 0);
  thread.resume();
  EXPECT_TRUE(stepsAgain(counter));
  EXPECT_GT(countOf(counter), 0);
  InterlockedExchange(&counter.stop, 1);
  EXPECT_TRUE(thread.join(5000));
  EXPECT_EQ(counter.priority, THREAD_PRIORITY_BELOW_NORMAL);
}

TEST(ThreadWrapper, UnstartedThreadHasNothingToWaitFor) {
  Thread thread;
  thread.suspend();
  thread.resume();
  EXPECT_TRUE(thread.join(0));
  EXPECT_EQ(thread.exitCode(), 0u);
}

namespace {

// A handler that leaves double clicks to the system, answers clicks itself and
// hands the rest to the default (onNotify), and records its destruction.
class NotifiedDialog : public Dialog {
 public:
  NotifiedDialog() : Dialog(IDD_OPTIONS) {}
  int destroyed = 0;
  bool controlsAtDestroy = false;

 protected:
  bool onNotification(NMHDR* header, LRESULT* result) override {
    if (header->code == static_cast<UINT>(NM_DBLCLK)) return false;
    if (header->code != static_cast<UINT>(NM_CLICK)) return Dialog::onNotification(header, result);
    *result = 77;
    return true;
  }
  LRESULT onNotify(NMHDR*) override { return 99; }
  void onDestroy() override {
    ++destroyed;
    controlsAtDestroy = IsWindow(item(IDC_DIRECTORY)) != FALSE;
  }
};

LRESULT notify(Dialog& dialog, UINT code) {
  NMHDR header = {dialog.item(IDC_FEATURES), IDC_FEATURES, code};
  return SendMessageA(dialog.handle(), WM_NOTIFY, IDC_FEATURES, reinterpret_cast<LPARAM>(&header));
}

}  // namespace

TEST(DialogFramework, NotificationHandlerSaysWhetherItHandledTheMessage) {
  NotifiedDialog dialog;
  ASSERT_TRUE(dialog.createModeless());
  // Left to the system: the sender gets the system's answer, not onNotify's.
  EXPECT_EQ(notify(dialog, static_cast<UINT>(NM_DBLCLK)), 0);
  EXPECT_EQ(notify(dialog, static_cast<UINT>(NM_CLICK)), 77);
  EXPECT_EQ(GetWindowLongPtrA(dialog.handle(), DWLP_MSGRESULT), 77);
  // The default counts every notification handled and answers with onNotify.
  EXPECT_EQ(notify(dialog, static_cast<UINT>(NM_RCLICK)), 99);
}

TEST(DialogFramework, DestroyHookRunsOnceWhileTheControlsExist) {
  NotifiedDialog dialog;
  ASSERT_TRUE(dialog.createModeless());
  DestroyWindow(dialog.handle());
  EXPECT_EQ(dialog.destroyed, 1);
  EXPECT_TRUE(dialog.controlsAtDestroy);
  EXPECT_EQ(dialog.handle(), nullptr);
}

namespace {

struct Shared {
  Lock lock;
  Event go;
  Event done;
  bool tried = false;
};

DWORD WINAPI tryTheLock(void* argument) {
  Shared* shared = static_cast<Shared*>(argument);
  shared->go.wait();
  shared->tried = shared->lock.tryLock();
  if (shared->tried) shared->lock.unlock();
  shared->done.set();
  return 0;
}

}  // namespace

TEST(ThreadWrapper, LockIsTriedWithoutWaitingAndEventsStaySetUntilReset) {
  Shared shared;
  Thread other;
  ASSERT_TRUE(other.start(tryTheLock, &shared));
  {
    LockHold hold(shared.lock);
    // The owner may take it again; another thread's try fails at once instead of waiting.
    ASSERT_TRUE(shared.lock.tryLock());
    shared.lock.unlock();
    EXPECT_FALSE(shared.done.wait(0));
    shared.go.set();
    ASSERT_TRUE(shared.done.wait(20000));
    EXPECT_FALSE(shared.tried);
  }
  EXPECT_TRUE(other.join(20000));
  // Manual reset: the event stays set for every waiter until it is reset.
  EXPECT_TRUE(shared.go.wait(0));
  EXPECT_TRUE(shared.go.wait(0));
  shared.go.reset();
  EXPECT_FALSE(shared.go.wait(0));

  // Free again, a try from another thread succeeds.
  Shared freed;
  Thread second;
  freed.go.set();
  ASSERT_TRUE(second.start(tryTheLock, &freed));
  ASSERT_TRUE(freed.done.wait(20000));
  EXPECT_TRUE(freed.tried);
  EXPECT_TRUE(second.join(20000));
}
