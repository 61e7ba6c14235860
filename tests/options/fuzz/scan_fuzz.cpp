// The options dialog's portable decisions on arbitrary file-list lines and
// installed-state records. Input: lines separated by NUL; the first is a feature
// line, the others file lines, each followed by a record after a byte 0x01.
// Checks: no crash, a bounded row text, sums that never count a line twice, a
// status that follows the presence flags, a record that reads back whole.
#include <cstring>
#include <string>
#include <vector>

#include "catalogue.h"
#include "fields.h"
#include "filelist.h"
#include "scan.h"

namespace {
uint64_t sameClock(uint64_t utc) { return utc; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> pieces;
  std::string piece;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      pieces.push_back(piece);
      piece.clear();
    } else {
      piece += static_cast<char>(data[i]);
    }
  }
  pieces.push_back(piece);

  const FeatureRow row = featureRow(pieces[0], 5, false);
  if (row.text.size() > pieces[0].size() + 300) __builtin_trap();

  InstallationState state;
  state.m_strInstallDir = "C:\\Fuzz";
  state.m_aFeatureLines.push_back(pieces[0]);
  for (size_t i = 1; i < pieces.size(); ++i) {
    const size_t split = pieces[i].find('\x01');
    state.m_aFileLines.push_back(pieces[i].substr(0, split));
    state.m_aInstalledState.push_back(split == std::string::npos ? std::string() : pieces[i].substr(split + 1));
  }
  for (unsigned feature = 0; feature < 3; ++feature) {
    const FeatureSums sums = accumulateFeature(state, feature, 5, SystemProfile(), sameClock);
    const int counting = firstCountingFile(state, feature, 5, SystemProfile());
    if (counting < 0 && (sums.anyPresent || sums.anyAbsent || sums.packageSum || sums.installedSum)) __builtin_trap();
    const unsigned status = featureStatusMessage(sums);
    if ((status == kMsgNotYetInstalled) != (!sums.anyPresent || sums.anyAbsent)) __builtin_trap();
    if (counting >= 0) installedPath(state, state.m_aFileLines[counting]);
    diskSpaceText(addToPassTotal(0, sums, feature == 1));
  }

  InstalledFileInfo info;
  std::memcpy(&info.size, data, size < sizeof info.size ? size : sizeof info.size);
  const std::string record = installedStateRecord(info);
  int missing = 0;
  if (field(record, InstalledStateRecord::kSize, missing) != std::to_string(info.size) ||
      field(record, InstalledStateRecord::kTimeHigh, missing).size() != 8 || missing)
    __builtin_trap();
  return 0;
}
