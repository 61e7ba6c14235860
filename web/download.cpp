/*
 * Fetches one object over a WebConnection into a heap block, reporting errors and progress through
 * the shared InstallationState. downloadObject opens and sends the request, checks status and
 * size, and allocates; an unknown size then takes a single read, a known one goes through
 * readChunks. Its returns all pass through endDownload, so the progress text is cleared on failure
 * too.
 */
#include "download.h"

#include <cstdio>
#include <new>

#include "catalogue.h"
#include "entries.h"

const char kWebRequestHeaders[] = "Accept: bin/*\r\nUser-Agent: VOXA_Setup\r\n";

namespace {

constexpr unsigned kUnknownSizeRead = 8193;
constexpr std::size_t kErrorTextLimit = 1024;

void failWithPlatformText(InstallationState& state, const std::string& text) {
  state.m_strError = text.empty() ? loadMessage(kMsgInternetError) : text.substr(0, kErrorTextLimit);
}

// Ends a download: the progress text is always emptied.
HeapBlock endDownload(InstallationState& state, const DownloadProgress& progress, HeapBlock block) {
  if (progress.showText) state.setProgressText("");
  return block;
}

// The block must hold expected + 1 bytes, since the last read may fill one byte past the expected
// size. For 300000 bytes the reads ask for 262144 and then 37857: a second read of 37856 is
// success, while 37857 or anything shorter is a size error.
bool readChunks(InstallationState& state, WebRequest& request, const std::string& objectPath, unsigned char* block,
                uint32_t expected, const DownloadProgress& progress) {
  if (progress.showText) state.setProgressText(downloadCounterText(0, expected));
  uint32_t received = 0;
  while (received < expected) {
    const uint32_t missing = expected - received;
    const unsigned chunk = missing < kDownloadChunkSize ? missing : kDownloadChunkSize;
    // The last chunk asks for one byte more, so a longer body shows itself.
    const unsigned ask = chunk == missing ? chunk + 1 : chunk;
    unsigned got = 0;
    std::string text;
    if (!request.read(block + received, ask, got, text)) {
      failWithPlatformText(state, text);
      return false;
    }
    if (got != chunk) {
      state.m_strError = formatMessage(kMsgFileSizeError, objectPath.c_str());
      return false;
    }
    received += chunk;
    if (progress.showText) state.setProgressText(downloadCounterText(received, expected));
    if (progress.showValue) state.m_nStepProgress = downloadProgressValue(progress.start, progress.end, received, expected);
  }
  return true;
}

}  // namespace

std::string downloadCounterText(uint32_t received, uint32_t expected) {
  char text[64];
  std::snprintf(text, sizeof text, "%8u/%u Kb", received / 1024, expected / 1024);
  return text;
}

// An expected size of 0 would divide by zero, so it counts as finished. The product is taken in 64
// bits because 100 * 130000000 already exceeds 32. With start 20, end 60 and 262144 of 1048576
// bytes, the result is 20 + 40 / 4 = 30.
int downloadProgressValue(unsigned start, unsigned end, uint32_t received, uint32_t expected) {
  if (expected == 0) return static_cast<int>(end);
  const long long span = static_cast<long long>(end) - static_cast<long long>(start);
  return static_cast<int>(static_cast<long long>(start) + span * received / expected);
}

HeapBlock downloadObject(InstallationState& state, WebConnection& connection, const std::string& objectPath,
                         int32_t& size, const DownloadProgress& progress, DownloadFailure* failure) {
  DownloadFailure ignored = DownloadFailure::kNone;
  DownloadFailure& why = failure ? *failure : ignored;
  // Set before anything can fail, so that early returns report a failure; kNone is stored just
  // before the two successful returns.
  why = DownloadFailure::kOther;
  std::string text;
  std::unique_ptr<WebRequest> request = connection.openRequest(objectPath, text);
  unsigned status = 0;
  if (!request || !request->send(status, text)) {
    why = DownloadFailure::kNoResponse;
    failWithPlatformText(state, text);
    return endDownload(state, progress, nullptr);
  }
  if (status < 200 || status > 299) {
    state.m_strError = formatMessage(kMsgCannotDownload, objectPath.c_str());
    return endDownload(state, progress, nullptr);
  }
  if (size < 0 && size != kUnknownSize) {
    state.m_strError = formatMessage(kMsgFileSizeError, objectPath.c_str());
    return endDownload(state, progress, nullptr);
  }
  const bool unknown = size == kUnknownSize;
  // The extra byte is the room readChunks needs for its probe. Widening before the addition keeps
  // the largest int32_t from overflowing.
  const std::size_t capacity = unknown ? kUnknownSizeRead : static_cast<std::size_t>(size) + 1;
  HeapBlock block(new (std::nothrow) unsigned char[capacity]);
  if (!block) {
    state.m_strError = loadMessage(kMsgMemoryError);
    return endDownload(state, progress, nullptr);
  }
  if (unknown) {
    unsigned got = 0;
    if (!request->read(block.get(), kUnknownSizeRead, got, text)) {
      failWithPlatformText(state, text);
      return endDownload(state, progress, nullptr);
    }
    // The caller's size changes only here, after the read has succeeded.
    size = static_cast<int32_t>(got);
    why = DownloadFailure::kNone;
    return endDownload(state, progress, std::move(block));
  }
  if (!readChunks(state, *request, objectPath, block.get(), static_cast<uint32_t>(size), progress)) {
    return endDownload(state, progress, nullptr);
  }
  why = DownloadFailure::kNone;
  return endDownload(state, progress, std::move(block));
}
