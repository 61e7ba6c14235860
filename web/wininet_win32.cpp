#include "wininet_win32.h"

#include "catalogue.h"
#include "web_slots.h"

namespace {

constexpr DWORD kContext = 1;

void setTimeout(HINTERNET handle, DWORD option, DWORD milliseconds) {
  InternetSetOptionA(handle, option, &milliseconds, sizeof milliseconds);
}

void setTimeouts(HINTERNET handle) {
  setTimeout(handle, INTERNET_OPTION_CONNECT_TIMEOUT, kWebConnectTimeoutMs);
  setTimeout(handle, INTERNET_OPTION_SEND_TIMEOUT, kWebSendTimeoutMs);
  setTimeout(handle, INTERNET_OPTION_RECEIVE_TIMEOUT, kWebReceiveTimeoutMs);
}

// Whether a failed call ran into a time-out. Windows says so; Wine reports the
// socket's time-out, or an aborted connection once the time-out has passed
// (give or take the tick count's granularity).
bool ranIntoTimeout(DWORD error, DWORD elapsedMs) {
  constexpr DWORD kTickSlackMs = 500;
  return error == ERROR_INTERNET_TIMEOUT || error == WSAETIMEDOUT ||
         (error == ERROR_INTERNET_CONNECTION_ABORTED && elapsedMs + kTickSlackMs >= kWebReceiveTimeoutMs);
}

class WinInetRequest : public WebRequest {
 public:
  WinInetRequest(HINTERNET request, const std::string& server) : m_hRequest(request), m_strServer(server) {}
  ~WinInetRequest() override { InternetCloseHandle(m_hRequest); }
  WinInetRequest(const WinInetRequest&) = delete;
  WinInetRequest& operator=(const WinInetRequest&) = delete;

  bool send(unsigned& status, std::string& errorText) override {
    HttpAddRequestHeadersA(m_hRequest, kWebRequestHeaders, static_cast<DWORD>(-1), HTTP_ADDREQ_FLAG_ADD_IF_NEW);
    const DWORD start = GetTickCount();
    if (!HttpSendRequestA(m_hRequest, nullptr, 0, nullptr, 0)) {
      errorText = failureText(GetLastError(), start);
      return false;
    }
    DWORD code = 0;
    DWORD length = sizeof code;
    if (!HttpQueryInfoA(m_hRequest, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &code, &length, nullptr)) {
      errorText = internetErrorText(GetLastError());
      return false;
    }
    status = code;
    return true;
  }

  // InternetReadFile may return less than asked before the body ends; keep
  // reading until the request is filled or nothing more comes.
  bool read(unsigned char* buffer, unsigned size, unsigned& received, std::string& errorText) override {
    received = 0;
    while (received < size) {
      DWORD got = 0;
      const DWORD start = GetTickCount();
      if (!InternetReadFile(m_hRequest, buffer + received, size - received, &got)) {
        errorText = failureText(GetLastError(), start);
        return false;
      }
      if (got == 0) break;
      received += got;
    }
    return true;
  }

 private:
  std::string failureText(DWORD error, DWORD start) const {
    if (!ranIntoTimeout(error, GetTickCount() - start)) return internetErrorText(error);
    return formatMessage(kMsgServerTimeout, m_strServer.c_str(), static_cast<unsigned>(kWebReceiveTimeoutMs / 1000));
  }

  HINTERNET m_hRequest;
  std::string m_strServer;
};

}  // namespace

std::string internetErrorText(DWORD error) {
  char* text = nullptr;
  DWORD length = 0;
  HMODULE wininet = GetModuleHandleA("wininet.dll");
  if (wininet) {
    length = FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
                            wininet, error, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<char*>(&text),
                            0, nullptr);
  }
  if (length == 0) {
    length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
                            nullptr, error, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<char*>(&text),
                            0, nullptr);
  }
  std::string result = length ? std::string(text, length) : std::string();
  if (text) LocalFree(text);
  return result;
}

WinInetConnection::~WinInetConnection() {
  if (m_hConnection) InternetCloseHandle(m_hConnection);
  if (m_hSession) InternetCloseHandle(m_hSession);
}

int WinInetConnection::open(InstallationState& state, const std::string& server) {
  m_hSession = InternetOpenA("Setup", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  if (!m_hSession) {
    state.m_strError = loadMessage(kMsgInternetError);
    return kWebNoSession;
  }
  setTimeouts(m_hSession);
  m_strServer = server;
  WebAddress address;
  if (!parseWebAddress(server, address)) {
    state.m_strError = loadMessage(kMsgInternetError);
    return kWebNoConnection;
  }
  m_bSecure = address.secure;
  m_hConnection = InternetConnectA(m_hSession, address.host.c_str(), static_cast<INTERNET_PORT>(address.port), nullptr,
                                   nullptr, INTERNET_SERVICE_HTTP, 0, kContext);
  if (!m_hConnection) {
    const std::string text = internetErrorText(GetLastError());
    state.m_strError = text.empty() ? loadMessage(kMsgInternetError) : text;
    return kWebNoConnection;
  }
  return kWebConnected;
}

std::unique_ptr<WebRequest> WinInetConnection::openRequest(const std::string& objectPath, std::string& errorText) {
  // Never served from or kept in the local cache: an update must see the
  // server's current entries.
  DWORD flags = INTERNET_FLAG_EXISTING_CONNECT | INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE;
  if (m_bSecure) flags |= INTERNET_FLAG_SECURE;
  HINTERNET request =
      HttpOpenRequestA(m_hConnection, "GET", objectPath.c_str(), nullptr, nullptr, nullptr, flags, kContext);
  if (!request) {
    errorText = internetErrorText(GetLastError());
    return nullptr;
  }
  setTimeouts(request);
  std::unique_ptr<WebRequest> wrapped(new (std::nothrow) WinInetRequest(request, m_strServer));
  if (!wrapped) InternetCloseHandle(request);
  return wrapped;
}
