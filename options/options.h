// The `options` dialog (template 129): directory edit and folder browser, the
// language box of flags, the feature list with its state icons, the disk-space
// text and Install / Uninstall / Cancel. Its scan thread runs the passes of
// scan.h and touches none of the dialog's windows: it reads the rows' images
// from a copy the dialog keeps and posts its results, which the dialog's
// thread shows.
//
// Handlers raise requests; the buttons stay disabled until the scan thread has
// served them all. Install, Uninstall and a confirmed Cancel stop the thread
// and wait at most 20 seconds for it, keeping messages flowing; the object
// must outlive the thread (options_dialog.h).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "controls.h"
#include "dialog.h"
#include "dialog_paint.h"
#include "languages.h"
#include "scan.h"
#include "state.h"
#include "systemprofile.h"
#include "thread.h"

class options : public Dialog {
 public:
  options();
  ~options() override;

  InstallationState* m_pSetup = nullptr;  // set before the dialog is shown
  std::string m_strDir;                   // text of the directory edit

  // The result, valid after IDOK.
  std::atomic<uint32_t> m_nLanguage{1};
  SystemProfile m_system;
  std::vector<int> m_aSelected;  // one per feature: 1 install, 0 not

  // The dialog ended while the scan thread still worked or a request was open.
  bool m_bScanPending = false;

  // After the window is gone: waits, messages flowing, until the scan thread has ended.
  void waitForScanThread();
  // Waits at most timeoutMs (no messages: the thread never waits on the dialog); true once it has ended.
  bool scanEnded(DWORD timeoutMs);

 protected:
  bool onInitDialog() override;
  void onOK() override;
  void onCancel() override;
  bool onCommand(int id, int code, HWND control) override;
  LRESULT onNotify(NMHDR* header) override;
  // The scan thread stops reaching for the window once it is going.
  void onDestroy() override;
  bool onMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) override;

 private:
  class WindowSite;

  void enterUninstallMode();
  void createColumns();
  void createStateImages();
  void createFlagImages();
  void fillLanguageBox();
  void fillFeatureList();
  void preselectInstalledFeatures();
  void invalidate(bool rescan);
  void enableButtons(bool enable);
  void enableButtonsWhenServed();
  void setRowImage(int row, int image);

  void onClickFeatureList();
  void onBrowse();
  void onChangeDirectory();
  void onSelChangeLanguage();
  void onUninstall();
  void closeWithChoice(bool removeAll);
  void stopScanThread();

  // A result of the scan thread, shown on the dialog's thread.
  void showFeature(unsigned feature, const std::string& size, const std::string& status);

  static DWORD WINAPI scanThread(void* argument);

  DialogPaint m_paint;
  ImageList m_imgState;
  ImageList m_imgFlags;
  int m_nImgSelected = kNoImage;
  int m_nImgNotSelected = kNoImage;
  int m_nImgRequired = kNoImage;
  int m_aFlagImage[kOfferedCount] = {};
  uint32_t m_aLanguageCode[kOfferedCount] = {};
  std::vector<int> m_aFeatureRow;  // row of each feature; kNoRow: the line has no row
  // Each row's image as a RowImage (there are at most as many rows as
  // features): written by the dialog's thread with the list, read by the scan thread.
  std::unique_ptr<std::atomic<int>[]> m_aRowImage;
  std::size_t m_nRowImages = 0;
  Thread m_scanThread;
  ScanRequests m_requests;  // the size and scan request counters and the stop flag
  HANDLE m_hWake = nullptr; // set after every request and the stop: the idle scan thread waits on it
  std::atomic<bool> m_bDone{false};
  std::unique_ptr<WindowSite> m_pSite;
  std::unique_ptr<ScanContext> m_pContext;
  HWND m_hCombo = nullptr;
  HWND m_hList = nullptr;
  bool m_bInitialised = false;  // edit changes before this are the dialog's own filling
  bool m_bClosing = false;      // Install, Uninstall or Cancel is waiting for the scan thread
};
