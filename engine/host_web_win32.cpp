// The Windows host's web access: a WinINet session and connection to the
// server the web server slot names, handed to the state, which keeps it until
// the progress window is destroyed.
#include <new>

#include "catalogue.h"
#include "host_win32.h"
#include "web_slots.h"
#include "wininet_win32.h"

std::shared_ptr<WebConnection> WindowsEngineHost::openWebConnection(InstallationState& state, int& result) {
  // The stub's throwing allocation helpers abort: allocate without throwing.
  std::shared_ptr<WinInetConnection> connection(new (std::nothrow) WinInetConnection, std::default_delete<WinInetConnection>(),
                                                std::allocator<WinInetConnection>());
  if (!connection) {
    state.m_strError = loadMessage(kMsgMemoryError);
    result = kWebNoSession;
    return nullptr;
  }
  result = connection->open(webServerSlot(), state.m_strError);
  if (result != kWebConnected) return nullptr;
  return connection;
}
