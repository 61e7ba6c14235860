// uidriver: drives the windows of other processes for the end-to-end tests.
// Runs in the same Wine prefix as the program under test; each call does one
// command and prints one line "UIDRIVER <json>" with UTF-8 texts, so the caller
// reads it whatever the Wine locale. Failures print {"error": ...} and exit 1.
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// main prints this text on its own, and runCommand adds it to its error when no command fits the
// arguments. The watch command is not listed because startWatcher is what issues it.
const char kUsage[] =
    "usage: uidriver COMMAND [ARGS]\n"
    "  windows [--pid P] [--class C] [--wait MS]   top-level windows of P or a process it started\n"
    "                                             (wait: until a visible one matches)\n"
    "  controls HWND                              a window and all its child controls with their contents\n"
    "  click HWND [--real]                        BM_CLICK (posted) or a real mouse click at the centre\n"
    "  clickrow HWND ROW [--double]               real mouse click on a list view row (label of column 0);\n"
    "                                             --double: two clicks within the double-click time\n"
    "  settext HWND HEXUTF8                       WM_SETTEXT with the hex-encoded UTF-8 text\n"
    "  select HWND INDEX                          select a combo box item and notify the parent\n"
    "  raise HWND                                 bring a top-level window to the front\n"
    "  close HWND                                 post WM_CLOSE, as the close box does\n"
    "  key HWND escape|enter|tab|space            a real key press in the window (brought to the front)\n"
    "  msgbox [--pid P] [--wait MS]               the message boxes shown (wait: until one shows)\n"
    "  start OUTFILE EXITFILE EXE [ARGS...]       start a program, output to OUTFILE, exit code into\n"
    "                                             EXITFILE once it ends; prints its pid\n"
    "  starttail OUTFILE EXITFILE EXE TAIL        the same with the command line EXE, a blank and TAIL\n"
    "                                             unchanged (no quotes added), as an uninstall entry has it\n"
    "  kill PID...                                terminate processes and the processes they started\n"
    "  runwatched EXE TAIL                        run EXE with TAIL as starttail does, watch every 10 ms\n"
    "                                             until it and all it started have ended; prints its\n"
    "                                             exit code, every window of them that was visible and\n"
    "                                             the milliseconds from its start until all had ended\n";

// ---- output -------------------------------------------------------------

std::string utf8(const std::wstring& text) {
  // WideCharToMultiByte fails on a length of zero, so empty text returns early. Below, the first
  // call with no buffer only measures and the second converts; as the length is given explicitly,
  // n counts no terminator.
  if (text.empty()) return std::string();
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), (int)text.size(), nullptr, 0, nullptr, nullptr);
  std::string out(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), (int)text.size(), &out[0], n, nullptr, nullptr);
  return out;
}

std::wstring wide(const std::string& text) {
  if (text.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), (int)text.size(), nullptr, 0);
  std::wstring out(n, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), (int)text.size(), &out[0], n);
  return out;
}

std::string quote(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += (char)c;
    } else if (c < 0x20) {
      char buf[8];
      snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += (char)c;
    }
  }
  return out + "\"";
}

std::string quote(const std::wstring& text) { return quote(utf8(text)); }

// A JSON object built field by field; values are already JSON.
class Object {
 public:
  // The key is escaped here, but json goes in verbatim, so a caller with plain text must use
  // text() or quote() it first. The calls chain: num("id", 5).flag("visible", true) gives
  // {"id":5,"visible":true}.
  Object& add(const char* key, const std::string& json) {
    m_strBody += (m_strBody.empty() ? "" : ",") + quote(std::string(key)) + ":" + json;
    return *this;
  }
  Object& num(const char* key, long long value) { return add(key, std::to_string(value)); }
  Object& flag(const char* key, bool value) { return add(key, value ? "true" : "false"); }
  Object& text(const char* key, const std::wstring& value) { return add(key, quote(value)); }
  std::string json() const { return "{" + m_strBody + "}"; }

 private:
  std::string m_strBody;
};

std::string array(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + items[i];
  return out + "]";
}

// The line goes out in one WriteFile on the raw handle, past the C runtime's text mode, so the
// line feed is not turned into CR LF and the UTF-8 bytes arrive as built.
void emit(const std::string& json) {
  std::string line = "UIDRIVER " + json + "\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line.data(), (DWORD)line.size(), &written, nullptr);
}

// Returns 1 so that a command can end with "return fail(...)"; runCommand and main pass the value
// on as the exit code.
int fail(const std::string& message) {
  emit(Object().add("error", quote(message)).json());
  return 1;
}

// ---- window facts -------------------------------------------------------

const UINT kTimeoutMs = 2000;

std::string rectJson(const RECT& r) {
  return Object().num("left", r.left).num("top", r.top).num("right", r.right).num("bottom", r.bottom).json();
}

std::wstring className(HWND hwnd) {
  wchar_t buf[256] = {};
  GetClassNameW(hwnd, buf, 256);
  return buf;
}

// An owner-drawn combo box without strings (the one inside a ComboBoxEx) answers
// WM_GETTEXT with its item data, not with text.
bool holdsNoText(HWND hwnd) {
  wchar_t cls[32] = {};
  GetClassNameW(hwnd, cls, 32);
  LONG style = GetWindowLongW(hwnd, GWL_STYLE);
  return !lstrcmpiW(cls, L"ComboBox") && (style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) &&
         !(style & CBS_HASSTRINGS);
}

// WM_GETTEXT is marshalled across processes and, unlike GetWindowText, asks the control itself.
std::wstring windowText(HWND hwnd) {
  if (holdsNoText(hwnd)) return L"";
  DWORD_PTR length = 0;
  // A hung window must not block the driver, so the send is bounded and a failure reads as empty
  // text.
  if (!SendMessageTimeoutW(hwnd, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kTimeoutMs, &length)) return L"";
  // WM_GETTEXT is given the capacity including the terminator and answers with the count without
  // it. A length of 5 gives a buffer of 7. If the second send fails, copied stays 0 and the result
  // is empty.
  std::vector<wchar_t> buf(length + 2, L'\0');
  DWORD_PTR copied = 0;
  SendMessageTimeoutW(hwnd, WM_GETTEXT, buf.size(), (LPARAM)buf.data(), SMTO_ABORTIFHUNG, kTimeoutMs, &copied);
  return std::wstring(buf.data(), copied);
}

// A send that fails or times out returns 0, which callers cannot tell from a real answer of 0;
// setText therefore calls SendMessageTimeoutW itself. A pointer in lParam may be local only for
// messages the system marshals, such as CB_GETLBTEXT; others need an address from a RemoteBuffer.
LRESULT sendTo(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  DWORD_PTR result = 0;
  SendMessageTimeoutW(hwnd, message, wParam, lParam, SMTO_ABORTIFHUNG, kTimeoutMs, &result);
  return (LRESULT)result;
}

