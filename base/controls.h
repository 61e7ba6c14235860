// Common-control helpers for the setup's dialogs: image lists (icons from the
// executable's resources, or the pictures of a bitmap strip centred in larger
// cells without being stretched), report list views, extended combo boxes holding images only, and
// a wait that keeps the calling thread's messages flowing. Every call must run
// on the thread that owns the control. Texts are narrow (ANSI code page).
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <functional>
#include <string>

// What the helpers give for no image and no row (the system's own value).
constexpr int kNoImage = -1;
constexpr int kNoRow = -1;

// Owns an image list and destroys it with the object. A list view given it
// needs LVS_SHAREIMAGELISTS, or it destroys the list itself; a ComboBoxEx
// never does.
class ImageList {
 public:
  ImageList() = default;
  ~ImageList();
  ImageList(const ImageList&) = delete;
  ImageList& operator=(const ImageList&) = delete;

  // Cells of width x height; `flags` as ImageList_Create (ILC_COLOR32 | ILC_MASK ...).
  bool create(int width, int height, UINT flags, int initial);
  // The icon resource loaded at the cell size; its index, or kNoImage.
  int addIcon(unsigned iconId);
  // The bitmap resource bitmapId, `count` pictures of width x height side by
  // side, each drawn centred into an empty, transparent cell, so that none is
  // stretched. The index of the first (the others follow in order), or kNoImage.
  int addStripCentred(unsigned bitmapId, int width, int height, int count);
  HIMAGELIST handle() const { return m_hList; }

 private:
  HIMAGELIST m_hList = nullptr;
  int m_nWidth = 0;
  int m_nHeight = 0;
};

// ---- report list view -------------------------------------------------------

void listInsertColumn(HWND list, int column, const std::string& text, int width);
// Inserts a row with its column 0 text and small image; its index, or kNoRow.
int listInsertRow(HWND list, int row, const std::string& text, int image);
void listSetText(HWND list, int row, int column, const std::string& text);
// The row's small image, or kNoImage when the row does not exist.
int listRowImage(HWND list, int row);
void listSetRowImage(HWND list, int row, int image);
// Clears the row's selected (highlight) and focused states.
void listClearHighlight(HWND list, int row);
// The row under the mouse cursor (its item area), or kNoRow.
int listRowUnderCursor(HWND list);

// ---- extended combo box -----------------------------------------------------

// Appends an item showing `image` (also when selected) and no text, with `data`; its index, or kNoRow.
int comboExAppendImage(HWND combo, int image, LPARAM data);
// The data of the selected item; false when none is selected.
bool comboExSelectedData(HWND combo, LPARAM& data);

// ---- waiting ----------------------------------------------------------------

// Waits until done() holds, testing it at least every `pollMs`, for at most
// `timeoutMs` (tick count), while dispatching the thread's messages, including
// messages other threads send to its windows. Returns done().
bool waitPumpingMessages(const std::function<bool()>& done, DWORD timeoutMs, DWORD pollMs);
