/*
 * Wraps Win32 image lists, list views and extended combo boxes, and waits for a condition while
 * the thread's messages keep flowing. An image list must be created first: its stored cell size
 * decides how icons are loaded and where strip pictures land. The indices that adding returns are
 * what list rows and combo entries carry as their image. The control helpers keep no state of
 * their own; they fill a structure on the stack and send it to the control.
 */
#include "controls.h"

ImageList::~ImageList() {
  if (m_hList) ImageList_Destroy(m_hList);
}

// A second call on a live list is refused, so indices already handed out stay valid. After a
// failed creation the handle is still null and the call can be repeated.
bool ImageList::create(int width, int height, UINT flags, int initial) {
  if (m_hList) return false;
  m_hList = ImageList_Create(width, height, flags, initial, initial);
  m_nWidth = width;
  m_nHeight = height;
  return m_hList != nullptr;
}

int ImageList::addIcon(unsigned iconId) {
  HICON icon = static_cast<HICON>(
      LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(iconId), IMAGE_ICON, m_nWidth, m_nHeight, 0));
  if (!icon) return kNoImage;
  const int index = ImageList_AddIcon(m_hList, icon);
  // The list keeps its own copy, and an icon loaded without LR_SHARED is the caller's to destroy.
  DestroyIcon(icon);
  return index;
}

namespace {

// Cell-sized bitmaps side by side that the screen can take, and a monochrome mask.
struct CellBitmaps {
  HBITMAP colour = nullptr;
  HBITMAP mask = nullptr;
  ~CellBitmaps() {
    if (colour) DeleteObject(colour);
    if (mask) DeleteObject(mask);
  }
};

// Draws picture i of `strip` (width x height each, side by side) centred into cell i of
// the colour bitmap, its rectangle opaque in the mask; the rest of every cell is black in
// colour and set (transparent) in the mask.
bool drawStripIntoCells(HBITMAP strip, int width, int height, int count, int cellWidth, int cellHeight,
                        CellBitmaps& cells) {
  HDC screen = GetDC(nullptr);
  // Made from the screen's context: a new memory context holds a monochrome bitmap, and one
  // compatible with that would lose the colours.
  cells.colour = CreateCompatibleBitmap(screen, cellWidth * count, cellHeight);
  cells.mask = CreateBitmap(cellWidth * count, cellHeight, 1, 1, nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HDC source = CreateCompatibleDC(screen);
  ReleaseDC(nullptr, screen);
  const bool ready = cells.colour && cells.mask && dc && source;
  if (ready) {
    // Pictures 16 wide in cells 24 wide give x = 4, so picture 1 is read from 16 and drawn at 24 +
    // 4 = 28.
    const int x = (cellWidth - width) / 2;
    const int y = (cellHeight - height) / 2;
    const RECT all = {0, 0, cellWidth * count, cellHeight};
    HGDIOBJ previousSource = SelectObject(source, strip);
    HGDIOBJ previous = SelectObject(dc, cells.colour);
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    for (int i = 0; i < count; ++i) BitBlt(dc, i * cellWidth + x, y, width, height, source, i * width, 0, SRCCOPY);
    // Selecting the mask also frees the colour bitmap. Both must be out of the context before
    // ImageList_Add uses them, hence the restoring below.
    SelectObject(dc, cells.mask);
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    for (int i = 0; i < count; ++i) {
      const RECT picture = {i * cellWidth + x, y, i * cellWidth + x + width, y + height};
      FillRect(dc, &picture, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    }
    SelectObject(dc, previous);
    SelectObject(source, previousSource);
  }
  if (source) DeleteDC(source);
  if (dc) DeleteDC(dc);
  return ready;
}

}  // namespace

// On success returns the index of the first picture added; picture i is at that index plus i.
int ImageList::addStripCentred(unsigned bitmapId, int width, int height, int count) {
  HBITMAP strip = static_cast<HBITMAP>(
      LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(bitmapId), IMAGE_BITMAP, 0, 0, 0));
  if (!strip) return kNoImage;
  CellBitmaps cells;
  const bool drawn = drawStripIntoCells(strip, width, height, count, m_nWidth, m_nHeight, cells);
  DeleteObject(strip);
  // The image list copies both bitmaps, one image per cell.
  return drawn ? ImageList_Add(m_hList, cells.colour, cells.mask) : kNoImage;
}

void listInsertColumn(HWND list, int column, const std::string& text, int width) {
  LVCOLUMNA col = {};
  col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
  col.pszText = const_cast<char*>(text.c_str());
  col.cx = width;
  col.iSubItem = column;
  SendMessageA(list, LVM_INSERTCOLUMNA, column, reinterpret_cast<LPARAM>(&col));
}

int listInsertRow(HWND list, int row, const std::string& text, int image) {
  LVITEMA item = {};
  item.mask = LVIF_TEXT | LVIF_IMAGE;
  item.iItem = row;
  item.pszText = const_cast<char*>(text.c_str());
  item.iImage = image;
  // The answer is the index the row really got, which can differ from `row` in a sorted list.
  return static_cast<int>(SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
}

void listSetText(HWND list, int row, int column, const std::string& text) {
  LVITEMA item = {};
  item.iSubItem = column;
  item.pszText = const_cast<char*>(text.c_str());
  SendMessageA(list, LVM_SETITEMTEXTA, row, reinterpret_cast<LPARAM>(&item));
}

int listRowImage(HWND list, int row) {
  LVITEMA item = {};
  item.mask = LVIF_IMAGE;
  item.iItem = row;
  if (!SendMessageA(list, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item))) return kNoImage;
  return item.iImage;
}

void listSetRowImage(HWND list, int row, int image) {
  LVITEMA item = {};
  item.mask = LVIF_IMAGE;
  item.iItem = row;
  item.iImage = image;
  SendMessageA(list, LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&item));
}

