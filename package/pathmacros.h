// Path macros: "<InstallDir>", "<ProgramFiles>" and "<ProgramFiles64>" in the
// paths of the info record and the file list, replaced by the values the
// caller gives (the installation state's, InstallationState::macroValues) so
// that a package does not depend on the target machine.
#pragma once

#include <cstddef>
#include <string>

struct InstallationState;

// What the three macros stand for.
struct PathMacroValues {
  std::string installDir;      // "<InstallDir>"
  std::string programFiles;    // "<ProgramFiles>", no trailing backslash
  std::string programFiles64;  // "<ProgramFiles64>", no trailing backslash
};

// Results are built in a work buffer of this size, NUL included.
constexpr std::size_t kMacroBufferSize = 520;

// A value that contains its own macro would be expanded for ever. A text of
// 519 characters holds at most 43 macros, so only values that themselves hold
// macros can need more substitutions than this; those stop with macros left.
constexpr unsigned kMaxMacroSubstitutions = 64;

// Replaces every "<InstallDir>", then every "<ProgramFiles>", then every
// "<ProgramFiles64>" (matched with case, searching again from the start after
// each substitution, so macros inside a value are expanded too), adding one
// backslash after the value unless "/" or "\" follows; then turns every "/" into
// "\". Expansion stops, leaving the remaining macros as they are, at the first
// substitution whose result would not fit kMacroBufferSize or after
// kMaxMacroSubstitutions substitutions; the result is therefore never longer
// than 519 characters or than the text given, whichever is more.
std::string expandPathMacros(const PathMacroValues& values, const std::string& text);

// A Program Files value as the installation state keeps it: empty becomes
// "c:\Program Files", otherwise one trailing backslash is removed.
void settleProgramFolder(char* value, std::size_t capacity);

#ifdef _WIN32
// Sets m_szProgramFiles (the shell's folder 38, not created) and
// m_szProgramFiles64 (environment variable "ProgramW6432"), both settled.
void fixProgramFiles(InstallationState& state);
#endif
