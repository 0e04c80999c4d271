// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The server's side of script jobs: starts the script runner for a job, with its limits, and
// tells how the job ended, without ever blocking the serving loop.
//
// Loading a program with its libraries costs several milliseconds, so while jobs come the
// launcher keeps one runner started ahead, waiting for the path of its job on its standard
// input: a job goes to it at once, and when the job ends the next runner is started. Each runner
// still runs exactly one job, held with every process it starts in one of two ways: in a cgroup
// of its own, where the server's cgroup is delegated (process/job_cgroups.h), else below an
// agent-job-supervisor, which is the job's subreaper and counts and ends its process tree.
//
// Failures: nothing here throws; a runner that cannot start or a job that fails comes back as a
// JobFailure (core/job_records.h) through the job's end, and the core logs it.
#pragma once

#include "core/job_records.h"
#include "loop/event_loop.h"
#include "process/job_cgroups.h"
#include "process/supervisor_records.h"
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
    uint64_t memoryMiB;  // held by the script's Lua state; with runtimeAllowanceMiB, by all its processes
    uint64_t sizeMiB;    // of the script file
    uint64_t tasks;      // processes and threads of the job at once
};

// What a script job's processes may hold together beyond the script's own memory limit: the
// runner's runtime outside its Lua state. Under AddressSanitizer the runner's shadow memory and
// its quarantine of freed memory come on top.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr uint64_t runtimeAllowanceMiB = 64 + 1024;
#else
inline constexpr uint64_t runtimeAllowanceMiB = 64;
#endif

// How script jobs are held with every process they start: `cgroups` when the server's cgroup
// is delegated; else the runner runs below the supervisor program `supervisor`, each supervisor
// recorded in `records`.
struct ScriptContainment {
    const CgroupDelegation* cgroups = nullptr;
    std::string supervisor{};
    SupervisorRecords* records = nullptr;
};

class ScriptLauncher {
public:
    // `runner` is the path of agent-script-runner; `finished` gets the end of each job started.
    ScriptLauncher(EventLoop& loop, std::string runner, ScriptLimits limits, ScriptContainment containment,
                   std::function<void(std::optional<JobFailure>)> finished);
    ~ScriptLauncher();

    // Runs the job at `job`; its output is shown led by `summary`. The failure when no
    // runner can be started ("NotStarted", passing when the system was short of processes,
    // memory or descriptors); else `finished` is called once the job has ended:
    //   - ran past the time limit: "Timeout" (the runner and every process it started are killed);
    //   - its processes together passed the memory limit: "OutOfMemory"; the task limit, under
    //     the supervisor: "TooManyTasks" (in a cgroup, pids.max makes the fork that would pass
    //     it fail instead, as systemd's TasksMax does);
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
    [[nodiscard]] std::optional<JobFailure> failureOf(const Runner& runner, const ChildEnd& end) const;

    EventLoop& loop_;
    std::string runner_;
    ScriptLimits limits_;
    ScriptContainment containment_;
    std::function<void(std::optional<JobFailure>)> finished_;
    std::unique_ptr<Runner> running_;
    std::unique_ptr<Runner> spare_;
};

}  // namespace halvik::server
