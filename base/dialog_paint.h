// The background of the setup's dialogs: one solid brush of the dialogs'
// colour, with which the client area is painted and the controls' colour
// messages are answered (their text drawn transparently). A dialog passes
// each message to handle() before its own handling.
#pragma once

#include <windows.h>

// The colour of the progress window and the options dialog.
constexpr COLORREF kDialogBackground = RGB(212, 208, 200);

class DialogPaint {
 public:
  // `textBackground` is the background colour set for the controls' text.
  explicit DialogPaint(COLORREF textBackground = kDialogBackground) : m_nTextBackground(textBackground) {}
  ~DialogPaint() { release(); }
  DialogPaint(const DialogPaint&) = delete;
  DialogPaint& operator=(const DialogPaint&) = delete;

  // Makes the brush; until then (and after release) no message is handled.
  void create();
  void release();

  // WM_PAINT of `window` and the WM_CTLCOLOR... messages: true when handled,
  // with the dialog procedure's result in *result.
  bool handle(HWND window, UINT message, WPARAM wParam, INT_PTR* result) const;

 private:
  HBRUSH m_hBrush = nullptr;
  COLORREF m_nTextBackground;
};
