// The executable's resources as the system serves them for the user language
// of the test run (LANG): the dialog templates and the dialogs created from
// them, the icons, the bitmaps and the manifest.
#include <windows.h>

#include <commctrl.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dialog_texts.h"
#include "language_variant.h"
#include "resource.h"

namespace {

// ---------------------------------------------------------------------------
// What each dialog must hold, per language.

struct Box {
  // In dialog units when it comes from a template or a spec; dialogUnitsToPixels turns it into
  // pixels for comparison with real windows.
  int x, y, cx, cy;
};

// One expected control. The type is compared for equality under typeMask because kinds are
// numbers, not flags: testing single bits would take one kind for another. The style bits are
// separate flags and are tested as set or clear; bits named in neither field are left unchecked.
struct ControlSpec {
  int id;
  const char* className;
  DWORD typeMask;    // the control's kind: a value within the low style bits
  DWORD type;
  DWORD style;       // bits that must be set
  DWORD styleClear;  // bits that must be clear
  Box box;
  const char* text;  // UTF-8; null for a picture
  int bitmap;        // picture resource of an SS_BITMAP static
};

// The order of the controls matters: both dialog tests pair them by index with the template items
// and with the child windows, so a control moved in the resource script must move here too.
struct DialogSpec {
  unsigned id;
  Box size;
  const char* caption;
  const char* font;
  DWORD style;
  std::vector<ControlSpec> controls;
};

// Tested as a mask, so a template may carry further bits, such as DS_SETFONT, without failing.
const DWORD kPopupDialog = DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU;
const DWORD kProgressBar = PBS_SMOOTH | WS_BORDER | WS_VISIBLE;
const DWORD kVisibleTab = WS_VISIBLE | WS_TABSTOP;

// The type is checked in the template alone for buttons; the test on live windows skips it because
// the focus changes it.
ControlSpec pushButton(int id, Box box, const char* text, DWORD type = BS_PUSHBUTTON) {
  return {id, "Button", BS_TYPEMASK, type, kVisibleTab, 0, box, text, 0};
}
ControlSpec label(int id, Box box, const char* text, DWORD type = SS_LEFT) {
  return {id, "Static", SS_TYPEMASK, type, WS_VISIBLE, 0, box, text, 0};
}
// The text is null because the title of such a static is a resource number, which the reader
// returns as textOrdinal instead of a string.
ControlSpec picture(int bitmap, Box box) {
  return {IDC_STATIC, "Static", SS_TYPEMASK, SS_BITMAP, WS_VISIBLE, 0, box, nullptr, bitmap};
}
// A type mask of 0 with type 0 makes the kind comparison pass for whatever style is found; the
// required bits in kProgressBar do the checking.
ControlSpec progressBar(int id, Box box) { return {id, "msctls_progress32", 0, 0, kProgressBar, 0, box, "", 0}; }

DialogSpec progressWindow(int variant) {
  if (variant == kFrench) {
    // The French window is narrower and a little taller; its controls follow.
    return {IDD_PROGRESS, {0, 0, 405, 285}, kProgressCaption[variant], "MS Sans Serif", kPopupDialog,
            {pushButton(IDCANCEL, {348, 264, 50, 14}, kProgressCancel[variant]),
             label(IDC_STATUS, {5, 79, 393, 8}, kProgressStatus[variant]),
             progressBar(IDC_STEP_PROGRESS, {5, 89, 393, 14}),
             progressBar(IDC_TOTAL_PROGRESS, {5, 130, 393, 14}),
             label(IDC_STATIC, {161, 119, 237, 8}, kProgressTotal[variant], SS_RIGHT),
             label(IDC_PROGRESS_TEXT, {90, 104, 308, 8}, ""),
             picture(IDB_LOGO, {7, 7, 133, 54}),
             picture(IDB_BANNER, {2, 157, 400, 92})}};
  }
  // This layout serves the variants other than French. Its right-hand edges keep to one line: the
  // bars end at 5 + 414 = 419, as do the Cancel button at 369 + 50 and the total label at 182 +
  // 237.
  return {IDD_PROGRESS, {0, 0, 426, 282}, kProgressCaption[variant], "MS Sans Serif", kPopupDialog,
          {pushButton(IDCANCEL, {369, 261, 50, 14}, kProgressCancel[variant]),
           label(IDC_STATUS, {5, 79, 414, 8}, kProgressStatus[variant]),
           progressBar(IDC_STEP_PROGRESS, {5, 89, 414, 14}),
           progressBar(IDC_TOTAL_PROGRESS, {5, 130, 414, 14}),
           label(IDC_STATIC, {182, 119, 237, 8}, kProgressTotal[variant], SS_RIGHT),
           label(IDC_PROGRESS_TEXT, {111, 104, 308, 8}, ""),
           picture(IDB_LOGO, {7, 7, 133, 54}),
           picture(IDB_BANNER, {7, 154, 400, 92})}};
}

DialogSpec optionsDialog(int variant) {
  // Uninstall lies on exactly the same rectangle as the Install button below, so the template must
  // keep it hidden and disabled. Assigning the style replaces the visible and tab stop bits that
  // pushButton demands; leaving them would contradict styleClear.
  ControlSpec uninstall = pushButton(IDC_UNINSTALL, {378, 294, 50, 14}, kOptionsUninstall[variant], BS_DEFPUSHBUTTON);
  uninstall.style = WS_DISABLED;
  uninstall.styleClear = WS_VISIBLE;
  // The language box uses mask 3 because the combo box kinds are the values 1 to 3 in the two
  // lowest bits. Its height of 237 includes the dropped list, so the live test leaves out its
  // bottom edge.
  return {IDD_OPTIONS, {0, 0, 436, 317}, kOptionsCaption[variant], "MS Shell Dlg", kPopupDialog,
          {label(IDC_STATIC, {6, 6, 264, 8}, kOptionsDirectory[variant]),
           {IDC_DIRECTORY, "Edit", 0, 0, ES_AUTOHSCROLL | kVisibleTab, 0, {6, 18, 336, 14}, "", 0},
           pushButton(IDC_BROWSE, {342, 18, 18, 15}, kOptionsBrowse[variant]),
           label(IDC_STATIC, {372, 6, 54, 8}, kOptionsLanguage[variant]),
           {IDC_LANGUAGE, "ComboBoxEx32", 3, CBS_DROPDOWNLIST, kVisibleTab, 0, {372, 18, 54, 237}, "", 0},
           {IDC_FEATURES, "SysListView32", LVS_TYPEMASK, LVS_REPORT, kVisibleTab, 0, {6, 60, 420, 225}, "", 0},
           label(IDC_DISK_SPACE, {10, 290, 260, 22}, ""),
           pushButton(IDCANCEL, {318, 294, 50, 14}, kOptionsCancel[variant]),
           pushButton(IDOK, {378, 294, 50, 14}, kOptionsInstall[variant], BS_DEFPUSHBUTTON),
           uninstall}};
}

// Has no WS_CAPTION, so the caption text is not drawn, but it is still stored in the template and
// compared. WS_VISIBLE makes this dialog appear as soon as it is created.
DialogSpec splashWindow(int variant) {
  return {IDD_SPLASH, {0, 0, 186, 38}, kSplashCaption[variant], "MS Shell Dlg",
          DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_VISIBLE,
          {label(IDC_STATIC, {7, 16, 172, 15}, kSplashText[variant], SS_CENTER)}};
}

std::vector<DialogSpec> expectedDialogs() {
  const int variant = expectedVariant();
  return {progressWindow(variant), optionsDialog(variant), splashWindow(variant)};
}

// ---------------------------------------------------------------------------
// The extended dialog template, read as the dialog manager reads it.

struct TemplateItem {
  // textOrdinal stays -1 when the title is a string, so 0 or more means that the item names a
  // resource.
  int id = 0;
  std::wstring className;
  DWORD style = 0;
  Box box{};
  std::wstring text;
  int textOrdinal = -1;
};

struct DialogTemplate {
  DWORD style = 0;
  Box box{};
  std::wstring caption;
  std::wstring font;
  std::vector<TemplateItem> items;
};

// A forward cursor over the template bytes. Each read moves it by exactly the size of the field,
// so callers must read the fields in layout order and skip the ones they do not need; one missed
// field shifts everything after it. The data must outlive the reader, which keeps just a pointer.
class TemplateReader {
 public:
  explicit TemplateReader(const BYTE* data) : m_pCursor(data) {}
  // Copied with memcpy rather than read through a cast pointer, so a field need not lie on a
  // boundary of its own size.
  WORD word() { WORD v; std::memcpy(&v, m_pCursor, 2); m_pCursor += 2; return v; }
  DWORD dword() { DWORD v; std::memcpy(&v, m_pCursor, 4); m_pCursor += 4; return v; }
  short coordinate() { return static_cast<short>(word()); }
  // Rounds the address itself up to a multiple of four, not an offset from the start; the two
  // agree because the template begins on such a boundary. An address ending in 6 moves on by two
  // bytes, one ending in 8 stays.
  void alignDword() {
    while (reinterpret_cast<UINT_PTR>(m_pCursor) % 4) ++m_pCursor;
  }
  // A string, or an ordinal (0xFFFF followed by the number) returned through *ordinal.
  std::wstring stringOrOrdinal(int* ordinal) {
    *ordinal = -1;
    // The first word decides the form. 0xFFFF announces a number in the next word, 0 is an empty
    // string of just this one word, and anything else is already the first character, so it must
    // not be dropped.
    const WORD first = word();
    if (first == 0xFFFF) {
      *ordinal = word();
      return std::wstring();
    }
    std::wstring text;
    // The terminating zero is read as well, which leaves the cursor on the field after the string.
    for (WORD c = first; c; c = word()) text += static_cast<wchar_t>(c);
    return text;
  }
  void skip(size_t bytes) { m_pCursor += bytes; }

