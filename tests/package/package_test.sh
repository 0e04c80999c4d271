#!/usr/bin/env bash

# SPDX-FileCopyrightText: Halvik developers
# SPDX-License-Identifier: Apache-2.0

# Builds the Debian packages, installs them on this machine, uses them as a user would, and purges
# them again, checking that nothing of them is left. Needs root; skipped otherwise. Whatever
# happens, the packages are purged and the processes it started are ended before it returns.
set -euo pipefail
cd "$(dirname "$0")/../.."

packages=(libhalvik1 libhalvik-dev halvik-agent-server halvik-link-scan)
if ((EUID != 0)); then
    echo "package test skipped: installing packages needs root"
    exit 0
fi
for package in "${packages[@]}"; do
    if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q installed; then
        echo "package test: $package is installed on this machine already; it is left alone and the test not run" >&2
        exit 1
    fi
done

bash scripts/package.sh --jobs "${PACKAGE_JOBS:-2}"
# The four packages; the -dbgsym ones beside them stay for those who debug.
debs=()
for package in "${packages[@]}"; do debs+=(build/packages/"$package"_*.deb); done

work=$(mktemp -d)
bus_pid="" server_pid=""
cleanup() {
    [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null
    [[ -n $bus_pid ]] && kill "$bus_pid" 2>/dev/null
    [[ -n ${SINK_PID-} && -n ${SINK[1]-} ]] && eval "exec ${SINK[1]}>&-" && wait "$SINK_PID" 2>/dev/null
    dpkg --purge "${packages[@]/%/-dbgsym}" "${packages[@]}" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "package test: $*" >&2
    exit 1
}

# What the packages hold, and which of its folders the machine had before.
for deb in "${debs[@]}"; do dpkg-deb --fsys-tarfile "$deb" | tar -t; done | sed 's|^\./|/|; s|/$||' | grep -v '^$' |
    sort -u >"$work/contents"
while read -r path; do if [[ -e $path ]]; then echo "$path"; fi; done <"$work/contents" >"$work/there-before"

dpkg -i "${debs[@]}"

# --- the first agent-client mail starts the installed server by D-Bus activation ---------------
home=$work/home
mkdir -p "$home" "$work/mail"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
coproc SINK { exec /usr/bin/python3 tests/server/smtp_sink.py "$work/mail" "$port"; }
read -r ready <&"${SINK[0]}"
[[ $ready == ready ]] || fail "the SMTP sink did not start"
printf 'defaults\nauth off\ntls off\n\naccount default\nhost 127.0.0.1\nport %s\nfrom agent@example.org\n' "$port" >"$home/.msmtprc"
chmod 600 "$home/.msmtprc"

cat >"$work/bus.conf" <<'CONF'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <standard_session_servicedirs/>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
# The bus, and so the server it starts, sees only the installed activation files and a home of
# the test's own.
env -i PATH=/usr/bin:/bin:/usr/sbin:/sbin HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_DATA_DIRS=/usr/share \
    dbus-daemon --fork --config-file="$work/bus.conf" --print-address=3 --print-pid=4 3>"$work/address" 4>"$work/bus-pid"
bus_pid=$(head -1 "$work/bus-pid")
address=$(head -1 "$work/address")
export DBUS_SESSION_BUS_ADDRESS=$address

/usr/bin/agent-client mail --to ann@example.org --subject "Installed" "Sent through the installed packages." ||
    fail "agent-client mail was not accepted"
server_pid=$(dbus-send --bus="$address" --print-reply=literal --dest=org.freedesktop.DBus / \
    org.freedesktop.DBus.GetConnectionUnixProcessID string:org.halvik.HalvikAgentServer | awk '{print $2}')
[[ $(readlink "/proc/$server_pid/exe") == /usr/bin/agent-server ]] || fail "the server on the bus is not /usr/bin/agent-server"
/usr/bin/agent-client wait --timeout 60 || fail "the server did not become idle"
for _ in $(seq 100); do compgen -G "$work/mail/*.eml" >/dev/null && break; sleep 0.1; done
grep -q '^Subject: Installed' "$work"/mail/*.eml 2>/dev/null || fail "the mail did not reach the SMTP sink"
echo "package test: the mail went through the activated /usr/bin/agent-server"

# --- link-scan from /usr/bin finds the installed plug-ins and their German catalogues -----------
[[ $(LC_ALL=C.UTF-8 LANGUAGE=de /usr/bin/link-scan --list-scanners) == *"video	Sucht nach verlinkten Videodateien und -streams."* ]] ||
    fail "link-scan --list-scanners did not print the German description"
printf '<a href="clip.mp4">' >"$work/page.html"
[[ $(/usr/bin/link-scan --json "$work/page.html") == *'"accepted":true,"links":["clip.mp4"]'* ]] ||
    fail "link-scan did not scan with the installed plug-in"
[[ -f /usr/share/man/man1/link-scan.1.gz && -f /usr/share/bash-completion/completions/agent-client ]] ||
    fail "a manual page or a completion is missing"
echo "package test: link-scan, manual pages and completions are in place"

# --- a consumer builds against libhalvik-dev, with find_package and with pkg-config -------------
cmake -S examples/consumer -B "$work/consumer" -G Ninja >/dev/null
cmake --build "$work/consumer" >/dev/null
[[ $("$work/consumer/consumer") == GRUSE ]] || fail "the consumer built with find_package did not run"
# shellcheck disable=SC2046  # the flags are words
c++ examples/consumer/main.cpp $(pkg-config --cflags --libs halvik) -o "$work/consumer-pc"
[[ $("$work/consumer-pc") == GRUSE ]] || fail "the consumer built with pkg-config did not run"
echo "package test: a consumer builds against libhalvik-dev"

# --- purged, nothing of them is left ----------------------------------------------------------
kill "$server_pid" && server_pid=""
kill "$bus_pid" && bus_pid=""
dpkg --purge "${packages[@]}"
left=$(comm -23 "$work/contents" "$work/there-before" | while read -r path; do
    if [[ -e $path || -L $path ]]; then echo "$path"; fi
done)
[[ -z $left ]] || fail "left after purging: $left"
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
    [[ -z $status || $status == not-installed ]] || fail "dpkg still has $package: $status"
done
! grep -rqs halvik /var/lib/systemd/deb-systemd-user-helper-enabled || fail "systemd user unit state left behind"
echo "package test: passed; the packages are purged and nothing of them is left"
