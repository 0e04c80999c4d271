// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// agent-script-runner: runs one script job for agent-server in a process of its own, so that
// nothing a script does (spin, eat memory, crash the runtime with a broken precompiled chunk,
// block, start children) can reach the server or the other jobs.
#include "core/job_report.h"
#include "process/end_with_parent.h"
#include "scripts/run_script_job.h"
#include "scripts/runner_command.h"
#include "spool/job_file.h"
#include "version_text.h"

#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>

namespace {

using namespace halvik::server;
namespace script = halvik::script;

constexpr const char* usage = R"(Usage: agent-script-runner [--memory-limit MIB] [--size-limit MIB]
       agent-script-runner --help|--version

Runs one script job of agent-server: reads the job's place as one line on standard input (the
byte offset where the job begins in its spool file, a space, the file's path), reads the job, loads the script (Lua source or a precompiled chunk) if it
is a regular file of at most --size-limit MiB, calls the job's handler with the job's parameter,
letting the script hold at most --memory-limit MiB, and reports how it went on descriptor 3. What
the script prints goes to standard output and error. agent-server starts it ahead of each script
job and ends it, with every process it started, once the job's time is up. Without the limits,
none apply. Standard input ending without a line ends it quietly.
)";

// Address space beyond the Lua state's own limit: the runtime, its libraries and their data.
constexpr uint64_t addressSpaceHeadroom = 512ull << 20;

// A second line of defence behind the Lua state's limit, for memory the runtime takes outside
// it. AddressSanitizer reserves terabytes of address space for itself, so not under it.
void limitAddressSpace(uint64_t luaLimit) {
#if !defined(__SANITIZE_ADDRESS__)
    const rlim_t bytes = luaLimit + addressSpaceHeadroom;
    const rlimit limit{bytes, bytes};
    ::setrlimit(RLIMIT_AS, &limit);
#else
    (void)luaLimit;
#endif
}

int report(const JobReport& outcome) { return sendJobReport(outcome) ? 0 : 1; }

// The first line of standard input; std::nullopt when none comes.
std::optional<std::string> firstLine() {
    std::string line;
    for (int c = std::getchar(); c != EOF; c = std::getchar()) {
        if (c == '\n') return line;
        line += static_cast<char>(c);
    }
    return std::nullopt;
}

int run(const RunnerCommand& command) {
    const std::optional<std::string> line = firstLine();
    // The server dropped a runner it had started ahead: no job, nothing to tell.
    if (!line) return 0;
    const std::optional<JobPlace> place = parseJobLine(*line);
    if (!place) return report({JobFailure{"JobUnreadable", "no job's place in \"" + *line + "\""}});
    std::string reason;
    const std::optional<JobRecord> record = readJobAt(*place, reason);
    const ScriptJob* job = record ? std::get_if<ScriptJob>(&*record) : nullptr;
    if (!job)
        return report(
            {JobFailure{"JobUnreadable", place->file.string() + ": " + (record ? "not a script job" : reason)}});
    // Lua's print goes through the C library's buffer: line by line, so nothing waits in it
    // when the job is ended.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    script::LoadLimits limits;
    if (command.sizeMiB) limits.fileSize = *command.sizeMiB << 20;
    if (command.memoryMiB) limits.memory = static_cast<size_t>(*command.memoryMiB << 20);
    return report({runScriptJob(*job, limits)});
}

}  // namespace

int main(int argc, char** argv) {
    endWithParent();
    const std::optional<RunnerCommand> command = parseRunnerArguments(argc, argv);
    if (command && command->version) {
        halvik::printVersion("agent-script-runner");
        return 0;
    }
    if (!command || command->help) {
        std::fputs(usage, command ? stdout : stderr);
        return command ? 0 : 2;
    }
    if (command->memoryMiB) limitAddressSpace(*command->memoryMiB << 20);
    try {
        return run(*command);
    } catch (const std::bad_alloc&) {
        return report({JobFailure{"OutOfMemory", "The script runner ran out of memory."}});
    } catch (const std::exception& e) {
        return report({JobFailure{"RunFailed", e.what()}});
    }
}
