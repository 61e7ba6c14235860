// The resource step under Wine on the fixture programs built beside this test,
// through the project's unicows.dll loaded by its full path. Each case leaves
// its rewritten copy in resource_cases\ for check_languages.py, which reads the
// remaining languages with pefile; here: results, texts, file times, the
// read-only attribute, that the program still starts (its exit code is the
// number of the string table variant it finds), the calls the update
// functions receive and their failures, and the retry question for a file
// another process holds.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "catalogue.h"
#include "resource_language.h"
#include "state.h"

namespace {

// Bounds the waits between the test, its helper thread and the holding program, so that a missing
// signal fails the test instead of hanging it.
constexpr DWORD kEventWaitMs = 60000;

// The result keeps its last backslash, so file names are appended to it directly.
std::string programFolder() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder = path;
  return folder.substr(0, folder.find_last_of('\\') + 1);
}

std::string casesFolder() { return programFolder() + "resource_cases\\"; }

std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The update functions of our unicows.dll, shared by every test.
HMODULE g_unicows = nullptr;

// Loads the library once before the first test and frees it after the last, so the function
// pointers taken from it hold for the whole run.
class UpdateLibrary : public testing::Environment {
 public:
  void SetUp() override {
    const std::string path = programFolder() + "unicows\\unicows.dll";
    g_unicows = LoadLibraryA(path.c_str());
    ASSERT_NE(g_unicows, nullptr) << path << ": " << GetLastError();
    // Wine has a unicows.dll of its own; this must be ours.
    char loaded[MAX_PATH] = {};
    GetModuleFileNameA(g_unicows, loaded, MAX_PATH);
    ASSERT_EQ(lstrcmpiA(loaded, path.c_str()), 0) << "loaded " << loaded;
    CreateDirectoryA(casesFolder().c_str(), nullptr);
  }
  void TearDown() override { FreeLibrary(g_unicows); }
};
// Registration happens while globals are initialised, before main starts the tests. GoogleTest
// owns the object from then on, so it must not be deleted here.
const testing::Environment* const g_library = testing::AddGlobalTestEnvironment(new UpdateLibrary);

// Call this only from a running test: g_unicows is null until the environment has been set up. The
// state borrows the handle and the untyped function pointers, and the environment frees the
// library.
InstallationState stateWithUpdateFunctions() {
  InstallationState state;
  state.m_hUnicows = g_unicows;
  state.m_pfnBeginUpdateResourceW = reinterpret_cast<void*>(GetProcAddress(g_unicows, "BeginUpdateResourceW"));
  state.m_pfnUpdateResourceW = reinterpret_cast<void*>(GetProcAddress(g_unicows, "UpdateResourceW"));
  state.m_pfnEndUpdateResourceW = reinterpret_cast<void*>(GetProcAddress(g_unicows, "EndUpdateResourceW"));
  return state;
}

// A fresh copy of a fixture as case `name`, read-only when asked, with a
// creation time older than its last-write time.
constexpr uint64_t kCreation = 126227808000000000ull;   // 2001-01-01
// It differs from kCreation so that a check can tell which of the two times ended up in a file's
// creation time.
constexpr uint64_t kLastWrite = 127628946100000000ull;  // 2005-06-07 08:10:10

// FILETIME keeps the 64-bit count as two 32-bit halves; the cast to DWORD drops the high half, and
// value() below puts both together again.
FILETIME fileTime(uint64_t value) { return FILETIME{static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)}; }
uint64_t value(const FILETIME& time) { return static_cast<uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime; }

