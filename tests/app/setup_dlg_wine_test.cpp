// The progress window under Wine with scripted workers and a scripted
// administrator check: the bars and texts follow the worker, Cancel suspends
// it (No lets it go on, Yes ends the run with 1602, also while the worker is
// inside a text update), the end of a run (error box text, final messages,
// restart prompt, quiet end, the final box shown once when the worker's
// thread adds its tick while it is open) and the four branches of the elevation.
// A helper thread plays the user: it reads the message boxes and answers them.
#include <windows.h>

#include <commctrl.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "catalogue.h"
#include "message_box.h"
#include "resource.h"
#include "run_end.h"
#include "setup_app.h"
#include "setup_dlg.h"
#include "thread.h"

namespace {

class ControlsEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
  }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ControlsEnvironment);

// Bounded polling for a condition another thread brings about.
bool waitUntil(const std::function<bool()>& condition, DWORD timeoutMs = 20000) {
  const DWORD start = GetTickCount();
  while (!condition()) {
    if (GetTickCount() - start > timeoutMs) return false;
    Sleep(10);
  }
  return true;
}

struct BoxSearch {
  HWND except;
  HWND found;
};

BOOL CALLBACK findBox(HWND window, LPARAM argument) {
  BoxSearch* search = reinterpret_cast<BoxSearch*>(argument);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  char className[16] = {};
  GetClassNameA(window, className, sizeof className);
  if (process == GetCurrentProcessId() && window != search->except && IsWindowVisible(window) &&
      std::string(className) == "#32770") {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

// A message box of this process (any dialog but the progress window).
HWND waitForBox(HWND progress) {
  BoxSearch search{progress, nullptr};
  waitUntil([&] {
    search.found = nullptr;
    EnumWindows(findBox, reinterpret_cast<LPARAM>(&search));
    return search.found != nullptr;
  });
  return search.found;
}

BOOL CALLBACK collectBoxes(HWND window, LPARAM argument) {
  BoxSearch search{reinterpret_cast<std::vector<HWND>*>(argument)->front(), nullptr};
  findBox(window, reinterpret_cast<LPARAM>(&search));
  if (search.found) reinterpret_cast<std::vector<HWND>*>(argument)->push_back(window);
  return TRUE;
}

// Every message box of this process open now, the innermost first.
std::vector<HWND> boxesOf(HWND progress) {
  std::vector<HWND> found{progress};
  EnumWindows(collectBoxes, reinterpret_cast<LPARAM>(&found));
  return std::vector<HWND>(found.begin() + 1, found.end());
}

std::string windowText(HWND window) {
  char text[4096] = {};
  GetWindowTextA(window, text, sizeof text);
  return text;
}

struct Box {
  std::string caption;
  std::string text;
  std::vector<int> buttons;  // ids of the buttons it offers
};

Box readBox(HWND box) {
  Box read{windowText(box), windowText(GetDlgItem(box, 0xFFFF)), {}};
  for (int id : {IDOK, IDCANCEL, IDYES, IDNO}) {
    if (GetDlgItem(box, id)) read.buttons.push_back(id);
  }
  return read;
}

void press(HWND box, int id) {
  PostMessageA(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, id)));
  waitUntil([&] { return !IsWindow(box); });
}

// The user: runs `script` on its own thread once the progress window exists.
class User {
 public:
  User(CSetupDlg& dialog, std::function<void(HWND progress)> script)
      : m_thread([&dialog, script] {
          waitUntil([&] { return dialog.handle() != nullptr; });
          script(dialog.handle());
        }) {}
  ~User() { m_thread.join(); }

 private:
  std::thread m_thread;
};

// A box answered with `button`; what it showed.
Box answerBox(HWND progress, int button) {
  HWND box = waitForBox(progress);
  if (!box) return Box{"", "(no box)", {}};
  const Box read = readBox(box);
  press(box, button);
  return read;
}

int stepBar(HWND progress) { return static_cast<int>(SendDlgItemMessageA(progress, IDC_STEP_PROGRESS, PBM_GETPOS, 0, 0)); }
int totalBar(HWND progress) {
  return static_cast<int>(SendDlgItemMessageA(progress, IDC_TOTAL_PROGRESS, PBM_GETPOS, 0, 0));
}
std::string controlText(HWND progress, int id) { return windowText(GetDlgItem(progress, id)); }

