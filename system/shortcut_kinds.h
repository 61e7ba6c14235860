// Where shortcuts go.
#pragma once

// Folder kinds of the shortcut operations (shell folder identifiers).
enum ShortcutFolderKind : int {
  kFolderUserDesktop = 0,      // CSIDL_DESKTOP: where desktop shortcuts are created
  kFolderCommonPrograms = 23,  // CSIDL_COMMON_PROGRAMS
  kFolderCommonDesktop = 25,   // CSIDL_COMMON_DESKTOPDIRECTORY: where they are removed from
};
