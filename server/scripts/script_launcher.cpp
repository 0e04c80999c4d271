// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "scripts/script_launcher.h"

#include "core/job_report.h"
#include "core/passing_errors.h"
#include "process/child_end_text.h"
#include "process/supervisor_command.h"
#include "scripts/runner_command.h"

#include <cerrno>
#include <csignal>
#include <cstring>

namespace halvik::server {

// One runner: what holds its process tree, the child, where its job's path goes, and what its
// job prints. The cgroup and the record go after the child, which is reaped first.
struct ScriptLauncher::Runner {
    explicit Runner(EventLoop& loop) : child(loop) {}
    std::unique_ptr<JobCgroup> cgroup;
    SupervisorRecords::Record record;
    WatchedChild child;
    UniqueFd jobPath;  // the write end of the runner's standard input, where its job's place goes
    std::string summary;
    std::unique_ptr<ScriptOutput> output;  // from when it has its job
};

ScriptLauncher::ScriptLauncher(EventLoop& loop, std::string runner, ScriptLimits limits, ScriptContainment containment,
                               std::function<void(std::optional<JobFailure>)> finished)
    : loop_(loop),
      runner_(std::move(runner)),
      limits_(limits),
      containment_(std::move(containment)),
      finished_(std::move(finished)) {}

ScriptLauncher::~ScriptLauncher() = default;

std::unique_ptr<ScriptLauncher::Runner> ScriptLauncher::startRunner() {
    auto runner = std::make_unique<Runner>(loop_);
    Pipe input;
    if (!makePipe(input, ServerEnd::write)) return nullptr;
    Runner* self = runner.get();
    const uint64_t jobMemoryMiB = limits_.memoryMiB + runtimeAllowanceMiB;
    ChildProgram program{.program = runner_,
                         .arguments = runnerArguments({.memoryMiB = limits_.memoryMiB, .sizeMiB = limits_.sizeMiB}),
                         .input = input.read.get()};
    WatchedChild::Setup setup{
        .program = {},
        // A runner waiting for its job prints nothing; if it did, it would go nowhere.
        .output =
            [self](std::string_view piece) {
                if (self->output) self->output->take(piece);
            },
        .reports = true,
        // In a cgroup, the cgroup is killed; a supervisor, asked to end, ends its tree itself.
        .endLeftovers = containment_.cgroups != nullptr,
        .endTree = containment_.cgroups ? std::function<void(pid_t)>([self](pid_t pid) {
            if (self->cgroup) self->cgroup->kill();
            else ::killpg(pid, SIGKILL);
        })
                                        : [](pid_t supervisor) { ::kill(supervisor, SIGTERM); },
    };
    if (containment_.cgroups) {
        setup.program = std::move(program);
    } else {
        program.arguments.erase(program.arguments.begin());  // argv[0]: the supervisor gives it
        setup.program = {.program = containment_.supervisor,
                         .arguments = supervisorArguments({.memoryMiB = jobMemoryMiB,
                                                           .tasks = limits_.tasks,
                                                           .program = program.program,
                                                           .arguments = std::move(program.arguments)}),
                         .input = input.read.get()};
    }
    if (const int error = runner->child.start(std::move(setup), [this, self](ChildEnd end) { ended(*self, end); })) {
        errno = error;
        return nullptr;
    }
    // The runner waits for its job's path, so nothing of the job runs before it is held.
    if (containment_.cgroups) {
        runner->cgroup =
            JobCgroup::contain(*containment_.cgroups, runner->child.pid(), jobMemoryMiB << 20, limits_.tasks);
        if (!runner->cgroup) {
            const int error = errno;
            runner->child.abandon();
            errno = error;
            return nullptr;
        }
    } else if (containment_.records) {
        runner->record = containment_.records->add(runner->child.pid());
    }
    runner->jobPath = std::move(input.write);
    return runner;
}

std::optional<JobFailure> ScriptLauncher::start(const JobPlace& job, const std::string& summary) {
    std::unique_ptr<Runner> runner = spare_ && spare_->child.running() ? std::move(spare_) : startRunner();
    if (!runner) {
        const int error = errno;
        return JobFailure{
            "NotStarted",
            "The script runner " + runner_ + " could not be started for " + summary + ": " + std::strerror(error) + ".",
            startFailurePasses(error)};
    }
    runner->summary = summary;
    runner->output = std::make_unique<ScriptOutput>(summary);
    // A path is far shorter than a pipe's buffer, so this write does not wait. A runner that
    // has just died does not read it; its end then tells.
    const std::string line = jobLine(job) + "\n";
    [[maybe_unused]] const ssize_t written = ::write(runner->jobPath.get(), line.data(), line.size());
    runner->jobPath.reset();
    runner->child.limitTime(limits_.time);
    running_ = std::move(runner);
    return std::nullopt;
}

bool ScriptLauncher::running() const { return running_ && running_->child.running(); }

void ScriptLauncher::dropSpare() { spare_.reset(); }

void ScriptLauncher::abandon() {
    spare_.reset();
    if (running_ && running_->output) running_->output->finish();
    running_.reset();
}

std::optional<JobFailure> ScriptLauncher::failureOf(const Runner& runner, const ChildEnd& end) const {
    const std::string& summary = runner.summary;
    // The kernel's out-of-memory kill ends every process of the cgroup, the runner by SIGKILL.
    if (runner.cgroup && runner.cgroup->outOfMemory() && end.way != ChildEnd::Way::timedOut)
        return JobFailure{"OutOfMemory", summary + " and the processes it started held more than the " +
                                             std::to_string(limits_.memoryMiB + runtimeAllowanceMiB) +
                                             " MiB they may hold together; every one of them was ended."};
    switch (end.way) {
        case ChildEnd::Way::timedOut:
            return JobFailure{"Timeout", summary + " ran out of time (" + std::to_string(limits_.time.count()) +
                                             " s) and was stopped with every process it started."};
        case ChildEnd::Way::killedBySignal:
            return JobFailure{"Crashed",
                              summary + " crashed: the script runner ended by " + signalName(end.code) + "."};
        case ChildEnd::Way::exited: break;
    }
    if (const std::optional<JobReport> report = decodeJobReport(end.report)) return report->failure;
    return JobFailure{"Crashed", summary + ": the script runner exited with status " + std::to_string(end.code) +
                                     " without telling how the job went."};
}

void ScriptLauncher::ended(Runner& runner, const ChildEnd& end) {
    if (&runner == spare_.get()) {
        // It ended before it had a job (the system ended it, say): the next job starts afresh.
        spare_.reset();
        return;
    }
    runner.output->finish();
    const std::string tail = runner.output->tail();

    std::optional<JobFailure> failure = failureOf(runner, end);
    if (failure && !tail.empty()) failure->reason += " Last output: " + tail;
    // The runner goes before `finished`, which may start the next job. The next runner starts
    // now, so that it loads while no job runs; none is no harm.
    running_.reset();
    if (!spare_) spare_ = startRunner();
    finished_(failure);
}

}  // namespace halvik::server
