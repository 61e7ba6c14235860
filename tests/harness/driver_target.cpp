// driver_target: the window the UI driver's own tests drive. Its feature-like list
// reacts as the options dialog's does: NM_CLICK, then a hit test of the cursor.
#include <windows.h>
#include <commctrl.h>

#include <cwchar>
#include <initializer_list>

#include "driver_target.h"

namespace {

// The values are positions in the image list, so makeImages must add its icons in this order.
enum Image { kSelected, kNotSelected, kRequired };

// Counted per process: a spawned copy starts again at 0.
int g_clicks = 0;

void fillCombo(HWND dlg) {
  HWND combo = GetDlgItem(dlg, IDC_COMBO);
  for (const wchar_t* text : {L"alpha", L"beta", L"gamma"}) SendMessageW(combo, CB_ADDSTRING, 0, (LPARAM)text);
  // Index 1 preselects "beta". Setting the selection by message sends no CBN_SELCHANGE.
  SendMessageW(combo, CB_SETCURSEL, 1, 0);
}

// Each caller gets a list of its own. A list view destroys its image list along with itself unless
// its style says the list is shared, so one handle must not serve both controls.
HIMAGELIST makeImages() {
  HIMAGELIST images = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 3, 0);
  for (WORD icon : {32512, 32515, 32513})  // application, warning, error
    ImageList_AddIcon(images, LoadIconW(nullptr, MAKEINTRESOURCEW(icon)));
  return images;
}

void fillComboEx(HWND dlg) {
  HWND combo = GetDlgItem(dlg, IDC_COMBOEX);
  SendMessageW(combo, CBEM_SETIMAGELIST, 0, (LPARAM)makeImages());
  const wchar_t* texts[] = {L"one", L"deux \u00e9t\u00e9"};
  for (int i = 0; i < 2; ++i) {
    COMBOBOXEXITEMW item = {};
    item.mask = CBEIF_TEXT | CBEIF_IMAGE | CBEIF_SELECTEDIMAGE | CBEIF_LPARAM;
    item.iItem = i;
    item.pszText = (LPWSTR)texts[i];
    item.iImage = item.iSelectedImage = i;
    // The data are 10 and 20, different from the indexes 0 and 1, so the text that showChoice
    // writes proves the data was read and not the position.
    item.lParam = 10 * (i + 1);
    SendMessageW(combo, CBEM_INSERTITEMW, 0, (LPARAM)&item);
  }
  SendMessageW(combo, CB_SETCURSEL, 0, 0);
}

void addColumn(HWND list, int index, const wchar_t* text, int width) {
  LVCOLUMNW column = {};
  column.mask = LVCF_TEXT | LVCF_WIDTH;
  column.pszText = (LPWSTR)text;
  column.cx = width;
  SendMessageW(list, LVM_INSERTCOLUMNW, index, (LPARAM)&column);
}

// Inserting the item sets the text of column 0 and the image. The other columns can be filled only
// once the row exists, each through iSubItem.
void addRow(HWND list, int row, const wchar_t* const texts[3], int image) {
  LVITEMW item = {};
  item.mask = LVIF_TEXT | LVIF_IMAGE;
  item.iItem = row;
  item.pszText = (LPWSTR)texts[0];
  item.iImage = image;
  SendMessageW(list, LVM_INSERTITEMW, 0, (LPARAM)&item);
  for (int column = 1; column < 3; ++column) {
    item.iSubItem = column;
    item.pszText = (LPWSTR)texts[column];
    SendMessageW(list, LVM_SETITEMTEXTW, row, (LPARAM)&item);
  }
}

void fillList(HWND dlg) {
  HWND list = GetDlgItem(dlg, IDC_LIST);
  SendMessageW(list, LVM_SETIMAGELIST, LVSIL_SMALL, (LPARAM)makeImages());
  addColumn(list, 0, L"Features", 200);
  addColumn(list, 1, L"Size", 80);
  addColumn(list, 2, L"Current installation", 150);
  // The leading spaces of "Beta" are part of its text, so a reader of the list must return them
  // too.
  const wchar_t* rows[3][3] = {
      {L"Alpha", L"12 K", L"Up to date"},
      {L"          Beta", L"3.1 M", L"Checking..."},
      {L"Gamma", L"1 K", L"\u65b0"},
  };
  const int images[3] = {kSelected, kNotSelected, kRequired};
  for (int row = 0; row < 3; ++row) addRow(list, row, rows[row], images[row]);
}