// Gives 0 for a window that no longer exists.
DWORD processOf(HWND hwnd) {
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  return pid;
}

// The decimal form is what parseWindow reads back from the command line. Window handles carry only
// 32 significant bits, so the cast to unsigned long loses nothing.
std::string handle(HWND hwnd) { return std::to_string((unsigned long)(ULONG_PTR)hwnd); }

// The record shared by the commands that report windows. It is returned as an open Object, so
// callers can add fields such as owner, controls or message before they call json(). The rectangle
// is in screen coordinates.
Object windowFacts(HWND hwnd) {
  RECT r = {};
  GetWindowRect(hwnd, &r);
  Object o;
  o.add("hwnd", handle(hwnd))
      .num("pid", processOf(hwnd))
      .text("class", className(hwnd))
      .text("text", windowText(hwnd))
      .flag("visible", IsWindowVisible(hwnd))
      .flag("enabled", IsWindowEnabled(hwnd))
      .num("style", (unsigned long)GetWindowLongW(hwnd, GWL_STYLE))
      .add("rect", rectJson(r));
  return o;
}

std::string describe(HWND hwnd) {
  return "window " + handle(hwnd) + " (id " + std::to_string(GetDlgCtrlID(hwnd)) + ", class " +
         utf8(className(hwnd)) + ", text " + quote(windowText(hwnd)) + ")";
}

// Polls every 50 ms until found() or the time is up; the wait is always bounded.
template <class F>
bool pollUntil(DWORD waitMs, F found) {
  // found() runs before the clock is checked, so a wait of 0 still makes one attempt. The unsigned
  // subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 it gives 32.
  DWORD start = GetTickCount();
  for (;;) {
    if (found()) return true;
    if (GetTickCount() - start >= waitMs) return false;
    Sleep(50);
  }
}

// ---- memory in the target process ---------------------------------------

// Control messages that carry pointers are not marshalled between processes:
// their structures and text buffers must live in the control's own process.
class RemoteBuffer {
 public:
  // Either step can fail, for instance when access to the process is refused. The address then
  // stays null, so callers test ok() before they hand out at().
  RemoteBuffer(HWND owner, size_t size) : m_nSize(size) {
    m_hProcess = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, processOf(owner));
    if (m_hProcess) m_pAddress = VirtualAllocEx(m_hProcess, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  }
  // MEM_RELEASE demands a size of 0 and frees the whole block. It works through the process
  // handle, so the handle is closed last.
  ~RemoteBuffer() {
    if (m_pAddress) VirtualFreeEx(m_hProcess, m_pAddress, 0, MEM_RELEASE);
    if (m_hProcess) CloseHandle(m_hProcess);
  }
  // A copy would free the same remote block and close the same handle a second time.
  RemoteBuffer(const RemoteBuffer&) = delete;
  RemoteBuffer& operator=(const RemoteBuffer&) = delete;

  bool ok() const { return m_pAddress != nullptr; }
  // The address is valid only in the target process. It may go into a message or a structure sent
  // there, but must not be dereferenced here.
  char* at(size_t offset) const { return (char*)m_pAddress + offset; }
  bool write(size_t offset, const void* data, size_t n) const {
    return offset + n <= m_nSize && WriteProcessMemory(m_hProcess, at(offset), data, n, nullptr);
  }
  bool read(size_t offset, void* data, size_t n) const {
    return offset + n <= m_nSize && ReadProcessMemory(m_hProcess, at(offset), data, n, nullptr);
  }
  // The extra zero element ends the text even if all chars were filled. Building the string from
  // the pointer stops at the first terminator, so whatever an earlier, longer text left behind it
  // is dropped. A failed read gives an empty string.
  std::wstring readText(size_t offset, size_t chars) const {
    std::vector<wchar_t> buf(chars + 1, L'\0');
    if (!read(offset, buf.data(), chars * sizeof(wchar_t))) return L"";
    return buf.data();
  }

 private:
  size_t m_nSize;
  HANDLE m_hProcess = nullptr;
  void* m_pAddress = nullptr;
};

const int kTextChars = 1024;
const size_t kTextOffset = 512;  // text buffer after the structure in a remote block
// With two-byte characters this is 512 + 1024 * 2 = 2560 bytes. A structure placed at offset 0
// must stay within the first 512 bytes, or it would run into the text.
const size_t kRemoteSize = kTextOffset + kTextChars * sizeof(wchar_t);

// ---- list view ------------------------------------------------------------

std::wstring listItemText(HWND list, const RemoteBuffer& mem, int row, int column) {
  LVITEMW item = {};
  // The row travels in wParam of LVM_GETITEMTEXTW, so only the column is set in the structure.
  item.iSubItem = column;
  item.pszText = (LPWSTR)mem.at(kTextOffset);
  item.cchTextMax = kTextChars;
  // The block is reused for each cell. Without this terminator, a message that timed out would
  // leave the previous cell's text to be read as this one's.
  mem.write(kTextOffset, L"", sizeof(wchar_t));
  if (!mem.write(0, &item, sizeof item)) return L"";
  sendTo(list, LVM_GETITEMTEXTW, row, (LPARAM)mem.at(0));
  return mem.readText(kTextOffset, kTextChars);
}

bool listItemRect(HWND list, const RemoteBuffer& mem, int row, int part, RECT* out) {
  RECT r = {};
  // LVM_GETITEMRECT takes the wanted part of the item in the left field and then overwrites the
  // whole rectangle with the answer, in the list's client coordinates.
  r.left = part;
  if (!mem.write(0, &r, sizeof r) || !sendTo(list, LVM_GETITEMRECT, row, (LPARAM)mem.at(0))) return false;
  return mem.read(0, out, sizeof *out);
}

std::vector<std::string> listColumns(HWND list, const RemoteBuffer& mem) {
  std::vector<std::string> columns;
  HWND header = (HWND)sendTo(list, LVM_GETHEADER, 0, 0);
  // A list without a header control yields no columns; listRow then still reads the text of column
  // 0.
  int count = header ? (int)sendTo(header, HDM_GETITEMCOUNT, 0, 0) : 0;
  for (int c = 0; c < count; ++c) {
    LVCOLUMNW col = {};
    col.mask = LVCF_TEXT | LVCF_WIDTH;
    col.pszText = (LPWSTR)mem.at(kTextOffset);
    col.cchTextMax = kTextChars;
    mem.write(kTextOffset, L"", sizeof(wchar_t));
    mem.write(0, &col, sizeof col);
    sendTo(list, LVM_GETCOLUMNW, c, (LPARAM)mem.at(0));
    // The width comes back inside the structure and the text in the buffer behind it, so both
    // places are read. pszText still holds an address of the other process.
    mem.read(0, &col, sizeof col);
    columns.push_back(Object().text("text", mem.readText(kTextOffset, kTextChars)).num("width", col.cx).json());
  }
  return columns;
}

