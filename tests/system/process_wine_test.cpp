// Starting a program and waiting for it: the child is this test program again,
// running only a disabled test that reports its command line and ends with an
// exit code too wide for a Linux shell to see whole.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "process.h"
#include "scratch_directory.h"

namespace {
const char kChildFilter[] = "--gtest_also_run_disabled_tests --gtest_filter=ProcessChild.DISABLED_ReportsCommandLine";
constexpr uint32_t kChildExitCode = 21930;

std::string ownPath() {
  char path[MAX_PATH];
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  return path;
}

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
}  // namespace

TEST(ProcessChild, DISABLED_ReportsCommandLine) {
  const char* report = std::getenv("VOXA_CHILD_REPORT");
  ASSERT_NE(report, nullptr);
  std::ofstream(report, std::ios::binary) << GetCommandLineA();
  ExitProcess(kChildExitCode);
}

TEST(RunProgramAndWait, PassesTheCommandLineUnchangedAndGivesTheWholeExitCode) {
  ScratchDirectory scratch;
  const std::string report = scratch / "command-line.txt";
  ASSERT_TRUE(SetEnvironmentVariableA("VOXA_CHILD_REPORT", report.c_str()));
  const std::string tail = std::string(" ") + kChildFilter + "  two blanks \"quoted text\" C:\\a b\\";
  const struct {
    std::string application;
    std::string commandLine;
  } cases[] = {{ownPath(), "child.exe" + tail}, {"", ownPath() + tail}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.commandLine);
    DeleteFileA(report.c_str());
    uint32_t exitCode = 0;
    ASSERT_TRUE(runProgramAndWait(c.application, c.commandLine, exitCode));
    EXPECT_EQ(exitCode, kChildExitCode);
    EXPECT_EQ(readText(report), c.commandLine);
  }
}

TEST(RunProgramAndWait, AProgramThatCannotStartIsReported) {
  ScratchDirectory scratch;
  uint32_t exitCode = 77;
  EXPECT_FALSE(runProgramAndWait(scratch / "missing.exe", "missing.exe /x", exitCode));
  EXPECT_FALSE(runProgramAndWait("", scratch / "missing.exe /x", exitCode));
  EXPECT_EQ(exitCode, 77u);
}
