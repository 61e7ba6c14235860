// Host side of starting a program, for native tests: posix_spawn with the
// command line split at blanks into the arguments (no quote handling, as the
// installer adds none); the first word is argv[0] and, when no application is
// given, the program. A program ended by a signal gives 128 + the signal.
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <vector>

#include "process.h"

extern char** environ;

namespace {
std::vector<std::string> words(const std::string& commandLine) {
  std::vector<std::string> result;
  std::size_t start = commandLine.find_first_not_of(' ');
  while (start != std::string::npos) {
    const std::size_t end = commandLine.find(' ', start);
    result.push_back(commandLine.substr(start, end == std::string::npos ? std::string::npos : end - start));
    start = end == std::string::npos ? end : commandLine.find_first_not_of(' ', end);
  }
  return result;
}
}  // namespace

bool runProgramAndWait(const std::string& application, const std::string& commandLine, uint32_t& exitCode) {
  std::vector<std::string> arguments = words(commandLine);
  if (arguments.empty()) arguments.push_back(application);
  const std::string program = application.empty() ? arguments.front() : application;
  if (program.empty()) return false;
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(&argument[0]);
  argv.push_back(nullptr);

  pid_t child;
  if (posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  exitCode = WIFEXITED(status) ? static_cast<uint32_t>(WEXITSTATUS(status))
                               : 128u + static_cast<uint32_t>(WTERMSIG(status));
  return true;
}
