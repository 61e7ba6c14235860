// The built voxasetup.exe under Wine: the resources it carries, and a real run
// in the user language of the test (LANG) that shows the progress window and
// ends on the worker's result. VOXA_SETUP_EXE names the executable (a host path).
#include <windows.h>

#include <commctrl.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dialog_texts.h"
#include "language_variant.h"
#include "resource.h"

namespace {

// Host paths reach Wine through its drive Z:, the host's root.
std::wstring setupPath() {
  // An unset variable gives an empty path, since a null pointer must not reach the conversion.
  const char* host = std::getenv("VOXA_SETUP_EXE");
  std::wstring path = widen(host ? host : "");
  // Only an absolute host path is rewritten: /build/voxasetup.exe becomes Z:\build\voxasetup.exe,
  // while a path that already has a drive letter passes unchanged.
  if (!path.empty() && path[0] == L'/') {
    for (wchar_t& c : path) {
      if (c == L'/') c = L'\\';
    }
    path = L"Z:" + path;
  }
  return path;
}

// ---------------------------------------------------------------------------

using ResourceKey = std::pair<ULONG_PTR, ULONG_PTR>;  // type, name (both numbers)
using ResourceLanguages = std::map<ResourceKey, std::set<WORD>>;

// Innermost of three nested callbacks: types lead to names, names to languages, and the map
// travels through all of them as an integer. Type and name are stored as numbers, which holds only
// for resources identified by number; for a string name the value would be an address.
BOOL CALLBACK addLanguage(HMODULE, LPCWSTR type, LPCWSTR name, WORD language, LONG_PTR found) {
  (*reinterpret_cast<ResourceLanguages*>(found))[{reinterpret_cast<ULONG_PTR>(type),
                                                   reinterpret_cast<ULONG_PTR>(name)}].insert(language);
  return TRUE;
}

// The inner enumeration's result is passed on, so a failure there also ends the outer enumeration.
BOOL CALLBACK addName(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR found) {
  return EnumResourceLanguagesW(module, type, name, addLanguage, found);
}

BOOL CALLBACK addType(HMODULE module, LPWSTR type, LONG_PTR found) {
  return EnumResourceNamesW(module, type, addName, found);
}

// The sets are compared by exact identifier. English without a sublanguage is 0x0009, so a
// resource compiled as US English, 0x0409, would not match.
const WORD kEnglishLang = MAKELANGID(LANG_ENGLISH, SUBLANG_NEUTRAL);
const WORD kFrenchLang = MAKELANGID(LANG_FRENCH, SUBLANG_NEUTRAL);
const WORD kChineseLang = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED);
const WORD kNeutral = MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL);

}  // namespace

TEST(VoxasetupExe, CarriesEveryResourceInItsLanguages) {
  HMODULE exe = LoadLibraryExW(setupPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(exe, nullptr) << "cannot open VOXA_SETUP_EXE, error " << GetLastError();
  ResourceLanguages found;
  EnumResourceTypesW(exe, addType, reinterpret_cast<LONG_PTR>(&found));
  FreeLibrary(exe);

  const std::set<WORD> threeLanguages = {kEnglishLang, kFrenchLang, kChineseLang};
  const std::set<WORD> neutral = {kNeutral};
  std::map<ResourceKey, std::set<WORD>> expected;
  for (ULONG_PTR dialog : {IDD_PROGRESS, IDD_OPTIONS, IDD_SPLASH}) expected[{5, dialog}] = threeLanguages;
  // Messages 1 to 44 fill string blocks 1 to 3.
  for (ULONG_PTR block : {1, 2, 3}) expected[{6, block}] = threeLanguages;
  for (ULONG_PTR icon : {IDI_APP, IDI_STATE_SELECTED, IDI_STATE_NOT_SELECTED, IDI_STATE_REQUIRED}) {
    expected[{14, icon}] = neutral;  // RT_GROUP_ICON
  }
  for (ULONG_PTR bitmap : {IDB_LOGO, IDB_BANNER, IDB_FLAGS}) expected[{2, bitmap}] = neutral;
  expected[{24, 1}] = neutral;  // RT_MANIFEST

  for (const auto& entry : expected) {
    const auto it = found.find(entry.first);
    ASSERT_NE(it, found.end()) << "type " << entry.first.first << " name " << entry.first.second;
    EXPECT_EQ(it->second, entry.second) << "type " << entry.first.first << " name " << entry.first.second;
  }
}

namespace {

// The first two members are the search terms, the others collect results. The window handles
// persist from one pass to the next, while the caller resets the splash count before each pass.
struct SearchedWindow {
  DWORD process;
  std::wstring caption;
  HWND found = nullptr;
  HWND messageBox = nullptr;
  int splashWindows = 0;
};

// The caption is compared before the class, so that a progress window of the standard dialog class
// is not taken for a message box. It returns TRUE even after a match, because one pass has to find
// both windows and count the splash windows.
BOOL CALLBACK inspectWindow(HWND window, LPARAM argument) {
  SearchedWindow* search = reinterpret_cast<SearchedWindow*>(argument);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process != search->process || !IsWindowVisible(window)) return TRUE;
  wchar_t text[256] = {};
  GetWindowTextW(window, text, 256);
  wchar_t className[64] = {};
  GetClassNameW(window, className, 64);
  if (search->caption == text) {
    search->found = window;
  } else if (std::wstring(className) == L"#32770") {
    // The splash window has no caption; a message box has the application's name.
    if (text[0] == 0) {
      ++search->splashWindows;
    } else {
      search->messageBox = window;
    }
  }
  return TRUE;
}

// The buffer starts zeroed, so a missing control gives an empty string; text beyond 255 characters
// is cut.
std::wstring childText(HWND dialog, int id) {
  wchar_t text[256] = {};
  GetDlgItemTextW(dialog, id, text, 256);
  return text;
}

}  // namespace

