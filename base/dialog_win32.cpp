/*
 * Connects dialog windows to Dialog objects and routes their messages to virtual handlers. Both
 * ways of showing a dialog pass the object as the creation parameter; the window procedure stores
 * it in the window at WM_INITDIALOG, and later messages find it there. The link and the handle are
 * cleared at WM_NCDESTROY, after which the object may be shown again. Bound strings are borrowed
 * pointers, so they must outlive the exchanges that use them.
 */
#include "dialog.h"

Dialog::Dialog(unsigned templateId, HWND parent) : m_nTemplate(templateId), m_hParent(parent) {}

Dialog::~Dialog() {
  // The derived part is already gone here, so messages sent during the destruction reach the base
  // handlers; a derived onDestroy runs only if the window is ended earlier.
  if (m_hWnd && !m_bModal) DestroyWindow(m_hWnd);
}

INT_PTR Dialog::runModal() {
  m_bModal = true;
  return DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(m_nTemplate), m_hParent, procedure,
                         reinterpret_cast<LPARAM>(this));
}

bool Dialog::createModeless() {
  m_bModal = false;
  return CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(m_nTemplate), m_hParent, procedure,
                            reinterpret_cast<LPARAM>(this)) != nullptr;
}

void Dialog::endDialog(INT_PTR result) {
  if (!m_hWnd) return;
  if (m_bModal) {
    // EndDialog only marks the dialog as ended; the window goes once the current handler has
    // returned. DestroyWindow below is immediate, so m_hWnd is already null afterwards.
    EndDialog(m_hWnd, result);
  } else {
    DestroyWindow(m_hWnd);
  }
}

std::string Dialog::itemText(int id) const {
  HWND control = item(id);
  const int length = control ? GetWindowTextLengthA(control) : 0;
  if (length <= 0) return std::string();
  // One extra byte takes the terminator: a length of 5 needs 6. The reported length can exceed the
  // real one, so the text is cut to what was copied.
  std::string text(static_cast<size_t>(length) + 1, '\0');
  const int copied = GetWindowTextA(control, &text[0], length + 1);
  text.resize(copied > 0 ? static_cast<size_t>(copied) : 0);
  return text;
}

void Dialog::setItemText(int id, const std::string& text) { SetDlgItemTextA(m_hWnd, id, text.c_str()); }

void Dialog::bindText(int id, std::string* member) { m_aTextBindings.push_back({id, member}); }

void Dialog::exchangeText(bool fromControls) {
  for (const TextBinding& binding : m_aTextBindings) {
    if (fromControls) {
      *binding.member = itemText(binding.id);
    } else {
      setItemText(binding.id, *binding.member);
    }
  }
}

bool Dialog::onInitDialog() {
  // An override that skips the base version must do this exchange itself, or the bound controls
  // stay unfilled.
  exchangeText(false);
  return true;
}

void Dialog::onOK() {
  exchangeText(true);
  endDialog(IDOK);
}

void Dialog::onCancel() { endDialog(IDCANCEL); }

void Dialog::onTimer(UINT_PTR) {}

bool Dialog::onCommand(int, int, HWND) { return false; }

LRESULT Dialog::onNotify(NMHDR*) { return 0; }

bool Dialog::onNotification(NMHDR* header, LRESULT* result) {
  *result = onNotify(header);
  return true;
}

void Dialog::onDestroy() {}

bool Dialog::onMessage(UINT, WPARAM, LPARAM, INT_PTR*) { return false; }

INT_PTR CALLBACK Dialog::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Dialog* self = reinterpret_cast<Dialog*>(GetWindowLongPtrA(window, DWLP_USER));
  if (message == WM_INITDIALOG) {
    self = reinterpret_cast<Dialog*>(lParam);
    SetWindowLongPtrA(window, DWLP_USER, lParam);
    self->m_hWnd = window;
  }
  // Messages that arrive before WM_INITDIALOG (font, sizing) keep their default handling.
  if (!self) return FALSE;
  const INT_PTR result = self->dispatch(message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrA(window, DWLP_USER, 0);
    self->m_hWnd = nullptr;
  }
  return result;
}

INT_PTR Dialog::dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      return onInitDialog() ? TRUE : FALSE;
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      const int code = HIWORD(wParam);
      // Enter, Escape and the close box arrive as clicks of IDOK and IDCANCEL.
      if (id == IDOK && code == BN_CLICKED) {
        onOK();
        return TRUE;
      }
      if (id == IDCANCEL && code == BN_CLICKED) {
        onCancel();
        return TRUE;
      }
      return onCommand(id, code, reinterpret_cast<HWND>(lParam)) ? TRUE : FALSE;
    }
    case WM_NOTIFY: {
      LRESULT answer = 0;
      if (!onNotification(reinterpret_cast<NMHDR*>(lParam), &answer)) return FALSE;
      // The procedure's return value only says whether the message was handled; the control reads
      // its answer from DWLP_MSGRESULT.
      SetWindowLongPtrA(m_hWnd, DWLP_MSGRESULT, answer);
      return TRUE;
    }
    case WM_TIMER:
      onTimer(wParam);
      return TRUE;
    case WM_DESTROY:
      onDestroy();
      return TRUE;
    default: {
      INT_PTR result = FALSE;
      return onMessage(message, wParam, lParam, &result) ? result : FALSE;
    }
  }
}
