// The options dialog run by runOptionsDialog on a worker thread of this
// process, as the installer runs it, and driven from the test thread. Holding
// the state's directory lock stops the scan thread at its next file, so the
// states between a change and the end of its scan are seen for certain: rows
// show "Checking...", Install is disabled and ignored, and the 20-second bound
// of Cancel ends the dialog while messages keep flowing.
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalogue.h"
#include "languages.h"
#include "options.h"
#include "options_dialog.h"
#include "resource.h"

namespace {

// Serves both as the longest ordinary wait and as the time the dialog is expected to hold out in
// the cancel case, so changing it also changes what that case demands.
constexpr DWORD kBoundMs = 20000;

// Polls every 10 ms and tests the condition before the clock, so a condition that already holds
// succeeds whatever the timeout. The unsigned subtraction stays right when the tick count wraps
// past zero.
bool waitUntil(const std::function<bool()>& condition, DWORD timeoutMs = kBoundMs) {
  const DWORD start = GetTickCount();
  while (!condition()) {
    if (GetTickCount() - start > timeoutMs) return false;
    Sleep(10);
  }
  return true;
}

// The recorded time is zero, so a real file of that name is newer and reads as up to date whatever
// its date. An empty language field applies to every language.
std::string fileLine(unsigned feature, const std::string& name, const std::string& languages) {
  return std::to_string(feature) + ",0,0,<InstallDir>," + name + ",4096,00000000,00000000," + languages +
         ",0,,,,0,0,0,0,,0,,2,\n";
}

// A directory of its own under the temporary directory, removed with its files.
class TemporaryDirectory {
 public:
  // GetTempPathA ends its result with a backslash, so none is added. The process id keeps parallel
  // runs apart; tests of one process reuse the name one after the other.
  TemporaryDirectory() {
    char base[MAX_PATH];
    GetTempPathA(MAX_PATH, base);
    m_strPath = std::string(base) + "options-wine-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(m_strPath.c_str(), nullptr);
  }
  // The files go first because RemoveDirectoryA refuses a directory that is not empty.
  ~TemporaryDirectory() {
    for (const std::string& file : m_aFiles) DeleteFileA(file.c_str());
    RemoveDirectoryA(m_strPath.c_str());
  }
  // The temporary stream closes at the end of its statement, so the file is on disk and no longer
  // open when the scan looks for it.
  void addFile(const std::string& name) {
    m_aFiles.push_back(m_strPath + "\\" + name);
    std::ofstream(m_aFiles.back()) << "x";
  }
  const std::string& path() const { return m_strPath; }

 private:
  std::string m_strPath;
  std::vector<std::string> m_aFiles;
};

// Runs the dialog on a worker thread that writes straight into the fixture's members. A test reads
// m_bChosen, m_choice and the records only once ended() holds, since the worker fills them without
// a lock.
class RunningDialog : public ::testing::Test {
 protected:
  // Only french.txt exists on disk. Feature 0 therefore stays absent, and feature 2 is absent in
  // English but present in French, which makes a language change visible in its row.
  void SetUp() override {
    m_directory.addFile("french.txt");
    m_state.m_aFeatureLines = {"#0,Base,1,-1,0\n", "#1,Cut\n", "#2,Texts,2,0,0\n"};
    m_state.m_aFileLines = {fileLine(0, "base.exe", ""), fileLine(2, "english.txt", "[EN]"),
                          fileLine(2, "french.txt", "[FR]")};
    m_state.m_aInstalledState.assign(m_state.m_aFileLines.size(), std::string());
    m_state.setInstallDir(m_directory.path());
  }

  // A test may finish, or fail, with the dialog still open. OK is posted, not sent, so this thread
  // does not block inside the handler, and the worker is waited for because it uses members that
  // are destroyed next.
  void TearDown() override {
    if (m_hWorker) {
      if (WaitForSingleObject(m_hWorker, 0) == WAIT_TIMEOUT && IsWindow(m_hDialog)) {
        PostMessageA(m_hDialog, WM_COMMAND, IDOK, 0);
      }
      WaitForSingleObject(m_hWorker, kBoundMs);
      CloseHandle(m_hWorker);
    }
  }

  static DWORD WINAPI worker(void* argument) {
    RunningDialog* self = static_cast<RunningDialog*>(argument);
    self->m_bChosen = runOptionsDialog(self->m_state, self->m_choice, self->m_pDialog);
    return 0;
  }

