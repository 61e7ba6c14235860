#include "resource_language.h"

#include <vector>

#include "catalogue.h"
#include "files.h"
#include "languages.h"
#include "message_box.h"
#include "resource_language_choice.h"

namespace {

using BeginUpdateFn = HANDLE(WINAPI*)(LPCWSTR, BOOL);
using UpdateFn = BOOL(WINAPI*)(HANDLE, LPCWSTR, LPCWSTR, WORD, LPVOID, DWORD);
using EndUpdateFn = BOOL(WINAPI*)(HANDLE, BOOL);

constexpr DWORD kRetryDelayMs = 500;

// A resource type or name: a number, or a text with the number 0.
struct ResourceKey {
  ULONG_PTR number = 0;
  std::string text;

  // A numeric identifier comes disguised as a pointer and must not be read as a string. Real text
  // is copied, because the pointer is of no use once the module is unloaded.
  explicit ResourceKey(LPCSTR key) {
    if (IS_INTRESOURCE(key))
      number = reinterpret_cast<ULONG_PTR>(key);
    else
      text = key;
  }
};

struct CollectedResource {
  ResourceKey type;
  ResourceKey name;
  // The variant's own identifier, written back as it was: a wanted 0x0C that picked 0x040C keeps
  // 0x040C.
  WORD language;
  std::vector<unsigned char> bytes;
};

struct Collection {
  uint16_t wanted;
  std::vector<CollectedResource> resources;
};

// UTF-16 form of narrow text in the thread's code page; false with the error.
bool toWide(const std::string& text, std::wstring& wide, DWORD& error) {
  // The length -1 makes the count include the terminator: "abc" gives 4, and the final resize cuts
  // the string to 3. Empty text gives 1 and so still succeeds.
  const int length = MultiByteToWideChar(CP_THREAD_ACP, 0, text.c_str(), -1, nullptr, 0);
  if (length <= 0) {
    error = GetLastError();
    return false;
  }
  wide.assign(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_THREAD_ACP, 0, text.c_str(), -1, &wide[0], length);
  wide.resize(static_cast<std::size_t>(length - 1));
  return true;
}

BOOL CALLBACK addLanguage(HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR candidates) {
  reinterpret_cast<std::vector<uint16_t>*>(candidates)->push_back(language);
  return TRUE;
}

// Copies the bytes of the chosen variant; a resource that cannot be read is skipped.
void collectVariant(HMODULE module, LPCSTR type, LPCSTR name, WORD language, Collection& collection) {
  HRSRC found = FindResourceExA(module, type, name, language);
  if (!found) return;
  const DWORD size = SizeofResource(module, found);
  // A resource of size 0 is not loaded and falls under the null check below, so it is dropped as
  // well.
  HGLOBAL loaded = size ? LoadResource(module, found) : nullptr;
  const unsigned char* bytes = loaded ? static_cast<const unsigned char*>(LockResource(loaded)) : nullptr;
  if (!bytes) return;
  collection.resources.push_back(
      CollectedResource{ResourceKey(type), ResourceKey(name), language, std::vector<unsigned char>(bytes, bytes + size)});
}

// Returns TRUE even when nothing was collected, since FALSE would end the enumeration and lose the
// names that follow.
BOOL CALLBACK collectName(HMODULE module, LPCSTR type, LPSTR name, LONG_PTR context) {
  Collection& collection = *reinterpret_cast<Collection*>(context);
  std::vector<uint16_t> candidates;
  EnumResourceLanguagesA(module, type, name, addLanguage, reinterpret_cast<LONG_PTR>(&candidates));
  if (!candidates.empty())
    collectVariant(module, type, name, chooseResourceLanguage(candidates, collection.wanted), collection);
  return TRUE;
}

BOOL CALLBACK collectType(HMODULE module, LPSTR type, LONG_PTR context) {
  EnumResourceNamesA(module, type, collectName, context);
  return TRUE;
}

// The chosen variant of every resource; false when the file is no module.
bool collectResources(const std::string& path, Collection& collection) {
  // As a data file the module is only mapped: none of its code runs and its imports are not
  // resolved.
  HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!module) return false;
  // The result is not needed: a module without resources leaves the collection empty, which
  // selectResourceLanguage reports as 1.
  EnumResourceTypesA(module, collectType, reinterpret_cast<LONG_PTR>(&collection));
  FreeLibrary(module);
  return true;
}