// The run of the copy in the temporary directory, which never relaunches itself.
std::wstring temporaryCopy() {
  wchar_t temporary[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temporary);
  wchar_t longTemporary[MAX_PATH] = {};
  // The temporary path may come back in its short 8.3 form. It ends in a backslash, so the file
  // name can be appended directly.
  GetLongPathNameW(temporary, longTemporary, MAX_PATH);
  return std::wstring(longTemporary) + L"voxasetup.exe";
}

TEST(VoxasetupExe, ShowsTheProgressWindowInTheUserLanguageAndEndsOnTheWorkersResult) {
  const std::wstring copy = temporaryCopy();
  ASSERT_TRUE(CopyFileW(setupPath().c_str(), copy.c_str(), FALSE)) << "error " << GetLastError();
  std::wstring command = L"\"" + copy + L"\"";
  STARTUPINFOW startup = {sizeof startup};
  PROCESS_INFORMATION process = {};
  ASSERT_TRUE(CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
      << "error " << GetLastError();

  SearchedWindow search{process.dwProcessId, widen(kProgressCaption[expectedVariant()])};
  for (int i = 0; i < 300 && !(search.found && search.messageBox); ++i) {
    search.splashWindows = 0;
    EnumWindows(inspectWindow, reinterpret_cast<LPARAM>(&search));
    if (!(search.found && search.messageBox)) Sleep(100);
  }
  ASSERT_NE(search.found, nullptr) << "no progress window within 30 s";
  // By the time the progress window shows, it has taken down the splash window.
  EXPECT_EQ(search.splashWindows, 0);
  HWND step = GetDlgItem(search.found, IDC_STEP_PROGRESS);
  HWND total = GetDlgItem(search.found, IDC_TOTAL_PROGRESS);
  for (HWND bar : {step, total}) {
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(SendMessageW(bar, PBM_GETRANGE, TRUE, 0), 0);
    EXPECT_EQ(SendMessageW(bar, PBM_GETRANGE, FALSE, 0), 100);
  }
  // A stub with neither package nor web digests holds no product: the run ends with -202.
  ASSERT_NE(search.messageBox, nullptr) << "no message box within 30 s";
  EXPECT_NE(childText(search.messageBox, 0xFFFF).find(L"- -202"), std::wstring::npos)
      << "the box says something else";
  PostMessageW(search.messageBox, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);

  EXPECT_EQ(WaitForSingleObject(process.hProcess, 20000), WAIT_OBJECT_0) << "still running after the box";
  DWORD exitCode = 1;
  GetExitCodeProcess(process.hProcess, &exitCode);
  EXPECT_EQ(exitCode, 1603u);
  if (exitCode == STILL_ACTIVE) TerminateProcess(process.hProcess, 1);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}
