/*
 * Compares the files listed for installation with those on disk and turns the result into sizes,
 * statuses and a total. runScanLoop serves two counters: a scan pass fills m_aInstalledState with
 * one record per file line, and a size pass sums these records by feature and hands the texts to
 * the ScanSite. A finished scan raises a size request, so new records lead to new sums. Both
 * passes stop between two items when another request of their kind comes in, and settle keeps that
 * request alive for the next turn.
 */
#include "scan.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "catalogue.h"
#include "fields.h"
#include "file_path.h"
#include "filelist.h"
#include "languages.h"
#include "placement.h"

namespace {

constexpr uint32_t kKilobyte = 1024;
constexpr uint32_t kMegabyte = 0x100000;
// One tenth of a megabyte as the size column has always rounded it (0x19800).
constexpr uint32_t kTenthOfMegabyte = 0x19800;
constexpr unsigned kIndentRun = 10;
// Levels come from the file list; a huge one must not ask for gigabytes of
// blanks. Deeper rows than this line up with it.
constexpr int kMaxIndentRuns = 24;
// Windows file times count units of 100 nanoseconds.
constexpr uint64_t kTicksPerMillisecond = 10000;

// Sizes are unsigned 32-bit values ("%u"); a longer number keeps its low 32 bits.
uint32_t readSize(const std::string& text) {
  // Read as 64 bits and then cut: 4294967297 gives 1. Text with no number in it gives 0.
  return static_cast<uint32_t>(std::strtoull(text.c_str(), nullptr, 10));
}

std::string sizeText(const char* sign, uint32_t magnitude) {
  char text[32];
  if (magnitude <= kMegabyte) {
    std::snprintf(text, sizeof text, "%s%u K", sign, magnitude / kKilobyte);
  } else {
    // 1572864 bytes leave a remainder of 524288, which gives 5 and "1.5 M". A remainder from
    // 1044480 up would give 10, hence the limit to 9: 2097151 bytes read "1.9 M".
    uint32_t tenths = (magnitude % kMegabyte) / kTenthOfMegabyte;
    if (tenths > 9) tenths = 9;
    std::snprintf(text, sizeof text, "%s%u.%u M", sign, magnitude / kMegabyte, tenths);
  }
  return text;
}

// The array elements are pointers to entries, so the arguments are pointers to pointers. Sort and
// search must share this order, and both sides need folded names.
int compareNames(const void* a, const void* b) {
  return std::strcmp((*static_cast<const FolderEntry* const*>(a))->name.c_str(),
                     (*static_cast<const FolderEntry* const*>(b))->name.c_str());
}

// One folder's entries under their folded names, with an index sorted by them.
struct ListedFolder {
  std::string folder;  // folded
  std::vector<FolderEntry> entries;
  // Points into entries, which must not grow or be reordered afterwards. When m_aFolders grows,
  // moving a ListedFolder keeps the buffer of entries and so these pointers.
  std::vector<const FolderEntry*> sorted;
};

// The folders a scan has listed: each is listed at its first file, once, and
// the leftovers of a run cut short noted. The C library's sort and search keep
// the stub free of another sort template.
class FolderListings {
 public:
  FolderListings(ScanSite& site, std::vector<std::string>& leftovers) : m_site(site), m_leftovers(leftovers) {}

  // Looks a file up by folder and name in any letter case. info is written only when true is
  // returned.
  bool find(const std::string& folder, const std::string& name, InstalledFileInfo& info) {
    // A folder's files come one after another: its listing is looked up once for them.
    if (m_nLast == kNoFolder || folder != m_strLastFolder) {
      m_nLast = listed(folder);
      m_strLastFolder = folder;
    }
    const ListedFolder& listing = m_aFolders[m_nLast];
    if (listing.sorted.empty()) return false;
    m_wanted.name = name;
    foldNameCase(m_wanted.name);
    // bsearch hands the key to compareNames like an array element, so it has to be the address of
    // a pointer.
    const FolderEntry* key = &m_wanted;
    const void* found = std::bsearch(&key, listing.sorted.data(), listing.sorted.size(), sizeof key, compareNames);
    if (!found) return false;
    const FolderEntry& entry = **static_cast<const FolderEntry* const*>(found);
    // A folder by the file's name is no file; a folder cannot hold both.
    if (entry.directory) return false;
    info = entry.info;
    return true;
  }

