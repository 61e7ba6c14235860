#!/usr/bin/env bash
# The main job: installs what is missing, builds everything, builds and verifies
# the example product's setup, runs it under Wine (options dialog in three
# languages; install, run again, uninstall by the registered command), and
# writes screenshots of the setup's dialogs.
set -euo pipefail
cd "$(dirname "$0")"
bash tools/bootstrap.sh
bash tools/build.sh
# The example product's setup, built with voxapack and checked by it.
mkdir -p build/example
build/native/tools/voxapack/voxapack build build/win32/examples/demo/product.toml -o build/example/setup.exe
build/native/tools/voxapack/voxapack verify build/example/setup.exe
# The progress, options and splash dialogs in English, French and Chinese, and the
# example's setup itself under Wine: its options dialog in each language, then
# install, run again (everything up to date) and uninstall.
ctest --preset win32 -R '^(dialogs_e2e|options_setup_e2e|feature_cycle_e2e)$'
echo "Example setup: build/example/setup.exe"
echo "Screenshots:   build/screenshots/"
