// The setup's HTTP connection over WinINet: one session (agent "Setup", the
// system's configured access type) and one connection to the web server slot's
// host, kept until the progress window is destroyed.
#pragma once

#include <windows.h>

#include <wininet.h>

#include <memory>
#include <string>

#include "download.h"
#include "state.h"

class WinInetConnection : public WebConnection {
 public:
  WinInetConnection() = default;
  // Closes the connection, then the session.
  ~WinInetConnection() override;
  WinInetConnection(const WinInetConnection&) = delete;
  WinInetConnection& operator=(const WinInetConnection&) = delete;

  // `open web connection` to a server value ("host", "host:port", "https://host"):
  // 0; -1 the session cannot be created (message 1); -2 no connection (WinINet's
  // text, else message 1).
  int open(InstallationState& state, const std::string& server);

  std::unique_ptr<WebRequest> openRequest(const std::string& objectPath, std::string& errorText) override;

 private:
  HINTERNET m_hSession = nullptr;
  HINTERNET m_hConnection = nullptr;
  bool m_bSecure = false;
};

// WinINet's own text for an error code (from wininet.dll), else the system's; "" when neither has one.
std::string internetErrorText(DWORD error);
