// The options dialog's result as the installation engine reads it: the
// features, the language and the system the dialog saw. It sits below both,
// so that neither has to include the other.
#pragma once

#include <cstdint>
#include <vector>

#include "systemprofile.h"

// What the options dialog hands back when the user clicked Install or Uninstall.
struct OptionsChoice {
  std::vector<int> selected;  // one per feature: 1 install it, 0 not
  uint32_t language = 1;      // chosen language code
  SystemProfile system;       // the running system, as the dialog detected it
  bool scanPending = false;   // the dialog closed while a scan request was still open
};
