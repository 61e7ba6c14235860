// Installed programs in one language: the resource section of a placed file is
// rewritten so that every resource keeps exactly one language variant (see
// resource_language_choice.h for which). Windows only; runs on the worker
// thread.
//
// The rewrite goes through the three update functions of the "unicows.dll"
// the worker loaded (m_pfnBeginUpdateResourceW, m_pfnUpdateResourceW,
// m_pfnEndUpdateResourceW: all three must be set). Resource type and name
// texts and the path are narrow text in the thread's code page and reach the
// update functions converted to UTF-16, so names outside ASCII survive.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "results.h"
#include "state.h"

// Rewrites the file's resources: afterwards it holds, in the order Windows
// enumerated them, exactly the chosen variant of every resource that could be
// read (a resource whose bytes cannot be found or read is dropped).
//   kRewriteDone         rewritten
//   kRewriteNothingToDo  not loadable as a data file, or no resource collected
//   kRewriteCannotBegin  the update could not begin (file unchanged)   error set
//   kRewriteCannotAdd    a resource could not be added; the update is
//                        discarded and the file stays as it was       error set
//   kRewriteCannotWrite  the update could not be written               error set
// `error` receives the system error code of a failure, else stays untouched.
int selectResourceLanguage(const std::string& path, uint16_t wanted, uint32_t& error,
                           const InstallationState& state);

// The resource step for a file just placed whose file record asks for it,
// `languageCode` being the installation language (an offered code):
// - its last-write time is read first (failure: message 13,
//   kResultResourceTimeNotRead);
// - a read-only attribute is cleared for the rewrite and set back after it;
// - a failed rewrite waits 500 ms and asks "myretry13" (Yes/No, no icon,
//   owned by `owner`): Yes rewrites again, No gives message 10 and
//   kResultResourcesNotRewritten;
//   without `mayAsk` (an unattended run, where nobody answers) it is No;
// - creation and last-write time both become the last-write time read
//   before (failure: message 10, kResultResourceTimeNotSet).
// m_strError and m_dwLastError hold the failure. 0: the installation goes on,
// also when the file has no resources to rewrite.
int runResourceStep(InstallationState& state, const std::string& path, uint32_t languageCode, HWND owner,
                    bool mayAsk = true);
