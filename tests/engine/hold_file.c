/* A program that holds a file of an installation, for the rollback tests.

   hold_file hold PATH RELEASE
     opens PATH without sharing (as a running program holds its image and
     more), prints "held", and keeps it open until the file RELEASE exists.
   hold_file pending
     prints the restart requests the system keeps (PendingFileRenameOperations
     of the session manager), one name a line, UTF-8, an empty line for an
     empty name: Wine's reg.exe does not show that value. */
#include <stdio.h>
#include <string.h>
#include <windows.h>

static int hold(const char* path, const char* release) {
  HANDLE file = CreateFileA(path, GENERIC_READ, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) {
    printf("cannot open %s: %lu\n", path, GetLastError());
    return 1;
  }
  printf("held\n");
  fflush(stdout);
  while (GetFileAttributesA(release) == INVALID_FILE_ATTRIBUTES) Sleep(50);
  CloseHandle(file);
  return 0;
}

static int pending(void) {
  HKEY key;
  DWORD size = 0;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Control\\Session Manager", 0, KEY_READ, &key))
    return 1;
  if (RegQueryValueExW(key, L"PendingFileRenameOperations", NULL, NULL, NULL, &size) == ERROR_SUCCESS && size > 0) {
    WCHAR* names = (WCHAR*)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size + 4);
    if (names && RegQueryValueExW(key, L"PendingFileRenameOperations", NULL, NULL, (BYTE*)names, &size) == 0) {
      const WCHAR* end = names + size / sizeof(WCHAR);
      for (const WCHAR* name = names; name < end; name += lstrlenW(name) + 1) {
        char line[4 * MAX_PATH];
        if (name + lstrlenW(name) + 1 >= end && *name == 0) break; /* the closing empty string */
        WideCharToMultiByte(CP_UTF8, 0, name, -1, line, sizeof line, NULL, NULL);
        printf("%s\n", line);
      }
    }
  }
  RegCloseKey(key);
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 4 && strcmp(argv[1], "hold") == 0) return hold(argv[2], argv[3]);
  if (argc == 2 && strcmp(argv[1], "pending") == 0) return pending();
  fprintf(stderr, "usage: hold_file hold PATH RELEASE | hold_file pending\n");
  return 2;
}
