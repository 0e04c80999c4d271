// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The server's side of script jobs: starts the script runner for a job, with its limits, and
// tells how the job ended, without ever blocking the serving loop.
//
// Loading a program with its libraries costs several milliseconds, so while jobs come the
// launcher keeps one runner started ahead, waiting for the path of its job on its standard
// input: a job goes to it at once, and when the job ends the next runner is started. Each runner
// still runs exactly one job, in a process group of its own.
#pragma once

#include "core/job_records.h"
#include "loop/event_loop.h"
#include "process/watched_child.h"
#include "scripts/script_output.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace halvik::server {

// What a script job may take (core/settings.h has the defaults).
struct ScriptLimits {
    std::chrono::seconds time;
    uint64_t memoryMiB;  // held by the script's Lua state
    uint64_t sizeMiB;    // of the script file
};

class ScriptLauncher {
public:
    // `runner` is the path of agent-script-runner; `finished` gets the end of each job started.
    ScriptLauncher(EventLoop& loop, std::string runner, ScriptLimits limits,
                   std::function<void(std::optional<JobFailure>)> finished);
    ~ScriptLauncher();

    // Runs the job at `job`; its output is shown led by `summary`. The failure when no
    // runner can be started ("NotStarted", passing when the system was short of processes,
    // memory or descriptors); else `finished` is called once the job has ended:
    //   - ran past the time limit: "Timeout" (the runner and every process it started are killed);
    //   - the runner died by a signal: "Crashed", naming the signal;
    //   - the runner's own report (core/job_report.h), or "Crashed" when it gave none.
    // A failure's reason ends with the last lines the script wrote, if any.
    [[nodiscard]] std::optional<JobFailure> start(const JobPlace& job, const std::string& summary);
    [[nodiscard]] bool running() const;
    // Ends the runner started ahead, when no more jobs are coming for a while.
    void dropSpare();
    // Kills the running job with everything it started, and the runner started ahead; `finished`
    // is not called.
    void abandon();

private:
    struct Runner;

    // A runner waiting for its job; nullptr when none can be started (errno set).
    std::unique_ptr<Runner> startRunner();
    void ended(Runner& runner, const ChildEnd& end);

    EventLoop& loop_;
    std::string runner_;
    ScriptLimits limits_;
    std::function<void(std::optional<JobFailure>)> finished_;
    std::unique_ptr<Runner> running_;
    std::unique_ptr<Runner> spare_;
};

}  // namespace halvik::server