void listClearHighlight(HWND list, int row) {
  LVITEMA item = {};
  // Only the bits named in stateMask change; the row's other state stays.
  item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  item.state = 0;
  SendMessageA(list, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&item));
}

int listRowUnderCursor(HWND list) {
  LVHITTESTINFO hit = {};
  GetCursorPos(&hit.pt);
  ScreenToClient(list, &hit.pt);
  const int row = static_cast<int>(SendMessageA(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
  // A cursor over empty space sets no LVHT_ONITEM bit and gives kNoRow.
  return (hit.flags & LVHT_ONITEM) ? row : kNoRow;
}

int comboExAppendImage(HWND combo, int image, LPARAM data) {
  COMBOBOXEXITEMA item = {};
  item.mask = CBEIF_IMAGE | CBEIF_SELECTEDIMAGE | CBEIF_LPARAM;
  item.iItem = -1;
  item.iImage = image;
  item.iSelectedImage = image;
  item.lParam = data;
  return static_cast<int>(SendMessageA(combo, CBEM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
}

// `data` is written only on success, so the caller's value survives when nothing is selected.
bool comboExSelectedData(HWND combo, LPARAM& data) {
  const LRESULT selected = SendMessageA(combo, CB_GETCURSEL, 0, 0);
  if (selected == CB_ERR) return false;
  COMBOBOXEXITEMA item = {};
  item.mask = CBEIF_LPARAM;
  item.iItem = selected;
  if (!SendMessageA(combo, CBEM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item))) return false;
  data = item.lParam;
  return true;
}

bool waitPumpingMessages(const std::function<bool()>& done, DWORD timeoutMs, DWORD pollMs) {
  const DWORD start = GetTickCount();
  while (!done()) {
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 gives 32
    // ms.
    const DWORD elapsed = GetTickCount() - start;
    if (elapsed >= timeoutMs) return done();
    const DWORD remaining = timeoutMs - elapsed;
    // Sleeps until input arrives, but no longer than the poll interval or the time left: with 30
    // ms left and a poll of 100, at most 30.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, remaining < pollMs ? remaining : pollMs, QS_ALLINPUT);
    MSG message;
    // The queue is emptied because the wait wakes only for new input; a message left here could
    // sit until the next poll.
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        // Left for the loop that owns the thread.
        PostQuitMessage(static_cast<int>(message.wParam));
        return done();
      }
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  }
  return true;
}
