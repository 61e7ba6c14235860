// The download over a scripted connection: the exact-size rule, the status
// check, the counters and the bar, and what each failure leaves.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalogue.h"
#include "download.h"
#include "entries.h"

namespace {

// What the download reported, as the worker's sink would put it into the state.
struct RecordingSink : DownloadSink {
  void setProgressValue(int value) override { m_nStepProgress = value; }
  void setProgressText(const std::string& text) override { m_strProgressText = text; }
  void setError(const std::string& text) override { m_strError = text; }
  std::string progressText() const { return m_strProgressText; }

  int m_nStepProgress = 0;
  std::string m_strProgressText;
  std::string m_strError;
};

// What the scripted server does and what was asked of it. The connection and its request both hold
// a reference to the same object, so it must outlive them, and a test can read the records after
// the download has ended.
struct Script {
  bool opens = true;
  bool sends = true;
  unsigned status = 200;
  std::string body;
  std::string errorText;
  int failReadAt = -1;  // the read call (from 0) that fails with errorText
  // The size of each successful read call, in order. Its length is also the index of the read call
  // that comes next.
  std::vector<unsigned> asked;
  std::vector<std::string> progressTexts;
  std::vector<int> progressValues;
  std::string path;
  bool sentHeaders = false;
};

class ScriptedRequest : public WebRequest {
 public:
  explicit ScriptedRequest(Script& s) : m_script(s) {}
  bool send(unsigned& status, std::string& errorText) override {
    if (!m_script.sends) {
      errorText = m_script.errorText;
      return false;
    }
    status = m_script.status;
    return true;
  }
  bool read(unsigned char* buffer, unsigned size, unsigned& received, std::string& errorText) override {
    // The calls recorded so far number the present one: with failReadAt = 1 the first read
    // succeeds and the second fails. The value -1 matches no count, so no read fails. A failing
    // call is not recorded.
    if (static_cast<int>(m_script.asked.size()) == m_script.failReadAt) {
      errorText = m_script.errorText;
      return false;
    }
    m_script.asked.push_back(size);
    const std::size_t left = m_script.body.size() - m_nOffset;
    // Hands out what was asked for or what is left, whichever is less. Once the body is used up
    // this is 0 bytes with a true result, which is how the end of the body looks to the caller.
    received = static_cast<unsigned>(left < size ? left : size);
    std::memcpy(buffer, m_script.body.data() + m_nOffset, received);
    m_nOffset += received;
    return true;
  }

 private:
  Script& m_script;
  std::size_t m_nOffset = 0;
};

class ScriptedConnection : public WebConnection {
 public:
  explicit ScriptedConnection(Script& s) : m_script(s) {}
  std::unique_ptr<WebRequest> openRequest(const std::string& objectPath, std::string& errorText) override {
    // The path is recorded before the check, so it is known even when opening fails.
    m_script.path = objectPath;
    if (!m_script.opens) {
      errorText = m_script.errorText;
      return nullptr;
    }
    return std::unique_ptr<WebRequest>(new ScriptedRequest(m_script));
  }

 private:
  Script& m_script;
};

// A body whose bytes differ from their neighbours: 31 is odd, so the pattern runs through all 256
// values before it repeats. A chunk stored a few bytes off its place would therefore change the
// content.
std::string bytes(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 31 + 7);
  return s;
}

HeapBlock fetch(Script& script, RecordingSink& sink, int32_t& size, DownloadProgress progress = {},
                DownloadFailure* failure = nullptr) {
  ScriptedConnection connection(script);
  return downloadObject(sink, connection, "/dlpak/0-0.zip", size, progress, failure);
}

}  // namespace

TEST(Download, ExactSizeArrivesWhole) {
  Script script;
  const unsigned length = 2 * kDownloadChunkSize + 452;
  script.body = bytes(length);
  RecordingSink sink;
  int32_t size = static_cast<int32_t>(length);
  HeapBlock block = fetch(script, sink, size);
  ASSERT_TRUE(block);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block.get()), length), script.body);
  EXPECT_EQ(script.path, "/dlpak/0-0.zip");
  // Whole chunks; the last one asks for one byte more to see a longer body.
  EXPECT_EQ(script.asked, (std::vector<unsigned>{kDownloadChunkSize, kDownloadChunkSize, 453}));
}

TEST(Download, OneByteShorterOrLongerFailsWithMessage8) {
  const std::size_t expected = kDownloadChunkSize + 2500;
  for (std::size_t length : {expected - 1, expected + 1, std::size_t{0}, std::size_t{2500}}) {
    Script script;
    script.body = bytes(length);
    RecordingSink sink;
    int32_t size = static_cast<int32_t>(expected);
    DownloadProgress progress;
    progress.showText = true;
    EXPECT_FALSE(fetch(script, sink, size, progress)) << length;
    EXPECT_EQ(sink.m_strError, formatMessage(kMsgFileSizeError, "/dlpak/0-0.zip")) << length;
    EXPECT_EQ(sink.progressText(), "") << length;
  }
}

