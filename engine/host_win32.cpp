#include "host_win32.h"

#include "files.h"
#include "logo.h"
#include "message_box.h"
#include "options.h"
#include "options_dialog.h"
#include "platform.h"
#include "process.h"
#include "registry.h"
#include "resource_language.h"
#include "shortcuts.h"

namespace {
// GetTempPathA's result fits in this many characters, NUL included.
constexpr DWORD kTemporaryPathSize = 520;

constexpr char kBeginUpdateName[] = "BeginUpdateResourceW";
constexpr char kUpdateName[] = "UpdateResourceW";
constexpr char kEndUpdateName[] = "EndUpdateResourceW";

}  // namespace

WindowsEngineHost::WindowsEngineHost(HWND progressWindow, ProgressWindowRequests* requests, RunLog* log,
                                     bool asksQuestions)
    : m_hProgressWindow(progressWindow), m_pRequests(requests), m_pLog(log), m_bAsks(asksQuestions) {}

bool WindowsEngineHost::askYesNo(const std::string& text) {
  return showMessage(m_hProgressWindow, text, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void WindowsEngineHost::inform(const std::string& text) {
  showMessage(m_hProgressWindow, text, MB_OK | MB_ICONINFORMATION);
}

void WindowsEngineHost::setCaption(const std::string& caption) {
  if (m_pRequests) m_pRequests->setCaption(caption);
}

// The window's thread hides or shows it and answers; until then the program
// that needs it hidden does not start.
void WindowsEngineHost::showProgressWindow(bool visible) {
  if (m_pRequests) m_pRequests->show(visible);
}

bool WindowsEngineHost::runAndWait(const std::string& application, const std::string& commandLine,
                                   uint32_t& exitCode) {
  return runProgramAndWait(application, commandLine, exitCode);
}

// By its full path, so the copy the package brought is used and no other of the same name.
int WindowsEngineHost::loadUpdateLibrary(InstallationState& state, const std::string& path) {
  HMODULE library = LoadLibraryA(path.c_str());
  if (!library) return kResultLibraryNotLoaded;
  state.m_hUnicows = library;
  state.m_pfnBeginUpdateResourceW = reinterpret_cast<void*>(GetProcAddress(library, kBeginUpdateName));
  state.m_pfnUpdateResourceW = reinterpret_cast<void*>(GetProcAddress(library, kUpdateName));
  state.m_pfnEndUpdateResourceW = reinterpret_cast<void*>(GetProcAddress(library, kEndUpdateName));
  if (!state.m_pfnBeginUpdateResourceW || !state.m_pfnUpdateResourceW || !state.m_pfnEndUpdateResourceW)
    return kResultLibraryFunctionMissing;
  return 0;
}

void WindowsEngineHost::showLogo(const std::string& bitmapPath) { showLogoFile(bitmapPath); }

bool WindowsEngineHost::chooseOptions(InstallationState& state, OptionsChoice& choice) {
  return runOptionsDialog(state, choice, m_pOptions);
}

bool WindowsEngineHost::waitForScan(uint32_t timeoutMs) { return !m_pOptions || scanEnded(*m_pOptions, timeoutMs); }

// A scan thread that has not ended still works on the dialog object: it is
// left to the process's end rather than freed under the thread.
WindowsEngineHost::~WindowsEngineHost() {
  if (m_pOptions && !scanEnded(*m_pOptions, 0)) static_cast<void>(m_pOptions.release());
}

int WindowsEngineHost::transferResources(InstallationState& state, const std::string& path, uint32_t languageCode) {
  return runResourceStep(state, path, languageCode, m_hProgressWindow, m_bAsks);
}

std::string WindowsEngineHost::createShortcut(int folderKind, const std::string& target, const std::string& folder,
                                              const std::string& subfolder, const std::string& name) {
  return ::createShortcut(folderKind, target, folder, subfolder, name);
}

std::string WindowsEngineHost::removeShortcut(int folderKind, const std::string& folder, const std::string& subfolder,
                                              const std::string& name) {
  return ::removeShortcut(folderKind, folder, subfolder, name);
}

void WindowsEngineHost::registerUninstallEntry(const UninstallEntry& entry) { ::registerUninstallEntry(entry); }

void WindowsEngineHost::removeUninstallEntry(const std::string& keyName) { ::removeUninstallEntry(keyName); }

std::vector<UninstallEntry> WindowsEngineHost::uninstallEntries() { return ::readUninstallEntries(); }

SystemProfile WindowsEngineHost::systemProfile() { return detectSystemProfile(); }

std::string WindowsEngineHost::executablePath() {
  char path[kPathBufferSize];
  return runningModulePath(path, sizeof path) ? std::string(path) : std::string();
}

void WindowsEngineHost::log(const std::string& line) {
  if (m_pLog) m_pLog->write(line);
}

bool WindowsEngineHost::keepsLog() { return m_pLog && m_pLog->isOpen(); }

std::string WindowsEngineHost::temporaryDirectory() {
  char path[kTemporaryPathSize];
  const DWORD length = GetTempPathA(kTemporaryPathSize, path);
  return length > 0 && length < kTemporaryPathSize ? std::string(path, length) : std::string();
}
