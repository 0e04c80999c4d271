#!/usr/bin/env bash

# SPDX-FileCopyrightText: Halvik developers
# SPDX-License-Identifier: Apache-2.0

# Installs every Debian package the suite needs to build, test, benchmark and run.
# Idempotent: when everything is already there it only checks and returns.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang clang-format libclang-rt-14-dev git ccache
  # libhalvik
  libicu-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev qtbase5-dev libgumbo-dev libxml2-dev
  # script bridge
  liblua5.4-dev lua5.4
  # agent-server
  libsdbus-c++-dev libsystemd-dev libvmime-dev zlib1g-dev nlohmann-json3-dev dbus dbus-bin dbus-daemon libglib2.0-bin util-linux
  msmtp msmtp-mta python3 python3-aiosmtpd
  # link scanners (html5lib: the reference the tokenizer is compared with)
  liburiparser-dev gettext python3-html5lib
  # manual pages, completions and the Debian packages
  scdoc bash-completion debhelper dpkg-dev fakeroot lintian
  # every file's licence and copyright, checked by `reuse lint`
  reuse
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
