#!/usr/bin/env bash
# Sets everything up and runs the main job.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset release -DHALVIK_BUILD_TESTS=OFF
cmake --build --preset release
exec build/release/tools/halvik-demo "$@"
