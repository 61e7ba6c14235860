// The values of the product's uninstall entry.
#pragma once

#include <cstdint>
#include <string>

// The product's entry in the system's list of installed programs.
struct UninstallEntry {
  std::string keyName;  // product name directly followed by its version
  std::string displayName;
  std::string uninstallString;
  std::string quietUninstallString;  // empty: not written
  std::string displayVersion;
  std::string publisher;
  std::string installLocation;
  std::string displayIcon;
  uint32_t estimatedSizeKb = 0;
};
