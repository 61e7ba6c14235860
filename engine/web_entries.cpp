#include "web_entries.h"

#include <cstdio>

#include "catalogue.h"
#include "entries.h"
#include "files.h"
#include "instinfo.h"
#include "web_digests.h"
#include "web_slots.h"

namespace {

constexpr char kFileListArchiveName[] = "filelist.zip";
constexpr std::size_t kManifestLimit = 1 << 20;

// What the block must be: from the slot for the two records, else from the manifest.
bool expectedDigest(const InstallationState& state, const std::string& name, WebDigest& digest, bool& sizeKnown) {
  std::string instInfoHex;
  std::string fileListHex;
  if (name == kInstallInfoName || name == kFileListArchiveName) {
    if (!parseDigestSlotValue(webDigestSlot(), instInfoHex, fileListHex)) return false;
    digest.sha256 = name == kInstallInfoName ? instInfoHex : fileListHex;
    sizeKnown = false;
    return true;
  }
  sizeKnown = true;
  return findDigest(state.m_strWebDigests, name, digest);
}

// `bodySha256` is the request's digest of the block when it kept one as the bytes arrived.
bool matchesExpected(const InstallationState& state, const std::string& name, const unsigned char* data,
                     int32_t size, const std::string& bodySha256) {
  WebDigest digest;
  bool sizeKnown = false;
  if (!expectedDigest(state, name, digest, sizeKnown)) return false;
  const unsigned long long actual = static_cast<unsigned long long>(size);
  const unsigned long long expected = sizeKnown ? digest.size : actual;
  if (bodySha256.empty()) return matchesDigest(data, static_cast<std::size_t>(size), digest.sha256, expected);
  return actual == expected && bodySha256 == digest.sha256;
}

// A download's reports go into the installation state: the step bar, the
// detail line the timer shows and the error text.
class StateDownloadSink : public DownloadSink {
 public:
  explicit StateDownloadSink(InstallationState& state) : m_state(state) {}
  void setProgressValue(int value) override { m_state.m_nStepProgress = value; }
  void setProgressText(const std::string& text) override { m_state.setProgressText(text); }
  void setError(const std::string& text) override { m_state.m_strError = text; }

 private:
  InstallationState& m_state;
};

}  // namespace

bool recordsWebDigests() {
  std::string instInfoHex;
  std::string fileListHex;
  return parseDigestSlotValue(webDigestSlot(), instInfoHex, fileListHex);
}

std::string entryObjectPath(const std::string& name) { return webObjectPath(webPathSlot(), name); }

HeapBlock downloadEntry(InstallationState& state, const std::string& name, int32_t& size,
                        const DownloadProgress& progress, DownloadFailure* failure) {
  const std::string objectPath = entryObjectPath(name);
  StateDownloadSink sink(state);
  std::string bodySha256;
  HeapBlock block = downloadObject(sink, *state.m_pConnection, objectPath, size, progress, failure, &bodySha256);
  if (!block) return block;
  if (matchesExpected(state, name, block.get(), size, bodySha256)) return block;
  state.m_strError = formatMessage(kMsgDigestMismatch, objectPath.c_str());
  return nullptr;
}

std::string fileListItemNames(const InstallationState& state, const std::string& names) {
  return chooseEntrySource(state) == EntrySource::kWeb ? names + " " + kWebDigestManifestName : names;
}

void takeDigestManifest(InstallationState& state, const std::string& manifestPath) {
  if (chooseEntrySource(state) != EntrySource::kWeb) return;
  std::FILE* file = std::fopen(manifestPath.c_str(), "rb");
  if (!file) return;
  std::string text;
  char piece[4096];
  std::size_t got = 0;
  while (text.size() < kManifestLimit && (got = std::fread(piece, 1, sizeof piece, file)) > 0) text.append(piece, got);
  std::fclose(file);
  deleteFile(manifestPath);
  state.m_strWebDigests = text;
}