 private:
  // The folder's position among the listed ones, listed now when it is not yet.
  std::size_t listed(const std::string& folder) {
    std::string key = folder;
    foldNameCase(key);
    for (std::size_t known = 0; known < m_aFolders.size(); ++known)
      if (m_aFolders[known].folder == key) return known;
    m_aFolders.emplace_back();
    ListedFolder& added = m_aFolders.back();
    added.folder = key;
    // The result is not looked at: a folder left without entries stays on record, is not listed
    // again and yields no files.
    m_site.listFolder(folder, added.entries);
    for (FolderEntry& entry : added.entries) {
      // Comes before the name is folded, so the leftover's path keeps the spelling found on disk.
      if (!entry.directory && isLeftoverName(entry.name))
        m_leftovers.push_back(formatText("%s\\%s", folder.c_str(), entry.name.c_str()));
      foldNameCase(entry.name);
      added.sorted.push_back(&entry);
    }
    if (!added.sorted.empty())
      std::qsort(added.sorted.data(), added.sorted.size(), sizeof(const FolderEntry*), compareNames);
    return m_aFolders.size() - 1;
  }

  ScanSite& m_site;
  std::vector<std::string>& m_leftovers;
  static constexpr std::size_t kNoFolder = ~std::size_t(0);
  std::vector<ListedFolder> m_aFolders;
  // A position and not a pointer, since m_aFolders may move its elements as it grows.
  std::size_t m_nLast = kNoFolder;  // the folder of the last lookup
  std::string m_strLastFolder;
  FolderEntry m_wanted;
};

}  // namespace

std::string formatSize(uint32_t magnitude) { return sizeText("", magnitude); }

std::string diskSpaceText(int32_t total) {
  const bool negative = total < 0;
  // Negated as unsigned, because the lowest value has no positive signed counterpart: -2147483648
  // becomes 2147483648 and reads "-2048.0 M".
  const uint32_t magnitude = negative ? 0u - static_cast<uint32_t>(total) : static_cast<uint32_t>(total);
  return formatMessage(kMsgDiskSpace, sizeText(negative ? "-" : "", magnitude).c_str());
}

std::string installedStateRecord(const InstalledFileInfo& info) {
  char text[40];
  // A size of 10 and a time of 0x01D0000000000005 give "10,00000005,01d00000" and a line end.
  std::snprintf(text, sizeof text, "%u,%8.8x,%8.8x\n", static_cast<unsigned>(info.size),
                static_cast<unsigned>(info.lastWrite & 0xFFFFFFFFu), static_cast<unsigned>(info.lastWrite >> 32));
  return text;
}

bool countsFor(const std::string& fileLine, unsigned feature, uint32_t language, const SystemProfile& system) {
  int missing = 0;
  const int32_t owner = decimalField(fileLine, FileRecord::kFeature, missing);
  // Negative owners are turned away before the cast, which would make -1 the feature number
  // 4294967295.
  if (missing || owner < 0 || static_cast<unsigned>(owner) != feature) return false;
  return isApplicable(fileLine, language, system, missing);
}

std::string installedPath(const InstallationState& state, const std::string& fileLine) {
  FileLocation location;
  return locateFileLine(state, fileLine, location) ? location.path : std::string();
}