 private:
  const BYTE* m_pCursor;
};

// Turns the class numbers that templates use for the built-in controls into names, so that they
// compare like classes given by name. An unknown number gives a question mark, which matches no
// expected class.
std::wstring predefinedClass(int ordinal) {
  switch (ordinal) {
    case 0x80: return L"Button";
    case 0x81: return L"Edit";
    case 0x82: return L"Static";
    case 0x83: return L"ListBox";
    case 0x84: return L"ScrollBar";
    case 0x85: return L"ComboBox";
    default: return L"?";
  }
}

// Found without a language, so the system picks the variant as it does for every dialog.
bool readTemplate(unsigned id, DialogTemplate* out) {
  // A null module means the executable of the running process, so the resources under test must be
  // linked into the test program.
  HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(id), reinterpret_cast<LPCWSTR>(RT_DIALOG));
  if (!found) return false;
  // Resource memory belongs to the loaded module and needs no release.
  const BYTE* data = static_cast<const BYTE*>(LockResource(LoadResource(nullptr, found)));
  TemplateReader reader(data);
  // The words are read from left to right: version 1, then the signature 0xFFFF. A failure here
  // returns before anything is written to the result.
  if (reader.word() != 1 || reader.word() != 0xFFFF) return false;  // DLGTEMPLATEEX only
  reader.dword();  // help id
  reader.dword();  // extended style
  out->style = reader.dword();
  const WORD count = reader.word();
  out->box.x = reader.coordinate();
  out->box.y = reader.coordinate();
  out->box.cx = reader.coordinate();
  out->box.cy = reader.coordinate();
  int ordinal;
  reader.stringOrOrdinal(&ordinal);  // menu
  reader.stringOrOrdinal(&ordinal);  // window class
  out->caption = reader.stringOrOrdinal(&ordinal);
  // The font fields exist just when this bit is set. Reading them regardless would consume the
  // start of the first control.
  if (out->style & DS_SETFONT) {
    reader.word();  // point size
    reader.word();  // weight
    reader.skip(2);  // italic, character set
    out->font = reader.stringOrOrdinal(&ordinal);
  }
  for (WORD i = 0; i < count; ++i) {
    // Each item starts on a four-byte boundary, while the texts and creation data before it may
    // end between two.
    reader.alignDword();
    TemplateItem item;
    reader.dword();  // help id
    reader.dword();  // extended style
    item.style = reader.dword();
    item.box.x = reader.coordinate();
    item.box.y = reader.coordinate();
    item.box.cx = reader.coordinate();
    item.box.cy = reader.coordinate();
    // The extended template stores the id in 32 bits, so 0xFFFFFFFF becomes -1 here and compares
    // equal to an id defined as -1.
    item.id = static_cast<int>(reader.dword());
    int classOrdinal;
    item.className = reader.stringOrOrdinal(&classOrdinal);
    if (classOrdinal >= 0) item.className = predefinedClass(classOrdinal);
    item.text = reader.stringOrOrdinal(&item.textOrdinal);
    // The word gives the number of bytes that follow it. It is read, and the cursor moved past it,
    // before skip runs.
    reader.skip(reader.word());  // creation data
    out->items.push_back(item);
  }
  return true;
}

