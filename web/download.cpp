#include "download.h"

#include <cstdio>
#include <new>

#include "catalogue.h"
#include "entries.h"

const char kWebRequestHeaders[] = "Accept: bin/*\r\nUser-Agent: VOXA_Setup\r\n";

namespace {

constexpr unsigned kUnknownSizeRead = 8193;
constexpr std::size_t kErrorTextLimit = 1024;

void failWithPlatformText(DownloadSink& sink, const std::string& text) {
  sink.setError(text.empty() ? loadMessage(kMsgInternetError) : text.substr(0, kErrorTextLimit));
}

// Ends a download: the progress text is always emptied.
HeapBlock endDownload(DownloadSink& sink, const DownloadProgress& progress, HeapBlock block) {
  if (progress.showText) sink.setProgressText("");
  return block;
}

bool readChunks(DownloadSink& sink, WebRequest& request, const std::string& objectPath, unsigned char* block,
                uint32_t expected, const DownloadProgress& progress) {
  if (progress.showText) sink.setProgressText(downloadCounterText(0, expected));
  uint32_t received = 0;
  while (received < expected) {
    const uint32_t missing = expected - received;
    const unsigned chunk = missing < kDownloadChunkSize ? missing : kDownloadChunkSize;
    // The last chunk asks for one byte more, so a longer body shows itself.
    const unsigned ask = chunk == missing ? chunk + 1 : chunk;
    unsigned got = 0;
    std::string text;
    if (!request.read(block + received, ask, got, text)) {
      failWithPlatformText(sink, text);
      return false;
    }
    if (got != chunk) {
      sink.setError(formatMessage(kMsgFileSizeError, objectPath.c_str()));
      return false;
    }
    received += chunk;
    if (progress.showText) sink.setProgressText(downloadCounterText(received, expected));
    if (progress.showValue) sink.setProgressValue(downloadProgressValue(progress.start, progress.end, received, expected));
  }
  return true;
}

}  // namespace

HeapBlock WebRequest::bodyBlock(std::size_t capacity) { return HeapBlock(new (std::nothrow) unsigned char[capacity]); }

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

HeapBlock downloadObject(DownloadSink& sink, WebConnection& connection, const std::string& objectPath,
                         int32_t& size, const DownloadProgress& progress, DownloadFailure* failure,
                         std::string* bodySha256) {
  DownloadFailure ignored = DownloadFailure::kNone;
  DownloadFailure& why = failure ? *failure : ignored;
  why = DownloadFailure::kOther;
  std::string text;
  // Before the request: it is released after the request has ended, whose block it may be.
  HeapBlock block;
  std::unique_ptr<WebRequest> request = connection.openRequest(objectPath, text);
  unsigned status = 0;
  if (!request || !request->send(status, text)) {
    why = DownloadFailure::kNoResponse;
    failWithPlatformText(sink, text);
    return endDownload(sink, progress, nullptr);
  }
  if (status < 200 || status > 299) {
    sink.setError(formatMessage(kMsgCannotDownload, objectPath.c_str()));
    return endDownload(sink, progress, nullptr);
  }
  if (size < 0 && size != kUnknownSize) {
    sink.setError(formatMessage(kMsgFileSizeError, objectPath.c_str()));
    return endDownload(sink, progress, nullptr);
  }
  const bool unknown = size == kUnknownSize;
  const std::size_t capacity = unknown ? kUnknownSizeRead : static_cast<std::size_t>(size) + 1;
  block = request->bodyBlock(capacity);
  if (!block) {
    sink.setError(loadMessage(kMsgMemoryError));
    return endDownload(sink, progress, nullptr);
  }
  if (unknown) {
    unsigned got = 0;
    if (!request->read(block.get(), kUnknownSizeRead, got, text)) {
      failWithPlatformText(sink, text);
      return endDownload(sink, progress, nullptr);
    }
    size = static_cast<int32_t>(got);
    why = DownloadFailure::kNone;
    return endDownload(sink, progress, std::move(block));
  }
  if (!readChunks(sink, *request, objectPath, block.get(), static_cast<uint32_t>(size), progress)) {
    return endDownload(sink, progress, nullptr);
  }
  if (bodySha256) *bodySha256 = request->bodySha256();
  why = DownloadFailure::kNone;
  return endDownload(sink, progress, std::move(block));
}
