#!/usr/bin/env bash

# SPDX-FileCopyrightText: Halvik developers
# SPDX-License-Identifier: Apache-2.0

# Formats every C and C++ source of the tree with clang-format (the style is .clang-format), or,
# with --check, lists the files that differ from it and fails.
# The generated tables keep their generator's layout, and third-party code (third_party/) its own.
set -euo pipefail
cd "$(dirname "$0")/.."

case "${1:-}" in
  "") mode=format ;;
  --check) mode=check ;;
  -h|--help) sed -n '1d; /^set /q; /SPDX-/d; s/^# \{0,1\}//p' "$0"; echo "usage: scripts/format.sh [--check]"; exit 0 ;;
  *) echo "format.sh: unknown argument '$1' (try --help)" >&2; exit 2 ;;
esac

mapfile -t sources < <(git ls-files '*.h' '*.c' '*.cpp' | grep -v -e '^scanner/host/encoding_tables\.' -e '^third_party/')

if [[ $mode == format ]]; then
  clang-format -i "${sources[@]}"
  exit 0
fi

unformatted=()
for file in "${sources[@]}"; do
  clang-format "$file" | cmp -s - "$file" || unformatted+=("$file")
done
if ((${#unformatted[@]})); then
  echo "Not formatted (run scripts/format.sh):" >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  exit 1
fi
echo "All ${#sources[@]} sources are formatted."