void expectSameBox(const Box& actual, const Box& expected, const std::string& what) {
  EXPECT_EQ(actual.x, expected.x) << what;
  EXPECT_EQ(actual.y, expected.y) << what;
  EXPECT_EQ(actual.cx, expected.cx) << what;
  EXPECT_EQ(actual.cy, expected.cy) << what;
}

// Gives the index as well as the id, since several controls of one dialog share IDC_STATIC.
std::string describe(const DialogSpec& dialog, size_t index) {
  return "dialog " + std::to_string(dialog.id) + " control #" + std::to_string(index) + " (id " +
         std::to_string(dialog.controls[index].id) + ")";
}

// ---------------------------------------------------------------------------
// Dialogs created from the templates.

INT_PTR CALLBACK inertProcedure(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// Owns the dialogs that its tests create. TearDown also runs after a failed ASSERT has left the
// test body early, so no window stays behind for the next test.
class CreatedDialogs : public ::testing::Test {
 protected:
  // The common control classes must be registered before the first dialog is created: if a
  // template names an unknown class, the dialog as a whole fails to be created.
  static void SetUpTestSuite() {
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS | ICC_LISTVIEW_CLASSES | ICC_USEREX_CLASSES};
    InitCommonControlsEx(&controls);
  }

  // The dialog is modeless, and its procedure handles nothing, so what the tests see comes from
  // the template and the dialog manager. A null result is returned to the caller and not recorded
  // for destruction.
  HWND create(unsigned id) {
    HWND dialog = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), nullptr, inertProcedure, 0);
    if (dialog) m_aWindows.push_back(dialog);
    return dialog;
  }

  void TearDown() override {
    for (HWND window : m_aWindows) DestroyWindow(window);
  }

 private:
  std::vector<HWND> m_aWindows;
};

