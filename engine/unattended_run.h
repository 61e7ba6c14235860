// What an unattended run carries from the command line to the worker and back
// to the progress window: the switches, the open /log file and whether the
// switches named something the package cannot take (exit code 1639). The
// progress window owns it; the worker's host reads the switches, writes the
// log and sets `invalidChoice` before the worker publishes its result, so the
// window reads it only after seeing that result.
#pragma once

#include <atomic>

#include "run_log.h"
#include "unattended.h"

struct UnattendedRun {
  RunSwitches switches;
  RunLog log;
  std::atomic<bool> invalidChoice{false};

  bool unattended() const { return switches.unattended(); }
  // Nothing of the process may appear on the screen.
  bool quiet() const { return switches.quiet; }
};
