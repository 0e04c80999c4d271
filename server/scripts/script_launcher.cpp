#include "scripts/script_launcher.h"

#include "core/job_report.h"
#include "process/child_end_text.h"
#include "scripts/runner_command.h"

#include <cstring>

namespace halvik::server {

ScriptLauncher::ScriptLauncher(EventLoop& loop, std::string runner, ScriptLimits limits,
                               std::function<void(std::optional<JobFailure>)> finished)
    : runner_(std::move(runner)), limits_(limits), finished_(std::move(finished)), child_(loop) {}

std::optional<JobFailure> ScriptLauncher::start(const std::filesystem::path& jobFile, const std::string& summary) {
    summary_ = summary;
    output_ = std::make_unique<ScriptOutput>(summary);
    WatchedChild::Setup setup{
        .program = {.program = runner_,
                    .arguments = runnerArguments(
                        {.memoryMiB = limits_.memoryMiB, .sizeMiB = limits_.sizeMiB, .jobFile = jobFile.string()})},
        .output = [this](std::string_view piece) { output_->take(piece); },
        .reports = true,
        .timeLimit = limits_.time,
        .endLeftovers = true,
    };
    if (const int error = child_.start(std::move(setup), [this](ChildEnd end) { ended(end); }))
        return JobFailure{"NotStarted", "The script runner " + runner_ + " could not be started for " + summary + ": " +
                                            std::strerror(error) + "."};
    return std::nullopt;
}

void ScriptLauncher::abandon() {
    child_.abandon();
    if (output_) output_->finish();
    output_.reset();
}

void ScriptLauncher::ended(const ChildEnd& end) {
    output_->finish();
    const std::string tail = output_->tail();
    output_.reset();

    std::optional<JobFailure> failure;
    switch (end.way) {
    case ChildEnd::Way::timedOut:
        failure = JobFailure{"Timeout", summary_ + " ran out of time (" + std::to_string(limits_.time.count()) +
                                            " s) and was stopped with every process it started."};
        break;
    case ChildEnd::Way::killedBySignal:
        failure = JobFailure{"Crashed", summary_ + " crashed: the script runner ended by " + signalName(end.code) + "."};
        break;
    case ChildEnd::Way::exited:
        if (const std::optional<JobReport> report = decodeJobReport(end.report)) {
            failure = report->failure;
        } else {
            failure = JobFailure{"Crashed", summary_ + ": the script runner exited with status " +
                                                std::to_string(end.code) + " without telling how the job went."};
        }
        break;
    }
    if (failure && !tail.empty()) failure->reason += " Last output: " + tail;
    finished_(failure);
}

}  // namespace halvik::server
