#!/usr/bin/env bash

# SPDX-FileCopyrightText: Halvik developers
# SPDX-License-Identifier: Apache-2.0

# Builds the Debian packages of the suite into build/packages/ and checks them with lintian.
set -euo pipefail

usage="Usage: scripts/package.sh [--jobs N] [--help]

Builds libhalvik1, libhalvik-dev, halvik-agent-server and halvik-link-scan from the project's
CMake install with debhelper (debian/), in build/debian, puts the .deb files in build/packages/
and runs lintian on them; fails on any lintian error. Needs the build dependencies listed in
debian/control (scripts/install-deps.sh installs them).

  --jobs N  compile with N jobs (default: the number of processors)
  --help    show this text"

jobs=$(nproc)
while (($#)); do
    case $1 in
        --jobs) jobs=${2:?--jobs needs a number}; shift 2 ;;
        --help | -h) echo "$usage"; exit 0 ;;
        *) echo "package.sh: unknown argument $1" >&2; echo "$usage" >&2; exit 2 ;;
    esac
done
cd "$(dirname "$0")/.."

# The packages' version is the project's: debian/changelog must name the one CMake builds.
project_version=$(sed -n 's/^project(Halvik VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
package_version=$(dpkg-parsechangelog -S Version)
if [[ $package_version != "$project_version" ]]; then
    echo "package.sh: debian/changelog is at $package_version, the project at $project_version;" \
        "add a changelog entry (dch -v $project_version)" >&2
    exit 1
fi

dpkg-checkbuilddeps
export DEB_BUILD_OPTIONS="parallel=$jobs nocheck"
rm -rf build/packages && mkdir -p build/packages
# dh skips the build when its stamp is there; the build folder itself is kept for quick rebuilds.
rm -f debian/debhelper-build-stamp
debian/rules build
debian/rules binary

lintian --fail-on error --no-tag-display-limit build/packages/*.deb
ls -l build/packages/