// An administrator check that answers as told and records the elevated start.
class ScriptedElevation : public Elevation {
 public:
  Membership membership = kAdministrator;
  uint32_t startError = 0;
  int starts = 0;
  std::string parameters;
  HWND owner = nullptr;

  Membership checkAdministrator() override { return membership; }
  uint32_t startElevated(const std::string& given, HWND ownerWindow, HANDLE* process) override {
    ++starts;
    parameters = given;
    owner = ownerWindow;
    // Any waitable handle stands for the elevated instance.
    *process = startError == 0 ? CreateEventA(nullptr, TRUE, TRUE, nullptr) : nullptr;
    return startError;
  }
};

// What the scripted workers share with the tests.
struct Script {
  Event proceed;        // the test lets the worker take its next step
  Event reached;        // the worker has taken its step
  std::atomic<long> loops{0};
  std::atomic<bool> ran{false};
  int publish = 1;      // result the simple workers end with
  bool removeAll = false;
  bool restartNeeded = false;
  std::string error;
  uint32_t systemError = 0;
  // What the worker found in the state when it started.
  std::string sourceDir;
  unsigned uninstallLanguage = 0;
  std::string programFiles;
};
Script* g_script = nullptr;

void publishingWorker(CSetupDlg& dialog) {
  g_script->ran = true;
  g_script->sourceDir = dialog.m_strSourceDir;
  g_script->uninstallLanguage = dialog.m_nUninstallLanguage;
  g_script->programFiles = dialog.m_szProgramFiles;
  dialog.m_bRemoveAll = g_script->removeAll;
  dialog.m_bRestartNeeded = g_script->restartNeeded;
  dialog.m_strError = g_script->error;
  dialog.m_dwLastError = g_script->systemError;
  dialog.publishResult(g_script->publish);
}

// Publishes the end of the run, then returns only once the test has seen the
// window end on it: the tick its thread adds comes while the final box is open.
void lateReturningWorker(CSetupDlg& dialog) {
  dialog.publishResult(1);
  g_script->proceed.wait();
  g_script->reached.set();
}

// Two steps the test watches on the window, then a quiet end.
void steppingWorker(CSetupDlg& dialog) {
  dialog.setStatus("Step one");
  dialog.setProgressText("1 of 2");
  dialog.m_nStepProgress = 30;
  dialog.m_nTotalProgress = 15;
  g_script->reached.set();
  g_script->proceed.wait();
  g_script->proceed.reset();
  dialog.setStatus("Step two");
  dialog.setProgressText("2 of 2");
  dialog.m_nStepProgress = 100;
  dialog.m_nTotalProgress = 60;
  g_script->reached.set();
  g_script->proceed.wait();
  dialog.publishResult(2);
}

// Runs until the test stops it, moving the step bar all the time.
void busyWorker(CSetupDlg& dialog) {
  for (;;) {
    const long loop = ++g_script->loops;
    dialog.m_nStepProgress = static_cast<int>(loop % 101);
    if (g_script->proceed.wait(0)) break;
    Sleep(1);
  }
  dialog.publishResult(2);
}

// Spends nearly all its time inside the text handover: each status is a long
// text whose copy is made under the lock (the same length, so no allocation).
void textUpdatingWorker(CSetupDlg& dialog) {
  const std::string first(4 << 20, 'a');
  const std::string second(4 << 20, 'b');
  dialog.setStatus(first);
  g_script->reached.set();
  for (;;) {
    dialog.setStatus(++g_script->loops % 2 ? second : first);
  }
}

class ProgressWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    g_script = &m_script;
    theApp.m_strCommandLine.clear();
    theApp.m_hSplash = nullptr;
  }
  void TearDown() override { g_script = nullptr; }

  Script m_script;
  ScriptedElevation m_elevation;
};

}  // namespace

// The application object names the real worker and administrator check; every
// window here is given scripted ones.
void runInstallationWorker(CSetupDlg& dialog) {
  ADD_FAILURE() << "the installation worker ran";
  dialog.publishResult(2);
}

Elevation& systemElevation() {
  ADD_FAILURE() << "the system's administrator check was asked for";
  static ScriptedElevation administrator;
  return administrator;
}