std::string listRow(HWND list, const RemoteBuffer& mem, int row, int columns) {
  LVITEMW item = {};
  item.mask = LVIF_IMAGE | LVIF_STATE;
  item.iItem = row;
  item.stateMask = LVIS_SELECTED | LVIS_FOCUSED | LVIS_STATEIMAGEMASK;
  mem.write(0, &item, sizeof item);
  // LVM_GETITEMW takes the row from iItem in the structure, unlike LVM_GETITEMTEXTW, so wParam is
  // 0.
  sendTo(list, LVM_GETITEMW, 0, (LPARAM)mem.at(0));
  // The answer must be copied out before the texts and the rectangle are fetched: listItemText and
  // listItemRect write their own structures to offset 0 of the same block.
  mem.read(0, &item, sizeof item);
  std::vector<std::string> texts;
  for (int c = 0; c < (columns ? columns : 1); ++c) texts.push_back(quote(listItemText(list, mem, row, c)));
  RECT r = {};
  listItemRect(list, mem, row, LVIR_BOUNDS, &r);
  // A RECT has the layout of two POINTs, so mapping two points turns both corners from client into
  // screen coordinates.
  MapWindowPoints(list, HWND_DESKTOP, (POINT*)&r, 2);
  // The state image index sits in bits 12 to 15 of the state. A state of 0x2002 gives state_image
  // 2 and, through the low bits, selected; in a list with check boxes, 1 is unchecked and 2 is
  // checked.
  return Object()
      .add("texts", array(texts))
      .num("image", item.iImage)
      .num("state_image", (item.state & LVIS_STATEIMAGEMASK) >> 12)
      .flag("selected", item.state & LVIS_SELECTED)
      .add("rect", rectJson(r))
      .json();
}

// One remote block serves all messages to this list. If it cannot be had, the control is still
// reported, with list_error in place of columns and rows. The columns are read first because their
// number decides how many texts each row has.
void addListView(HWND list, Object& o) {
  RemoteBuffer mem(list, kRemoteSize);
  if (!mem.ok()) {
    o.add("list_error", quote(std::string("cannot reach the list's process memory")));
    return;
  }
  std::vector<std::string> columns = listColumns(list, mem);
  std::vector<std::string> rows;
  int count = (int)sendTo(list, LVM_GETITEMCOUNT, 0, 0);
  for (int row = 0; row < count; ++row) rows.push_back(listRow(list, mem, row, (int)columns.size()));
  o.add("columns", array(columns)).add("rows", array(rows));
}

// ---- combo boxes ------------------------------------------------------------

void addComboBox(HWND combo, Object& o) {
  std::vector<std::string> items;
  int count = (int)sendTo(combo, CB_GETCOUNT, 0, 0);
  // A combo box without strings would answer with item data, so its items stay empty while count
  // still gives their number.
  for (int i = 0; !holdsNoText(combo) && i < count; ++i) {
    LRESULT length = sendTo(combo, CB_GETLBTEXTLEN, i, 0);
    // The length is 0 for an empty item and negative on an error; both give a one-element buffer
    // and an empty text. Otherwise one more element holds the terminator. The buffer can be local,
    // since the system marshals CB_GETLBTEXT.
    std::vector<wchar_t> buf(length > 0 ? length + 1 : 1, L'\0');
    if (length > 0) sendTo(combo, CB_GETLBTEXT, i, (LPARAM)buf.data());
    items.push_back(Object().text("text", buf.data()).json());
  }
  // selected_index is -1 when nothing is selected, as CB_GETCURSEL then answers CB_ERR.
  o.num("count", count).num("selected_index", (int)sendTo(combo, CB_GETCURSEL, 0, 0)).add("items", array(items));
}

// CBEM_GETITEMW carries a structure that the system does not marshal, so this goes through a
// RemoteBuffer, unlike addComboBox. Without the block, items is empty although count is still
// given.
void addComboBoxEx(HWND combo, Object& o) {
  RemoteBuffer mem(combo, kRemoteSize);
  std::vector<std::string> items;
  int count = (int)sendTo(combo, CB_GETCOUNT, 0, 0);
  for (int i = 0; mem.ok() && i < count; ++i) {
    COMBOBOXEXITEMW item = {};
    item.mask = CBEIF_TEXT | CBEIF_IMAGE | CBEIF_SELECTEDIMAGE | CBEIF_LPARAM;
    item.iItem = i;
    item.pszText = (LPWSTR)mem.at(kTextOffset);
    item.cchTextMax = kTextChars;
    mem.write(kTextOffset, L"", sizeof(wchar_t));
    mem.write(0, &item, sizeof item);
    sendTo(combo, CBEM_GETITEMW, 0, (LPARAM)mem.at(0));
    mem.read(0, &item, sizeof item);
    items.push_back(Object()
                        .text("text", mem.readText(kTextOffset, kTextChars))
                        .num("image", item.iImage)
                        .num("selected_image", item.iSelectedImage)
                        .num("data", (long long)item.lParam)
                        .json());
  }
  o.num("count", count).num("selected_index", (int)sendTo(combo, CB_GETCURSEL, 0, 0)).add("items", array(items));
}

// ---- controls ---------------------------------------------------------------

std::string controlJson(HWND hwnd) {
  // Starts from windowFacts and adds what the window class allows; class names are compared
  // without regard to case. Any window of class Button gets a checked field, so a plain push
  // button simply reports 0. Other classes keep only the common fields.
  Object o = windowFacts(hwnd);
  o.num("id", GetDlgCtrlID(hwnd)).add("parent", handle(GetParent(hwnd)));
  std::wstring cls = className(hwnd);
  if (!lstrcmpiW(cls.c_str(), WC_LISTVIEWW)) addListView(hwnd, o);
  else if (!lstrcmpiW(cls.c_str(), WC_COMBOBOXEXW)) addComboBoxEx(hwnd, o);
  else if (!lstrcmpiW(cls.c_str(), L"ComboBox")) addComboBox(hwnd, o);
  else if (!lstrcmpiW(cls.c_str(), L"Button")) o.num("checked", (int)sendTo(hwnd, BM_GETCHECK, 0, 0));
  else if (!lstrcmpiW(cls.c_str(), PROGRESS_CLASSW)) o.num("position", (int)sendTo(hwnd, PBM_GETPOS, 0, 0));
  return o.json();
}

