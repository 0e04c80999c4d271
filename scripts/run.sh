#!/usr/bin/env bash

# SPDX-FileCopyrightText: Halvik developers
# SPDX-License-Identifier: Apache-2.0

# Sets everything up and runs the main job: agent-server on the session bus, or on a private
# session bus that it starts when there is none.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
exec bash scripts/run-server.sh "$@"
