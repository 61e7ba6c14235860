// The feature pass and the removals as the worker runs them: every change
// through a placement, settled at once (committed after success, put back
// otherwise), so a test sees the files where the run leaves them.
#pragma once

#include <string>

#include "engine.h"

inline int settledPass(InstallationState& state, EngineHost& host, const OptionsChoice& choice,
                       const std::string& workingDirectory) {
  LoggedPlacement placement(host);
  const int result = runFeaturePass(state, host, choice, workingDirectory, placement.placement());
  settlePlacement(state, host, placement.placement(), result == 0 ? kResultDone : result);
  return result;
}

inline void settledRemoval(InstallationState& state, EngineHost& host, const OptionsChoice& choice, unsigned feature,
                           int restartFlags) {
  LoggedPlacement placement(host);
  removeFeatureFiles(state, host, placement.placement(), choice, feature, restartFlags);
  settlePlacement(state, host, placement.placement(), kResultDone);
}