// The enumeration stops at the first FALSE, so this must return TRUE to collect them all. The
// LPARAM is the address of the caller's vector, which outlives the call.
BOOL CALLBACK collectChild(HWND hwnd, LPARAM out) {
  ((std::vector<HWND>*)out)->push_back(hwnd);
  return TRUE;
}

// EnumChildWindows also descends into children of children, so the result holds all descendants.
// The combo box inside a ComboBoxEx therefore appears as an entry of its own.
std::vector<HWND> childrenOf(HWND top) {
  std::vector<HWND> children;
  EnumChildWindows(top, collectChild, (LPARAM)&children);
  return children;
}

// ---- top-level windows --------------------------------------------------------

ULONGLONG creationTime(DWORD pid) {
  // A process that cannot be opened counts as created at 0. In processTree such a parent accepts
  // each process that names it, while such a child is left out unless its parent is at 0 too.
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) return 0;
  FILETIME created = {}, ended, kernel, user;
  GetProcessTimes(process, &created, &ended, &kernel, &user);
  CloseHandle(process);
  return ((ULONGLONG)created.dwHighDateTime << 32) | created.dwLowDateTime;
}

// The setup relaunches itself and starts other programs, so a process's windows
// include those of the processes it started (its descendants). A process only
// counts as a child when it was created after its parent: Wine reuses the id of
// an ended process at once, and that process's children keep naming it.
std::vector<DWORD> processTree(DWORD root) {
  std::vector<DWORD> tree{root};
  std::vector<std::pair<DWORD, DWORD>> links;  // (process, parent)
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  // Without a snapshot the tree is the root alone, so the caller still has the process it asked
  // about.
  if (snapshot == INVALID_HANDLE_VALUE) return tree;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
    links.emplace_back(entry.th32ProcessID, entry.th32ParentProcessID);
  CloseHandle(snapshot);
  // The vector is result and work queue in one: children found are appended and visited later, so
  // the loop goes by index and rereads the size. If 10 started 20 and 20 started 30, the result is
  // 10, 20, 30. Parents stand before their children, which killProcesses relies on. The search for
  // an id already present prevents duplicates and endless loops.
  for (size_t i = 0; i < tree.size(); ++i) {
    ULONGLONG parentCreated = creationTime(tree[i]);
    for (const auto& link : links)
      if (link.second == tree[i] && std::find(tree.begin(), tree.end(), link.first) == tree.end() &&
          creationTime(link.first) >= parentCreated)
        tree.push_back(link.first);
  }
  return tree;
}

// A pid of 0 and an empty class each mean no restriction. With a pid set, refresh() must run
// before matches(), since an empty process list lets no window through.
struct WindowFilter {
  DWORD pid = 0;
  std::wstring cls;
  std::vector<DWORD> processes;  // pid and its descendants, taken when a search starts
  void refresh() {
    if (pid) processes = processTree(pid);
  }
  bool matches(HWND hwnd) const {
    return (!pid || std::find(processes.begin(), processes.end(), processOf(hwnd)) != processes.end()) &&
           (cls.empty() || !lstrcmpiW(className(hwnd).c_str(), cls.c_str()));
  }
};

BOOL CALLBACK collectTop(HWND hwnd, LPARAM out) {
  ((std::vector<HWND>*)out)->push_back(hwnd);
  return TRUE;
}

// The filter is taken by value, so refresh() changes only this copy. Each call takes a new process
// tree, so a polling caller also finds windows of processes started since its last look.
std::vector<HWND> topWindows(WindowFilter filter) {
  filter.refresh();
  std::vector<HWND> all, matching;
  EnumWindows(collectTop, (LPARAM)&all);
  for (HWND hwnd : all)
    if (filter.matches(hwnd)) matching.push_back(hwnd);
  return matching;
}

// A message box: a dialog whose children are only statics and buttons.
bool isMessageBox(HWND hwnd) {
  if (className(hwnd) != L"#32770" || !IsWindowVisible(hwnd)) return false;
  bool button = false;
  for (HWND child : childrenOf(hwnd)) {
    std::wstring cls = className(child);
    if (!lstrcmpiW(cls.c_str(), L"Button")) button = true;
    else if (lstrcmpiW(cls.c_str(), L"Static")) return false;
  }
  // A dialog with statics alone does not count: at least one button is required.
  return button;
}

// Expects a window that isMessageBox accepted, so a child that is not a button is a static.
// Visible statics other than the icon add their text, joined by line feeds in child order. The
// caption stays in the field "text" and the body goes into "message".
std::string messageBoxJson(HWND box) {
  std::wstring text;
  std::vector<std::string> buttons;
  for (HWND child : childrenOf(box)) {
    if (!lstrcmpiW(className(child).c_str(), L"Button")) {
      buttons.push_back(
          Object().add("hwnd", handle(child)).num("id", GetDlgCtrlID(child)).text("text", windowText(child)).json());
    } else if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) != SS_ICON && IsWindowVisible(child)) {
      std::wstring part = windowText(child);
      if (!part.empty()) text += (text.empty() ? L"" : L"\n") + part;
    }
  }
  return windowFacts(box).text("message", text).add("buttons", array(buttons)).json();
}


// ---- input ------------------------------------------------------------------

