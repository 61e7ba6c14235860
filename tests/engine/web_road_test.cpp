// The web road over the recording host and a scripted connection: a setup
// without package connects, downloads "instinfo.txt", "filelist.zip" and the
// component archives it needs, and checks each against the digests the setup
// records before it writes, extracts or places anything from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>

#include "catalogue.h"
#include "engine.h"
#include "feature_product.h"
#include "recording_host.h"
#include "scripted_connection.h"
#include "sha256.h"
#include "web_digests.h"
#include "web_slots.h"
#include "zip_builder.h"

namespace fs = std::filesystem;

namespace {

std::string hexOf(const std::string& bytes) { return sha256Hex(bytes.data(), bytes.size()); }

// One byte changed, the object still well formed: a letter of a record, or
// the time of an archive's first item in its local header (which no CRC covers).
void tamper(const std::string& objectPath, std::string& body) {
  const bool archive = objectPath.size() > 4 && objectPath.compare(objectPath.size() - 4, 4, ".zip") == 0;
  body[archive ? 10 : body.find("Demo")] ^= 0x20;
}

class WebRoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(m_temp.path() / "temp");
    fs::create_directories(m_temp.path() / "pf");
    m_product.features = {{"Main", 0}, {"Extras", 0}};
    ProductFile app;
    app.directory = "<InstallDir>\\bin";
    app.fileName = "app.exe";
    app.data = "the program";
    ProductFile extra;
    extra.feature = 1;
    extra.fileName = "extra.txt";
    extra.data = "an extra";
    m_product.files = {app, extra};
    publish();
    writeText(setup(), "MZ a setup without package");
  }

  // Lays the product out on the server as voxapack's web build does; the
  // manifest leaves out the archives named in `unlisted`.
  void publish(const std::set<std::string>& unlisted = {}) {
    m_archives = m_product.archives(m_temp.path() / "scratch");
    InstallationState lines;
    m_product.loadInto(lines, m_archives);
    std::string text;
    for (const auto* list : {&lines.m_aFeatureLines, &lines.m_aFileLines, &lines.m_aArchiveLines})
      for (const std::string& line : *list) text += line;
    std::vector<WebDigest> digests;
    for (const auto& [name, bytes] : m_archives)
      if (!unlisted.count(name)) digests.push_back({name, bytes.size(), hexOf(bytes)});
    m_strFileList = buildZip({{"filelist.txt", text},
                              {"unicows.dll", "MZ library"},
                              {kWebDigestManifestName, formatDigestManifest(digests)}});
    m_strInstInfo = "VOXASETUP,Demo,1.2,Acme,<ProgramFiles>\\Demo," + std::to_string(m_strFileList.size()) + ",,,0\n";
    m_server.objects.clear();
    m_server.objects["/dlpak/instinfo.txt"] = m_strInstInfo;
    m_server.objects["/dlpak/filelist.zip"] = m_strFileList;
    for (const auto& [name, bytes] : m_archives) m_server.objects["/dlpak/" + name] = bytes;
  }

  std::string slotValue() const { return formatDigestSlotValue(hexOf(m_strInstInfo), hexOf(m_strFileList)); }

  fs::path setup() const { return m_temp.path() / "setup.exe"; }
  fs::path inst() const { return m_temp.path() / "pf" / "Demo"; }
  fs::path working() const { return m_temp.path() / "temp" / workingDirectoryName(); }

  int run(InstallationState& state, RecordingHost& host) {
    std::snprintf(state.m_szProgramFiles, sizeof state.m_szProgramFiles, "%s", (m_temp.path() / "pf").c_str());
    host.temporary = (m_temp.path() / "temp").string() + "/";
    host.executable = setup().string();
    host.webConnection = &m_server;
    host.observed = &state;
    host.options.selected = {1, 1};
    host.options.language = 1;
    host.duringCall = [&state](const std::string& call) {
      if (call == "options") scanInstalled(state);
    };
    runWorker(state, host);
    return state.result();
  }

  // Every file below a directory, relative; empty when it does not exist.
  static std::vector<std::string> filesIn(const fs::path& directory) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (auto it = fs::recursive_directory_iterator(directory, ignored); it != fs::recursive_directory_iterator(); ++it)
      if (it->is_regular_file()) names.push_back(fs::relative(it->path(), directory).string());
    std::sort(names.begin(), names.end());
    return names;
  }

  TemporaryDirectory m_temp;
  TestProduct m_product;
  std::map<std::string, std::string> m_archives;
  std::string m_strInstInfo;
  std::string m_strFileList;
  ScriptedConnection m_server;
};