TEST(Download, StatusOutside200sFailsWithMessage5AndThePath) {
  for (unsigned status : {404u, 500u, 199u, 300u}) {
    Script script;
    script.status = status;
    script.body = bytes(10);
    RecordingSink sink;
    int32_t size = 10;
    EXPECT_FALSE(fetch(script, sink, size)) << status;
    EXPECT_EQ(sink.m_strError, formatMessage(kMsgCannotDownload, "/dlpak/0-0.zip")) << status;
    EXPECT_TRUE(script.asked.empty()) << "no body read for " << status;
  }
}

TEST(Download, PlatformErrorsGiveTheirTextElseMessage1) {
  // Only a request that could not be opened or sent never reached the server.
  const struct {
    bool opens, sends;
    int failReadAt;
    const char* text;
    DownloadFailure failure;
  } cases[] = {
      {false, true, -1, "The server name could not be resolved", DownloadFailure::kNoResponse},
      {true, false, -1, "The connection with the server was reset", DownloadFailure::kNoResponse},
      {true, true, 1, "The operation timed out", DownloadFailure::kOther},
      {true, false, -1, "", DownloadFailure::kNoResponse},
  };
  for (const auto& c : cases) {
    Script script;
    script.opens = c.opens;
    script.sends = c.sends;
    script.failReadAt = c.failReadAt;
    script.errorText = c.text;
    script.body = bytes(kDownloadChunkSize + 5000);  // two reads: the second one fails
    RecordingSink sink;
    int32_t size = static_cast<int32_t>(script.body.size());
    DownloadProgress progress;
    progress.showText = true;
    DownloadFailure failure = DownloadFailure::kNone;
    EXPECT_FALSE(fetch(script, sink, size, progress, &failure));
    EXPECT_EQ(sink.m_strError, *c.text ? std::string(c.text) : loadMessage(kMsgInternetError));
    EXPECT_EQ(sink.progressText(), "");
    EXPECT_EQ(failure, c.failure) << c.text;
  }
  // An answer, even a refusal, did reach it; a success is no failure.
  Script refused;
  refused.status = 404;
  Script whole;
  whole.body = bytes(10);
  for (Script* script : {&refused, &whole}) {
    RecordingSink sink;
    int32_t size = 10;
    DownloadFailure failure = DownloadFailure::kNoResponse;
    fetch(*script, sink, size, {}, &failure);
    EXPECT_EQ(failure, script == &refused ? DownloadFailure::kOther : DownloadFailure::kNone);
  }
}

TEST(Download, UnknownSizeReadsAtMost8193Bytes) {
  Script script;
  script.body = bytes(20000);
  RecordingSink sink;
  int32_t size = kUnknownSize;
  ASSERT_TRUE(fetch(script, sink, size));
  EXPECT_EQ(size, 8193);
  Script small;
  small.body = "VOXASETUP,Demo\n";
  size = kUnknownSize;
  HeapBlock block = fetch(small, sink, size);
  ASSERT_TRUE(block);
  EXPECT_EQ(size, 15);
}

TEST(Download, ZeroExpectedBytesReadsNothing) {
  Script script;
  RecordingSink sink;
  int32_t size = 0;
  EXPECT_TRUE(fetch(script, sink, size));
  EXPECT_TRUE(script.asked.empty());
}

TEST(Download, CountersAndBarFollowTheChunks) {
  Script script;
  script.body = bytes(297000);
  RecordingSink sink;
  int32_t size = 297000;
  DownloadProgress progress;
  progress.showText = true;
  progress.showValue = true;
  progress.start = 10;
  progress.end = 90;
  EXPECT_EQ(downloadCounterText(0, 297000), "       0/290 Kb");
  ASSERT_TRUE(fetch(script, sink, size, progress));
  EXPECT_EQ(sink.m_nStepProgress, 90);
  EXPECT_EQ(sink.progressText(), "") << "emptied after the download";
}

TEST(Download, ProgressValueNeverOverflowsAndMovesSteadily) {
  // At 130 MiB the product 100 * received passes 32 bits, so a calculation in uint32_t would wrap
  // and the bar would jump back.
  const uint32_t expected = 130u * 1024 * 1024;
  int previous = 0;
  // Each step is just under one percent of the total, so the value may stay or rise by one, but
  // not skip.
  for (uint32_t received = 0; received <= expected; received += expected / 100) {
    const int value = downloadProgressValue(0, 100, received, expected);
    EXPECT_GE(value, previous);
    EXPECT_LE(value - previous, 1);
    previous = value;
  }
  EXPECT_EQ(downloadProgressValue(0, 100, 0xFFFFFFFFu, 0xFFFFFFFFu), 100);
  // Half of the way from 10 to 90: 10 + 80 * 1 / 2 = 50.
  EXPECT_EQ(downloadProgressValue(10, 90, 1, 2), 50);
}

TEST(Download, NegativeExpectedSizeOtherThanUnknownIsASizeError) {
  Script script;
  script.body = bytes(10);
  RecordingSink sink;
  int32_t size = -5;
  EXPECT_FALSE(fetch(script, sink, size));
  EXPECT_EQ(sink.m_strError, formatMessage(kMsgFileSizeError, "/dlpak/0-0.zip"));
}