void bringToFront(HWND hwnd) {
  // Accepts a control as well as a top-level window, since only the root window can be brought to
  // the front. Neither call's result is checked here; realClickAt and pressKey test the effect
  // themselves and repeat the call.
  HWND top = GetAncestor(hwnd, GA_ROOT);
  SetForegroundWindow(top);
  // Raises the window in the stacking order even where the system refuses the foreground change.
  // The flags make the zero position and size be ignored, and a hidden window is shown.
  SetWindowPos(top, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
}

// Another program's window may lie over the point (tests share one display):
// the click only goes out once the point shows the target.
bool pointShows(HWND target, POINT p) {
  HWND under = WindowFromPoint(p);
  return under == target || IsChild(target, under);
}

// Two presses on one spot within the double-click time make a double click, and
// each driver call is a process of its own: the last press is kept in a file of
// the prefix's temporary folder, and a press near it waits out the double-click
// time measured from it, as a person's second click would come later. However
// fast the machine, each real click then arrives as a single click.
struct Press {
  DWORD tick = 0;
  POINT point = {};
};

std::wstring lastPressPath() {
  wchar_t folder[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, folder);
  return std::wstring(folder) + L"uidriver-last-press.txt";
}

// A missing file, as before the first click, or one without three numbers gives false and leaves
// *out untouched, so the caller does not wait.
bool readLastPress(Press* out) {
  FILE* file = _wfopen(lastPressPath().c_str(), L"r");
  if (!file) return false;
  unsigned long tick = 0;
  long x = 0, y = 0;
  const bool read = fscanf(file, "%lu %ld %ld", &tick, &x, &y) == 3;
  fclose(file);
  if (read) *out = Press{(DWORD)tick, POINT{x, y}};
  return read;
}

void recordPress(POINT p) {
  FILE* file = _wfopen(lastPressPath().c_str(), L"w");
  if (!file) return;
  fprintf(file, "%lu %ld %ld\n", (unsigned long)GetTickCount(), (long)p.x, (long)p.y);
  fclose(file);
}

// The system's double-click area is centred on the first press, so half its size counts on each
// side: with a width of 4, presses up to 2 pixels apart may pair. The limit itself is included,
// which at worst costs a needless wait.
bool mayPairWith(const Press& last, POINT p) {
  return labs(p.x - last.point.x) <= GetSystemMetrics(SM_CXDOUBLECLK) / 2 &&
         labs(p.y - last.point.y) <= GetSystemMetrics(SM_CYDOUBLECLK) / 2;
}

void waitOutDoubleClick(POINT p) {
  Press last;
  if (!readLastPress(&last) || !mayPairWith(last, p)) return;
  const DWORD span = GetDoubleClickTime();
  const DWORD elapsed = GetTickCount() - last.tick;
  // Sleeps just past the limit: with a double-click time of 500 ms and 200 ms gone, it waits 301
  // ms.
  if (elapsed <= span) Sleep(span - elapsed + 1);
}

bool cursorAt(POINT p) {
  POINT now = {};
  return GetCursorPos(&now) && now.x == p.x && now.y == p.y;
}

// Press and release at the cursor, which is at p.
std::string pressAndRelease(HWND target, POINT p) {
  INPUT in[2] = {};
  in[0].type = in[1].type = INPUT_MOUSE;
  in[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  in[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  // SendInput returns how many events it inserted; anything but 2 means the click did not go out
  // whole. An empty string means success here, as in realClickAt and pressAgain.
  if (SendInput(2, in, sizeof(INPUT)) != 2) return "mouse input refused for " + describe(target);
  // The time is taken after the input was sent, so it is never earlier than the press and the next
  // wait errs on the long side.
  recordPress(p);
  return "";
}

// The program under test may hit-test GetCursorPos, so the cursor really moves
// there before the press and release, which go out together as one click.
std::string realClickAt(HWND target, POINT p) {
  // The wait comes before the window is raised and the point checked; done afterwards, it would
  // give another window time to cover the point again.
  waitOutDoubleClick(p);
  if (!pollUntil(2000, [&] {
        bringToFront(target);
        return pointShows(target, p);
      })) {
    HWND under = WindowFromPoint(p);
    return "the point " + std::to_string(p.x) + "," + std::to_string(p.y) + " of " + describe(target) +
           " is covered by " + describe(GetAncestor(under, GA_ROOT)) + " of process " + std::to_string(processOf(under));
  }
  // The press carries no coordinates and lands wherever the cursor is, so the move is confirmed
  // before anything is sent.
  if (!SetCursorPos(p.x, p.y) || !pollUntil(2000, [&] { return cursorAt(p); }))
    return "cannot move the cursor onto " + describe(target);
  return pressAndRelease(target, p);
}

// A second click right after realClickAt, the cursor still on the spot: the
// pair is a double click.
std::string pressAgain(HWND target, POINT p) {
  // This must not go through realClickAt, whose wait would split the pair into two single clicks.
  if (!cursorAt(p)) return "the cursor left " + describe(target) + " before the second click";
  return pressAndRelease(target, p);
}

// ---- arguments ----------------------------------------------------------------

bool parseNumber(const std::wstring& text, unsigned long* out) {
  // Base 0 accepts decimal, hexadecimal with 0x and octal with a leading 0: "0x10" is 16 and "010"
  // is 8. The whole text must be used up. On "12a" the result is false although *out already holds
  // 12, so it counts only after true.
  if (text.empty()) return false;
  wchar_t* end = nullptr;
  *out = wcstoul(text.c_str(), &end, 0);
  return *end == L'\0';
}

// Accepts only a handle that names a window at this moment; the window may still vanish before the
// command uses it.
bool parseWindow(const std::wstring& text, HWND* out) {
  unsigned long value = 0;
  if (!parseNumber(text, &value) || !IsWindow((HWND)(ULONG_PTR)value)) return false;
  *out = (HWND)(ULONG_PTR)value;
  return true;
}


struct Options {
  WindowFilter filter;
  DWORD waitMs = 0;
  bool real = false;
  bool twice = false;
  std::vector<std::wstring> rest;
};

// Options may stand before, between or after the positional arguments, which keep their order in
// rest. On failure *error holds the message for fail().
bool parseOptions(const std::vector<std::wstring>& args, Options* o, std::string* error) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::wstring& a = args[i];
    unsigned long value = 0;
    bool hasValue = i + 1 < args.size();
    if (a == L"--real") {
      o->real = true;
    } else if (a == L"--double") {
      o->twice = true;
    } else if (a == L"--pid" || a == L"--wait") {
      if (!hasValue || !parseNumber(args[i + 1], &value)) {
        *error = utf8(a) + " needs a number";
        return false;
      }
      (a == L"--pid" ? o->filter.pid : o->waitMs) = value;
      // Steps over the value just read, which would otherwise land in rest as a positional
      // argument.
      ++i;
    } else if (a == L"--class") {
      if (!hasValue) {
        *error = "--class needs a class name";
        return false;
      }
      o->filter.cls = args[++i];
    } else {
      // Any word not recognised above, a misspelt option included, is kept as a positional
      // argument.
      o->rest.push_back(a);
    }
  }
  return true;
}

// ---- commands -------------------------------------------------------------------

int listWindows(const Options& o) {
  std::vector<HWND> found;
  // The wait ends at the first visible match, but found holds each match of the last look, hidden
  // windows too. When the time runs out that list is still printed, and the command succeeds.
  pollUntil(o.waitMs, [&] {
    found = topWindows(o.filter);
    for (HWND hwnd : found)
      if (IsWindowVisible(hwnd)) return true;
    return false;
  });
  std::vector<std::string> items;
  for (HWND hwnd : found) items.push_back(windowFacts(hwnd).num("owner", (long long)(ULONG_PTR)GetWindow(hwnd, GW_OWNER)).json());
  emit(array(items));
  return 0;
}

int listControls(HWND top) {
  std::vector<std::string> controls;
  // The array is flat; the parent field of each entry tells how the controls are nested.
  for (HWND child : childrenOf(top)) controls.push_back(controlJson(child));
  emit(windowFacts(top).add("controls", array(controls)).json());
  return 0;
}

int click(HWND control, bool real) {
  // A posted BM_CLICK does not pass through mouse input, which would keep a user from clicking a
  // hidden or disabled control, so both cases are refused here.
  if (!IsWindowVisible(control)) return fail("cannot click hidden " + describe(control));
  if (!IsWindowEnabled(control)) return fail("cannot click disabled " + describe(control));
  if (!real) {
    // Posted, so a handler that opens a modal box does not block the driver.
    if (!PostMessageW(control, BM_CLICK, 0, 0)) return fail("cannot post BM_CLICK to " + describe(control));
  } else {
    RECT r = {};
    GetWindowRect(control, &r);
    std::string error = realClickAt(control, POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    if (!error.empty()) return fail(error);
  }
  emit(Object().flag("clicked", true).json());
  return 0;
}

int clickRow(HWND list, unsigned long row, bool twice) {
  if (!IsWindowVisible(list) || !IsWindowEnabled(list)) return fail("cannot click a row of hidden or disabled " + describe(list));
  int count = (int)sendTo(list, LVM_GETITEMCOUNT, 0, 0);
  if ((int)row >= count) return fail("row " + std::to_string(row) + " not in " + describe(list) + ", which has " + std::to_string(count) + " rows");
  // The row is scrolled fully into view first, because the rectangle of a row outside the view
  // would not lie within the visible list. The rectangle must therefore be fetched after this.
  sendTo(list, LVM_ENSUREVISIBLE, row, FALSE);
  RemoteBuffer mem(list, kRemoteSize);
  RECT r = {};
  // The label is the target since the centre of the whole row may fall on another column or on
  // empty space.
  if (!mem.ok() || !listItemRect(list, mem, row, LVIR_LABEL, &r)) return fail("cannot find the rectangle of row " + std::to_string(row) + " in " + describe(list));
  POINT p = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  ClientToScreen(list, &p);
  std::string error = realClickAt(list, p);
  if (error.empty() && twice) error = pressAgain(list, p);
  if (!error.empty()) return fail(error);
  emit(Object().flag("clicked", true).num("x", p.x).num("y", p.y).json());
  return 0;
}

// Two digits make one byte, so "4f4b" gives "OK". An odd digit at the end is ignored.
std::string fromHex(const std::wstring& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += (char)wcstoul(hex.substr(i, 2).c_str(), nullptr, 16);
  return out;
}

int setText(HWND control, const std::wstring& hex) {
  std::wstring text = wide(fromHex(hex));
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutW(control, WM_SETTEXT, 0, (LPARAM)text.c_str(), SMTO_ABORTIFHUNG, kTimeoutMs, &result))
    return fail("WM_SETTEXT timed out on " + describe(control));
  // Reports the text read back from the control, so the caller sees what it kept, for example
  // after a length limit or a filter.
  emit(Object().text("text", windowText(control)).json());
  return 0;
}

// CB_SETCURSEL does not notify, so the parent gets the CBN_SELCHANGE a user's choice sends.
int selectItem(HWND combo, unsigned long index) {
  if (!IsWindowEnabled(combo)) return fail("cannot select in disabled " + describe(combo));
  // CB_SETCURSEL answers with the index it selected, or CB_ERR when the index is out of range.
  if (sendTo(combo, CB_SETCURSEL, index, 0) != (LRESULT)index) return fail("no item " + std::to_string(index) + " in " + describe(combo));
  WPARAM wParam = MAKEWPARAM(GetDlgCtrlID(combo), CBN_SELCHANGE);
  // Posted for the same reason as BM_CLICK in click(): a handler that opens a dialog would hold up
  // a send.
  PostMessageW(GetParent(combo), WM_COMMAND, wParam, (LPARAM)combo);
  emit(Object().num("selected_index", (int)sendTo(combo, CB_GETCURSEL, 0, 0)).json());
  return 0;
}

int raiseWindow(HWND top) {
  bringToFront(top);
  // WM_NULL does nothing, but the send returns only when the window's thread has answered or the
  // time-out has passed, so the facts are normally taken from a window that is handling messages
  // again.
  sendTo(top, WM_NULL, 0, 0);
  emit(windowFacts(top).json());
  return 0;
}

int closeWindow(HWND top) {
  // Success means only that the message was queued; the program may still ask the user or refuse
  // to close.
  if (!PostMessageW(top, WM_CLOSE, 0, 0)) return fail("cannot post WM_CLOSE to " + describe(top));
  emit(Object().flag("closed", true).json());
  return 0;
}

int pressKey(HWND window, const std::wstring& name) {
  static const struct {
    const wchar_t* name;
    WORD key;
  } keys[] = {{L"escape", VK_ESCAPE}, {L"enter", VK_RETURN}, {L"tab", VK_TAB}, {L"space", VK_SPACE}};
  WORD key = 0;
  for (const auto& k : keys)
    if (name == k.name) key = k.key;
  // No virtual key has the code 0, so 0 marks a name that is not in the table.
  if (!key) return fail("unknown key " + utf8(name) + " (escape, enter, tab or space)");
  HWND top = GetAncestor(window, GA_ROOT);
  // Keys go to the foreground window, so the press waits until the window is there.
  if (!pollUntil(2000, [&] {
        bringToFront(top);
        return GetForegroundWindow() == top;
      }))
    return fail("cannot bring " + describe(top) + " to the foreground for a key press");
  INPUT in[2] = {};
  in[0].type = in[1].type = INPUT_KEYBOARD;
  in[0].ki.wVk = in[1].ki.wVk = key;
  in[1].ki.dwFlags = KEYEVENTF_KEYUP;
  if (SendInput(2, in, sizeof(INPUT)) != 2) return fail("keyboard input refused for " + describe(top));
  emit(Object().flag("pressed", true).json());
  return 0;
}

int listMessageBoxes(const Options& o) {
  std::vector<HWND> boxes;
  pollUntil(o.waitMs, [&] {
    // Cleared on each look, so a box that closed between two looks is not reported. If none shows
    // in time, the result is an empty array and not an error.
    boxes.clear();
    for (HWND hwnd : topWindows(o.filter))
      if (isMessageBox(hwnd)) boxes.push_back(hwnd);
    return !boxes.empty();
  });
  std::vector<std::string> items;
  for (HWND box : boxes) items.push_back(messageBoxJson(box));
  emit(array(items));
  return 0;
}

// The quoting the program's argument parser undoes: backslashes count only
// before a quote, so those before a quote or the closing quote are doubled.
std::wstring quoteArgument(const std::wstring& arg) {
  // Backslashes alone need no quoting, so a path without blanks stays as it is. An empty argument
  // must be quoted, or it would disappear from the command line.
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
    } else {
      // The backslashes before the quote are already in out once. Adding as many again doubles
      // them, and the one extra escapes the quote: one backslash and a quote become three
      // backslashes and a quote.
      if (c == L'"') out.append(backslashes + 1, L'\\');
      backslashes = 0;
    }
    out += c;
  }
  // The same doubling before the closing quote: a folder "C:\my dir\" keeps its last backslash
  // only if two are written, as a single one would escape the quote.
  out.append(backslashes, L'\\');
  return out + L"\"";
}

