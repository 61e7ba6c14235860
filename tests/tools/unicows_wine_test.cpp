// Our unicows.dll under Wine: the installer's three resource update functions
// resolve to the system's own and update a copy of an executable. Wine ships a
// builtin unicows.dll that it prefers to one beside the program, so the test
// loads ours under another name (the build copies it there).
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using BeginFn = HANDLE(WINAPI*)(LPCWSTR, BOOL);
using UpdateFn = BOOL(WINAPI*)(HANDLE, LPCWSTR, LPCWSTR, WORD, LPVOID, DWORD);
using EndFn = BOOL(WINAPI*)(HANDLE, BOOL);

TEST(Unicows, ForwardsTheResourceUpdateFunctionsToTheSystem) {
  HMODULE unicows = LoadLibraryA("unicows_under_test.dll");
  ASSERT_NE(unicows, nullptr) << GetLastError();
  for (const char* name : {"BeginUpdateResourceW", "UpdateResourceW", "EndUpdateResourceW"}) {
    FARPROC ours = GetProcAddress(unicows, name);
    ASSERT_NE(ours, nullptr) << name;
    // A forwarder resolves into the system's module (kernel32, or where the
    // system forwards it in turn), never into our own image.
    HMODULE owner = nullptr;
    ASSERT_TRUE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                   reinterpret_cast<LPCSTR>(ours), &owner));
    EXPECT_NE(owner, unicows) << name;
  }
  FreeLibrary(unicows);
}

TEST(Unicows, UpdatesTheResourcesOfACopy) {
  HMODULE unicows = LoadLibraryA("unicows_under_test.dll");
  ASSERT_NE(unicows, nullptr);
  auto begin = reinterpret_cast<BeginFn>(GetProcAddress(unicows, "BeginUpdateResourceW"));
  auto update = reinterpret_cast<UpdateFn>(GetProcAddress(unicows, "UpdateResourceW"));
  auto end = reinterpret_cast<EndFn>(GetProcAddress(unicows, "EndUpdateResourceW"));
  ASSERT_TRUE(begin && update && end);

  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  wchar_t folder[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  const std::wstring copy = std::wstring(folder) + L"unicows_target.exe";
  ASSERT_TRUE(CopyFileW(self, copy.c_str(), FALSE));

  char data[] = "resource written through unicows.dll";
  HANDLE handle = begin(copy.c_str(), FALSE);
  ASSERT_NE(handle, nullptr) << GetLastError();
  ASSERT_TRUE(update(handle, MAKEINTRESOURCEW(10), MAKEINTRESOURCEW(77), MAKELANGID(LANG_FRENCH, SUBLANG_NEUTRAL),
                     data, sizeof data));
  ASSERT_TRUE(end(handle, FALSE)) << GetLastError();

  HMODULE image = LoadLibraryExW(copy.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(image, nullptr);
  HRSRC found = FindResourceExW(image, MAKEINTRESOURCEW(10), MAKEINTRESOURCEW(77),
                                MAKELANGID(LANG_FRENCH, SUBLANG_NEUTRAL));
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(SizeofResource(image, found), sizeof data);
  EXPECT_STREQ(static_cast<const char*>(LockResource(LoadResource(image, found))), data);
  FreeLibrary(image);
  DeleteFileW(copy.c_str());
  FreeLibrary(unicows);
}

}  // namespace
