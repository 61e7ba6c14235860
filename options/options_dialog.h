// The options dialog as the installation worker runs it: the user picks the
// installation directory, the product language and the features while a scan
// thread shows each feature's size and installed state.
//
// Runs modally on the calling thread (the worker's), with no parent. The edit
// starts with the source directory in uninstall mode, else with installDir().
// On Install: the choice is filled, installDir() holds the chosen directory,
// true. On Uninstall: the same with m_bRemoveAll set and every feature 0. On a
// confirmed Cancel: false. m_aInstalledState then holds the last scan.
// A package that offers no language at all is shown English (its flag alone).
//
// The dialog closes with Install or Uninstall only when no request is
// pending, so its scan thread writes nothing more; it may still be ending,
// though, when the window is gone (choice.scanPending). `dialog` receives the
// object that thread works on, which must stay until scanEnded says it has
// ended. After Cancel this returns only once the thread has ended.
#pragma once

#include <memory>

#include "options_choice.h"
#include "state.h"

class options;

bool runOptionsDialog(InstallationState& state, OptionsChoice& choice, std::unique_ptr<options>& dialog);

// Waits at most timeoutMs for the dialog's scan thread: true once it has ended.
bool scanEnded(options& dialog, unsigned timeoutMs);