// The dialog manager converts position and size each on its own, so does this.
RECT dialogUnitsToPixels(HWND dialog, const Box& box) {
  // Right and bottom carry the size here, not an edge, and are added to the position after the
  // conversion. Rounding makes the difference: with a base unit 6 pixels wide, x 5 and width 5
  // each give 7.5, rounded to 8, so the edge lies at 16, whereas converting the edge 10 directly
  // would give 15.
  RECT rect = {box.x, box.y, box.cx, box.cy};
  MapDialogRect(dialog, &rect);
  return {rect.left, rect.top, rect.left + rect.right, rect.top + rect.bottom};
}

RECT childRect(HWND dialog, HWND child) {
  RECT rect;
  GetWindowRect(child, &rect);
  // Treats the rectangle as two points and moves both from screen coordinates to the client area
  // of the dialog, which is what template positions refer to.
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

std::wstring windowText(HWND window) {
  // The zeroed buffer makes a failed read come back as an empty string. Texts are cut at 511
  // characters.
  wchar_t buffer[512] = {};
  GetWindowTextW(window, buffer, 512);
  return buffer;
}

std::wstring className(HWND window) {
  wchar_t buffer[256] = {};
  GetClassNameW(window, buffer, 256);
  return buffer;
}

// Walks the direct children in z-order, which for a new dialog is the order of its template, so
// index i matches control i. Windows nested inside a control, such as the combo box within
// ComboBoxEx32, are not visited and do not disturb the count.
std::vector<HWND> children(HWND dialog) {
  std::vector<HWND> result;
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    result.push_back(child);
  }
  return result;
}

SIZE bitmapSize(HBITMAP bitmap) {
  // If the query fails the size stays 0 by 0, which the callers' checks reject.
  BITMAP info = {};
  GetObjectW(bitmap, sizeof info, &info);
  return {info.bmWidth, info.bmHeight};
}

}  // namespace

TEST(DialogTemplates, HoldTheDocumentedControlsInTheUserLanguage) {
  for (const DialogSpec& dialog : expectedDialogs()) {
    SCOPED_TRACE("dialog " + std::to_string(dialog.id));
    DialogTemplate found;
    ASSERT_TRUE(readTemplate(dialog.id, &found));
    expectSameBox(found.box, dialog.size, "dialog size");
    EXPECT_EQ(found.style & dialog.style, dialog.style);
    EXPECT_EQ(narrow(found.caption), dialog.caption);
    EXPECT_EQ(narrow(found.font), dialog.font);
    // Must be an ASSERT: the loop below indexes both lists with one counter.
    ASSERT_EQ(found.items.size(), dialog.controls.size());
    for (size_t i = 0; i < dialog.controls.size(); ++i) {
      const ControlSpec& spec = dialog.controls[i];
      const TemplateItem& item = found.items[i];
      const std::string what = describe(dialog, i);
      EXPECT_EQ(item.id, spec.id) << what;
      // Window class names ignore case, so a template may spell them differently from the spec.
      EXPECT_EQ(CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, item.className.c_str(), -1,
                               widen(spec.className).c_str(), -1), CSTR_EQUAL)
          << what << ": class " << narrow(item.className);
      EXPECT_EQ(item.style & spec.typeMask, spec.type) << what;
      EXPECT_EQ(item.style & spec.style, spec.style) << what;
      EXPECT_EQ(item.style & spec.styleClear, 0u) << what;
      expectSameBox(item.box, spec.box, what);
      if (spec.text) EXPECT_EQ(narrow(item.text), spec.text) << what;
      if (spec.bitmap) EXPECT_EQ(item.textOrdinal, spec.bitmap) << what;
    }
  }
}