using Names = std::vector<std::string>;
using Planned = std::vector<std::pair<std::string, std::size_t>>;

TEST_F(WebRoadTest, InstallDownloadsEachEntryOnceAndAnUpdateOnlyTheChangedArchive) {
  const DigestSlot slot(slotValue());
  InstallationState state;
  RecordingHost host;
  ASSERT_EQ(run(state, host), 1) << state.m_strError;

  EXPECT_EQ(m_server.requests, (Names{"/dlpak/instinfo.txt", "/dlpak/filelist.zip", "/dlpak/0-0.zip", "/dlpak/1-0.zip"}));
  // The connection was told of both archives, with their sizes, before the first was asked for.
  ASSERT_EQ(m_server.plans.size(), 1u);
  EXPECT_EQ(m_server.plans[0], (Planned{{"/dlpak/0-0.zip", m_archives["0-0.zip"].size()},
                                        {"/dlpak/1-0.zip", m_archives["1-0.zip"].size()}}));
  // Each archive's block went back to the connection once its files were placed, its bytes still the archive's.
  EXPECT_EQ(m_server.reused, (Names{m_archives["0-0.zip"], m_archives["1-0.zip"]}));
  EXPECT_EQ(host.calls.front(), "connect");
  EXPECT_EQ(host.snapshots.front().status, loadMessage(kMsgConnecting));
  EXPECT_EQ(host.snapshots.front().step, 50);
  EXPECT_EQ(host.snapshots.front().total, 0);
  EXPECT_EQ(readText(inst() / "bin" / "app.exe"), "the program");
  EXPECT_EQ(readText(inst() / "extra.txt"), "an extra");
  // The uninstaller copy of a web installation is the whole running file; the
  // records are the downloaded ones.
  EXPECT_EQ(readText(inst() / "voxasetup.exe"), "MZ a setup without package");
  EXPECT_EQ(readText(inst() / "instinfo.txt"), m_strInstInfo);
  EXPECT_EQ(readText(inst() / "filelist.zip"), m_strFileList);
  EXPECT_EQ(state.progressText(), "");
  // Only the update library stays loaded (the progress window frees it).
  EXPECT_EQ(filesIn(working()), Names{"unicows.dll"});

  // A newer build of the Extras file: only its archive is fetched again.
  m_product.files[1].data = "a newer extra";
  m_product.files[1].dosDate = 42 << 9 | 3 << 5 | 4;
  publish();
  const DigestSlot newer(slotValue());
  m_server.requests.clear();
  InstallationState update;
  RecordingHost updateHost;
  ASSERT_EQ(run(update, updateHost), 1) << update.m_strError;
  EXPECT_EQ(m_server.requests, (Names{"/dlpak/instinfo.txt", "/dlpak/filelist.zip", "/dlpak/1-0.zip"}));
  // Only what the update downloads is planned: the up-to-date archive is not fetched ahead.
  ASSERT_EQ(m_server.plans.size(), 2u);
  EXPECT_EQ(m_server.plans[1], (Planned{{"/dlpak/1-0.zip", m_archives["1-0.zip"].size()}}));
  EXPECT_EQ(readText(inst() / "extra.txt"), "a newer extra");
}

