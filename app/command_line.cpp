#include "command_line.h"

#include <cstring>

#include "catalogue.h"

namespace {
const char kUninstallSwitch[] = "/uninstall=";
// 12 bytes less the terminating NUL: 11 characters to compare.
constexpr std::size_t kUninstallSwitchLength = sizeof kUninstallSwitch - 1;
const char kRunAsAdmin[] = "runasadmin";

bool isBlank(char c) { return c == ' ' || c == '\t'; }

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool startsWithUninstallSwitch(const std::string& tail) {
  if (tail.size() < kUninstallSwitchLength) return false;
  for (std::size_t i = 0; i < kUninstallSwitchLength; ++i) {
    // Only the tail is lowered, so the switch constant must stay in lower case.
    if (lowerAscii(tail[i]) != kUninstallSwitch[i]) return false;
  }
  return true;
}

// Digits up to the first non-digit; the language codes are small, a longer
// number simply wraps like any unsigned arithmetic.
unsigned readLanguage(const std::string& tail, std::size_t from) {
  unsigned value = 0;
  for (std::size_t i = from; i < tail.size() && tail[i] >= '0' && tail[i] <= '9'; ++i) {
    value = value * 10u + static_cast<unsigned>(tail[i] - '0');
  }
  return value;
}

// The directory from `start`, and in `end` where the text after it begins.
std::string readDirectory(const std::string& tail, std::size_t start, std::size_t& end) {
  // Unless a closing quote is found, the directory takes the rest and no options remain.
  end = tail.size();
  // A comma at the very end makes `start` equal to the size, where substr gives an empty string
  // instead of throwing.
  if (start >= tail.size() || tail[start] != '"') return tail.substr(start);
  const std::size_t close = tail.find('"', start + 1);
  if (close == std::string::npos) return tail.substr(start + 1);
  end = close + 1;
  return tail.substr(start + 1, close - start - 1);
}

std::string skipBlanks(const std::string& text, std::size_t from) {
  while (from < text.size() && isBlank(text[from])) ++from;
  return text.substr(from);
}

// The options without the elevated instance's own mark, which is added once at the end.
std::string withoutElevationMark(const std::string& options) {
  std::string kept;
  std::size_t i = 0;
  while (i < options.size()) {
    std::size_t end = i;
    // Blanks inside double quotes do not end a word, so a directory argument holding the mark as
    // part of its name is kept whole. Blanks between words shrink to one.
    bool quoted = false;
    while (end < options.size() && (quoted || !isBlank(options[end]))) {
      if (options[end] == '"') quoted = !quoted;
      ++end;
    }
    const std::string word = options.substr(i, end - i);
    if (word != kRunAsAdmin) kept += (kept.empty() ? "" : " ") + word;
    i = end;
    while (i < options.size() && isBlank(options[i])) ++i;
  }
  return kept;
}

bool startsWithPath(const std::string& line, const std::string& path) {
  // An empty path would otherwise match a line that is empty or begins with a blank.
  if (path.empty() || line.size() < path.size()) return false;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (lowerAscii(line[i]) != lowerAscii(path[i])) return false;
  }
  // Without this test the path C:\Setup.exe would also match a line starting with C:\Setup.exe2.
  return line.size() == path.size() || isBlank(line[path.size()]);
}
}  // namespace

std::string commandLineTail(const std::string& commandLine, const std::string& modulePath) {
  std::size_t i = 0;
  if (!commandLine.empty() && commandLine[0] == '"') {
    const std::size_t close = commandLine.find('"', 1);
    // An unclosed quote makes the whole line the program name and leaves an empty tail.
    i = close == std::string::npos ? commandLine.size() : close + 1;
  } else if (startsWithPath(commandLine, modulePath)) {
    i = modulePath.size();
  } else {
    while (i < commandLine.size() && !isBlank(commandLine[i])) ++i;
  }
  while (i < commandLine.size() && isBlank(commandLine[i])) ++i;
  return commandLine.substr(i);
}

UninstallRequest parseUninstallRequest(const std::string& tail) {
  UninstallRequest request;
  if (!startsWithUninstallSwitch(tail)) {
    request.options = tail;
    return request;
  }
  request.present = true;
  request.language = readLanguage(tail, kUninstallSwitchLength);
  // Anything between the digits and the comma is skipped: /uninstall=2x,C:\App gives language 2
  // and directory C:\App.
  const std::size_t comma = tail.find(',', kUninstallSwitchLength);
  if (comma == std::string::npos) return request;
  request.hasComma = true;
  std::size_t end = 0;
  request.directory = readDirectory(tail, comma + 1, end);
  request.options = skipBlanks(tail, end);
  return request;
}

bool namesNoDirectory(const UninstallRequest& request) {
  if (!request.present || !request.hasComma) return false;
  for (char c : request.directory)
    if (!isBlank(c)) return false;
  return true;
}

bool marksElevatedInstance(const std::string& tail) { return tail.find(kRunAsAdmin) != std::string::npos; }

std::string elevatedParameters(const UninstallRequest& request) {
  std::string parameters;
  if (request.present) {
    parameters = formatText("%s%u", kUninstallSwitch, static_cast<unsigned>(request.language));
    // A malformed request goes on malformed, so the elevated instance ends at once as well.
    if (request.hasComma) parameters += formatText(",\"%s\"", request.directory.c_str());
  }
  const std::string options = withoutElevationMark(request.options);
  if (!options.empty()) parameters += (parameters.empty() ? "" : " ") + options;
  return parameters + (parameters.empty() ? "" : " ") + kRunAsAdmin;
}
