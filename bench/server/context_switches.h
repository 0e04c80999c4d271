// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// How often the kernel scheduled a process, for the benchmarks that check an idle server sleeps.
#pragma once

#include <sys/types.h>

#include <fstream>
#include <string>

namespace halvik::bench {

// The voluntary and involuntary context switches of `pid` so far.
inline long switchesOf(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    long switches = 0;
    for (std::string line; std::getline(status, line);)
        if (line.find("ctxt_switches:") != std::string::npos) switches += std::stol(line.substr(line.find(':') + 1));
    return switches;
}

}  // namespace halvik::bench
