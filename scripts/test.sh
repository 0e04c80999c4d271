#!/usr/bin/env bash
# Sets everything up and runs every test: the release build with all tests, the whole suite again
# under AddressSanitizer and UndefinedBehaviorSanitizer, the tests that share process-wide state
# between threads under ThreadSanitizer, and every fuzz target for a short while.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

cmake --preset release
cmake --build --preset release
ctest --preset release

# The Debian packages: built, installed on this machine, used as a user would, purged again
# (as root; skipped with a message otherwise).
bash tests/package/package_test.sh

cmake --preset asan
cmake --build --preset asan
ctest --preset asan

# Only the thread tests run under ThreadSanitizer, so only their binaries are built.
cmake --preset tsan
cmake --build --preset tsan --target halvik_chars_tests halvik_system_tests halvik_script_tests
ctest --preset tsan

# About 20 seconds per fuzz target; the longer campaign is `scripts/fuzz.sh --seconds 300`.
bash scripts/fuzz.sh --seconds 20
