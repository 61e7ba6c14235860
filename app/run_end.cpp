#include "run_end.h"

#include <cstdio>

#include "results.h"

std::string assembleErrorText(const std::string& error, int result, uint32_t systemError,
                              const std::string& systemText) {
  // Holds the longest number, "- -2147483648": 13 characters and the terminator.
  char number[16];
  std::snprintf(number, sizeof number, "- %d", result);
  std::string text = error + number;
  if (systemError != 0 && !systemText.empty()) {
    std::snprintf(number, sizeof number, "- %u", static_cast<unsigned>(systemError));
    text += " - " + systemText + number;
  }
  return text;
}

unsigned exitCodeForResult(int result, bool restartPending) {
  if (result == kResultOptionsCancelled || result == kResultDeclined || result == kResultCancelled)
    return kExitCancelled;
  if (result < 0) return kExitFailed;
  if (result == 1 && restartPending) return kExitRestartNeeded;
  return kExitDone;
}
