// Installation state: the values the installer's steps produce and share, held
// by the progress window for the whole run (the window owns or derives from this
// struct). Only the members the package readers use are here; the window adds
// its own. Strings are narrow text in the ANSI code page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A heap block handed from one step to another; the receiver owns it.
using HeapBlock = std::unique_ptr<unsigned char[]>;

constexpr std::size_t kPathBufferSize = 260;

struct InstallationState {
  int m_nResult = 0;  // 0 running, 1 finished, 2 end quietly, negative: error code

  std::string m_strProduct;
  std::string m_strVersion;
  std::string m_strCompany;
  std::string m_strInstallDir;

  char m_szProgramFiles[kPathBufferSize] = {};    // no trailing backslash
  char m_szProgramFiles64[kPathBufferSize] = {};  // no trailing backslash

  // Package directory: three arrays indexed by slot number.
  int m_bPackage = 0;
  std::vector<std::string> m_aEntryName;
  std::vector<uint32_t> m_aEntryOffset;
  std::vector<uint32_t> m_aEntrySize;
  char m_szModulePath[kPathBufferSize] = {};  // the running executable

  std::string m_strSourceDir;          // from the uninstall command line
  unsigned m_nUninstallLanguage = 0;   // from the uninstall command line
  int m_bUninstall = 0;                // uninstall confirmed

  unsigned m_nFlags = 0;  // language mask: bit n hides offered language n

  // The file list, as raw lines (line feed kept), in file order.
  std::vector<std::string> m_aFeatureLines;
  std::vector<std::string> m_aArchiveLines;
  std::vector<std::string> m_aFileLines;
  std::vector<std::string> m_aInstalledState;  // index-parallel to m_aFileLines

  std::string m_strError;
  uint32_t m_dwLastError = 0;

  HeapBlock m_pInstInfo;  // bytes of "instinfo.txt", kept for the finalisation
  unsigned m_nInstInfoSize = 0;
  HeapBlock m_pFileListZip;
  unsigned m_nFileListZipSize = 0;
};
