// Shell shortcuts through IShellLinkA and IPersistFile. The folder kinds are
// resolved to paths by the shell; the folder levels below them are created for
// a link and removed after one when nothing else is left in them.
#include <windows.h>

#include <objbase.h>
#include <shlobj.h>

#include "files.h"
#include "shortcuts.h"

namespace {
// The file-system path of a shell folder; false when the kind has none here.
bool folderPath(int folderKind, std::string& path) {
  LPITEMIDLIST items = nullptr;
  if (FAILED(SHGetFolderLocation(nullptr, folderKind, nullptr, 0, &items))) return false;
  char buffer[MAX_PATH];
  const bool found = SHGetPathFromIDListA(items, buffer) != FALSE;
  IMalloc* allocator = nullptr;
  if (SUCCEEDED(SHGetMalloc(&allocator))) {
    allocator->Free(items);
    allocator->Release();
  }
  if (found) path = buffer;
  return found;
}

// Appends a folder level when its text is given.
void appendLevel(std::string& path, const std::string& level) {
  if (!level.empty()) path += "\\" + level;
}

// Saves a link to `target` as `linkPath`, replacing a link of that name.
bool saveLink(const std::string& target, const std::string& linkPath) {
  wchar_t widePath[MAX_PATH];
  if (!MultiByteToWideChar(CP_ACP, 0, linkPath.c_str(), -1, widePath, MAX_PATH)) return false;
  IShellLinkA* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                              reinterpret_cast<void**>(&link))))
    return false;
  IPersistFile* file = nullptr;
  bool saved = false;
  if (SUCCEEDED(link->SetPath(target.c_str())) &&
      SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
    saved = SUCCEEDED(file->Save(widePath, TRUE));
    file->Release();
  }
  link->Release();
  return saved;
}
}  // namespace

std::string createShortcut(int folderKind, const std::string& target, const std::string& folder,
                           const std::string& subfolder, const std::string& name) {
  if (!pathExists(target)) return std::string();
  std::string path;
  if (!folderPath(folderKind, path)) return std::string();
  for (const std::string* level : {&folder, &subfolder}) {
    if (level->empty()) continue;
    appendLevel(path, *level);
    if (!makeDirectory(path)) return std::string();
  }
  const std::string linkPath = path + "\\" + name + ".lnk";
  const HRESULT com = CoInitialize(nullptr);
  const bool saved = saveLink(target, linkPath);
  if (SUCCEEDED(com)) CoUninitialize();
  return saved ? linkPath : std::string();
}

std::string removeShortcut(int folderKind, const std::string& folder, const std::string& subfolder,
                           const std::string& name) {
  std::string path;
  if (!folderPath(folderKind, path)) return std::string();
  appendLevel(path, folder);
  const std::string group = path;
  appendLevel(path, subfolder);
  const std::string subgroup = path;
  const std::string linkPath = path + "\\" + name + ".lnk";
  const bool deleted = DeleteFileA(linkPath.c_str()) != FALSE;
  if (!subfolder.empty()) RemoveDirectoryA(subgroup.c_str());
  if (!folder.empty()) RemoveDirectoryA(group.c_str());
  return deleted ? linkPath : std::string();
}
