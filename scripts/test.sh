#!/usr/bin/env bash

# SPDX-FileCopyrightText: Halvik developers
# SPDX-License-Identifier: Apache-2.0

# Sets everything up and runs every test: the sources checked against .clang-format, every file's
# licence checked with reuse, the release build with all tests, the library's and the scanner's
# tests in a build without vector code, the Debian packages built, installed, used and purged, the whole
# suite again under AddressSanitizer and UndefinedBehaviorSanitizer, the tests that share
# process-wide state between threads under ThreadSanitizer, and every fuzz target for a short while.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

# The sources follow .clang-format; a file that does not fails the run before anything is built.
bash scripts/format.sh --check

# Every file says its licence and copyright holder (its SPDX header, or .reuse/dep5), and every
# licence named has its text in LICENSES/.
reuse lint

# Every build below goes through ccache, so a run after a small change compiles only what the
# change touched. Paths under the clone are hashed relative to it, so a clone elsewhere hits too.
export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1 CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-16G}

cmake --preset release
cmake --build --preset release
ctest --preset release

# The scalar paths, which the vector kernels leave unused on x86-64: the tests of the library and
# of the scanner, the two parts with vector code, again in a build without vectors.
cmake --preset nosimd
cmake --build --preset nosimd
ctest --preset nosimd

# The Debian packages: built, installed on this machine, used as a user would, purged again
# (as root; skipped with a message otherwise).
bash tests/package/package_test.sh

cmake --preset asan
cmake --build --preset asan
ctest --preset asan

# Only the thread tests (label "threads") run under ThreadSanitizer, so only their binaries are built.
cmake --preset tsan
cmake --build --preset tsan --target thread_tests
ctest --preset tsan

# About 20 seconds per fuzz target; the longer campaign is `scripts/fuzz.sh --seconds 300`.
bash scripts/fuzz.sh --seconds 20