TEST_F(ProgressWindow, BarsAndTextsFollowTheWorkerAndAQuietEndShowsNoMessage) {
  CSetupDlg dialog(steppingWorker, m_elevation);
  std::vector<std::string> seen;
  bool noBox = false;
  COLORREF brushColour = 0;
  bool ownBrush = false;
  COLORREF textBackground = 0;
  int backgroundMode = 0;
  {
    User user(dialog, [&](HWND progress) {
      m_script.reached.wait(20000);
      m_script.reached.reset();
      waitUntil([&] { return controlText(progress, IDC_STATUS) == "Step one"; });
      seen.push_back(controlText(progress, IDC_STATUS) + "|" + controlText(progress, IDC_PROGRESS_TEXT) + "|" +
                     std::to_string(stepBar(progress)) + "|" + std::to_string(totalBar(progress)));
      HDC dc = GetDC(progress);
      const LRESULT brush = SendMessageA(progress, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                         reinterpret_cast<LPARAM>(GetDlgItem(progress, IDC_STATUS)));
      LOGBRUSH colour = {};
      if (GetObjectA(reinterpret_cast<HBRUSH>(brush), sizeof colour, &colour)) brushColour = colour.lbColor;
      textBackground = GetBkColor(dc);
      backgroundMode = GetBkMode(dc);
      ReleaseDC(progress, dc);
      // The window's own brush, not the system's of the same colour.
      ownBrush = brush != 0 && reinterpret_cast<HBRUSH>(brush) != GetSysColorBrush(COLOR_3DFACE);
      m_script.proceed.set();
      m_script.reached.wait(20000);
      waitUntil([&] { return totalBar(progress) == 60; });
      seen.push_back(controlText(progress, IDC_STATUS) + "|" + controlText(progress, IDC_PROGRESS_TEXT) + "|" +
                     std::to_string(stepBar(progress)) + "|" + std::to_string(totalBar(progress)));
      m_script.proceed.set();
      waitUntil([&] { return !IsWindow(progress); });
      BoxSearch search{progress, nullptr};
      EnumWindows(findBox, reinterpret_cast<LPARAM>(&search));
      noBox = search.found == nullptr;
    });
    EXPECT_EQ(dialog.runModal(), IDOK);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"Step one|1 of 2|30|15", "Step two|2 of 2|100|60"}));
  EXPECT_TRUE(noBox);
  EXPECT_EQ(dialog.exitCode(), kExitDone);
  EXPECT_EQ(brushColour, RGB(212, 208, 200));
  EXPECT_TRUE(ownBrush);
  EXPECT_EQ(textBackground, RGB(77, 88, 210));
  EXPECT_EQ(backgroundMode, TRANSPARENT);
}

TEST_F(ProgressWindow, ErrorResultShowsTheAssembledTextWithTheSystemsOwn) {
  m_script.publish = -12;
  m_script.error = formatMessage(kMsgCannotOpenFile, "C:\\Temp\\voxasetup\\data.zip");
  m_script.systemError = ERROR_FILE_NOT_FOUND;
  char* system = nullptr;
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr,
                 ERROR_FILE_NOT_FOUND, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<char*>(&system), 0,
                 nullptr);
  ASSERT_NE(system, nullptr);
  const std::string expected = m_script.error + "- -12 - " + system + "- 2";
  LocalFree(system);

  CSetupDlg dialog(publishingWorker, m_elevation);
  Box box;
  {
    User user(dialog, [&](HWND progress) { box = answerBox(progress, IDOK); });
    EXPECT_EQ(dialog.runModal(), IDCANCEL);
  }
  EXPECT_EQ(box.text, expected);
  EXPECT_EQ(box.buttons, std::vector<int>{IDOK});
  EXPECT_EQ(box.caption, applicationName());
  EXPECT_EQ(dialog.exitCode(), kExitFailed);
}

TEST_F(ProgressWindow, FinishedRunShowsInstallationOrUninstallationDone) {
  for (bool removeAll : {false, true}) {
    m_script.removeAll = removeAll;
    CSetupDlg dialog(publishingWorker, m_elevation);
    Box box;
    {
      User user(dialog, [&](HWND progress) { box = answerBox(progress, IDOK); });
      EXPECT_EQ(dialog.runModal(), IDOK);
    }
    EXPECT_EQ(box.text, loadMessage(removeAll ? kMsgUninstallationDone : kMsgInstallationDone)) << removeAll;
    EXPECT_EQ(dialog.exitCode(), kExitDone);
  }
}

