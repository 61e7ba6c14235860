/*
 * Decides whether the setup must run from a copy, and builds the command line, path and handover
 * name that this takes.
 */
#include "relaunch.h"

bool mustRelaunch(bool sizeKnown, uint64_t size) { return !sizeKnown || size < kRunInPlaceSize; }

std::string relaunchCommand(const std::string& copyPath, const std::string& tail) {
  std::string command = "\"" + copyPath + "\"";
  if (!tail.empty()) command += " " + tail;
  return command;
}

std::string handoverName(const std::string& directory) {
  // "C:\App\" and "c:\app" both hash as "C:\APP".
  std::size_t length = directory.size();
  while (length > 0 && directory[length - 1] == '\\') --length;
  uint32_t hash = 2166136261u;  // FNV-1a
  for (std::size_t i = 0; i < length; ++i) {
    char c = directory[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    // The cast keeps bytes above 127 from being sign-extended into the upper bits; the unsigned
    // product wraps modulo 2^32.
    hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  }
  static const char kDigits[] = "0123456789ABCDEF";
  std::string name = "Local\\VOXASETUP-";
  // Highest four bits first, so leading zeros are kept.
  for (int shift = 28; shift >= 0; shift -= 4) name += kDigits[(hash >> shift) & 0xF];
  return name;
}

std::string uninstallerCopyPath(const std::string& directory) {
  std::string path = directory;
  if (path.empty() || path.back() != '\\') path += '\\';
  return path + kRelaunchCopyName;
}
