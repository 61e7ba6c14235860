// What the worker asks of the progress window, handed to the window's own
// thread: a new caption and showing or hiding the window. The worker keeps
// the caption here, which the window's thread takes on its next timer tick
// or request, and posts kProgressWindowRequest to be shown or hidden. The
// worker never calls the window itself (thread.h).
#pragma once

#include <windows.h>

#include <string>

#include "thread.h"

// Posted to the progress window: wParam 1 to show it, 0 to hide it.
constexpr UINT kProgressWindowRequest = WM_APP + 40;

class ProgressWindowRequests {
 public:
  ProgressWindowRequests() = default;
  ProgressWindowRequests(const ProgressWindowRequests&) = delete;
  ProgressWindowRequests& operator=(const ProgressWindowRequests&) = delete;

  // The window the requests go to; set by its own thread before the worker starts.
  void attach(HWND window) { m_hWindow = window; }

  // Worker side. The caption is kept for the window's thread to take.
  void setCaption(const std::string& caption);
  // Returns once the window's thread has shown or hidden it, or after
  // kShowWaitMs when it did not answer (it is gone, or asking Cancel).
  void show(bool visible);

  // Window side. A caption set since the last take; false when there is none
  // or the worker is storing one right now (the next tick takes it).
  bool takeCaption(std::string& caption);
  // Called by the window's thread once it has shown or hidden itself.
  void shown() { m_done.set(); }

  static constexpr DWORD kShowWaitMs = 10000;

 private:
  HWND m_hWindow = nullptr;
  Lock m_lock;
  std::string m_strCaption;
  bool m_bCaptionNew = false;
  Event m_done;
};
