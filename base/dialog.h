// Dialog framework: modal and modeless dialogs built from the executable's
// dialog templates. A derived class overrides the handlers it needs; the base
// dispatches the dialog messages to them and offers text exchange between
// string members and edit or static controls (narrow text, ANSI code page).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

class Dialog {
 public:
  // What runModal gives when the template cannot be used (the system's value).
  static constexpr INT_PTR kNotShown = -1;

  explicit Dialog(unsigned templateId, HWND parent = nullptr);
  virtual ~Dialog();
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  // Runs the dialog until endDialog; returns its result, or kNotShown when the template cannot be used.
  INT_PTR runModal();
  // Creates the dialog and returns at once; false when the template cannot be used.
  bool createModeless();
  // Ends a modal dialog with the result, or destroys a modeless one.
  void endDialog(INT_PTR result);

  HWND handle() const { return m_hWnd; }
  HWND item(int id) const { return GetDlgItem(m_hWnd, id); }
  std::string itemText(int id) const;
  void setItemText(int id, const std::string& text);

  // Text exchange: the member's text goes into control id when the dialog
  // initialises, and comes back from it on OK (or whenever exchangeText is called).
  void bindText(int id, std::string* member);
  void exchangeText(bool fromControls);

 protected:
  // Return true to let the system give the focus to the first control.
  virtual bool onInitDialog();
  virtual void onOK();
  virtual void onCancel();
  virtual void onTimer(UINT_PTR timerId);
  // Commands other than IDOK and IDCANCEL; return true when handled.
  virtual bool onCommand(int id, int code, HWND control);
  // The result goes back to the control that sent the notification.
  virtual LRESULT onNotify(NMHDR* header);
  // A notification as a whole: return false to leave it to the system's default
  // handling, or true with the result for the control in *result. The default
  // hands every notification to onNotify and counts it handled.
  virtual bool onNotification(NMHDR* header, LRESULT* result);
  // WM_DESTROY, while the controls still exist.
  virtual void onDestroy();
  // Any other message; return true when handled, with the dialog procedure's result in *result.
  virtual bool onMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result);

 private:
  struct TextBinding {
    int id;
    std::string* member;
  };

  static INT_PTR CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR dispatch(UINT message, WPARAM wParam, LPARAM lParam);

  unsigned m_nTemplate;
  HWND m_hParent;
  HWND m_hWnd = nullptr;
  bool m_bModal = false;
  std::vector<TextBinding> m_aTextBindings;
};
