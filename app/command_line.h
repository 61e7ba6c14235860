// The setup's command line: the tail after the program name, the uninstall
// request "/uninstall=N,DIR" and the "runasadmin" mark of an elevated instance.
//
// An uninstall request counts only at the very start of the tail; "/uninstall="
// is matched without regard to case. N is the decimal number right after "="
// (no digits: 0). The directory follows the first comma after "=": either to
// the end of the line (the form an uninstall entry stores, blanks included),
// or, when it starts with a double quote, up to the next double quote (or the
// end), so that further options can follow it. That quoted form is what an
// elevated instance receives, so "runasadmin" never becomes part of the
// directory. A request without a comma is malformed: the run ends at once.
//
// The options (the unattended switches) are what follows the request: after
// the quoted directory, or the whole tail when there is no request. The
// unquoted form leaves none, its directory taking the rest of the line.
#pragma once

#include <string>

struct UninstallRequest {
  bool present = false;   // the tail starts with "/uninstall="
  bool hasComma = false;  // false: malformed, the run ends without doing anything
  unsigned language = 0;
  std::string directory;
  std::string options;  // the tail after the request, blanks before it skipped
};

// The text after the program name. A quoted name ends at its closing quote. An
// unquoted one is the running executable's path when the line starts with it
// (without regard to ASCII case) followed by a blank or the end: uninstall
// entries name the copy by its path without quotes, blanks included ("C:\Program
// Files\..."). Otherwise an unquoted name ends at the first blank or tab, as the
// C runtime has it. The blanks and tabs after the name are skipped.
std::string commandLineTail(const std::string& commandLine, const std::string& modulePath);

UninstallRequest parseUninstallRequest(const std::string& tail);

// A request whose directory is empty or only blanks ("/uninstall=5," or
// "/uninstall=5,\"\""): it names no installation to remove, an invalid
// command line.
bool namesNoDirectory(const UninstallRequest& request);

// "runasadmin" anywhere in the tail (case matters).
bool marksElevatedInstance(const std::string& tail);

// Parameters for the elevated instance: the uninstall request in its quoted
// form when there is one (a request without a comma stays without one), the
// options unchanged, then "runasadmin".
std::string elevatedParameters(const UninstallRequest& request);
