// The host side of starting a program: the command line split at blanks into
// the arguments, the exit code of the ended program, a program that is missing.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "process.h"
#include "scratch_directory.h"

namespace {
std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
}  // namespace

TEST(RunProgramAndWait, GivesTheArgumentsAndTheExitCode) {
  // The destructor of ScratchDirectory is not relied on here; both paths live under it, and the
  // report is overwritten by the second case.
  ScratchDirectory scratch;
  const std::string script = scratch.native("report.sh");
  const std::string report = scratch.native("arguments.txt");
  // printf puts a '|' after $0 and after each argument, so "two|blanks|" shows that two blanks in
  // a row give no empty argument. The unnamed stream closes at the end of this statement, so the
  // script is complete before a shell reads it.
  std::ofstream(script) << "printf '%s|' \"$0\" \"$@\" > " << report << "\nexit 42\n";
  const struct {
    std::string application;
    std::string commandLine;
    std::string arguments;
  } cases[] = {
      {"/bin/sh", "sh " + script + "  two blanks", script + "|two|blanks|"},
      {"", "/bin/sh " + script + " one", script + "|one|"},
  };
  // With an empty application the program comes from the first word of the command line, as in the
  // second case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.commandLine);
    uint32_t exitCode = 0;
    ASSERT_TRUE(runProgramAndWait(c.application, c.commandLine, exitCode));
    EXPECT_EQ(exitCode, 42u);
    EXPECT_EQ(readText(report), c.arguments);
  }
}

TEST(RunProgramAndWait, AProgramThatCannotStartIsReported) {
  ScratchDirectory scratch;
  // No program here sets 77, so finding it again at the end shows that a failed start leaves the
  // slot alone.
  uint32_t exitCode = 77;
  EXPECT_FALSE(runProgramAndWait(scratch.native("missing"), "missing x", exitCode));
  EXPECT_FALSE(runProgramAndWait("", scratch.native("missing") + " x", exitCode));
  EXPECT_FALSE(runProgramAndWait("", "", exitCode));
  EXPECT_EQ(exitCode, 77u);
}