  // Options dialog and message box share the system dialog class #32770, so both are collected. A
  // longer class name is cut to fit the buffer and cannot match.
  static BOOL CALLBACK collect(HWND window, LPARAM found) {
    char name[16] = {};
    GetClassNameA(window, name, sizeof name);
    if (IsWindowVisible(window) && std::string(name) == "#32770")
      reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
    return TRUE;
  }

  // The worker's visible dialogs: the options dialog, then any message box.
  std::vector<HWND> workerWindows() const {
    std::vector<HWND> found;
    EnumThreadWindows(m_nWorkerId, collect, reinterpret_cast<LPARAM>(&found));
    return found;
  }

  void open() {
    m_hWorker = CreateThread(nullptr, 0, worker, this, 0, &m_nWorkerId);
    ASSERT_TRUE(m_hWorker);
    ASSERT_TRUE(waitUntil([this] { return !workerWindows().empty(); })) << "the dialog shows";
    m_hDialog = workerWindows().front();
    m_hList = GetDlgItem(m_hDialog, IDC_FEATURES);
    // The scan made at opening has to end first, so that every test starts from settled rows and
    // an enabled Install button.
    ASSERT_TRUE(waitReady());
  }

  bool waitReady() { return waitUntil([this] { return IsWindowEnabled(GetDlgItem(m_hDialog, IDOK)) != FALSE; }); }
  // The thread handle is signalled only when the worker has exited, that is after runOptionsDialog
  // returned and its result was stored.
  bool ended() const { return WaitForSingleObject(m_hWorker, 0) == WAIT_OBJECT_0; }

  // The list view writes into this thread's buffer, which works because both threads share one
  // process. SendMessageA returns only when the dialog's thread has filled it.
  std::string rowText(int row, int column) const {
    char text[260] = {};
    LVITEMA item = {};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    SendMessageA(m_hList, LVM_GETITEMTEXTA, row, reinterpret_cast<LPARAM>(&item));
    return text;
  }

  int rowCount() const { return static_cast<int>(SendMessageA(m_hList, LVM_GETITEMCOUNT, 0, 0)); }