TEST_F(CreatedDialogs, ShowTheDocumentedControlsWhereTheTemplatePutsThem) {
  for (const DialogSpec& dialog : expectedDialogs()) {
    SCOPED_TRACE("dialog " + std::to_string(dialog.id));
    HWND window = create(dialog.id);
    ASSERT_NE(window, nullptr) << "error " << GetLastError();
    EXPECT_EQ(narrow(windowText(window)), dialog.caption);
    RECT client;
    GetClientRect(window, &client);
    // The size in a template is that of the client area; the caption and frame are added around
    // it. A client rectangle starts at 0,0, so comparing right and bottom covers it.
    const RECT expectedClient = dialogUnitsToPixels(window, {0, 0, dialog.size.cx, dialog.size.cy});
    EXPECT_EQ(client.right, expectedClient.right);
    EXPECT_EQ(client.bottom, expectedClient.bottom);

    const std::vector<HWND> controls = children(window);
    ASSERT_EQ(controls.size(), dialog.controls.size());
    for (size_t i = 0; i < controls.size(); ++i) {
      const ControlSpec& spec = dialog.controls[i];
      HWND control = controls[i];
      const std::string what = describe(dialog, i);
      EXPECT_EQ(GetDlgCtrlID(control), spec.id) << what;
      EXPECT_EQ(CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, className(control).c_str(), -1,
                               widen(spec.className).c_str(), -1), CSTR_EQUAL)
          << what << ": class " << narrow(className(control));
      const DWORD style = static_cast<DWORD>(GetWindowLongW(control, GWL_STYLE));
      // The dialog manager moves the default-button style with the focus.
      if (std::strcmp(spec.className, "Button") != 0) EXPECT_EQ(style & spec.typeMask, spec.type) << what;
      // A progress bar takes over its border when it is created; the template holds it.
      const DWORD wanted = std::strcmp(spec.className, "msctls_progress32") == 0 ? spec.style & ~WS_BORDER : spec.style;
      EXPECT_EQ(style & wanted, wanted) << what;
      EXPECT_EQ(style & spec.styleClear, 0u) << what;
      if (spec.text) EXPECT_EQ(narrow(windowText(control)), spec.text) << what;

      const RECT expected = dialogUnitsToPixels(window, spec.box);
      const RECT actual = childRect(window, control);
      EXPECT_EQ(actual.left, expected.left) << what;
      EXPECT_EQ(actual.top, expected.top) << what;
      if (spec.bitmap) {
        // A picture control takes the size of its bitmap, which must fill its place without spilling over.
        HBITMAP shown = reinterpret_cast<HBITMAP>(SendMessageW(control, STM_GETIMAGE, IMAGE_BITMAP, 0));
        ASSERT_NE(shown, nullptr) << what;
        const SIZE size = bitmapSize(shown);
        // One pixel of slack allows for rounding of dialog units. With base units of 6 by 13 the
        // logo's 133 by 54 become 199.5 by 87.75, rounded to 200 by 88, the size of the bitmap
        // itself.
        EXPECT_LE(size.cx, expected.right - expected.left + 1) << what;
        EXPECT_LE(size.cy, expected.bottom - expected.top + 1) << what;
        // In whole numbers, at least 80 percent of the place must be filled: for a place 200
        // pixels wide, 160 is the smallest width that passes.
        EXPECT_GE(size.cx * 10, (expected.right - expected.left) * 8) << what;
        EXPECT_GE(size.cy * 10, (expected.bottom - expected.top) * 8) << what;
        // The box may be exceeded by a pixel, but the edge of the dialog may not.
        EXPECT_LE(actual.right, client.right) << what;
        EXPECT_LE(actual.bottom, client.bottom) << what;
      } else if (spec.id == IDC_LANGUAGE) {
        // The extended combo box keeps its list height out of its window.
        EXPECT_EQ(actual.right, expected.right) << what;
      } else {
        EXPECT_EQ(actual.right, expected.right) << what;
        EXPECT_EQ(actual.bottom, expected.bottom) << what;
      }
    }
  }
}

TEST_F(CreatedDialogs, ListAndLanguageBoxAreTheCommonControlsTheOptionsDialogDrives) {
  HWND window = create(IDD_OPTIONS);
  ASSERT_NE(window, nullptr);
  // Report view takes columns; the extended combo box takes an image list and items.
  LVCOLUMNW column = {};
  column.mask = LVCF_WIDTH;
  column.cx = 100;
  EXPECT_EQ(SendDlgItemMessageW(window, IDC_FEATURES, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column)), 0);
  HIMAGELIST flags = ImageList_Create(50, 34, ILC_COLOR32 | ILC_MASK, 15, 0);
  HBITMAP flag = static_cast<HBITMAP>(
      LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDB_FLAGS), IMAGE_BITMAP, 0, 0, 0));
  ASSERT_NE(flag, nullptr);
  EXPECT_EQ(ImageList_Add(flags, flag, nullptr), 0);
  EXPECT_EQ(ImageList_GetImageCount(flags), 15);
  SendDlgItemMessageW(window, IDC_LANGUAGE, CBEM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(flags));
  COMBOBOXEXITEMW item = {};
  item.mask = CBEIF_IMAGE | CBEIF_SELECTEDIMAGE;
  item.iItem = -1;
  EXPECT_EQ(SendDlgItemMessageW(window, IDC_LANGUAGE, CBEM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)), 0);
  EXPECT_EQ(SendDlgItemMessageW(window, IDC_LANGUAGE, CB_GETCOUNT, 0, 0), 1);
  DeleteObject(flag);
  ImageList_Destroy(flags);
}

