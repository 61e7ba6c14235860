#include "wininet_win32.h"

#include <cstring>
#include <new>

#include "catalogue.h"
#include "sha256.h"
#include "thread.h"
#include "web_slots.h"

namespace {

constexpr DWORD kContext = 1;

// What the fetch thread asks of one read. Nothing shows its progress, so it
// need not be the worker's chunk; while the worker extracts, fewer and larger
// reads fetch faster under Wine (132 MB in 10 archives: 4 MiB reads took the
// web installation from 3.17 s to 3.09 s against 256 KiB).
constexpr unsigned kPrefetchReadSize = 16 * kDownloadChunkSize;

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

// A planned download fetched on a thread of its own while the worker puts the
// one before it to use. The thread writes the body into a block of the planned
// size and one byte more (so a longer body still shows) and publishes, under
// the lock, how far it got; the worker waits for what it reads, and takes the
// block over instead of copying it. The thread also hashes the body as it
// arrives, so the worker need not. Nothing of the installation state is
// touched here.
class WebPrefetch {
 public:
  WebPrefetch(const PlannedDownload& planned, std::unique_ptr<WebRequest> request)
      : m_strPath(planned.objectPath), m_nLimit(std::size_t(planned.size) + 1), m_pRequest(std::move(request)) {}
  ~WebPrefetch() {
    {
      LockHold hold(m_lock);
      m_bAbandoned = true;
    }
    if (m_thread.started()) m_thread.join();
  }
  WebPrefetch(const WebPrefetch&) = delete;
  WebPrefetch& operator=(const WebPrefetch&) = delete;

  // Into `block`, of at least the planned size and one byte. False when there
  // is no block or thread for it: the download is then made when it is asked for.
  bool start(HeapBlock block) {
    m_pOwned = std::move(block);
    m_pBody = m_pOwned.get();
    return m_pBody && m_thread.start(run, this);
  }

  const std::string& objectPath() const { return m_strPath; }

  // The block the body is being written into, for a caller whose block has
  // its size; any other caller gets a block of its own, the bytes copied.
  HeapBlock bodyBlock(std::size_t capacity) {
    if (capacity == m_nLimit && m_pOwned) return std::move(m_pOwned);
    return HeapBlock(new (std::nothrow) unsigned char[capacity]);
  }

  // The body's digest once it has ended and all of it was read from `at` on; else empty.
  std::string digestUpTo(std::size_t at) {
    LockHold hold(m_lock);
    return m_bEnded && !m_bReadFailed && at == m_nReceived ? m_strSha256 : std::string();
  }

  // The event is reset, under the lock, only before a wait: a read of bytes
  // that have arrived makes no system call (under Wine, each is a server round trip).
  bool waitForStatus(unsigned& status, std::string& errorText) {
    for (;;) {
      {
        LockHold hold(m_lock);
        if (m_bAnswered) {
          status = m_nStatus;
          errorText = m_strError;
          return m_bSent;
        }
        m_changed.reset();
      }
      m_changed.wait();
    }
  }

  // Bytes from `at` on, as a read of the request itself would give them.
  bool readAt(std::size_t at, unsigned char* buffer, unsigned size, unsigned& received, std::string& errorText) {
    for (;;) {
      {
        LockHold hold(m_lock);
        const std::size_t available = m_nReceived > at ? m_nReceived - at : 0;
        if (available >= size || m_bEnded) {
          if (available < size && m_bReadFailed) {
            errorText = m_strError;
            return false;
          }
          received = static_cast<unsigned>(available < size ? available : size);
          if (received && buffer != m_pBody + at) std::memcpy(buffer, m_pBody + at, received);
          return true;
        }
        m_changed.reset();
      }
      m_changed.wait();
    }
  }

 private:
  static DWORD WINAPI run(void* argument) {
    static_cast<WebPrefetch*>(argument)->fetch();
    return 0;
  }

  void fetch() {
    unsigned status = 0;
    std::string text;
    const bool sent = m_pRequest->send(status, text);
    {
      LockHold hold(m_lock);
      m_bAnswered = true;
      m_bSent = sent;
      m_nStatus = status;
      m_strError = text;
      m_bEnded = !sent || status < 200 || status > 299;
      m_changed.set();
      if (m_bEnded) return;
    }
    std::size_t received = 0;
    for (;;) {
      const std::size_t missing = m_nLimit - received;
      const unsigned ask = static_cast<unsigned>(missing < kPrefetchReadSize ? missing : kPrefetchReadSize);
      unsigned got = 0;
      // Beyond m_nReceived the block is the thread's alone.
      const bool read = m_pRequest->read(m_pBody + received, ask, got, text);
      m_hash.update(m_pBody + received, got);
      received += got;
      const bool ended = !read || got < ask || received == m_nLimit;
      unsigned char digest[32];
      if (ended) m_hash.finish(digest);
      LockHold hold(m_lock);
      m_nReceived = received;
      m_bReadFailed = !read;
      if (!read) m_strError = text;
      if (ended) m_strSha256 = digestHex(digest);
      m_bEnded = ended || m_bAbandoned;
      m_changed.set();
      if (m_bEnded) return;
    }
  }