  // The language box's French flag, chosen as a user does.
  void chooseFrench() {
    // CB_SETCURSEL sends no notification, so the CBN_SELCHANGE a click would cause is sent by
    // hand. When the call returns, the dialog has handled the change.
    HWND combo = GetDlgItem(m_hDialog, IDC_LANGUAGE);
    SendMessageA(combo, CB_SETCURSEL, 1, 0);
    SendMessageA(m_hDialog, WM_COMMAND, MAKEWPARAM(IDC_LANGUAGE, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
  }

  TemporaryDirectory m_directory;
  InstallationState m_state;
  OptionsChoice m_choice;
  bool m_bChosen = false;
  std::unique_ptr<options> m_pDialog;  // after m_state, which it refers to
  HWND m_hDialog = nullptr;
  HWND m_hList = nullptr;

 private:
  HANDLE m_hWorker = nullptr;
  DWORD m_nWorkerId = 0;
};

TEST_F(RunningDialog, LanguageChangeShowsCheckingAndDisablesInstallUntilItsScanEnds) {
  open();
  ASSERT_EQ(rowCount(), 2) << "the cut feature line has no row";
  // Row 1 belongs to feature 2, because the cut feature 1 takes no row. Its file for the opening
  // language, english.txt, does not exist.
  EXPECT_EQ(rowText(1, 2), loadMessage(kMsgNotYetInstalled));
  {
    // Must be held before the language changes; otherwise the scan could finish before the rows
    // are read. Leaving the block releases it and lets the scan run on.
    std::lock_guard<std::mutex> scanStopsAtItsNextFile(m_state.dirLock().mutex);
    chooseFrench();
    for (int row = 0; row < 2; ++row) EXPECT_EQ(rowText(row, 2), loadMessage(kMsgChecking)) << "row " << row;
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(m_hDialog, IDOK)));
    // Starts non-empty, so the empty text can only come from the control.
    char disk[64] = "not emptied";
    GetDlgItemTextA(m_hDialog, IDC_DISK_SPACE, disk, sizeof disk);
    EXPECT_STREQ(disk, "");
    // Sent rather than posted, so the dialog has already dealt with the click when the next line
    // looks at it.
    SendMessageA(m_hDialog, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(IsWindowVisible(m_hDialog)) << "Install is ignored while a request is pending";
  }
  ASSERT_TRUE(waitReady());
  EXPECT_EQ(rowText(1, 2), loadMessage(kMsgUpToDate)) << "french.txt is there";
  EXPECT_EQ(rowText(0, 2), loadMessage(kMsgNotYetInstalled));
  SendMessageA(m_hDialog, WM_COMMAND, IDOK, 0);
  ASSERT_TRUE(waitUntil([this] { return ended(); }));
  EXPECT_TRUE(m_bChosen);
  EXPECT_EQ(m_choice.language, 5u);
  EXPECT_EQ(m_choice.selected, (std::vector<int>{1, 0, 1})) << "one entry per feature, the cut one not chosen";
  EXPECT_FALSE(m_choice.scanPending);
  // The English file does not apply to language 5 and keeps an empty record; french.txt holds the
  // single byte "x", so its record starts with size 1.
  EXPECT_EQ(m_state.m_aInstalledState[1], "");
  EXPECT_EQ(m_state.m_aInstalledState[2].substr(0, 2), "1,");
}

TEST_F(RunningDialog, CancelEndsAfterTwentySecondsOfAStuckScanWithMessagesFlowingAndReturnsOnceTheScanEnds) {
  open();
  // A unique_lock, because the mutex has to be released in mid-test, after the dialog window has
  // gone.
  std::unique_lock<std::mutex> stuck(m_state.dirLock().mutex);
  chooseFrench();
  // Posted, because the handler opens a modal question and a sent message would not return until
  // it was answered.
  PostMessageA(m_hDialog, WM_COMMAND, IDCANCEL, 0);
  ASSERT_TRUE(waitUntil([this] { return workerWindows().size() == 2; })) << "the question shows";
  // Takes whichever window is not the dialog, so the enumeration order does not matter.
  HWND question = workerWindows().back() == m_hDialog ? workerWindows().front() : workerWindows().back();
  const DWORD answered = GetTickCount();
  PostMessageA(question, WM_COMMAND, IDYES, 0);
  ASSERT_TRUE(waitUntil([&] { return !IsWindow(question); }));
  DWORD_PTR rows = 0;
  // Returns zero if the dialog's thread does not answer within 5 seconds, so a dialog that blocked
  // while waiting would fail here instead of hanging the test.
  EXPECT_TRUE(SendMessageTimeoutA(m_hList, LVM_GETITEMCOUNT, 0, 0, SMTO_BLOCK, 5000, &rows))
      << "the dialog answers while it waits";
  EXPECT_EQ(rows, 2u);
  ASSERT_TRUE(waitUntil([this] { return !IsWindow(m_hDialog); }, 2 * kBoundMs));
  // Counted from just before the answer was posted. At least 19500 ms must pass; the 500 ms of
  // slack absorbs the coarse tick count.
  EXPECT_GE(GetTickCount() - answered, kBoundMs - 500) << "the dialog waited for the scan thread";
  EXPECT_FALSE(ended()) << "the dialog object outlives its scan thread";
  // The scan thread can now take the lock and finish, which is what lets runOptionsDialog return.
  stuck.unlock();
  ASSERT_TRUE(waitUntil([this] { return ended(); }));
  EXPECT_FALSE(m_bChosen);
}

// The scan lists the folder: a file another program holds open without sharing
// is found with its size and time, and the installation then deals with it in use.
TEST_F(RunningDialog, FileHeldOpenWithoutSharingReadsAsInstalled) {
  const std::string path = m_directory.path() + "\\french.txt";
  // Share mode 0 makes any other attempt to open the file fail, so a scan that opened files to
  // read their size would miss it.
  HANDLE held = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  open();
  chooseFrench();
  ASSERT_TRUE(waitReady());
  EXPECT_EQ(rowText(1, 2), loadMessage(kMsgUpToDate));
  // Has to come before the fixture's directory is removed, as a file held without delete sharing
  // cannot be deleted.
  CloseHandle(held);
}

// Paints on magenta and reads back: what a cell of the combo box shows.
class Canvas {
 public:
  // The bitmap is made compatible with the screen, not with the memory DC: a new memory DC holds a
  // monochrome bitmap, and one made to match it would lose the colours.
  Canvas(int width, int height) : m_nWidth(width), m_nHeight(height) {
    HDC screen = GetDC(nullptr);
    m_hDC = CreateCompatibleDC(screen);
    m_hBitmap = CreateCompatibleBitmap(screen, width, height);
    ReleaseDC(nullptr, screen);
    m_hPrevious = SelectObject(m_hDC, m_hBitmap);
  }
  // The first bitmap is selected back before deletion, since a bitmap still selected into a DC
  // cannot be deleted.
  ~Canvas() {
    SelectObject(m_hDC, m_hPrevious);
    DeleteObject(m_hBitmap);
    DeleteDC(m_hDC);
  }
  // Returns the DC, so a caller can wipe and draw in one expression; pixels left magenta were not
  // painted.
  HDC clear() {
    HBRUSH magenta = CreateSolidBrush(kMagenta);
    const RECT all = {0, 0, m_nWidth, m_nHeight};
    FillRect(m_hDC, &all, magenta);
    DeleteObject(magenta);
    return m_hDC;
  }
  std::vector<COLORREF> row(int y) const {
    std::vector<COLORREF> pixels;
    for (int x = 0; x < m_nWidth; ++x) pixels.push_back(GetPixel(m_hDC, x, y));
    return pixels;
  }
  static constexpr COLORREF kMagenta = RGB(255, 0, 255);

