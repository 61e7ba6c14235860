// Starting a program as a new process and waiting until it ends.
#pragma once

#include <cstdint>
#include <string>

// `application` is the program file (empty: the command line's first word names
// it); the command line is passed unchanged, no quotes added. false when the
// process could not be started. The host build (native tests) splits the
// command line at blanks into the program's arguments.
bool runProgramAndWait(const std::string& application, const std::string& commandLine, uint32_t& exitCode);