TEST_F(ProgressWindow, WorkerEndingWhileTheFinalBoxIsOpenShowsNoSecondBox) {
  CSetupDlg dialog(lateReturningWorker, m_elevation);
  std::vector<HWND> open;
  {
    User user(dialog, [&](HWND progress) {
      if (!waitForBox(progress)) return;
      m_script.proceed.set();
      m_script.reached.wait();
      // Time for the worker's tick to reach the window while the box is open.
      Sleep(200);
      open = boxesOf(progress);
      for (HWND box : open) press(box, IDOK);
    });
    EXPECT_EQ(dialog.runModal(), IDOK);
  }
  EXPECT_EQ(open.size(), 1u);
  EXPECT_EQ(dialog.exitCode(), kExitDone);
}

TEST_F(ProgressWindow, NeededRestartIsAskedByTheSystemsPromptAndADeclinedOneGives3010) {
  m_script.restartNeeded = true;
  CSetupDlg dialog(publishingWorker, m_elevation);
  Box box;
  {
    User user(dialog, [&](HWND progress) { box = answerBox(progress, IDNO); });
    EXPECT_EQ(dialog.runModal(), IDOK);
  }
  // The system's own question, not the final message.
  EXPECT_NE(box.text, loadMessage(kMsgInstallationDone));
  EXPECT_NE(box.text, "(no box)");
  EXPECT_EQ(box.buttons, (std::vector<int>{IDYES, IDNO}));
  EXPECT_EQ(dialog.exitCode(), kExitRestartNeeded);
}

TEST_F(ProgressWindow, CancelAnsweredNoLetsTheWorkerGoOnAndYesEndsTheRun) {
  CSetupDlg* dialog = new CSetupDlg(busyWorker, m_elevation);
  Box question;
  long whileAsked = 0;
  long afterAsked = 0;
  bool barsMoved = false;
  {
    User user(*dialog, [&](HWND progress) {
      waitUntil([&] { return m_script.loops > 0; });
      PostMessageA(GetDlgItem(progress, IDCANCEL), BM_CLICK, 0, 0);
      HWND box = waitForBox(progress);
      question = readBox(box);
      // Suspended: the worker takes no step while the question is open.
      whileAsked = m_script.loops;
      Sleep(100);
      afterAsked = m_script.loops;
      press(box, IDNO);
      const int bar = stepBar(progress);
      barsMoved = waitUntil([&] { return m_script.loops > afterAsked + 50 && stepBar(progress) != bar; });
      PostMessageA(GetDlgItem(progress, IDCANCEL), BM_CLICK, 0, 0);
      answerBox(progress, IDYES);
    });
    EXPECT_EQ(dialog->runModal(), IDCANCEL);
  }
  EXPECT_EQ(question.text, loadMessage(kMsgReallyCancel));
  EXPECT_EQ(question.buttons, (std::vector<int>{IDYES, IDNO}));
  EXPECT_EQ(afterAsked, whileAsked);
  EXPECT_TRUE(barsMoved);
  EXPECT_EQ(dialog->exitCode(), kExitCancelled);
  // The worker stays suspended; like the process, the test leaves the window's state to it.
  EXPECT_TRUE(dialog->workerLeftSuspended());
}

TEST_F(ProgressWindow, CancelWhileTheWorkerIsInsideATextUpdateDoesNotHang) {
  CSetupDlg* dialog = new CSetupDlg(textUpdatingWorker, m_elevation);
  int caughtInside = 0;
  int questions = 0;
  {
    User user(*dialog, [&](HWND progress) {
      m_script.reached.wait(20000);
      // Until the worker is caught holding the text lock (nearly always the first time).
      for (int attempt = 0; attempt < 20 && caughtInside == 0; ++attempt) {
        PostMessageA(GetDlgItem(progress, IDCANCEL), BM_CLICK, 0, 0);
        HWND box = waitForBox(progress);
        if (!box) break;
        ++questions;
        std::string status, detail;
        if (!dialog->readShownTexts(status, detail)) {
          ++caughtInside;
          // The window still answers while the question is open.
          SendMessageA(progress, WM_TIMER, 1, 0);
          press(box, IDYES);
        } else {
          press(box, IDNO);
        }
      }
    });
    EXPECT_EQ(dialog->runModal(), IDCANCEL);
  }
  EXPECT_EQ(caughtInside, 1) << "never caught inside a text update in " << questions << " questions";
  EXPECT_EQ(dialog->exitCode(), kExitCancelled);
}