// A key as the update function takes it: the number, or the UTF-16 text in `storage`.
bool wideKey(const ResourceKey& key, std::wstring& storage, LPCWSTR& wide, DWORD& error) {
  if (key.number) {
    wide = MAKEINTRESOURCEW(key.number);
    return true;
  }
  if (!toWide(key.text, storage, error)) return false;
  wide = storage.c_str();
  return true;
}

bool addResource(UpdateFn update, HANDLE handle, CollectedResource& resource, DWORD& error) {
  // Both texts live here so that the key pointers stay valid through the update call.
  std::wstring typeText;
  std::wstring nameText;
  LPCWSTR type = nullptr;
  LPCWSTR name = nullptr;
  if (!wideKey(resource.type, typeText, type, error) || !wideKey(resource.name, nameText, name, error)) return false;
  if (!update(handle, type, name, resource.language, resource.bytes.data(),
              static_cast<DWORD>(resource.bytes.size()))) {
    error = GetLastError();
    return false;
  }
  return true;
}

int rewriteResources(const std::string& path, std::vector<CollectedResource>& resources, uint32_t& error,
                     const InstallationState& state) {
  auto begin = reinterpret_cast<BeginUpdateFn>(state.m_pfnBeginUpdateResourceW);
  auto update = reinterpret_cast<UpdateFn>(state.m_pfnUpdateResourceW);
  auto end = reinterpret_cast<EndUpdateFn>(state.m_pfnEndUpdateResourceW);
  DWORD failure = 0;
  std::wstring widePath;
  if (!toWide(path, widePath, failure)) {
    error = failure;
    return kRewriteCannotBegin;
  }
  HANDLE handle = begin(widePath.c_str(), TRUE);
  if (!handle) {
    error = GetLastError();
    return kRewriteCannotBegin;
  }
  for (CollectedResource& resource : resources) {
    if (!addResource(update, handle, resource, failure)) {
      // Discarding the update leaves the file as it was.
      end(handle, TRUE);
      error = failure;
      return kRewriteCannotAdd;
    }
    std::vector<unsigned char>().swap(resource.bytes);
  }
  if (!end(handle, FALSE)) {
    error = GetLastError();
    return kRewriteCannotWrite;
  }
  return kRewriteDone;
}

bool userWantsRetry(HWND owner) {
  Sleep(kRetryDelayMs);
  return showMessage(owner, "myretry13", MB_YESNO) == IDYES;
}

}  // namespace

int selectResourceLanguage(const std::string& path, uint16_t wanted, uint32_t& error,
                           const InstallationState& state) {
  Collection collection{wanted, {}};
  if (!collectResources(path, collection) || collection.resources.empty()) return kRewriteNothingToDo;
  return rewriteResources(path, collection.resources, error, state);
}

int runResourceStep(InstallationState& state, const std::string& path, uint32_t languageCode, HWND owner,
                    bool mayAsk) {
  uint64_t lastWrite = 0;
  if (!getFileTime(path, lastWrite, state.m_dwLastError)) {
    state.m_strError = formatMessage(kMsgCannotReadFile, path.c_str());
    return kResultResourceTimeNotRead;
  }
  const uint16_t wanted = windowsLanguageId(languageCode);
  uint32_t attributes = 0;
  const bool readOnly = getAttributes(path, attributes) && (attributes & kAttributeReadOnly);
  if (readOnly) setAttributes(path, attributes & ~kAttributeReadOnly);
  while (selectResourceLanguage(path, wanted, state.m_dwLastError, state) < 0) {
    if (!mayAsk || !userWantsRetry(owner)) {
      state.m_strError = formatMessage(kMsgCannotWrite, path.c_str());
      return kResultResourcesNotRewritten;
    }
  }
  if (!setFileTime(path, lastWrite, state.m_dwLastError)) {
    state.m_strError = formatMessage(kMsgCannotWrite, path.c_str());
    return kResultResourceTimeNotSet;
  }
  if (readOnly) setAttributes(path, attributes);
  return 0;
}
