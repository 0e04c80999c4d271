// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The job supervisor's command line: written by the server, read by the supervisor.
//   agent-job-supervisor --memory-limit MIB --task-limit TASKS PROGRAM [ARGUMENT...]
// The program gets its path's last part as argv[0].
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace halvik::server {

struct SupervisorCommand {
    uint64_t memoryMiB = 0;              // resident memory all the job's processes may hold together
    uint64_t tasks = 0;                  // processes and threads the job may have at once
    std::string program;                 // a path; no search in PATH
    std::vector<std::string> arguments;  // after argv[0]
    bool help = false;
    bool version = false;
};

// argv for the supervisor, argv[0] first.
[[nodiscard]] std::vector<std::string> supervisorArguments(const SupervisorCommand& command);
// The command that argv gives; std::nullopt when it is not a valid one (a limit missing or not
// a whole number from 1, no program).
[[nodiscard]] std::optional<SupervisorCommand> parseSupervisorArguments(int argc, const char* const* argv);

}  // namespace halvik::server