// ---------------------------------------------------------------------------
// Icons and bitmaps.

namespace {

#pragma pack(push, 2)
// Mirrors an entry of the icon group resource, which takes 14 bytes. Without the packing of 2 the
// compiler would pad the struct to 16, and each entry after the first would be read from the wrong
// place.
struct GroupIconEntry {
  BYTE width, height, colours, reserved;
  WORD planes, bitCount;
  DWORD bytes;
  WORD id;
};
#pragma pack(pop)

// Lists the sizes in the order of the resource. A missing group gives an empty list, which fails
// the caller's count check.
std::vector<SIZE> groupIconSizes(unsigned id) {
  std::vector<SIZE> sizes;
  HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(id), reinterpret_cast<LPCWSTR>(RT_GROUP_ICON));
  if (!found) return sizes;
  const BYTE* data = static_cast<const BYTE*>(LockResource(LoadResource(nullptr, found)));
  WORD count;
  // The header is three words: reserved, type and count. The count thus lies at offset 4 and the
  // entries begin at 6, then 20, then 34.
  std::memcpy(&count, data + 4, 2);
  for (WORD i = 0; i < count; ++i) {
    GroupIconEntry entry;
    std::memcpy(&entry, data + 6 + i * sizeof entry, sizeof entry);
    // A side is stored in one byte, so 256 does not fit and is written as 0.
    sizes.push_back({entry.width ? entry.width : 256, entry.height ? entry.height : 256});
  }
  return sizes;
}

// The icon's colour pixels at its own size, top row first, as 0x00RRGGBB.
std::vector<COLORREF> iconPixels(HICON icon, SIZE size) {
  // GetIconInfo hands out new copies of the colour and mask bitmaps, which the caller must delete;
  // both go at the end, whether or not the pixels could be read.
  ICONINFO info = {};
  std::vector<COLORREF> pixels;
  if (!GetIconInfo(icon, &info)) return pixels;
  BITMAPINFO format = {};
  format.bmiHeader.biSize = sizeof format.bmiHeader;
  format.bmiHeader.biWidth = size.cx;
  // A negative height asks for the top row first. With a positive one the rows would arrive bottom
  // up and the sample points would hit the mirrored row.
  format.bmiHeader.biHeight = -size.cy;
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  pixels.resize(static_cast<size_t>(size.cx * size.cy));
  HDC screen = GetDC(nullptr);
  // Clearing on failure lets the callers detect it by the size alone.
  if (!GetDIBits(screen, info.hbmColor, 0, size.cy, pixels.data(), &format, DIB_RGB_COLORS)) pixels.clear();
  ReleaseDC(nullptr, screen);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  return pixels;
}

// A point in the 50 by 34 flag, counted from the top left, and the colour expected there. x must
// stay below 50 and y below 34, since they are turned into an index without a check.
struct Sample {
  int x, y;
  BYTE r, g, b;
};

struct FlagSpec {
  unsigned id;
  const char* country;
  std::vector<Sample> samples;
};

