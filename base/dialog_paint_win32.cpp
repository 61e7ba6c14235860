/*
 * Paints a dialog's client area and answers its controls' colour messages with one brush, which
 * must exist before any message is handled.
 */
#include "dialog_paint.h"

void DialogPaint::create() {
  if (!m_hBrush) m_hBrush = CreateSolidBrush(kDialogBackground);
}

void DialogPaint::release() {
  if (m_hBrush) DeleteObject(m_hBrush);
  // Cleared so that handle() declines messages again and create() can make a new brush.
  m_hBrush = nullptr;
}

bool DialogPaint::handle(HWND window, UINT message, WPARAM wParam, INT_PTR* result) const {
  if (!m_hBrush) return false;
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      RECT client;
      GetClientRect(window, &client);
      FillRect(dc, &client, m_hBrush);
      EndPaint(window, &paint);
      *result = TRUE;
      return true;
    }
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORMSGBOX: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      SetBkMode(dc, TRANSPARENT);
      SetBkColor(dc, m_nTextBackground);
      *result = reinterpret_cast<INT_PTR>(m_hBrush);
      return true;
    }
    default:
      return false;
  }
}
