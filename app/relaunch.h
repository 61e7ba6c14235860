// The start-up relaunch: a small setup runs as a copy "voxasetup.exe" in the
// temporary directory, so that the file it was started from can be deleted by
// the run (the uninstaller copy removes itself and its directory). A file of
// kRunInPlaceSize bytes or more runs where it is; one whose size cannot be
// read counts as small. The copy is started with the same command-line tail.
#pragma once

#include <cstdint>
#include <string>

constexpr uint64_t kRunInPlaceSize = 370000;
constexpr char kRelaunchCopyName[] = "voxasetup.exe";

bool mustRelaunch(bool sizeKnown, uint64_t size);

// The copy's command line: its path in double quotes (a temporary path may hold
// blanks, which would otherwise cut the program name short and shift the tail),
// then, when the tail is not empty, one blank and the tail unchanged.
std::string relaunchCommand(const std::string& copyPath, const std::string& tail);

// The name under which the uninstaller copy of `directory` offers the handover
// of the run's exit code (handover.h): "Local\VOXASETUP-" and eight hex digits
// of a hash of the directory, matched without regard to ASCII case and
// trailing backslashes, since every instance of one run parses the same text.
std::string handoverName(const std::string& directory);

// The uninstaller copy in the directory: "voxasetup.exe" behind one backslash.
std::string uninstallerCopyPath(const std::string& directory);
