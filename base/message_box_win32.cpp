/*
 * Shows message boxes captioned with the executable's base name, or with an empty caption when its
 * path cannot be read whole.
 */
#include "message_box.h"

std::string applicationName() {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return std::string();
  std::string name(path, length);
  const std::size_t slash = name.find_last_of("\\/");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  const std::size_t dot = name.rfind('.');
  // "setup.exe" becomes "setup"; a name whose only dot comes first is kept.
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

int showMessage(HWND owner, const std::string& text, UINT style) {
  const std::string caption = applicationName();
  return MessageBoxA(owner, text.c_str(), caption.c_str(), style);
}