// A few points of each flag that tell it from every other one.
const std::vector<FlagSpec>& flagSpecs() {
  // Each sample reads x, y, red, green, blue. Norway shows the idea: along row 5 the points at 5,
  // 13 and 18 fall on the red field, the white edge and the blue cross. Built once, on the first
  // call.
  static const std::vector<FlagSpec> flags = {
      {IDI_FLAG_FRANCE, "France", {{8, 17, 0, 85, 164}, {25, 17, 255, 255, 255}, {42, 17, 239, 65, 53}}},
      {IDI_FLAG_ENGLISH, "United Kingdom and United States",
       {{12, 17, 200, 16, 46}, {12, 5, 200, 16, 46}, {28, 3, 60, 59, 110}, {45, 1, 178, 34, 52}}},
      {IDI_FLAG_SPAIN, "Spain", {{25, 3, 170, 21, 27}, {25, 17, 241, 191, 0}, {25, 31, 170, 21, 27}}},
      {IDI_FLAG_GERMANY, "Germany", {{25, 5, 0, 0, 0}, {25, 17, 221, 0, 0}, {25, 29, 255, 206, 0}}},
      {IDI_FLAG_SWEDEN, "Sweden", {{5, 5, 0, 106, 167}, {18, 5, 254, 204, 0}, {40, 17, 254, 204, 0}}},
      {IDI_FLAG_ITALY, "Italy", {{8, 17, 0, 146, 70}, {25, 17, 255, 255, 255}, {42, 17, 206, 43, 55}}},
      {IDI_FLAG_CHINA, "China", {{40, 25, 222, 41, 16}, {8, 8, 255, 222, 0}}},
      {IDI_FLAG_JAPAN, "Japan", {{25, 17, 188, 0, 45}, {5, 5, 255, 255, 255}, {45, 29, 255, 255, 255}}},
      {IDI_FLAG_CZECH, "Czech Republic", {{45, 5, 255, 255, 255}, {45, 29, 215, 20, 26}, {5, 17, 17, 69, 126}}},
      {IDI_FLAG_NORWAY, "Norway", {{5, 5, 186, 12, 47}, {18, 5, 0, 32, 91}, {13, 5, 255, 255, 255}}},
      {IDI_FLAG_PORTUGAL, "Portugal", {{5, 5, 0, 102, 0}, {45, 5, 255, 0, 0}}},
      {IDI_FLAG_TURKEY, "Turkey", {{5, 5, 227, 10, 23}, {10, 17, 255, 255, 255}, {45, 29, 227, 10, 23}}},
      {IDI_FLAG_RUSSIA, "Russia", {{25, 5, 255, 255, 255}, {25, 17, 0, 57, 166}, {25, 29, 213, 43, 30}}},
      {IDI_FLAG_TAIWAN, "Taiwan", {{40, 25, 254, 0, 0}, {2, 2, 0, 0, 149}, {12, 8, 255, 255, 255}}},
      {IDI_FLAG_KOREA, "South Korea", {{5, 17, 255, 255, 255}, {25, 12, 205, 46, 58}, {25, 22, 0, 71, 160}}},
  };
  return flags;
}

// Both bytes are promoted to int before the subtraction, so a negative difference does not wrap.
// The limit is inclusive: 24 against 0 passes, 25 does not.
bool similar(BYTE actual, BYTE expected) { return std::abs(actual - expected) <= 24; }

}  // namespace

TEST(Icons, EachGroupHoldsTheSizesItsUsersAskFor) {
  struct IconSizes {
    unsigned id;
    std::vector<SIZE> sizes;
  };
  std::vector<IconSizes> cases = {{IDI_APP, {{16, 16}, {32, 32}, {48, 48}}},
                                  {IDI_STATE_SELECTED, {{16, 16}, {20, 20}}},
                                  {IDI_STATE_NOT_SELECTED, {{16, 16}, {20, 20}}},
                                  {IDI_STATE_REQUIRED, {{16, 16}, {20, 20}}}};
  for (const IconSizes& icon : cases) {
    const std::vector<SIZE> found = groupIconSizes(icon.id);
    ASSERT_EQ(found.size(), icon.sizes.size()) << "icon " << icon.id;
    for (size_t i = 0; i < found.size(); ++i) {
      EXPECT_EQ(found[i].cx, icon.sizes[i].cx) << "icon " << icon.id;
      EXPECT_EQ(found[i].cy, icon.sizes[i].cy) << "icon " << icon.id;
      HICON loaded = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(icon.id), IMAGE_ICON,
                                                   found[i].cx, found[i].cy, 0));
      ASSERT_NE(loaded, nullptr) << "icon " << icon.id;
      EXPECT_EQ(iconPixels(loaded, found[i]).size(), static_cast<size_t>(found[i].cx * found[i].cy));
      DestroyIcon(loaded);
    }
  }
}

