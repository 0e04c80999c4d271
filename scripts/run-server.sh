#!/usr/bin/env bash

# SPDX-FileCopyrightText: Halvik developers
# SPDX-License-Identifier: Apache-2.0

# Builds agent-server and agent-client, then runs the server on the session bus, or on a private
# session bus started for it when there is none, and says how to reach it. Ctrl-C stops it.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset release >/dev/null
cmake --build build/release --target agent-server agent-client

server=build/release/server/agent-server
client=build/release/tools/agent-client/agent-client

bus_reachable() {
  [[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ]] &&
    gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.GetId >/dev/null 2>&1
}

private_bus_pid=
if bus_reachable; then
  echo "Using the session bus at $DBUS_SESSION_BUS_ADDRESS"
else
  mapfile -t bus < <(dbus-daemon --session --fork --print-address=1 --print-pid=1)
  export DBUS_SESSION_BUS_ADDRESS="${bus[0]}"
  private_bus_pid="${bus[1]}"
  trap 'kill "$private_bus_pid" 2>/dev/null || true' EXIT
  echo "No session bus was reachable; started a private one at $DBUS_SESSION_BUS_ADDRESS"
fi

cat <<HELP

agent-server serves org.halvik.HalvikAgentServer. From another shell:

  export DBUS_SESSION_BUS_ADDRESS='$DBUS_SESSION_BUS_ADDRESS'
  $client mail --to you@example.org --subject Hello 'Greetings from the agent server'
  $client script \$HOME/hello.lua greet '{"name": "World"}'
  $client wait
  busctl --user call org.halvik.HalvikAgentServer /org/halvik/HalvikAgentServer org.halvik.HalvikAgentServer stillBusy
  gdbus call --session --dest org.halvik.HalvikAgentServer --object-path /org/halvik/HalvikAgentServer \\
    --method org.halvik.HalvikAgentServer.sendMail "<'Greetings'>" "<'Hello'>" "<'you@example.org'>"

Mail goes through /usr/sbin/sendmail with your own transport settings; failures are logged to
~/Library/Logs/org.halvik.HalvikAgentServer.log. Ctrl-C stops the server after its queued jobs.

HELP
"$server"
