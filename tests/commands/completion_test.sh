#!/usr/bin/env bash

# SPDX-FileCopyrightText: Halvik developers
# SPDX-License-Identifier: Apache-2.0

# The bash completions of agent-client and link-scan, driven as bash drives them on Tab.
# Usage: completion_test.sh COMPLETIONS-FOLDER LINK-SCAN
set -uo pipefail
completions=$1
link_scan=$2

source /usr/share/bash-completion/bash_completion
source "$completions/agent-client"
source "$completions/link-scan"

fixture=$(mktemp -d)
trap 'rm -rf "$fixture"' EXIT
cd "$fixture" && mkdir bundle && touch page.html other.HTM notes.txt greet.lua plugin.so

# The candidates for the last word of LINE (a trailing space starts a new, empty word), sorted.
candidates() {
    local function=$1 line=$2
    COMP_LINE=$line COMP_POINT=${#line}
    read -ra COMP_WORDS <<<"$line"
    [[ $line == *' ' ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    "$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd' '
}

failures=0
# function | command line | expected candidates
while IFS='|' read -r function line expected; do
    line=${line//LINK_SCAN/$link_scan}
    got=$(candidates "$function" "$line")
    if [[ $got != "$expected" ]]; then
        echo "FAIL: '$line' gave '$got', expected '$expected'"
        failures=$((failures + 1))
    fi
done <<'TABLE'
_agent_client|agent-client |--address --help --version busy flush mail retry script status wait
_agent_client|agent-client s|script status
_agent_client|agent-client r|retry
_agent_client|agent-client retry --|--help
_agent_client|agent-client --address unix:path=/x m|mail
_agent_client|agent-client mail --|--help --json --subject --to
_agent_client|agent-client mail --to |
_agent_client|agent-client script gr|greet.lua
_agent_client|agent-client script |bundle greet.lua notes.txt other.HTM page.html plugin.so
_agent_client|agent-client script greet.lua |
_agent_client|agent-client wait --t|--timeout
_link_scan|link-scan --j|--jobs --json
_link_scan|link-scan --|--help --jobs --json --list-scanners --objects --scanner --version
_link_scan|LINK_SCAN --scanner |audio bundle plugin.so video
_link_scan|LINK_SCAN --scanner v|video
_link_scan|link-scan --objects |bundle other.HTM page.html
_link_scan|link-scan @n|@notes.txt
TABLE
exit $((failures > 0))
