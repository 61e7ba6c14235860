// The progress window (dialog 102): status line, step and total progress bars,
// detail line, logo and banner, and a Cancel button. It stays open for the whole run.
#pragma once

#include <string>

#include "dialog.h"

class CSetupDlg : public Dialog {
 public:
  CSetupDlg();

  // Status line, control 1001.
  std::string m_strStatus;

 protected:
  bool onInitDialog() override;
};