TEST_F(WebRoadTest, DownloadThatDoesNotMatchItsDigestIsRefusedBeforeAnythingIsPlaced) {
  const struct {
    const char* object;
    int result;
    Names placed;  // what the installation directory holds afterwards
  } cases[] = {
      {"/dlpak/instinfo.txt", -2, {}},
      {"/dlpak/filelist.zip", -8, {}},
      {"/dlpak/0-0.zip", -15, {}},
      // Feature 0 is placed before feature 1's archive arrives; the failed run puts it back.
      {"/dlpak/1-0.zip", -15, {}},
  };
  const DigestSlot slot(slotValue());
  for (const auto& c : cases) {
    fs::remove_all(inst());
    fs::remove_all(working());
    const std::string good = m_server.objects[c.object];
    tamper(c.object, m_server.objects[c.object]);
    InstallationState state;
    RecordingHost host;
    EXPECT_EQ(run(state, host), c.result) << c.object;
    EXPECT_EQ(state.m_strError, formatMessage(kMsgDigestMismatch, c.object)) << c.object;
    EXPECT_EQ(filesIn(inst()), c.placed) << c.object;
    // Not written to the working directory either: no file list copy, no data.zip.
    const Names left = filesIn(working());
    EXPECT_TRUE(left.empty() || left == Names{"unicows.dll"}) << c.object << ": " << left.front();
    EXPECT_EQ(state.progressText(), "") << c.object;
    m_server.objects[c.object] = good;
  }
}

// A connection that hashes a body as it arrives hands its digest over: that is
// the one compared, so a download it fetched ahead is not hashed twice.
TEST_F(WebRoadTest, DigestTheRequestReportsIsTheOneChecked) {
  const DigestSlot slot(slotValue());
  m_server.bodyDigests["/dlpak/0-0.zip"] = hexOf(m_archives["0-0.zip"]);
  m_server.bodyDigests["/dlpak/1-0.zip"] = hexOf("not the archive");
  InstallationState state;
  RecordingHost host;
  EXPECT_EQ(run(state, host), -15);
  EXPECT_EQ(state.m_strError, formatMessage(kMsgDigestMismatch, "/dlpak/1-0.zip"));
  EXPECT_NE(std::find(host.logLines.begin(), host.logLines.end(), "Rolled back, 0 files put back, 1 new files deleted"),
            host.logLines.end());
  EXPECT_EQ(filesIn(inst()), Names{});
}

TEST_F(WebRoadTest, ArchiveTheManifestDoesNotListIsRefused) {
  publish({"1-0.zip"});
  const DigestSlot slot(slotValue());
  InstallationState state;
  RecordingHost host;
  EXPECT_EQ(run(state, host), -15);
  EXPECT_EQ(state.m_strError, formatMessage(kMsgDigestMismatch, "/dlpak/1-0.zip"));
  EXPECT_EQ(filesIn(inst()), Names{});
}

TEST_F(WebRoadTest, SetupWithoutDigestsHoldsNoProductAndAsksTheServerNothing) {
  // Nothing says what the server's entries must be: whatever it sent would
  // be installed unchecked, so the stub does not take the web road at all.
  for (const char* value : {"", "not digests"}) {
    const DigestSlot slot(value);
    fs::remove_all(working());
    InstallationState state;
    RecordingHost host;
    EXPECT_EQ(run(state, host), -202) << value;
    EXPECT_EQ(state.m_strError, loadMessage(kMsgNoProduct)) << value;
    EXPECT_TRUE(host.calls.empty()) << value;
    EXPECT_TRUE(m_server.requests.empty()) << value;
    EXPECT_FALSE(fs::exists(inst())) << value;
  }
}

TEST_F(WebRoadTest, ServerAndNetworkFailuresEndTheRunWithTheirMessages) {
  const DigestSlot slot(slotValue());
  const struct {
    const char* what;
    std::function<void(ScriptedConnection&)> misbehave;
    int result;
    std::string error;
  } cases[] = {
      {"404", [](ScriptedConnection& s) { s.objects.erase("/dlpak/0-0.zip"); }, -15,
       formatMessage(kMsgCannotDownload, "/dlpak/0-0.zip")},
      {"500 for the record", [](ScriptedConnection& s) { s.statuses["/dlpak/instinfo.txt"] = 500; }, -2,
       formatMessage(kMsgCannotDownload, "/dlpak/instinfo.txt")},
      {"one byte short", [](ScriptedConnection& s) { s.objects["/dlpak/filelist.zip"].pop_back(); }, -8,
       formatMessage(kMsgFileSizeError, "/dlpak/filelist.zip")},
      {"one byte long", [](ScriptedConnection& s) { s.objects["/dlpak/0-0.zip"] += "x"; }, -15,
       formatMessage(kMsgFileSizeError, "/dlpak/0-0.zip")},
      {"closed mid-body", [](ScriptedConnection& s) { s.cutAfter["/dlpak/filelist.zip"] = 100; }, -8,
       "The connection with the server was terminated abnormally"},
  };
  for (const auto& c : cases) {
    publish();
    m_server.statuses.clear();
    m_server.cutAfter.clear();
    c.misbehave(m_server);
    fs::remove_all(inst());
    InstallationState state;
    RecordingHost host;
    EXPECT_EQ(run(state, host), c.result) << c.what;
    EXPECT_EQ(state.m_strError, c.error) << c.what;
    EXPECT_EQ(state.progressText(), "") << c.what;
    EXPECT_FALSE(fs::exists(inst() / "bin" / "app.exe")) << c.what;
  }
}