FeatureSums accumulateFeature(const InstallationState& state, unsigned feature, uint32_t language,
                              const SystemProfile& system, WallClockConversion toWallClock) {
  FeatureSums sums;
  for (std::size_t i = 0; i < state.m_aFileLines.size(); ++i) {
    const std::string& line = state.m_aFileLines[i];
    if (!countsFor(line, feature, language, system)) continue;
    int missing = 0;
    sums.packageSum += readSize(field(line, FileRecord::kSize, missing));
    const std::string& record = state.installedRecord(i);
    // Counted apart from missing, so that a gap in the file list's line is not taken for an absent
    // copy.
    int absent = 0;
    sums.installedSum += readSize(field(record, InstalledStateRecord::kSize, absent));
    const uint64_t installedTime = timeFields(record, InstalledStateRecord::kTimeLow, absent);
    if (absent) {
      sums.anyAbsent = true;
      continue;
    }
    sums.anyPresent = true;
    const uint64_t recorded = timeFields(line, FileRecord::kTimeLow, missing);
    const uint64_t installed = toWallClock(installedTime);
    // The division drops fractions towards zero: a copy older by 9999 ticks gives 0 and passes as
    // current, one older by 10000 gives -1.
    const int64_t difference = static_cast<int64_t>(installed - recorded) / static_cast<int64_t>(kTicksPerMillisecond);
    if (difference < 0) sums.anyOlder = true;
  }
  return sums;
}

unsigned featureStatusMessage(const FeatureSums& sums) {
  // One absent file outweighs older ones. A feature without a counting file has neither flag set
  // and also ends here.
  if (!sums.anyPresent || sums.anyAbsent) return kMsgNotYetInstalled;
  return sums.anyOlder ? kMsgMustBeUpdated : kMsgUpToDate;
}

int32_t addToPassTotal(int32_t total, const FeatureSums& sums, bool deselected) {
  // With a package of 300 and 100 installed, a chosen feature adds 200 and a deselected one takes
  // off 100. Unsigned arithmetic lets the sum wrap, where signed overflow would be undefined.
  const uint32_t change = deselected ? 0u - sums.installedSum : sums.packageSum - sums.installedSum;
  return static_cast<int32_t>(static_cast<uint32_t>(total) + change);
}

FeatureRow featureRow(const std::string& featureLine, uint32_t language, bool uninstall) {
  FeatureRow row;
  int missing = 0;
  const char* cursor = featureLine.data();
  const char* end = cursor + featureLine.size();
  // The first field is skipped, but its absence still counts in missing and hides the row.
  nextField(cursor, end, missing);
  std::string name = nextField(cursor, end, missing);
  const int32_t state = readDecimal(nextField(cursor, end, missing));
  const int32_t level = readDecimal(nextField(cursor, end, missing));
  if (missing) return row;
  row.shown = true;
  resolveText(name, language);
  // Level 0 gives 10 blanks and level 2 gives 30; from level 23 on it stays at 240. The limit is
  // tested before the addition, so the largest level cannot overflow.
  const int runs = level < 0 ? 0 : (level >= kMaxIndentRuns ? kMaxIndentRuns : level + 1);
  row.text = std::string(kIndentRun * static_cast<unsigned>(runs), ' ') + name;
  const bool required = state & FeatureRecord::kRequired;
  if (uninstall) {
    row.image = RowImage::kNotSelected;
  } else if (required && level == FeatureRecord::kTopLevel) {
    row.image = RowImage::kRequired;
  } else if (state & (FeatureRecord::kRequired | FeatureRecord::kSelectedByDefault)) {
    row.image = RowImage::kSelected;
  }
  return row;
}

int firstCountingFile(const InstallationState& state, unsigned feature, uint32_t language, const SystemProfile& system) {
  for (std::size_t i = 0; i < state.m_aFileLines.size(); ++i)
    if (countsFor(state.m_aFileLines[i], feature, language, system)) return static_cast<int>(i);
  return kNoCountingFile;
}

