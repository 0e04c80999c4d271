// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The processes below a given one, read from /proc: what a job's supervisor counts, adds up and
// ends, and what a restarted server ends of the jobs its killed predecessor left.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace halvik::server {

struct ProcessFacts {
    pid_t pid = -1;
    pid_t parent = -1;
    char state = '?';  // as /proc shows it: 'R', 'S', 'D', 'T', 'Z' (a zombie, waiting to be reaped), ...
    // Clock ticks from boot to the process's start: with the pid, it names one process for the
    // whole boot, so a pid that the system has given to another process since is never taken
    // for the one that had it.
    uint64_t startTime = 0;
    uint64_t tasks = 0;           // its threads (a process is one task, each further thread one more)
    uint64_t anonymousBytes = 0;  // resident memory of its own: heap, stacks, private writes
};

// What /proc tells of the process now; std::nullopt when it is gone (or cannot be read).
[[nodiscard]] std::optional<ProcessFacts> readProcess(pid_t pid);

// Every process below `root` (its children, theirs, ...; not `root` itself), zombies included,
// parents before their children. A snapshot: processes may start or end while it is taken.
[[nodiscard]] std::vector<ProcessFacts> descendantsOf(pid_t root);

// Sends the signal to that process through a pidfd, after making sure the pid still names it;
// false when it is gone.
bool signalProcess(const ProcessFacts& process, int signal);

// Sends SIGKILL to every process below `root` that is not a zombie yet; how many it found.
size_t killDescendants(pid_t root);

}  // namespace halvik::server