TEST_F(WebRoadTest, ConnectionThatCannotBeOpenedEndsWithMinus1AndNothingRequested) {
  const DigestSlot slot(slotValue());
  InstallationState state;
  RecordingHost host;
  host.webConnectResult = -2;
  host.webConnectError = "The server name or address could not be resolved";
  EXPECT_EQ(run(state, host), -1);
  EXPECT_EQ(state.m_strError, "The server name or address could not be resolved");
  EXPECT_EQ(host.calls, Names{"connect"});
  EXPECT_TRUE(m_server.requests.empty());
}

TEST_F(WebRoadTest, ServerThatCannotBeReachedEndsWithMinus1AndThePlatformsText) {
  const DigestSlot slot(slotValue());
  m_server.unreachable = "Cannot connect to server";
  InstallationState state;
  RecordingHost host;
  EXPECT_EQ(run(state, host), -1);
  EXPECT_EQ(state.m_strError, "Cannot connect to server");
  EXPECT_EQ(m_server.requests, Names{"/dlpak/instinfo.txt"});
  EXPECT_FALSE(fs::exists(working()));
}

TEST_F(WebRoadTest, DownloadsMoveTheStepBarSteadilyWithTheirCounters) {
  // Bytes that do not compress, so the archive spans a few hundred chunks.
  std::string noise(8 * 1024 * 1024, '\0');
  uint32_t seed = 12345;
  for (char& c : noise) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
  m_product.files[0].data = noise;
  publish();
  const DigestSlot slot(slotValue());
  struct Sample {
    std::string object;
    int step;
    std::string text;
  };
  std::vector<Sample> samples;
  InstallationState state;
  m_server.afterRead = [&] {
    samples.push_back({m_server.requests.back(), state.m_nStepProgress, state.progressText()});
  };
  RecordingHost host;
  ASSERT_EQ(run(state, host), 1) << state.m_strError;

  const struct {
    const char* object;
    int start, end;
  } spans[] = {{"/dlpak/filelist.zip", 10, 90}, {"/dlpak/0-0.zip", 0, 100}};
  for (const auto& span : spans) {
    std::vector<int> steps;
    std::vector<std::string> texts;
    for (const Sample& sample : samples) {
      if (sample.object != span.object) continue;
      steps.push_back(sample.step);
      texts.push_back(sample.text);
    }
    const uint32_t size = static_cast<uint32_t>(m_server.objects[span.object].size());
    const std::size_t chunks = (size + kDownloadChunkSize - 1) / kDownloadChunkSize;
    ASSERT_EQ(steps.size(), chunks) << span.object;
    EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end())) << span.object;
    // Each read sees the bar as the chunks before it left it.
    EXPECT_EQ(texts.front(), downloadCounterText(0, size)) << span.object;
    EXPECT_EQ(steps.back(), downloadProgressValue(span.start, span.end, kDownloadChunkSize * (chunks - 1), size))
        << span.object;
    EXPECT_LE(steps.front(), span.start + 1) << span.object;
    // Steadily: every chunk moves the bar on (or every percent, with more chunks than percent).
    const std::size_t width = static_cast<std::size_t>(span.end - span.start);
    EXPECT_GE(std::set<int>(steps.begin(), steps.end()).size(), std::min(chunks, width)) << span.object;
  }
  EXPECT_EQ(state.progressText(), "");
}

}  // namespace
