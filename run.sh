#!/usr/bin/env bash
# The main job: installs what is missing and builds everything.
set -euo pipefail
cd "$(dirname "$0")"
bash tools/bootstrap.sh
bash tools/build.sh
# The example product's setup, built with voxapack and checked by it.
mkdir -p build/example
build/native/tools/voxapack/voxapack build build/win32/examples/demo/product.toml -o build/example/setup.exe
build/native/tools/voxapack/voxapack verify build/example/setup.exe
