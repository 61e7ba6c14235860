#!/usr/bin/env bash
# Installs what is missing, builds every tree and runs every test:
# host unit tests under sanitizers, Windows-side and end-to-end tests under Wine.
set -euo pipefail
cd "$(dirname "$0")"
bash tools/bootstrap.sh
bash tools/build.sh
jobs=$(nproc)
ctest --preset sanitize -j"$jobs"
ctest --preset win32 -j"$jobs"
