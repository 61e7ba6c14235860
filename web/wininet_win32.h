// The setup's HTTP connection over WinINet: one session (agent "Setup", the
// system's configured access type) and one connection to the web server slot's
// host, kept until the progress window is destroyed.
//
// No wait on the server is unbounded: connecting, sending a request and every
// receive (the response's head, and each piece of the body: a server that
// stalls mid-body) fail after their time-out, and the download then fails with
// message 63 naming the server and the time-out. The options are set on each
// request, where every WinINet (Wine's too) applies them.
#pragma once

#include <windows.h>

#include <wininet.h>

#include <memory>
#include <string>
#include <vector>

#include "download.h"
#include "results.h"

constexpr DWORD kWebConnectTimeoutMs = 30000;
constexpr DWORD kWebSendTimeoutMs = 30000;
constexpr DWORD kWebReceiveTimeoutMs = 30000;

class WebPrefetch;

class WinInetConnection : public WebConnection {
 public:
  WinInetConnection();
  // Closes the connection, then the session.
  ~WinInetConnection() override;
  WinInetConnection(const WinInetConnection&) = delete;
  WinInetConnection& operator=(const WinInetConnection&) = delete;

  // `open web connection` to a server value ("host", "host:port", "https://host"):
  // kWebConnected; kWebNoSession, the session cannot be created (message 1 in
  // errorText); kWebNoConnection (WinINet's text, else message 1).
  int open(const std::string& server, std::string& errorText);

  std::unique_ptr<WebRequest> openRequest(const std::string& objectPath, std::string& errorText) override;
  // Keeps the plan; each planned download is fetched as soon as the request
  // before it ends, one at a time, on a thread of its own.
  void planDownloads(std::vector<PlannedDownload> plan) override;
  // A request of this connection ended: the planned download after it starts.
  void prefetchAfter(const std::string& objectPath);
  void reuseBlock(HeapBlock block, uint32_t size) override;
  // A block of `capacity` bytes: the one given back when it is large enough, else a new one.
  HeapBlock takeBlock(std::size_t capacity);

 private:
  std::unique_ptr<WebRequest> openDirect(const std::string& objectPath, std::string& errorText);

  HINTERNET m_hSession = nullptr;
  HINTERNET m_hConnection = nullptr;
  bool m_bSecure = false;
  std::string m_strServer;  // as the web server slot names it, for the time-out message
  std::vector<PlannedDownload> m_aPlan;
  std::unique_ptr<WebPrefetch> m_pPrefetch;  // the next planned download, fetched ahead
  HeapBlock m_pSpare;  // given back by reuseBlock
  std::size_t m_nSpareCapacity = 0;
};

// WinINet's own text for an error code (from wininet.dll), else the system's; "" when neither has one.
std::string internetErrorText(DWORD error);
