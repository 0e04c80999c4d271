// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "process/supervisor_command.h"

#include "core/whole_number.h"

#include <string_view>

namespace halvik::server {

// Writes a SupervisorCommand as argv and reads it back, so both functions must agree on the option
// names and on the order: limits, program, then the program's own arguments.
std::vector<std::string> supervisorArguments(const SupervisorCommand& command) {
    std::vector<std::string> arguments{
        "agent-job-supervisor",        "--memory-limit", std::to_string(command.memoryMiB), "--task-limit",
        std::to_string(command.tasks), command.program};
    arguments.insert(arguments.end(), command.arguments.begin(), command.arguments.end());
    return arguments;
}

std::optional<SupervisorCommand> parseSupervisorArguments(int argc, const char* const* argv) {
    SupervisorCommand command;
    int i = 1;
    // Stops at the first word without a dash, the program, so options after it stay the program's
    // own.
    for (; i < argc && std::string_view(argv[i]).starts_with('-'); ++i) {
        const std::string_view word = argv[i];
        if (word == "-h" || word == "--help") {
            command.help = true;
        } else if (word == "--version") {
            // A limit as the last word has no value and falls through to the refusal below.
            command.version = true;
        } else if ((word == "--memory-limit" || word == "--task-limit") && i + 1 < argc) {
            const std::optional<uint64_t> limit = positiveWholeNumber(argv[++i]);
            if (!limit) return std::nullopt;
            (word == "--memory-limit" ? command.memoryMiB : command.tasks) = *limit;
        } else {
            return std::nullopt;
        }
    }
    // Help and version need no limits or program, so these may be unset in the result.
    if (command.help || command.version) return command;
    // Zero still means "not given" here, since a given limit is positive.
    if (i == argc || command.memoryMiB == 0 || command.tasks == 0) return std::nullopt;
    command.program = argv[i];
    command.arguments.assign(argv + i + 1, argv + argc);
    return command;
}

}  // namespace halvik::server
