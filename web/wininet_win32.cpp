/*
 * Implements WebConnection and WebRequest on WinINet in its synchronous mode. open creates the
 * session and the connection handle and must succeed before openRequest, which wraps each request
 * handle in a WinInetRequest that closes it. Failures are turned into text by internetErrorText,
 * and an empty text leaves the choice of message to the caller.
 */
#include "wininet_win32.h"

#include "catalogue.h"
#include "web_slots.h"

namespace {

constexpr DWORD kContext = 1;

// Owns its handle; copying is disabled because two owners would close it twice.
class WinInetRequest : public WebRequest {
 public:
  explicit WinInetRequest(HINTERNET request) : m_hRequest(request) {}
  ~WinInetRequest() override { InternetCloseHandle(m_hRequest); }
  WinInetRequest(const WinInetRequest&) = delete;
  WinInetRequest& operator=(const WinInetRequest&) = delete;

  bool send(unsigned& status, std::string& errorText) override {
    HttpAddRequestHeadersA(m_hRequest, kWebRequestHeaders, static_cast<DWORD>(-1), HTTP_ADDREQ_FLAG_ADD_IF_NEW);
    // True means that a response arrived, whatever its status: a 404 also succeeds here and is
    // judged by downloadObject.
    if (!HttpSendRequestA(m_hRequest, nullptr, 0, nullptr, 0)) {
      errorText = internetErrorText(GetLastError());
      return false;
    }
    DWORD code = 0;
    DWORD length = sizeof code;
    // The number flag makes WinINet store a DWORD instead of digits as text.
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
      if (!InternetReadFile(m_hRequest, buffer + received, size - received, &got)) {
        errorText = internetErrorText(GetLastError());
        return false;
      }
      // A successful read of no bytes marks the end of the body. received is then below size,
      // which is how readChunks recognises a short download.
      if (got == 0) break;
      received += got;
    }
    return true;
  }

 private:
  HINTERNET m_hRequest;
};

}  // namespace

std::string internetErrorText(DWORD error) {
  char* text = nullptr;
  DWORD length = 0;
  // WinINet's own error texts are in its DLL, not in the system table, which is tried second.
  // GetModuleHandleA takes no reference, so nothing has to be released.
  HMODULE wininet = GetModuleHandleA("wininet.dll");
  if (wininet) {
    // With ALLOCATE_BUFFER the buffer argument is really the address of a pointer, and the text
    // must be freed with LocalFree. IGNORE_INSERTS is needed because no insert arguments are
    // passed.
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

// The connection belongs to the session, so it is closed first.
WinInetConnection::~WinInetConnection() {
  if (m_hConnection) InternetCloseHandle(m_hConnection);
  if (m_hSession) InternetCloseHandle(m_hSession);
}

// Returns 0 on success, -1 without a session, and -2 for a bad address or a failed connection.
// Handles obtained before a failure stay in the object for the destructor to close.
int WinInetConnection::open(InstallationState& state, const std::string& server) {
  m_hSession = InternetOpenA("Setup", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  if (!m_hSession) {
    state.m_strError = loadMessage(kMsgInternetError);
    return -1;
  }
  WebAddress address;
  if (!parseWebAddress(server, address)) {
    state.m_strError = loadMessage(kMsgInternetError);
    return -2;
  }
  m_bSecure = address.secure;
  m_hConnection = InternetConnectA(m_hSession, address.host.c_str(), static_cast<INTERNET_PORT>(address.port), nullptr,
                                   nullptr, INTERNET_SERVICE_HTTP, 0, kContext);
  if (!m_hConnection) {
    const std::string text = internetErrorText(GetLastError());
    state.m_strError = text.empty() ? loadMessage(kMsgInternetError) : text;
    return -2;
  }
  return 0;
}

std::unique_ptr<WebRequest> WinInetConnection::openRequest(const std::string& objectPath, std::string& errorText) {
  // Never served from or kept in the local cache: an update must see the
  // server's current entries.
  DWORD flags = INTERNET_FLAG_EXISTING_CONNECT | INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE;
  // HTTPS is chosen for each request; the connection itself was given only host and port, so
  // m_bSecure carries the choice over from open.
  if (m_bSecure) flags |= INTERNET_FLAG_SECURE;
  HINTERNET request =
      HttpOpenRequestA(m_hConnection, "GET", objectPath.c_str(), nullptr, nullptr, nullptr, flags, kContext);
  if (!request) {
    errorText = internetErrorText(GetLastError());
    return nullptr;
  }
  std::unique_ptr<WebRequest> wrapped(new (std::nothrow) WinInetRequest(request));
  // Without a wrapper no destructor would close the handle. errorText is left as it was, so
  // downloadObject, which passes an empty text, shows its general message.
  if (!wrapped) InternetCloseHandle(request);
  return wrapped;
}