  const std::string m_strPath;
  const std::size_t m_nLimit;
  std::unique_ptr<WebRequest> m_pRequest;
  // Until bodyBlock hands it over; whoever holds it keeps it while the thread runs.
  HeapBlock m_pOwned;
  unsigned char* m_pBody = nullptr;
  Sha256 m_hash;  // the thread's alone
  Thread m_thread;
  Lock m_lock;
  Event m_changed;
  // Under m_lock.
  bool m_bAnswered = false;
  bool m_bSent = false;
  unsigned m_nStatus = 0;
  std::string m_strError;
  std::size_t m_nReceived = 0;
  bool m_bReadFailed = false;
  bool m_bEnded = false;
  bool m_bAbandoned = false;
  std::string m_strSha256;
};

namespace {

// A request of the connection: the prefetched download it asks for, or one
// made now; when it ends, the next planned download starts.
class ConnectionRequest : public WebRequest {
 public:
  ConnectionRequest(WinInetConnection& owner, std::string objectPath, std::unique_ptr<WebRequest> direct,
                    std::unique_ptr<WebPrefetch> prefetched)
      : m_owner(owner), m_strPath(std::move(objectPath)), m_pDirect(std::move(direct)),
        m_pPrefetched(std::move(prefetched)) {}
  ~ConnectionRequest() override {
    m_pDirect.reset();
    m_pPrefetched.reset();
    if (m_bBodyEnded) m_owner.prefetchAfter(m_strPath);
  }
  ConnectionRequest(const ConnectionRequest&) = delete;
  ConnectionRequest& operator=(const ConnectionRequest&) = delete;

  bool send(unsigned& status, std::string& errorText) override {
    return m_pDirect ? m_pDirect->send(status, errorText) : m_pPrefetched->waitForStatus(status, errorText);
  }

  HeapBlock bodyBlock(std::size_t capacity) override {
    return m_pPrefetched ? m_pPrefetched->bodyBlock(capacity) : m_owner.takeBlock(capacity);
  }

  std::string bodySha256() override { return m_pPrefetched ? m_pPrefetched->digestUpTo(m_nAt) : std::string(); }

  // A read that comes back short has met the end of the body: only a
  // download read to its end lets the next one start.
  bool read(unsigned char* buffer, unsigned size, unsigned& received, std::string& errorText) override {
    const bool read = m_pDirect ? m_pDirect->read(buffer, size, received, errorText)
                                : m_pPrefetched->readAt(m_nAt, buffer, size, received, errorText);
    m_nAt += received;
    m_bBodyEnded = read && received < size;
    return read;
  }

 private:
  WinInetConnection& m_owner;
  const std::string m_strPath;
  std::unique_ptr<WebRequest> m_pDirect;
  std::unique_ptr<WebPrefetch> m_pPrefetched;
  std::size_t m_nAt = 0;
  bool m_bBodyEnded = false;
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

WinInetConnection::WinInetConnection() = default;

WinInetConnection::~WinInetConnection() {
  m_pPrefetch.reset();
  if (m_hConnection) InternetCloseHandle(m_hConnection);
  if (m_hSession) InternetCloseHandle(m_hSession);
}

int WinInetConnection::open(const std::string& server, std::string& errorText) {
  m_hSession = InternetOpenA("Setup", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  if (!m_hSession) {
    errorText = loadMessage(kMsgInternetError);
    return kWebNoSession;
  }
  setTimeouts(m_hSession);
  m_strServer = server;
  WebAddress address;
  if (!parseWebAddress(server, address)) {
    errorText = loadMessage(kMsgInternetError);
    return kWebNoConnection;
  }
  m_bSecure = address.secure;
  m_hConnection = InternetConnectA(m_hSession, address.host.c_str(), static_cast<INTERNET_PORT>(address.port), nullptr,
                                   nullptr, INTERNET_SERVICE_HTTP, 0, kContext);
  if (!m_hConnection) {
    const std::string text = internetErrorText(GetLastError());
    errorText = text.empty() ? loadMessage(kMsgInternetError) : text;
    return kWebNoConnection;
  }
  return kWebConnected;
}

std::unique_ptr<WebRequest> WinInetConnection::openDirect(const std::string& objectPath, std::string& errorText) {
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

std::unique_ptr<WebRequest> WinInetConnection::openRequest(const std::string& objectPath, std::string& errorText) {
  std::unique_ptr<WebPrefetch> prefetched;
  if (m_pPrefetch && m_pPrefetch->objectPath() == objectPath) prefetched = std::move(m_pPrefetch);
  m_pPrefetch.reset();
  std::unique_ptr<WebRequest> direct;
  if (!prefetched) {
    direct = openDirect(objectPath, errorText);
    if (!direct) return nullptr;
  }
  std::unique_ptr<WebRequest> request(
      new (std::nothrow) ConnectionRequest(*this, objectPath, std::move(direct), std::move(prefetched)));
  if (!request) errorText = loadMessage(kMsgMemoryError);
  return request;
}

void WinInetConnection::planDownloads(std::vector<PlannedDownload> plan) { m_aPlan = std::move(plan); }

void WinInetConnection::prefetchAfter(const std::string& objectPath) {
  std::size_t next = 0;
  while (next < m_aPlan.size() && m_aPlan[next].objectPath != objectPath) ++next;
  if (++next >= m_aPlan.size()) return;
  std::string ignored;
  std::unique_ptr<WebRequest> request = openDirect(m_aPlan[next].objectPath, ignored);
  if (!request) return;
  m_pPrefetch.reset(new (std::nothrow) WebPrefetch(m_aPlan[next], std::move(request)));
  if (m_pPrefetch && !m_pPrefetch->start(takeBlock(std::size_t(m_aPlan[next].size) + 1))) m_pPrefetch.reset();
}

void WinInetConnection::reuseBlock(HeapBlock block, uint32_t size) {
  m_pSpare = std::move(block);
  m_nSpareCapacity = std::size_t(size) + 1;
}

HeapBlock WinInetConnection::takeBlock(std::size_t capacity) {
  if (m_pSpare && m_nSpareCapacity >= capacity) return std::move(m_pSpare);
  return HeapBlock(new (std::nothrow) unsigned char[capacity]);
}
