// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The script runner's command line: written by the server, read by the runner.
//   agent-script-runner [--memory-limit MIB] [--size-limit MIB]
// The job's place comes later, as one line on the runner's standard input, so that a runner
// can be started (and its libraries loaded) before its job is known.
#pragma once

#include "core/job_records.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvik::server {

struct RunnerCommand {
    std::optional<uint64_t> memoryMiB;  // the most the script's Lua state may hold
    std::optional<uint64_t> sizeMiB;    // the largest script file it loads
    bool help = false;
    bool version = false;
};

// argv for the runner, argv[0] first.
[[nodiscard]] std::vector<std::string> runnerArguments(const RunnerCommand& command);
// The command that argv gives; std::nullopt when it is not a valid one.
[[nodiscard]] std::optional<RunnerCommand> parseRunnerArguments(int argc, const char* const* argv);

// The line that names the runner's job, without its line feed: the byte offset where the job
// begins in its spool file, a space, and the file's path ("0 /x/spool/7.job", "512 /x/spool/5.seg").
[[nodiscard]] std::string jobLine(const JobPlace& place);
// The place a line names; std::nullopt when it names none.
[[nodiscard]] std::optional<JobPlace> parseJobLine(std::string_view line);

}  // namespace halvik::server