// A process's exit code lives only as long as a handle to it. A watcher (this
// program again) inherits one, waits, and writes the code into the exit file,
// so a test can read it whenever it looks.
bool startWatcher(HANDLE process, const std::wstring& exitFile) {
  HANDLE inheritable = nullptr;
  // The copy is inheritable and carries just the rights watch() needs: to wait and to read the
  // exit code.
  if (!DuplicateHandle(GetCurrentProcess(), process, GetCurrentProcess(), &inheritable,
                       SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, TRUE, 0))
    return false;
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  // An inherited handle has the same value in the child, so passing its number on the command line
  // is enough for the watcher to use it.
  std::wstring commandLine = quoteArgument(self) + L" watch " + std::to_wstring((ULONG_PTR)inheritable) + L" " +
                             quoteArgument(exitFile);
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  BOOL started = CreateProcessW(self, &commandLine[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi);
  // The watcher holds its own inherited handle by now, so closing this one does not end its access
  // to the process.
  CloseHandle(inheritable);
  if (!started) return false;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return true;
}

int watch(HANDLE process, const std::wstring& exitFile) {
  WaitForSingleObject(process, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  // Codes are written signed: 0xC0000005 appears as -1073741819. runWatched reports the same code
  // unsigned, as 3221225477.
  std::string text = std::to_string((long)code) + "\n";
  // Written aside and renamed, so a reader never sees half a code.
  std::wstring temporary = exitFile + L".tmp";
  HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  WriteFile(file, text.data(), (DWORD)text.size(), &written, nullptr);
  // The file was opened without sharing, so it must be closed before it can be renamed.
  CloseHandle(file);
  MoveFileExW(temporary.c_str(), exitFile.c_str(), MOVEFILE_REPLACE_EXISTING);
  CloseHandle(process);
  return 0;
}

bool loadsWindowLibrary(DWORD pid) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid);
  if (snapshot == INVALID_HANDLE_VALUE) return true;  // cannot tell: as if it had windows
  MODULEENTRY32W module = {};
  module.dwSize = sizeof module;
  bool found = false;
  for (BOOL more = Module32FirstW(snapshot, &module); more && !found; more = Module32NextW(snapshot, &module))
    found = lstrcmpiW(module.szModule, L"user32.dll") == 0;
  CloseHandle(snapshot);
  return found;
}

