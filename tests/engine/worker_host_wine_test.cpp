// The Windows host's own work under Wine: "unicows.dll" loaded by its full
// path with the three update functions, programs started and waited for, the
// temporary directory and the running executable. The build puts our
// unicows.dll and the quiet opening program beside this test.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "host_win32.h"

namespace {

std::string besideTest(const std::string& name) {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path, length);
  return folder.substr(0, folder.find_last_of('\\') + 1) + name;
}

// A fresh folder in the temporary directory holding only a copy of our library as "unicows.dll".
std::string libraryCopy(const std::string& folderName) {
  char temporary[MAX_PATH];
  GetTempPathA(MAX_PATH, temporary);
  const std::string folder = std::string(temporary) + folderName;
  CreateDirectoryA(folder.c_str(), nullptr);
  const std::string library = folder + "\\unicows.dll";
  EXPECT_TRUE(CopyFileA(besideTest("host_test_unicows.dll").c_str(), library.c_str(), FALSE)) << GetLastError();
  return library;
}

// The image size and link time stamp a PE header records.
struct ImageIdentity {
  DWORD size = 0;
  DWORD stamp = 0;
  bool operator==(const ImageIdentity& other) const { return size == other.size && stamp == other.stamp; }
};

ImageIdentity identityOf(const unsigned char* image) {
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(image + dos->e_lfanew);
  return {nt->OptionalHeader.SizeOfImage, nt->FileHeader.TimeDateStamp};
}

ImageIdentity identityOfFile(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  unsigned char header[4096] = {};
  DWORD read = 0;
  ReadFile(file, header, sizeof header, &read, nullptr);
  CloseHandle(file);
  return identityOf(header);
}

std::string moduleFile(void* module) {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(static_cast<HMODULE>(module), path, MAX_PATH);
  return std::string(path, length);
}

TEST(WindowsEngineHost, LoadsThePackagesLibraryByItsFullPathAndTakesTheThreeFunctions) {
  const std::string library = libraryCopy("voxa host test");
  WindowsEngineHost host(nullptr);
  InstallationState state;

  ASSERT_EQ(host.loadUpdateLibrary(state, library), 0);

  // The copy in the working directory, not Wine's builtin one nor another of the same name.
  ASSERT_NE(state.m_hUnicows, nullptr);
  EXPECT_EQ(CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, moduleFile(state.m_hUnicows).c_str(), -1,
                           library.c_str(), -1),
            CSTR_EQUAL)
      << moduleFile(state.m_hUnicows);
  EXPECT_TRUE(identityOf(static_cast<const unsigned char*>(state.m_hUnicows)) == identityOfFile(library))
      << "another unicows.dll was loaded in its place";
  HMODULE module = static_cast<HMODULE>(state.m_hUnicows);
  EXPECT_EQ(state.m_pfnBeginUpdateResourceW, reinterpret_cast<void*>(GetProcAddress(module, "BeginUpdateResourceW")));
  EXPECT_EQ(state.m_pfnUpdateResourceW, reinterpret_cast<void*>(GetProcAddress(module, "UpdateResourceW")));
  EXPECT_EQ(state.m_pfnEndUpdateResourceW, reinterpret_cast<void*>(GetProcAddress(module, "EndUpdateResourceW")));
  EXPECT_NE(state.m_pfnBeginUpdateResourceW, nullptr);
  FreeLibrary(module);
}

TEST(WindowsEngineHost, LibraryMissingOrWithoutTheFunctions) {
  WindowsEngineHost host(nullptr);
  InstallationState missing;
  EXPECT_EQ(host.loadUpdateLibrary(missing, libraryCopy("voxa host test") + ".gone"), -111);
  EXPECT_EQ(missing.m_hUnicows, nullptr);

  // A library without the update functions stays loaded until the window goes.
  char system[MAX_PATH];
  GetSystemDirectoryA(system, MAX_PATH);
  InstallationState foreign;
  EXPECT_EQ(host.loadUpdateLibrary(foreign, std::string(system) + "\\version.dll"), -112);
  EXPECT_NE(foreign.m_hUnicows, nullptr);
  EXPECT_EQ(foreign.m_pfnBeginUpdateResourceW, nullptr);
}

TEST(WindowsEngineHost, RunsAProgramAndHandsBackItsExitCode) {
  WindowsEngineHost host(nullptr);
  uint32_t exitCode = 0;
  EXPECT_TRUE(host.runAndWait(besideTest("worker_opening_program.exe"), "startlaunch.exe", exitCode));
  EXPECT_EQ(exitCode, 21930u);
  EXPECT_FALSE(host.runAndWait(besideTest("no such program.exe"), "startlaunch.exe", exitCode));
}

TEST(WindowsEngineHost, TemporaryDirectoryAndExecutable) {
  WindowsEngineHost host(nullptr);
  char temporary[MAX_PATH];
  GetTempPathA(MAX_PATH, temporary);
  EXPECT_EQ(host.temporaryDirectory(), temporary);
  EXPECT_EQ(host.temporaryDirectory().back(), '\\');
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  EXPECT_EQ(host.executablePath(), self);
}

}  // namespace