 private:
  int m_nWidth, m_nHeight;
  HDC m_hDC;
  HBITMAP m_hBitmap;
  HGDIOBJ m_hPrevious;
};

TEST_F(RunningDialog, EveryFlagShowsUndistortedInTheMiddleOfItsCell) {
  open();
  HWND combo = GetDlgItem(m_hDialog, IDC_LANGUAGE);
  HIMAGELIST flags = reinterpret_cast<HIMAGELIST>(SendMessageA(combo, CBEM_GETIMAGELIST, 0, 0));
  int width = 0, height = 0;
  ASSERT_TRUE(ImageList_GetIconSize(flags, &width, &height));
  ASSERT_EQ(width, 50);
  ASSERT_EQ(height, 40);
  ASSERT_EQ(SendMessageA(combo, CB_GETCOUNT, 0, 0), 15);
  // The flag strip holds the flags side by side in the order of their numbers.
  std::vector<unsigned> numbers;
  // Flag numbers may have gaps, so a flag's place in the strip is its rank among the sorted
  // numbers, not the number itself.
  for (const OfferedLanguage& language : kOfferedLanguages) numbers.push_back(language.flagIcon);
  std::sort(numbers.begin(), numbers.end());
  HBITMAP strip = static_cast<HBITMAP>(
      LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDB_FLAGS), IMAGE_BITMAP, 0, 0, 0));
  ASSERT_TRUE(strip);
  HDC stripDC = CreateCompatibleDC(nullptr);
  HGDIOBJ previous = SelectObject(stripDC, strip);
  // A flag is 34 rows high in a cell of 40, which leaves (40 - 34) / 2 = 3 empty rows above and
  // below.
  Canvas cell(50, 40), flag(50, 34);
  const std::vector<COLORREF> empty(50, Canvas::kMagenta);
  for (int index = 0; index < 15; ++index) {
    COMBOBOXEXITEMA item = {};
    item.mask = CBEIF_IMAGE | CBEIF_LPARAM;
    item.iItem = index;
    ASSERT_TRUE(SendMessageA(combo, CBEM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item)));
    // The item's lParam is its index in kOfferedLanguages, so the box may list the languages in
    // another order than the table.
    const unsigned number = kOfferedLanguages[item.lParam].flagIcon;
    const int piece = static_cast<int>(std::find(numbers.begin(), numbers.end(), number) - numbers.begin());
    // Each flag is 50 pixels wide: rank 2, for example, is copied from x = 100.
    BitBlt(flag.clear(), 0, 0, 50, 34, stripDC, piece * 50, 0, SRCCOPY);
    ImageList_Draw(flags, item.iImage, cell.clear(), 0, 0, ILD_NORMAL);
    for (int y : {0, 1, 2, 37, 38, 39}) EXPECT_EQ(cell.row(y), empty) << "flag " << number << ", row " << y;
    // Row y of the flag lands on row y + 3 of the cell. ASSERT stops at the first difference
    // instead of reporting up to 34 rows of pixels.
    for (int y = 0; y < 34; ++y) ASSERT_EQ(cell.row(y + 3), flag.row(y)) << "flag " << number << ", row " << y;
  }
  SelectObject(stripDC, previous);
  DeleteDC(stripDC);
  DeleteObject(strip);
}

}  // namespace