std::string prepareCase(const std::string& fixture, const std::string& name, bool readOnly) {
  const std::string path = casesFolder() + name;
  // A read-only copy left by an earlier run would make CopyFileA fail. When there is no such file
  // this call fails, which does no harm.
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_TRUE(CopyFileA((programFolder() + fixture).c_str(), path.c_str(), FALSE)) << path << ": " << GetLastError();
  HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(file, INVALID_HANDLE_VALUE) << path;
  const FILETIME creation = fileTime(kCreation);
  const FILETIME lastWrite = fileTime(kLastWrite);
  // The null in the middle leaves the last-access time as it is.
  EXPECT_TRUE(SetFileTime(file, &creation, nullptr, &lastWrite));
  CloseHandle(file);
  if (readOnly) EXPECT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
  return path;
}

// A failed ASSERT in here ends only this helper, not the test that calls it.
void expectTimesKept(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data = {};
  ASSERT_TRUE(GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) << path;
  EXPECT_EQ(value(data.ftLastWriteTime), kLastWrite) << path;
  // The creation time was set to kCreation, so finding kLastWrite here means the step changed it;
  // merely restoring both old times would fail.
  EXPECT_EQ(value(data.ftCreationTime), kLastWrite) << path << ": creation time takes the last-write time";
}

// Runs a program and gives its exit code; -1 when it cannot start.
long runProgram(const std::string& path, const std::string& arguments = "") {
  // The quotes keep a path with blanks in one piece. CreateProcessA takes the command line as a
  // writable buffer, so it is a local string and not a literal.
  std::string commandLine = "\"" + path + "\"" + (arguments.empty() ? "" : " " + arguments);
  STARTUPINFOA startup = {sizeof startup};
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(path.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process))
    return -1;
  WaitForSingleObject(process.hThread, INFINITE);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  // The code is final only once the process has ended, hence the waits before it.
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  // On Windows long has 32 bits, so a program ending with 0xFFFFFFFF would look like one that
  // cannot start.
  return static_cast<long>(code);
}

// One row per rewritten copy. The name is also the file name, so two rows with the same name would
// overwrite each other's result.
struct StepCase {
  const char* name;  // the copy's name in resource_cases (check_languages.py knows each)
  const char* fixture;
  uint32_t languageCode;
  bool readOnly;
  long exitCode;  // of the rewritten program: its remaining string table variant
};

class ResourceStep : public testing::TestWithParam<StepCase> {};

TEST_P(ResourceStep, KeepsOneLanguageTheTimeAndTheAttribute) {
  const StepCase& c = GetParam();
  const std::string path = prepareCase(c.fixture, c.name, c.readOnly);
  // Taken before the step, because the step rewrites this same file in place.
  const std::string before = readBytes(path);
  InstallationState state = stateWithUpdateFunctions();
  ASSERT_EQ(runResourceStep(state, path, c.languageCode, nullptr), 0) << state.m_strError << " " << state.m_dwLastError;
  EXPECT_EQ(state.m_strError, "");
  EXPECT_NE(readBytes(path), before) << "the resources were not rewritten";
  // Equal times alone would also hold for a step that did nothing to the contents, so the bytes
  // are compared first.
  expectTimesKept(path);
  const DWORD attributes = GetFileAttributesA(path.c_str());
  // Compared in both directions: a read-only file must be read-only again after the rewrite, and a
  // writable one must not become read-only.
  EXPECT_EQ((attributes & FILE_ATTRIBUTE_READONLY) != 0, c.readOnly) << std::hex << attributes;
  EXPECT_EQ(runProgram(path), c.exitCode);
}

// The step takes its own language codes, not Windows ids: the French cases pass 5 here, where
// direct calls of selectResourceLanguage pass 0x0C. With code 4 the bilingual program ends with 1,
// its English variant, and with 5 it ends with 5.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, ResourceStep,
    testing::Values(StepCase{"bilingual-german.exe", "fixture_bilingual.exe", 4, false, 1},
                    StepCase{"bilingual-french.exe", "fixture_bilingual.exe", 5, false, 5},
                    StepCase{"bilingual-french-readonly.exe", "fixture_bilingual.exe", 5, true, 5},
                    StepCase{"english-french.exe", "fixture_english.exe", 5, false, 1},
                    StepCase{"chinese-chinese.exe", "fixture_chinese.exe", 86, false, 404},
                    StepCase{"chinese-2006.exe", "fixture_chinese.exe", 2006, false, 1},
                    StepCase{"many-french.exe", "fixture_many.exe", 5, false, 5}),
    [](const testing::TestParamInfo<StepCase>& info) {
      // Test names may hold only letters, digits and underscores, so the extension is cut and
      // dashes are replaced: "bilingual-french.exe" becomes "bilingual_french".
      std::string name = info.param.name;
      name = name.substr(0, name.find('.'));
      for (char& ch : name)
        if (ch == '-') ch = '_';
      return name;
    });

