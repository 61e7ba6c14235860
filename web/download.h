// HTTP download of package entries: one GET per object on the connection the
// worker opened, read in chunks into a block of exactly the expected size.
// The transfer itself is portable over WebConnection; the setup's WinINet
// side (wininet_win32.h) and tests provide connections.
//
// A download reports only through the DownloadSink its caller gives: the
// worker's writes the step bar, the detail line and the error text of the
// installation state. Failures set the error and return null: a status
// outside 200..299 gives message 5 with the object path; a body shorter or
// longer than expected, message 8; no memory, message 7; a platform error,
// its own text (at most 1024 characters) or else message 1. The progress
// text is empty again when a download ends, whether it succeeded or not.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "heap_block.h"

// Request headers of every download.
extern const char kWebRequestHeaders[];  // "Accept: bin/*\r\nUser-Agent: VOXA_Setup\r\n"

class WebRequest {
 public:
  virtual ~WebRequest() = default;
  // Sends the GET and reads the status; false with the platform's text (may be empty).
  virtual bool send(unsigned& status, std::string& errorText) = 0;
  // Reads until `size` bytes have arrived or the body ends; false on a platform error.
  virtual bool read(unsigned char* buffer, unsigned size, unsigned& received, std::string& errorText) = 0;
  // The block of `capacity` bytes the body is read into (null without memory).
  // A request fetched ahead gives the block it is already receiving the body
  // into, so reading it copies nothing; the request must end before the block is released.
  virtual HeapBlock bodyBlock(std::size_t capacity);
  // The SHA-256 (64 lower-case hexadecimal digits) of the whole body once it
  // has been read to its end, when the request hashed the bytes as they
  // arrived; empty when it did not (the caller then hashes the block itself).
  virtual std::string bodySha256() { return std::string(); }
};

// A download the run will make: its object path and the size it must have.
struct PlannedDownload {
  std::string objectPath;
  uint32_t size = 0;
};

class WebConnection {
 public:
  virtual ~WebConnection() = default;
  // Opens a GET of the object path with the request headers; null with the platform's text.
  virtual std::unique_ptr<WebRequest> openRequest(const std::string& objectPath, std::string& errorText) = 0;
  // The downloads to come, in the order they will be opened: a connection
  // may fetch each one while the one before it is put to use. What a
  // request opened later gives is the same either way.
  virtual void planDownloads(std::vector<PlannedDownload> plan) { (void)plan; }
  // A block downloadObject gave for a body of `size` bytes, which its caller
  // is done with: a connection may receive a later download into it. Memory
  // the process has not touched yet costs the system far more to hand out,
  // page by page, than the bytes cost to receive.
  virtual void reuseBlock(HeapBlock block, uint32_t size) { (void)block; (void)size; }
};

// Bytes asked of one read while the body arrives (the last read asks one more).
// Reads of 1 KiB held WinINet under Wine to 14 MB/s from a local server;
// 256 KiB reach about 600 MB/s, and a 130 MB archive still moves the bar in
// over 500 steps.
constexpr unsigned kDownloadChunkSize = 256 * 1024;

// Where a download reports its progress and its failure.
class DownloadSink {
 public:
  virtual ~DownloadSink() = default;
  virtual void setProgressValue(int value) = 0;               // the step bar
  virtual void setProgressText(const std::string& text) = 0;  // the detail line
  virtual void setError(const std::string& text) = 0;         // replaces the error text
};

// Which progress the sink is given: both optional.
struct DownloadProgress {
  bool showValue = false;  // move the value from `start` to `end`
  unsigned start = 0;
  unsigned end = 100;
  bool showText = false;   // "%8u/%u Kb"
};

// Why a download failed: kNoResponse when the request could not be opened or
// sent, so the server was never reached (WinINet connects only then).
enum class DownloadFailure { kNone, kNoResponse, kOther };

// With an unknown size (kUnknownSize), one read of at most 8193 bytes and
// `size` becomes what arrived. Blocks come from a non-throwing allocation.
// `bodySha256`, when given, receives the request's own digest of the block
// (empty when it keeps none).
HeapBlock downloadObject(DownloadSink& sink, WebConnection& connection, const std::string& objectPath,
                         int32_t& size, const DownloadProgress& progress, DownloadFailure* failure = nullptr,
                         std::string* bodySha256 = nullptr);

// "%8u/%u Kb" of the bytes received and expected, in whole KiB.
std::string downloadCounterText(uint32_t received, uint32_t expected);
// start + (end - start) * received / expected, without overflow.
int downloadProgressValue(unsigned start, unsigned end, uint32_t received, uint32_t expected);