int ScanRequests::settle(std::atomic<int>& counter) {
  int seen = counter.load();
  int settled;
  do {
    // 1 becomes 0, and 2 or more becomes 1, so several changes during a pass lead to one more
    // pass. If a request arrives between load and exchange, the exchange fails, reloads seen and
    // decides again. Call it only with the counter above 0, as 0 would become 1.
    settled = seen == 1 ? 0 : 1;
  } while (!counter.compare_exchange_weak(seen, settled));
  return settled;
}

void scanInstalledFiles(ScanContext& context, SharedNumber& progress, int start, int end) {
  InstallationState& state = context.state;
  const std::size_t count = state.m_aFileLines.size();
  // Emptied first, so files not found, and those not reached by a pass cut short, read as absent.
  state.m_aInstalledState.assign(count, std::string());
  // Read once, so that the whole pass works in one language; a change made meanwhile raises a
  // request.
  const uint32_t language = context.language.load();
  state.m_aLeftovers.clear();
  FolderListings listings(context.site, state.m_aLeftovers);
  FileLocator locator(state);
  FileLocation location;
  // A pass entered with the counter at 2 looks at no file; settleScan then makes it 1 and the next
  // turn does the work.
  for (std::size_t i = 0; i < count && context.requests.scan() == 1; ++i) {
    const std::string& line = state.m_aFileLines[i];
    int missing = 0;
    InstalledFileInfo info;
    // The tests run from left to right, so a file that does not apply causes no folder to be
    // listed.
    if (isApplicable(line, language, context.system, missing) && locator.locateLine(line, location) &&
        listings.find(location.directory, location.name, info))
      state.m_aInstalledState[i] = installedStateRecord(info);
    // Multiplied in 64 bits so that long lists do not overflow. With 0 to 100 and 8 files, the
    // fifth sets 50 and the last 87, so end itself is not reached here.
    const uint64_t span = static_cast<uint32_t>(end - start);
    progress = start + static_cast<int>(span * i / count);
  }
}

void computeSizes(ScanContext& context) {
  const InstallationState& state = context.state;
  ScanSite& site = context.site;
  const uint32_t language = context.language.load();
  int32_t total = 0;
  for (std::size_t n = 0; n < state.m_aFeatureLines.size() && context.requests.size() == 1; ++n) {
    const unsigned feature = static_cast<unsigned>(n);
    const FeatureSums sums = accumulateFeature(state, feature, language, context.system, context.toWallClock);
    RowImage image;
    // A feature without a row adds nothing to the total.
    if (!site.windowExists() || !site.rowImage(feature, image)) continue;
    total = addToPassTotal(total, sums, image == RowImage::kNotSelected);
    site.showFeature(feature, formatSize(sums.packageSum), loadMessage(featureStatusMessage(sums)));
  }
  if (site.windowExists()) site.showDiskSpace(diskSpaceText(total));
}

void runScanLoop(ScanContext& context) {
  ScanRequests& requests = context.requests;
  while (!requests.stopRequested()) {
    if (requests.scan() != 0) {
      scanInstalledFiles(context, context.state.m_nStepProgress, 0, 100);
      // Raised before the scan is settled, so the dialog never sees both counters at zero between
      // a scan and the sizes that depend on it.
      requests.raiseSize();
      requests.settleScan();
    }
    if (requests.size() != 0 && requests.scan() == 0) {
      // When size and scan were requested together, the size counter stands at 2 after the scan.
      // This pass then stops at once, settles to 1, and the next turn computes the sums.
      computeSizes(context);
      // Enabled only when nothing is left to do: a click on Install while a
      // pass is still pending would be ignored.
      if (requests.settleSize() == 0 && requests.scan() == 0) context.site.enableButtons();
    }
    // Tested again because requests may have come in during the passes. One raised after the test
    // still ends the wait, as ScanSite requires.
    if (!requests.stopRequested() && requests.size() == 0 && requests.scan() == 0) context.site.waitForRequest();
  }
}