TEST(ResourceStepOnOtherFiles, ATextFileStaysAsItWasWithItsLastWriteTime) {
  const std::string path = casesFolder() + "notes.txt";
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  {
    // The inner block closes the stream before the file is opened again below with no sharing,
    // which would fail while the stream was open.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "not a program\r\n";
  }
  HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  const FILETIME creation = fileTime(kCreation);
  const FILETIME lastWrite = fileTime(kLastWrite);
  SetFileTime(file, &creation, nullptr, &lastWrite);
  CloseHandle(file);
  InstallationState state = stateWithUpdateFunctions();
  state.m_dwLastError = 12345;
  uint32_t error = 12345;
  // A file without resources to choose from gives 1, not a negative error, and the error slot
  // keeps its old value. The step below turns this into success.
  EXPECT_EQ(selectResourceLanguage(path, 0x0C, error, state), 1);
  EXPECT_EQ(error, 12345u);
  EXPECT_EQ(runResourceStep(state, path, 5, nullptr), 0);
  EXPECT_EQ(readBytes(path), "not a program\r\n");
  // Although the contents stay, the step still sets the creation time to the last-write time.
  expectTimesKept(path);
}

TEST(ResourceStepOnOtherFiles, AMissingFileCannotBeRead) {
  const std::string path = casesFolder() + "missing.exe";
  // Removes a leftover, so that the file is certainly missing.
  DeleteFileA(path.c_str());
  InstallationState state = stateWithUpdateFunctions();
  EXPECT_EQ(runResourceStep(state, path, 5, nullptr), -100);
  EXPECT_EQ(state.m_strError, formatMessage(kMsgCannotReadFile, path.c_str()));
  EXPECT_EQ(state.m_dwLastError, static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
}

// The wanted 0x07 is not in the English fixture, so English stays, and the program started
// afterwards finds that variant and ends with 1.
TEST(SelectResourceLanguage, LeavesTheErrorCodeAloneOnSuccess) {
  const std::string path = prepareCase("fixture_english.exe", "english-select.exe", false);
  InstallationState state = stateWithUpdateFunctions();
  uint32_t error = 12345;
  EXPECT_EQ(selectResourceLanguage(path, 0x07, error, state), 0);
  EXPECT_EQ(error, 12345u);
  EXPECT_EQ(runProgram(path), 1);
}

// ---------------------------------------------------------------------------
// The update functions seen from the installer's side: the state's pointers
// lead to recorders that forward to our unicows.dll and can fail on demand.

using UpdateFn = BOOL(WINAPI*)(HANDLE, LPCWSTR, LPCWSTR, WORD, LPVOID, DWORD);
using EndFn = BOOL(WINAPI*)(HANDLE, BOOL);

// Holds the log of the calls, the failures asked for and the real functions to forward to. The
// recorders fill it, and the test reads it afterwards.
struct UpdateRecord {
  std::vector<std::wstring> updates;  // "type/name/language" per call
  std::vector<BOOL> ends;             // the discard flag per call
  // Compared with the length of the log after the call was added, which is at least 1, so 0 never
  // matches.
  std::size_t failingUpdate = 0;      // 1-based; 0 none fails
  bool failingEnd = false;
  UpdateFn update = nullptr;
  EndFn end = nullptr;
};
// The recorders must have the exact signatures of the system functions, which leave no room for a
// context, so they find the record through this global.
UpdateRecord* g_record = nullptr;

// A numeric type or name is a small number stored in the pointer itself; reading it as text would
// access an invalid address.
std::wstring keyText(LPCWSTR key) {
  return IS_INTRESOURCE(key) ? std::to_wstring(reinterpret_cast<ULONG_PTR>(key)) : std::wstring(key);
}

BOOL WINAPI recordUpdate(HANDLE handle, LPCWSTR type, LPCWSTR name, WORD language, LPVOID data, DWORD size) {
  wchar_t hex[8];
  // Four digits with leading zeros and the ending null fit in the 8 characters: 0x409 gives
  // "0409".
  swprintf(hex, 8, L"%04x", language);
  g_record->updates.push_back(keyText(type) + L"/" + keyText(name) + L"/" + hex);
  // The failing call is logged but not forwarded, so the log length shows at which call the
  // installer stopped.
  if (g_record->updates.size() == g_record->failingUpdate) {
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
  }
  return g_record->update(handle, type, name, language, data, size);
}

BOOL WINAPI recordEnd(HANDLE handle, BOOL discard) {
  g_record->ends.push_back(discard);
  if (!g_record->failingEnd) return g_record->end(handle, discard);
  // Even a failure on demand ends the real update, with discard set, so that its handle is
  // released and the file stays unwritten. The error is set afterwards, since the real call may
  // change it.
  g_record->end(handle, TRUE);
  SetLastError(ERROR_WRITE_FAULT);
  return FALSE;
}

// Puts the recorders between the installer and the library for one test. The begin function is
// left as it is, so the handles passed on are real ones.
class SelectWithRecorder : public testing::Test {
 protected:
  void SetUp() override {
    m_state = stateWithUpdateFunctions();
    // The real pointers must be saved before they are replaced below; otherwise the recorders
    // would forward to themselves without end.
    m_record.update = reinterpret_cast<UpdateFn>(m_state.m_pfnUpdateResourceW);
    m_record.end = reinterpret_cast<EndFn>(m_state.m_pfnEndUpdateResourceW);
    m_state.m_pfnUpdateResourceW = reinterpret_cast<void*>(recordUpdate);
    m_state.m_pfnEndUpdateResourceW = reinterpret_cast<void*>(recordEnd);
    g_record = &m_record;
  }
  // The record is a member of this fixture and goes with it, so the global must not keep pointing
  // at it.
  void TearDown() override { g_record = nullptr; }

  InstallationState m_state;
  UpdateRecord m_record;
};

// Six resources give six calls, one per resource with its chosen variant. 10/300 has no French
// variant and keeps 0409. Type 10 comes after 6, which shows that types are ordered as numbers and
// not as text.
TEST_F(SelectWithRecorder, AddsEachChosenVariantInEnumerationOrderWithUtf16Names) {
  const std::string path = prepareCase("fixture_bilingual.exe", "recorded.exe", false);
  uint32_t error = 0;
  ASSERT_EQ(selectResourceLanguage(path, 0x0C, error, m_state), 0);
  // Named types come first, then numbers in ascending order; the name's É is U+00C9.
  const std::vector<std::wstring> expected = {L"DONNEES/\u00c9CRAN/040c", L"4/200/040c", L"5/100/040c",
                                              L"6/1/040c", L"10/300/0409", L"16/1/040c"};
  EXPECT_EQ(m_record.updates, expected);
  // The update is ended once, with the discard flag off, so the changes are written.
  EXPECT_EQ(m_record.ends, std::vector<BOOL>{FALSE});
}

TEST_F(SelectWithRecorder, AFailedResourceDiscardsTheUpdateAndLeavesTheFile) {
  const std::string path = prepareCase("fixture_bilingual.exe", "failed-update.exe", false);
  const std::string before = readBytes(path);
  // The first two resources go through and the third, 5/100, fails. The update must then be ended
  // with discard on, or the two already added would be written.
  m_record.failingUpdate = 3;
  uint32_t error = 0;
  EXPECT_EQ(selectResourceLanguage(path, 0x0C, error, m_state), -4);
  EXPECT_EQ(error, static_cast<uint32_t>(ERROR_DISK_FULL));
  EXPECT_EQ(m_record.updates.size(), 3u) << "no resource is added after the failure";
  EXPECT_EQ(m_record.ends, std::vector<BOOL>{TRUE});
  EXPECT_EQ(readBytes(path), before);
}

// Here all six resources are added and only the final write fails, which gives -3 instead of the
// -4 of a failed resource.
TEST_F(SelectWithRecorder, AFailedWriteGivesMinus3WithItsError) {
  const std::string path = prepareCase("fixture_bilingual.exe", "failed-end.exe", false);
  m_record.failingEnd = true;
  uint32_t error = 0;
  EXPECT_EQ(selectResourceLanguage(path, 0x0C, error, m_state), -3);
  EXPECT_EQ(error, static_cast<uint32_t>(ERROR_WRITE_FAULT));
  EXPECT_EQ(m_record.updates.size(), 6u);
}

// ---------------------------------------------------------------------------
// A file held by another process: the fixture program itself, running from
// the copy, so the copy can be read but not rewritten.

struct BoxWatch {
  // A manual-reset event stays set, so the answering thread sees it even if it starts to wait
  // after the box has appeared. It is set after the other fields are filled, so that thread can
  // read them once its wait returns.
  HANDLE shown = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HWND box = nullptr;
  // Counts different boxes, so that a question asked twice shows.
  int count = 0;
  std::string text;
  bool icon = false;
  bool yesNo = false;
};
// The hook gets no context of its own and uses this pointer without a null check. Set it before
// the hook is installed and clear it only after the hook is removed.
BoxWatch* g_watch = nullptr;

// An icon control counts only if it is visible and has an image. Returning TRUE goes on to the
// next child, so the flag ends up set if one of them qualifies.
BOOL CALLBACK findIcon(HWND child, LPARAM found) {
  const LONG style = GetWindowLongA(child, GWL_STYLE);
  if ((style & SS_TYPEMASK) == SS_ICON && IsWindowVisible(child) && SendMessageA(child, STM_GETICON, 0, 0))
    *reinterpret_cast<bool*>(found) = true;
  return TRUE;
}

// Runs on the thread that shows the box, once it is set up and activated.
LRESULT CALLBACK watchBoxes(int code, WPARAM wParam, LPARAM lParam) {
  HWND window = reinterpret_cast<HWND>(wParam);
  char className[16] = {};
  // The class #32770 is that of the system's dialogs, message boxes included. A box can be
  // activated more than once, so the handle already seen is skipped and counted once.
  if (code == HCBT_ACTIVATE && window != g_watch->box && GetClassNameA(window, className, sizeof className) &&
      std::strcmp(className, "#32770") == 0) {
    g_watch->box = window;
    ++g_watch->count;
    char text[256] = {};
    // 0xFFFF is the control id of the text in a message box.
    GetDlgItemTextA(window, 0xFFFF, text, sizeof text);
    g_watch->text = text;
    g_watch->icon = false;
    EnumChildWindows(window, findIcon, reinterpret_cast<LPARAM>(&g_watch->icon));
    g_watch->yesNo = GetDlgItem(window, IDYES) && GetDlgItem(window, IDNO) && !GetDlgItem(window, IDCANCEL);
    // Comes last: the other thread may answer as soon as this is set, so the fields have to be
    // complete.
    SetEvent(g_watch->shown);
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

// The program holding the copy; it ends when released.
class Holder {
 public:
  bool start(const std::string& path, const std::string& tag) {
    // The process id and the tag keep the event names of different runs and tests apart.
    const std::string readyName = "voxa_resource_ready_" + tag + std::to_string(GetCurrentProcessId());
    const std::string releaseName = "voxa_resource_release_" + tag + std::to_string(GetCurrentProcessId());
    // Both events exist before the program starts, so it can open them by name.
    m_hReady = CreateEventA(nullptr, TRUE, FALSE, readyName.c_str());
    m_hRelease = CreateEventA(nullptr, TRUE, FALSE, releaseName.c_str());
    std::string commandLine = "\"" + path + "\" hold " + readyName + " " + releaseName;
    STARTUPINFOA startup = {sizeof startup};
    if (!CreateProcessA(path.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &m_process))
      return false;
    HANDLE waits[2] = {m_hReady, m_process.hProcess};
    // Only the ready event gives WAIT_OBJECT_0. A program that ends early gives the next value,
    // and a timeout another, so both count as a failed start.
    return WaitForMultipleObjects(2, waits, FALSE, kEventWaitMs) == WAIT_OBJECT_0;
  }
  // May be called again: the event stays set and an ended process stays signalled, so a test can
  // stop the holder and the destructor can do it once more.
  bool stop() {
    SetEvent(m_hRelease);
    return WaitForSingleObject(m_process.hProcess, kEventWaitMs) == WAIT_OBJECT_0;
  }
  ~Holder() {
    // The process handle is null when the program was never started, and then there is nothing to
    // stop.
    if (m_process.hProcess) {
      stop();
      CloseHandle(m_process.hThread);
      CloseHandle(m_process.hProcess);
    }
    CloseHandle(m_hReady);
    CloseHandle(m_hRelease);
  }

 private:
  HANDLE m_hReady = nullptr;
  HANDLE m_hRelease = nullptr;
  PROCESS_INFORMATION m_process = {};
};

// Answers the first question, after releasing the file when the answer is Yes.
struct Answerer {
  BoxWatch* watch;
  Holder* holder;
  int answer;
  // Wakes the thread when the step returns without having asked, so that joining it does not take
  // the full timeout.
  HANDLE stepDone;
  // Written by the answering thread and read by the test only after that thread has ended, so it
  // needs no lock.
  bool released = false;
};

// Runs on a second thread because the box blocks the one that runs the step.
DWORD WINAPI answerQuestion(void* parameter) {
  Answerer& a = *static_cast<Answerer*>(parameter);
  HANDLE waits[2] = {a.watch->shown, a.stepDone};
  if (WaitForMultipleObjects(2, waits, FALSE, kEventWaitMs) != WAIT_OBJECT_0) return 1;
  // The file is released before the answer is given, and stop() waits for the program to end, so
  // the retry finds the file free. On No the program goes on holding it.
  if (a.answer == IDYES) a.released = a.holder->stop();
  // This is the message a clicked button sends: its id and BN_CLICKED in wParam, its handle in
  // lParam. It is posted, so this thread does not wait for the box to handle it.
  PostMessageA(a.watch->box, WM_COMMAND, MAKEWPARAM(a.answer, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(a.watch->box, a.answer)));
  return 0;
}

// Under Wine the failed update reports error 0, so the error slot starts with
// a value no failure gives.
constexpr uint32_t kUnsetError = 0xE0001234u;

// Runs the step on the calling thread with a second thread ready to answer. The hook covers only
// the calling thread, which is the one that shows the box.
int stepWithAnswer(InstallationState& state, const std::string& path, Holder& holder, int answer, BoxWatch& watch) {
  state.m_dwLastError = kUnsetError;
  g_watch = &watch;
  HHOOK hook = SetWindowsHookExA(WH_CBT, watchBoxes, nullptr, GetCurrentThreadId());
  Answerer answerer{&watch, &holder, answer, CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  HANDLE thread = CreateThread(nullptr, 0, answerQuestion, &answerer, 0, nullptr);
  const int result = runResourceStep(state, path, 5, nullptr);
  SetEvent(answerer.stepDone);
  // The thread uses answerer, which lives on this stack, and its event, so it must have ended
  // before the handle is closed and the result is read.
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  CloseHandle(answerer.stepDone);
  UnhookWindowsHookEx(hook);
  g_watch = nullptr;
  EXPECT_EQ(answerer.released, answer == IDYES);
  return result;
}

// A count of 1 means that one answer settled it: after Yes the retry worked, and after No there
// was no further question.
void expectRetryQuestion(const BoxWatch& watch) {
  EXPECT_EQ(watch.count, 1);
  EXPECT_EQ(watch.text, "myretry13");
  EXPECT_FALSE(watch.icon) << "the retry question shows no icon";
  EXPECT_TRUE(watch.yesNo) << "Yes and No only";
}

TEST(ResourceStepOnAHeldFile, YesAfterTheFileIsReleasedRewritesIt) {
  const std::string path = prepareCase("fixture_bilingual.exe", "held-yes.exe", false);
  Holder holder;
  ASSERT_TRUE(holder.start(path, "yes"));
  InstallationState state = stateWithUpdateFunctions();
  BoxWatch watch;
  EXPECT_EQ(stepWithAnswer(state, path, holder, IDYES, watch), 0) << state.m_strError;
  expectRetryQuestion(watch);
  // The error of the first attempt remains in the state although the retry succeeded, so a caller
  // must go by the result and not by this field.
  EXPECT_NE(state.m_dwLastError, kUnsetError) << "the failed attempt stores its error";
  expectTimesKept(path);
  EXPECT_EQ(runProgram(path), 5);
}

TEST(ResourceStepOnAHeldFile, NoEndsWithCannotWriteAndLeavesTheFile) {
  const std::string path = prepareCase("fixture_bilingual.exe", "held-no.exe", false);
  const std::string before = readBytes(path);
  Holder holder;
  ASSERT_TRUE(holder.start(path, "no"));
  InstallationState state = stateWithUpdateFunctions();
  BoxWatch watch;
  // The holder still runs during the whole step, so nothing but the answer ends the attempts.
  EXPECT_EQ(stepWithAnswer(state, path, holder, IDNO, watch), -102);
  expectRetryQuestion(watch);
  EXPECT_EQ(state.m_strError, formatMessage(kMsgCannotWrite, path.c_str()));
  EXPECT_NE(state.m_dwLastError, kUnsetError) << "the failed attempt stores its error";
  // The program is ended here and not left to the destructor, so that a holder that does not stop
  // fails the test.
  ASSERT_TRUE(holder.stop());
  EXPECT_EQ(readBytes(path), before);
}

TEST(ResourceStepOnAHeldFile, WithoutQuestionsAFailedRewriteEndsAsNo) {
  const std::string path = prepareCase("fixture_bilingual.exe", "held-unattended.exe", false);
  const std::string before = readBytes(path);
  Holder holder;
  ASSERT_TRUE(holder.start(path, "unattended"));
  InstallationState state = stateWithUpdateFunctions();
  BoxWatch watch;
  g_watch = &watch;
  // No thread answers in this test; the hook is there only to count boxes, and one that did appear
  // would leave the step waiting.
  HHOOK hook = SetWindowsHookExA(WH_CBT, watchBoxes, nullptr, GetCurrentThreadId());
  // The last argument turns the questions off, and the result is the same -102 as for the answer
  // No.
  EXPECT_EQ(runResourceStep(state, path, 5, nullptr, false), -102);
  UnhookWindowsHookEx(hook);
  g_watch = nullptr;
  EXPECT_EQ(watch.count, 0) << "nobody is there to answer";
  EXPECT_EQ(state.m_strError, formatMessage(kMsgCannotWrite, path.c_str()));
  ASSERT_TRUE(holder.stop());
  EXPECT_EQ(readBytes(path), before);
}

}  // namespace
