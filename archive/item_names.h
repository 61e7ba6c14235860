// Item names: the bare file name of a stored path, the check that keeps an item
// inside its destination directory, and file specifications with wildcards.
#pragma once

#include <string>
#include <vector>

// The part after the last "/" or "\" (double-byte characters of the ANSI code page respected).
std::string bareName(const std::string& name);

// False for names that could write outside the destination or that Windows would
// reinterpret: absolute paths, drive letters and streams (":"), ".." components, and bare
// names that are empty, dots only, end in a dot or blank, hold a control character or one
// of <>"|?*, or name a device (CON, NUL, COM1, ...). Directory items need no bare name.
bool isSafeItemName(const std::string& name, bool directory);

// Splits "a.txt "my file.dll" b*" into its names.
std::vector<std::string> splitFilespec(const std::string& filespec);

// * and ? wildcards, ASCII letters compared without regard to case.
bool wildcardMatch(const std::string& pattern, const std::string& text);

// A pattern without "/" is compared with the bare name, one with "/" with the whole name;
// "*.*" and "*" match every item.
bool patternMatchesItem(const std::string& pattern, const std::string& name);