// A program with windows is ready once it waits for input. One that has not
// loaded the window library shortly after its start has no window to wait for
// (a quiet setup), and the system would only let the whole time-out pass.
void waitUntilReady(HANDLE process, DWORD pid) {
  constexpr DWORD kReadyMs = 5000, kWindowlessMs = 100, kSliceMs = 20;
  const DWORD started = GetTickCount();
  // Each round waits a short slice for input idle, then checks whether the process has ended or,
  // after 100 ms, is still without the window library. After about 5 s it returns without an
  // error, ready or not.
  for (DWORD waited = 0; waited < kReadyMs; waited = GetTickCount() - started) {
    if (WaitForInputIdle(process, kSliceMs) == 0) return;
    if (WaitForSingleObject(process, 0) == WAIT_OBJECT_0) return;
    if (waited >= kWindowlessMs && !loadsWindowLibrary(pid)) return;
    // WaitForInputIdle can fail at once instead of using its slice, for instance on a console
    // program; yielding here keeps such rounds from taking the processor from the program being
    // started.
    Sleep(0);
  }
}

int start(const std::wstring& outFile, const std::wstring& exitFile, const std::wstring& program,
          std::wstring commandLine) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  // Sharing lets a test read the output while the program is still writing. The handle is
  // inheritable so that it can serve as the program's standard output and error.
  HANDLE out = CreateFileW(outFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS, 0, nullptr);
  if (out == INVALID_HANDLE_VALUE) return fail("cannot create the output file " + utf8(outFile));
  HANDLE in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in;
  si.hStdOutput = si.hStdError = out;
  PROCESS_INFORMATION pi = {};
  // CreateProcessW may write into the command line, which is why start() takes it by value as its
  // own copy. With no application name given, the program is the first word of that line.
  BOOL started = CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi);
  // Read at once, because the CloseHandle calls below may change the last error.
  DWORD error = GetLastError();
  // Both handles are closed before startWatcher, whose child inherits every inheritable handle;
  // otherwise the watcher would keep the output file open until the program ends.
  CloseHandle(out);
  if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
  if (!started) return fail("cannot start " + utf8(program) + " (error " + std::to_string(error) + ")");
  CloseHandle(pi.hThread);
  // Our own handle stays open until the watcher has its copy, so the exit code is kept even if the
  // program ended at once. Without a watcher nobody would report the code, so the program is ended
  // and the command fails.
  bool watched = startWatcher(pi.hProcess, exitFile);
  if (watched) waitUntilReady(pi.hProcess, pi.dwProcessId);
  else TerminateProcess(pi.hProcess, 1);
  CloseHandle(pi.hProcess);
  if (!watched) return fail("cannot watch " + utf8(program) + " for its exit code, so it was ended");
  emit(Object().num("pid", pi.dwProcessId).json());
  return 0;
}

// Every argument quoted where it must be, as a shell would pass them.
int startWithArguments(const std::vector<std::wstring>& args) {
  std::wstring commandLine;
  // The first two arguments are the output and exit files; from the third on, the program and its
  // arguments form the command line.
  for (size_t i = 2; i < args.size(); ++i) commandLine += (i > 2 ? L" " : L"") + quoteArgument(args[i]);
  return start(args[0], args[1], args[2], commandLine);
}

// The program reads the text after its name itself, so the tail goes unchanged.
int startWithTail(const std::vector<std::wstring>& args) {
  return start(args[0], args[1], args[2], quoteArgument(args[2]) + L" " + args[3]);
}

