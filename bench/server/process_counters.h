// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// What the kernel counts of a server for the benchmarks: how often it was scheduled (an idle
// server sleeps), and how long its serving thread ran (whether a wait was the server's).
#pragma once

#include <sys/types.h>

#include <unistd.h>

#include <fstream>
#include <sstream>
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

// The CPU time, in seconds, that the main thread of `pid` (the serving loop) has used so far.
inline double mainThreadSecondsOf(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // utime and stime are the 14th and 15th fields; the name (the 2nd) ends at the last ')'.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    for (int skip = 0; skip < 11; ++skip) fields >> field;
    long user = 0, system = 0;
    fields >> user >> system;
    return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

}  // namespace halvik::bench