// The row under the cursor toggles between selected and not selected; required stays.
void toggleRowUnderCursor(HWND list) {
  LVHITTESTINFO hit = {};
  // The real cursor position decides, not the notification. A click message sent without moving
  // the cursor would toggle whatever row lies under it, or none.
  GetCursorPos(&hit.pt);
  ScreenToClient(list, &hit.pt);
  int row = (int)SendMessageW(list, LVM_HITTEST, 0, (LPARAM)&hit);
  if (row < 0) return;
  LVITEMW item = {};
  // The state is zero under this mask, so the message removes the selection highlight. It comes
  // before the check for kRequired, so a required row loses its highlight as well.
  item.stateMask = LVIS_SELECTED;
  SendMessageW(list, LVM_SETITEMSTATE, row, (LPARAM)&item);
  item.mask = LVIF_IMAGE;
  item.iItem = row;
  SendMessageW(list, LVM_GETITEMW, 0, (LPARAM)&item);
  if (item.iImage == kRequired) return;
  item.iImage = item.iImage == kSelected ? kNotSelected : kSelected;
  // The mask still names just the image, so the text of the row stays as it is.
  SendMessageW(list, LVM_SETITEMW, 0, (LPARAM)&item);
}

void ask(HWND dlg) {
  // The box is modal, so the answer text changes only after it closes. Any result other than IDYES
  // is shown as "no".
  int answer = MessageBoxW(dlg, L"Proceed with the test?", L"Driver question", MB_YESNO | MB_ICONQUESTION);
  SetDlgItemTextW(dlg, IDC_ANSWER, answer == IDYES ? L"answer: yes" : L"answer: no");
}

// Starts a second copy, as the setup relaunches itself: its window is the child's.
void spawn() {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  // The 16 extra characters hold the two quotes, " child" and the terminator. The buffer must be
  // writable, because CreateProcessW may modify it.
  wchar_t commandLine[MAX_PATH + 16];
  wsprintfW(commandLine, L"\"%s\" child", path);
  STARTUPINFOW si = {sizeof si};
  PROCESS_INFORMATION pi = {};
  if (CreateProcessW(path, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    // Closing the handles does not end the child; it runs on independently of this window.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
}

// The options dialog reads the language from the item data on CBN_SELCHANGE; so does this.
void showChoice(HWND dlg) {
  HWND combo = GetDlgItem(dlg, IDC_COMBOEX);
  COMBOBOXEXITEMW item = {};
  item.mask = CBEIF_LPARAM;
  item.iItem = SendMessageW(combo, CB_GETCURSEL, 0, 0);
  SendMessageW(combo, CBEM_GETITEMW, 0, (LPARAM)&item);
  wchar_t text[32];
  wsprintfW(text, L"choice: %d", (int)item.lParam);
  SetDlgItemTextW(dlg, IDC_CHOICE, text);
}

void count(HWND dlg) {
  wchar_t text[32];
  wsprintfW(text, L"clicks: %d", ++g_clicks);
  SetDlgItemTextW(dlg, IDC_CLICKS, text);
}

// lParam of WM_INITDIALOG is the child flag that WinMain passes, and it changes the title so that
// the two windows can be told apart.
INT_PTR CALLBACK targetProc(HWND dlg, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      if (lParam) SetWindowTextW(dlg, L"Driver target child");
      SetDlgItemTextW(dlg, IDC_EDIT, L"C:\\Program Files\\D\u00e9mo");
      fillCombo(dlg);
      fillComboEx(dlg);
      fillList(dlg);
      SendDlgItemMessageW(dlg, IDC_PROGRESS, PBM_SETPOS, 42, 0);
      return TRUE;
    case WM_NOTIFY: {
      const NMHDR* header = (const NMHDR*)lParam;
      if (header->idFrom == IDC_LIST && header->code == NM_CLICK) toggleRowUnderCursor(header->hwndFrom);
      return TRUE;
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDC_ASK: ask(dlg); return TRUE;
        case IDC_SPAWN: spawn(); return TRUE;
        case IDC_COMBOEX:
          if (HIWORD(wParam) == CBN_SELCHANGE) showChoice(dlg);
          return TRUE;
        // Three controls share one counter, so the text tells how many commands arrived but not
        // which control sent them.
        case IDC_COUNT:
        case IDC_DISABLED:
        case IDC_HIDDEN: count(dlg); return TRUE;
        case IDCANCEL: EndDialog(dlg, IDCANCEL); return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

// The command line exactly as the process got it, for tests of what a starter passes.
void reportCommandLine() {
  const wchar_t* line = GetCommandLineW();
  char text[4096];
  // With -1 as input length, n includes the terminator, which the newline then replaces, so
  // exactly n bytes are written. A line too long for the buffer gives 0 and prints nothing.
  int n = WideCharToMultiByte(CP_UTF8, 0, line, -1, text, sizeof text - 1, nullptr, nullptr);
  if (n <= 0) return;
  text[n - 1] = '\n';
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, n, &written, nullptr);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  // Reported first, because DialogBoxParamW returns only when the window has closed.
  reportCommandLine();
  // The control classes must be registered before the dialog is created, or its creation fails.
  INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES | ICC_USEREX_CLASSES};
  InitCommonControlsEx(&icc);
  // Matches the argument that spawn appends.
  bool child = wcsstr(GetCommandLineW(), L" child") != nullptr;
  return (int)DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_TARGET), nullptr, targetProc, child);
}
