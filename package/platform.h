// The two system facts the package readers need, kept apart so that the
// readers themselves build and run natively: the last system error code
// (GetLastError on Windows, errno on the host) and the running executable.
#pragma once

#include <cstddef>
#include <cstdint>

uint32_t lastSystemError();

// The running process's id: what makes the run's working directory its own.
uint32_t currentProcessId();

// Full path of the running executable into `buffer`; false when it does not fit
// or cannot be found.
bool runningModulePath(char* buffer, std::size_t capacity);

// System error codes the readers report themselves when no call failed.
constexpr uint32_t kErrorHandleEof = 38;             // read reached the end of the file
constexpr uint32_t kErrorFilenameExcedRange = 206;   // path too long
