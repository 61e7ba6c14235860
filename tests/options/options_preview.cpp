// options_preview FILELIST DIRECTORY [--flags MASK] [--uninstall LANGUAGE]
// Shows the real options dialog over an installation state read from a file
// list, as the worker would: installation directory DIRECTORY (in uninstall
// mode the source directory), language mask MASK (decimal). When the dialog
// ends it prints what the worker would read, one "key: value" line each, and
// exits 0 (Install or Uninstall) or 3 (cancelled); 1 on a usage or input error.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "filelist.h"
#include "options.h"
#include "options_dialog.h"
#include "pathmacros.h"

namespace {

int usage(const char* problem) {
  std::fprintf(stderr, "options_preview: %s\nusage: options_preview FILELIST DIRECTORY [--flags MASK] [--uninstall LANGUAGE]\n",
               problem);
  return 1;
}

void report(const InstallationState& state, const OptionsChoice& choice) {
  std::string selected;
  for (std::size_t i = 0; i < choice.selected.size(); ++i) selected += (i ? "," : "") + std::to_string(choice.selected[i]);
  std::printf("result: chosen\nselected: %s\nlanguage: %u\ndirectory: %s\nremove_all: %d\nscan_pending: %d\n",
              selected.c_str(), static_cast<unsigned>(choice.language), state.installDir().c_str(), state.m_bRemoveAll,
              choice.scanPending ? 1 : 0);
  std::printf("upgrade_notice: %d\n", state.m_bUpgradeNotice);
  for (std::size_t i = 0; i < state.m_aInstalledState.size(); ++i)
    std::printf("record %u: %s", static_cast<unsigned>(i),
                state.m_aInstalledState[i].empty() ? "\n" : state.m_aInstalledState[i].c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || std::strcmp(argv[1], "--help") == 0) return usage("a file list and a directory are needed");
  InstallationState state;
  if (readFileList(argv[1], state) != FileListStatus::kRead) return usage((std::string("cannot read ") + argv[1]).c_str());
  fixProgramFiles(state);
  state.m_bUpgradeNotice = 1;
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "--flags") == 0 && i + 1 < argc) {
      state.m_nFlags = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
    } else if (std::strcmp(argv[i], "--uninstall") == 0 && i + 1 < argc) {
      state.m_bUninstall = 1;
      state.m_nUninstallLanguage = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
    } else {
      return usage((std::string("unknown argument ") + argv[i]).c_str());
    }
  }
  if (state.m_bUninstall) {
    state.m_strSourceDir = argv[2];
  } else {
    state.setInstallDir(argv[2]);
  }
  OptionsChoice choice;
  std::unique_ptr<options> dialog;
  const bool chosen = runOptionsDialog(state, choice, dialog);
  if (!chosen) {
    std::printf("result: cancelled\n");
    std::fflush(stdout);
    return 3;
  }
  report(state, choice);
  std::fflush(stdout);
  return 0;
}
