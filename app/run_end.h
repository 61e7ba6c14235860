// The end of a run: the text of the error box and the process exit code.
//
// Exit codes, as deployment tools and the installed-programs list read them:
// 0 a finished run (result 1, or 2: a quiet end), 1602 the user cancelled
// (the options dialog, the progress window, the uninstall question answered
// No) or refused elevation, 1603 an error result (or a run that could not start:
// no administrator rights in the elevated instance, a malformed uninstall
// command line, no progress window), 3010 finished but the restart it needs
// was not done, 1618 another installation holds the machine, 1639 an invalid command line (an unknown switch, or a switch
// naming a language, feature, directory or log the run cannot use). An
// instance that relaunches another (the temporary copy, the elevated
// instance) ends with that instance's code.
#pragma once

#include <cstdint>
#include <string>

constexpr unsigned kExitDone = 0;
constexpr unsigned kExitCancelled = 1602;
constexpr unsigned kExitFailed = 1603;
constexpr unsigned kExitRestartNeeded = 3010;
constexpr unsigned kExitInvalidCommandLine = 1639;
constexpr unsigned kExitAnotherInstallation = 1618;

// The worker's error text, then "- " and the result (no blank before the dash),
// then, when the system error is known and the system had a text for it,
// " - ", that text unchanged (line end included) and "- " with the error code.
std::string assembleErrorText(const std::string& error, int result, uint32_t systemError,
                              const std::string& systemText);

// Exit code for a run that ended on the worker's result (1 to 4 or negative,
// results.h: kResultOptionsCancelled, kResultDeclined and kResultCancelled are cancels);
// restartPending: a restart is needed and the user did not start it.
unsigned exitCodeForResult(int result, bool restartPending);
