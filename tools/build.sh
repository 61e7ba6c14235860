#!/usr/bin/env bash
# Configures and builds every tree: native (release host build), sanitize
# (host build with sanitizers and fuzz targets) and win32 (voxasetup.exe).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
for preset in native sanitize win32; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j"$jobs"
done