// The flag strip: one picture of 50 x 34 per flag, side by side in the order of the flags' numbers.
TEST(Flags, StripHoldsEveryFlagShowingItsCountry) {
  HBITMAP strip = static_cast<HBITMAP>(
      LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDB_FLAGS), IMAGE_BITMAP, 0, 0, 0));
  ASSERT_NE(strip, nullptr);
  BITMAP shape = {};
  ASSERT_TRUE(GetObjectW(strip, sizeof shape, &shape));
  const std::vector<FlagSpec>& flags = flagSpecs();
  EXPECT_EQ(shape.bmWidth, static_cast<LONG>(50 * flags.size()));
  EXPECT_EQ(shape.bmHeight, 34);
  BITMAPINFO format = {};
  format.bmiHeader.biSize = sizeof format.bmiHeader;
  format.bmiHeader.biWidth = shape.bmWidth;
  format.bmiHeader.biHeight = -34;
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  std::vector<COLORREF> pixels(static_cast<size_t>(shape.bmWidth) * 34);
  HDC screen = GetDC(nullptr);
  ASSERT_EQ(GetDIBits(screen, strip, 0, 34, pixels.data(), &format, DIB_RGB_COLORS), 34);
  ReleaseDC(nullptr, screen);
  DeleteObject(strip);
  for (size_t i = 0; i < flags.size(); ++i) {
    const FlagSpec& flag = flags[i];
    if (i > 0) EXPECT_LT(flags[i - 1].id, flag.id) << "the strip follows the flags' numbers";
    for (const Sample& s : flag.samples) {
      const COLORREF p = pixels[static_cast<size_t>(s.y) * shape.bmWidth + i * 50 + s.x];
      const BYTE r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
      EXPECT_TRUE(similar(r, s.r) && similar(g, s.g) && similar(b, s.b))
          << flag.country << " at " << s.x << "," << s.y << ": " << int(r) << "," << int(g) << "," << int(b);
    }
  }
}

TEST(Icons, StateIconsTellSelectedEmptyAndRequiredApart) {
  // The centre of the box: green cross, white, grey cross.
  const struct {
    unsigned id;
    BYTE r, g, b;
  } cases[] = {{IDI_STATE_SELECTED, 0, 160, 0}, {IDI_STATE_NOT_SELECTED, 255, 255, 255},
               {IDI_STATE_REQUIRED, 112, 112, 112}};
  for (const auto& c : cases) {
    HICON icon = static_cast<HICON>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(c.id), IMAGE_ICON, 20, 20, 0));
    ASSERT_NE(icon, nullptr) << c.id;
    const std::vector<COLORREF> pixels = iconPixels(icon, {20, 20});
    ASSERT_EQ(pixels.size(), 400u);
    // Row 10, column 10 of the 20 by 20 icon, element 210.
    const COLORREF p = pixels[10 * 20 + 10];
    EXPECT_TRUE(similar((p >> 16) & 0xFF, c.r) && similar((p >> 8) & 0xFF, c.g) && similar(p & 0xFF, c.b))
        << "icon " << c.id;
    DestroyIcon(icon);
  }
}

TEST(Bitmaps, LogoAndBannerLoadAtTheirSizes) {
  const struct {
    unsigned id;
    LONG width, height;
  } cases[] = {{IDB_LOGO, 200, 88}, {IDB_BANNER, 600, 150}};
  for (const auto& c : cases) {
    // Width and height 0 without LR_DEFAULTSIZE load the bitmap at its stored size, so the
    // comparison sees the resource unscaled.
    HBITMAP bitmap = static_cast<HBITMAP>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(c.id),
                                                     IMAGE_BITMAP, 0, 0, 0));
    ASSERT_NE(bitmap, nullptr) << "bitmap " << c.id;
    const SIZE size = bitmapSize(bitmap);
    EXPECT_EQ(size.cx, c.width) << "bitmap " << c.id;
    EXPECT_EQ(size.cy, c.height) << "bitmap " << c.id;
    DeleteObject(bitmap);
  }
}

// ---------------------------------------------------------------------------
// Manifest.

TEST(Manifest, IsEmbeddedWithItsRequests) {
  // Id 1 is where the system looks for the manifest of an executable when it starts a process.
  HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(1), reinterpret_cast<LPCWSTR>(RT_MANIFEST));
  ASSERT_NE(found, nullptr);
  const char* data = static_cast<const char*>(LockResource(LoadResource(nullptr, found)));
  // The resource is not zero-terminated, so its length has to come from SizeofResource.
  const std::string manifest(data, SizeofResource(nullptr, found));
  // Plain substring checks: spacing, quotes and the order of attributes in the manifest count. The
  // last entry is left open so that the element may carry attributes.
  for (const char* wanted : {"level=\"asInvoker\"", "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
                             "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",    // Windows 7
                             "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",    // Windows 10 and 11
                             "<dpiAware"}) {
    EXPECT_NE(manifest.find(wanted), std::string::npos) << wanted;
  }
}

TEST(Manifest, ActivatesCommonControlsSix) {
  // The version 6 library lives in the side-by-side store; without the manifest the system copy serves.
  HMODULE controls = GetModuleHandleW(L"comctl32.dll");
  ASSERT_NE(controls, nullptr);
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(controls, path, MAX_PATH);
  // The case of the path may vary, so it is lowered in place to match the lower-case text sought.
  // That text stops after the major version 6 and accepts whichever build is installed.
  CharLowerW(path);
  EXPECT_NE(std::wstring(path).find(L"microsoft.windows.common-controls_6595b64144ccf1df_6."), std::wstring::npos)
      << narrow(path);
}