// Runs a program to its end, and the programs it starts, looking at their
// top-level windows every 10 ms: a window shown for longer than that is seen.
// A handle is held on every process seen, so Wine cannot give its id to another.
int runWatched(const std::wstring& program, const std::wstring& tail) {
  std::wstring commandLine = quoteArgument(program) + L" " + tail;
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  LARGE_INTEGER frequency, started, ended = {};
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&started);
  if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return fail("cannot start " + utf8(program) + " (error " + std::to_string(GetLastError()) + ")");
  CloseHandle(pi.hThread);
  // Owns every handle in it, the first being that of the started program; all are closed together
  // after the loop. A process stays in the list after it or its parent has ended, so its windows
  // still count as ours.
  std::vector<std::pair<DWORD, HANDLE>> seen{{pi.dwProcessId, pi.hProcess}};
  std::vector<HWND> shown;
  std::vector<std::string> facts;
  auto allEnded = [&] {
    for (const auto& process : seen)
      if (WaitForSingleObject(process.second, 0) != WAIT_OBJECT_0) return false;
    return true;
  };
  // Each round first adds new processes and then looks at the windows, so a window of a process
  // just found is attributed in the same round. Once all have ended, one more round runs and the
  // loop stops.
  for (bool last = false;; Sleep(10)) {
    for (DWORD pid : processTree(pi.dwProcessId)) {
      if (std::find_if(seen.begin(), seen.end(), [&](const auto& p) { return p.first == pid; }) != seen.end()) continue;
      // A process that cannot be opened is not recorded; the next round tries it again if it still
      // exists.
      if (HANDLE handle = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid))
        seen.emplace_back(pid, handle);
    }
    std::vector<HWND> all;
    EnumWindows(collectTop, (LPARAM)&all);
    for (HWND hwnd : all) {
      const DWORD owner = processOf(hwnd);
      const bool ours = std::find_if(seen.begin(), seen.end(), [&](const auto& p) { return p.first == owner; }) != seen.end();
      if (!ours || !IsWindowVisible(hwnd) || std::find(shown.begin(), shown.end(), hwnd) != shown.end()) continue;
      // Each window is recorded once, with its facts as they were when it was first seen visible.
      shown.push_back(hwnd);
      facts.push_back(windowFacts(hwnd).json());
    }
    if (last) break;
    last = allEnded();  // one more look after the end, for a window shown at the last moment
    // Taken as soon as the end is noticed, so the extra look is not counted.
    if (last) QueryPerformanceCounter(&ended);
  }
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  for (const auto& process : seen) CloseHandle(process.second);
  // Multiplying before dividing keeps the milliseconds: 25,000,000 ticks at 10,000,000 per second
  // give 2500.
  const long long ms = (ended.QuadPart - started.QuadPart) * 1000 / frequency.QuadPart;
  emit(Object().num("exit", (long long)code).num("processes", (long long)seen.size()).add("shown", array(facts))
           .num("ms", ms).json());
  return 0;
}

bool terminate(DWORD pid) {
  HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
  if (!process) return false;  // already gone
  // TerminateProcess returns before the process is really gone, so the handle is waited on for up
  // to 5 s. Only a confirmed end counts as true.
  bool ended = TerminateProcess(process, 1) && WaitForSingleObject(process, 5000) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
}

int killProcesses(const std::vector<std::wstring>& pids) {
  std::vector<std::string> killed;
  for (const std::wstring& text : pids) {
    unsigned long pid = 0;
    // A text that is not a number ends the command here; processes named before it have already
    // been dealt with.
    if (!parseNumber(text, &pid)) return fail("not a process id: " + utf8(text));
    // Descendants first, so none is left running without its parent.
    std::vector<DWORD> tree = processTree(pid);
    // processTree puts parents before their children, so it is walked backwards: 10, 20, 30 is
    // ended as 30, 20, 10. Only ids whose end was confirmed are listed, and one already gone is
    // left out without an error.
    for (auto it = tree.rbegin(); it != tree.rend(); ++it)
      if (terminate(*it)) killed.push_back(std::to_string(*it));
  }
  emit(Object().add("killed", array(killed)).json());
  return 0;
}

int runCommand(const std::wstring& command, const Options& o) {
  const std::vector<std::wstring>& a = o.rest;
  HWND hwnd = nullptr;
  unsigned long n = 0;
  // Checks the argument count and also stores the window in hwnd, so it must come first in each
  // condition below.
  auto needWindow = [&](size_t count) {
    return a.size() == count && parseWindow(a[0], &hwnd);
  };
  static const wchar_t* const windowCommands[] = {L"controls", L"click", L"clickrow", L"settext",
                                                  L"select", L"raise", L"close", L"key"};
  // Checked ahead of the commands so that a window that has gone gives its own message; otherwise
  // the failed needWindow would end in the general "bad arguments" error.
  for (const wchar_t* name : windowCommands)
    if (command == name && !a.empty() && !parseWindow(a[0], &hwnd))
      return fail("no window " + utf8(a[0]) + " for " + utf8(command) + ": it is gone or was never there");
  if (command == L"windows") return listWindows(o);
  if (command == L"msgbox") return listMessageBoxes(o);
  if (command == L"controls" && needWindow(1)) return listControls(hwnd);
  if (command == L"click" && needWindow(1)) return click(hwnd, o.real);
  if (command == L"clickrow" && needWindow(2) && parseNumber(a[1], &n)) return clickRow(hwnd, n, o.twice);
  if (command == L"settext" && needWindow(2)) return setText(hwnd, a[1]);
  if (command == L"select" && needWindow(2) && parseNumber(a[1], &n)) return selectItem(hwnd, n);
  if (command == L"raise" && needWindow(1)) return raiseWindow(hwnd);
  if (command == L"close" && needWindow(1)) return closeWindow(hwnd);
  if (command == L"key" && needWindow(2)) return pressKey(hwnd, a[1]);
  if (command == L"start" && a.size() >= 3) return startWithArguments(a);
  if (command == L"starttail" && a.size() == 4) return startWithTail(a);
  // The number is a handle value that means something only in a process that inherited it from
  // startWatcher.
  if (command == L"watch" && a.size() == 2 && parseNumber(a[0], &n)) return watch((HANDLE)(ULONG_PTR)n, a[1]);
  if (command == L"kill" && !a.empty()) return killProcesses(a);
  if (command == L"runwatched" && a.size() == 2) return runWatched(a[0], a[1]);
  // Reached by an unknown command as well as by a known one with the wrong number or form of
  // arguments.
  return fail("bad arguments for " + utf8(command) + "\n" + kUsage);
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::wstring> args(argv + 1, argv + argc);
  LocalFree(argv);
  if (args.empty() || args[0] == L"--help") {
    fputs(kUsage, args.empty() ? stderr : stdout);
    // The exit code is 2 for a call without a command and 0 for the help text; an error reported
    // through fail() gives 1.
    return args.empty() ? 2 : 0;
  }
  Options options;
  std::string error;
  std::vector<std::wstring> rest(args.begin() + 1, args.end());
  // "start" hands everything after its two files to the program unchanged.
  if (args[0] == L"start" || args[0] == L"starttail" || args[0] == L"watch" || args[0] == L"runwatched")
    options.rest = rest;
  else if (!parseOptions(rest, &options, &error)) return fail(error);
  return runCommand(args[0], options);
}
