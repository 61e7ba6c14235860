// dialog_preview ID: shows dialog template ID of the executable's resources, as
// the setup would create it (same resources, manifest and common controls), and
// keeps it open until the process is killed, so it can be checked and captured.
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <cwchar>

namespace {

// Only creation is shown: no button ends the preview.
INT_PTR CALLBACK previewProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

int fail(const wchar_t* text) {
  DWORD written = 0;
  char buf[256];
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, buf, sizeof buf, nullptr, nullptr);
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), buf, n > 0 ? n - 1 : 0, &written, nullptr);
  return 1;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  int id = argc == 2 ? (int)wcstol(argv[1], nullptr, 10) : 0;
  LocalFree(argv);
  if (id <= 0) return fail(L"usage: dialog_preview DIALOG_ID\n");

  INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_WIN95_CLASSES | ICC_USEREX_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&icc);
  HWND dialog = CreateDialogParamW(instance, MAKEINTRESOURCEW(id), nullptr, previewProc, 0);
  if (!dialog) return fail(L"dialog_preview: the dialog template cannot be created\n");
  ShowWindow(dialog, SW_SHOW);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (!IsDialogMessageW(dialog, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  return 0;
}