TEST_F(ProgressWindow, NonAdministratorMarkedAsElevatedCannotElevate) {
  m_elevation.membership = Elevation::kNotAdministrator;
  theApp.m_strCommandLine = "/uninstall=5,\"C:\\Program Files\\Demo\" runasadmin";
  CSetupDlg dialog(publishingWorker, m_elevation);
  Box box;
  {
    User user(dialog, [&](HWND progress) { box = answerBox(progress, IDOK); });
    EXPECT_EQ(dialog.runModal(), 2);
  }
  EXPECT_EQ(box.text, "Can't elevate privileges");
  EXPECT_EQ(m_elevation.starts, 0);
  EXPECT_FALSE(m_script.ran);
  EXPECT_EQ(dialog.exitCode(), kExitFailed);
}

TEST_F(ProgressWindow, NonAdministratorStartsTheElevatedInstanceWithTheUninstallRequest) {
  m_elevation.membership = Elevation::kNotAdministrator;
  theApp.m_strCommandLine = "/UNINSTALL=5,C:\\Program Files\\Demo";
  CSetupDlg dialog(publishingWorker, m_elevation);
  EXPECT_EQ(dialog.runModal(), 1);
  EXPECT_EQ(m_elevation.starts, 1);
  EXPECT_EQ(m_elevation.parameters, "/uninstall=5,\"C:\\Program Files\\Demo\" runasadmin");
  EXPECT_NE(m_elevation.owner, nullptr);
  EXPECT_NE(dialog.elevatedInstance(), nullptr);
  EXPECT_FALSE(m_script.ran);
}

TEST_F(ProgressWindow, RefusedElevationIsAUserAbort) {
  m_elevation.membership = Elevation::kNotAdministrator;
  m_elevation.startError = ERROR_CANCELLED;
  CSetupDlg dialog(publishingWorker, m_elevation);
  Box box;
  {
    User user(dialog, [&](HWND progress) { box = answerBox(progress, IDOK); });
    EXPECT_EQ(dialog.runModal(), 2);
  }
  EXPECT_EQ(box.text, "User abort");
  EXPECT_EQ(m_elevation.parameters, "runasadmin");
  EXPECT_FALSE(m_script.ran);
  EXPECT_EQ(dialog.elevatedInstance(), nullptr);
  EXPECT_EQ(dialog.exitCode(), kExitCancelled);
}

TEST_F(ProgressWindow, OtherElevationFailuresAndAFailedCheckGoOnWithTheRun) {
  const struct {
    Elevation::Membership membership;
    uint32_t startError;
    int starts;
  } cases[] = {
      {Elevation::kNotAdministrator, ERROR_ACCESS_DENIED, 1},
      {Elevation::kCheckFailed, 0, 0},
      {Elevation::kAdministrator, 0, 0},
  };
  for (const auto& c : cases) {
    ScriptedElevation elevation;
    elevation.membership = c.membership;
    elevation.startError = c.startError;
    m_script.ran = false;
    m_script.publish = 2;
    theApp.m_strCommandLine = "/Uninstall=1036,D:\\Apps\\Demo";
    CSetupDlg dialog(publishingWorker, elevation);
    EXPECT_EQ(dialog.runModal(), IDOK) << c.membership;
    EXPECT_EQ(elevation.starts, c.starts) << c.membership;
    EXPECT_TRUE(m_script.ran) << c.membership;
    EXPECT_EQ(m_script.uninstallLanguage, 1036u);
    EXPECT_EQ(m_script.sourceDir, "D:\\Apps\\Demo");
    EXPECT_FALSE(m_script.programFiles.empty());
    EXPECT_EQ(dialog.exitCode(), kExitDone);
  }
}

TEST_F(ProgressWindow, UninstallRequestWithoutCommaEndsAtOnceWithoutTheWorker) {
  theApp.m_strCommandLine = "/uninstall=5";
  CSetupDlg dialog(publishingWorker, m_elevation);
  EXPECT_EQ(dialog.runModal(), IDCANCEL);
  EXPECT_FALSE(m_script.ran);
  EXPECT_EQ(dialog.exitCode(), kExitFailed);
}

TEST_F(ProgressWindow, RequestFurtherBackIsNotAnUninstall) {
  m_script.publish = 2;
  theApp.m_strCommandLine = "runasadmin /uninstall=5,D:\\Apps\\Demo";
  CSetupDlg dialog(publishingWorker, m_elevation);
  EXPECT_EQ(dialog.runModal(), IDOK);
  EXPECT_TRUE(m_script.ran);
  EXPECT_EQ(m_script.sourceDir, "");
}
