#!/usr/bin/env bash
# The main job: installs what is missing and builds everything.
set -euo pipefail
cd "$(dirname "$0")"
bash tools/bootstrap.sh
bash tools/build.sh
