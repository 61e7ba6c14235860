// options_bench [FILES] [FEATURES] [RUNS]
// Times the options dialog's size pass (every feature's sums, status and the
// disk-space text) over a generated file list: FILES file lines (default
// 10000) spread over FEATURES features (default 50), every other file found
// installed. Prints the best and the mean of RUNS passes (default 10) in ms.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "scan.h"
#include "wallclock.h"

namespace {

// A site whose rows are all selected and that keeps what it is shown.
class CountingSite : public ScanSite {
 public:
  unsigned m_nShown = 0;
  bool windowExists() override { return true; }
  bool rowImage(unsigned, RowImage& image) override {
    image = RowImage::kSelected;
    return true;
  }
  void showFeature(unsigned, const std::string&, const std::string&) override { ++m_nShown; }
  void showDiskSpace(const std::string&) override {}
  void enableButtons() override {}
  bool listFolder(const std::string&, std::vector<FolderEntry>&) override { return false; }
  void waitForRequest() override {}
};

unsigned argument(int argc, char** argv, int index, unsigned fallback) {
  if (argc <= index) return fallback;
  const long value = std::strtol(argv[index], nullptr, 10);
  if (value <= 0) {
    std::fprintf(stderr, "options_bench: argument %d (%s) must be a positive number\n", index, argv[index]);
    std::exit(1);
  }
  return static_cast<unsigned>(value);
}

void fill(InstallationState& state, unsigned files, unsigned features) {
  state.m_strInstallDir = "C:\\Program Files\\Bench";
  for (unsigned n = 0; n < features; ++n)
    state.m_aFeatureLines.push_back("#" + std::to_string(n) + ",Feature " + std::to_string(n) + "[FR]|Feature,2,0,0\n");
  char line[256];
  for (unsigned i = 0; i < files; ++i) {
    std::snprintf(line, sizeof line,
                  "%u,0,%u,<InstallDir>\\data\\sub%u,file%05u.dat,%u,5a3c1e20,01d74b10,%s,0,,,,0,0,%u,0,,0,,2,\n",
                  i % features, i, i % 17, i, 1000 + i, i % 3 == 0 ? "[1][5]" : "", i % 5 == 0 ? 0x4001u : 0u);
    state.m_aFileLines.push_back(line);
    state.m_aInstalledState.push_back(i % 2 ? installedStateRecord({1000 + i, 0x01d74b105a3c1e20ull}) : std::string());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--help") == 0) {
    std::printf("usage: options_bench [FILES] [FEATURES] [RUNS]\n");
    return 0;
  }
  const unsigned files = argument(argc, argv, 1, 10000);
  const unsigned features = argument(argc, argv, 2, 50);
  const unsigned runs = argument(argc, argv, 3, 10);
  InstallationState state;
  fill(state, files, features);
  CountingSite site;
  ScanRequests requests;
  std::atomic<uint32_t> language{1};
  ScanContext context{state, site, requests, language, SystemProfile(), utcToWallClock};
  double best = 1e300, sum = 0;
  for (unsigned run = 0; run < runs; ++run) {
    requests.raiseSize();
    const auto start = std::chrono::steady_clock::now();
    computeSizes(context);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    requests.settleSize();
    best = ms < best ? ms : best;
    sum += ms;
  }
  if (site.m_nShown != features * runs) {
    std::fprintf(stderr, "options_bench: %u rows shown, %u expected\n", site.m_nShown, features * runs);
    return 1;
  }
  std::printf("size pass, %u file lines x %u features: best %.1f ms, mean %.1f ms over %u runs\n", files, features,
              best, sum / runs, runs);
  return 0;
}
