// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// What it costs to run a script job in a program of its own (hand the job to the runner, read
// the job, load the script, call the handler, report, end), below the supervisor that holds its
// process tree where the server has no delegated cgroup, beside running the same job in process.
// Jobs come one a tick, so the runner started ahead is ready for each.
#include "loop/event_loop.h"
#include "scripts/run_script_job.h"
#include "scripts/script_launcher.h"
#include "spool/job_file.h"
#include "temp_dir.h"

#include "halvik/unicode/encodings.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using namespace halvik::server;
namespace script = halvik::script;

// A trivial handler and its job file, in a folder of their own.
struct TrivialJob {
    halvik::testing::TempDir temp;
    const std::filesystem::path& folder = temp.path();
    ScriptJob job;
    std::filesystem::path jobFile;

    TrivialJob() {
        std::ofstream(folder / "trivial.lua") << "function trivial(x) return x end\n";
        job = {halvik::decodeUtf8Replacing((folder / "trivial.lua").string()), script::Value(1),
               script::Value(u"trivial")};
        std::string reason;
        jobFile = folder / "1.job";
        std::ofstream(jobFile, std::ios::binary) << *encodeJob(job, reason);
    }
};

void BM_ScriptJobInProcess(benchmark::State& state) {
    TrivialJob trivial;
    for (auto _ : state)
        if (runScriptJob(trivial.job, {})) state.SkipWithError("the job failed");
}
BENCHMARK(BM_ScriptJobInProcess)->Unit(benchmark::kMillisecond);

void BM_ScriptJobInRunner(benchmark::State& state) {
    TrivialJob trivial;
    EventLoop loop;
    bool finished = false;
    bool failed = false;
    ScriptLauncher launcher(loop, SCRIPT_RUNNER,
                            {.time = std::chrono::seconds(60), .memoryMiB = 1024, .sizeMiB = 16, .tasks = 256},
                            {.supervisor = AGENT_JOB_SUPERVISOR}, [&](std::optional<JobFailure> failure) {
                                finished = true;
                                failed = failure.has_value();
                            });
    for (auto _ : state) {
        // Jobs come at most ten a second: the runner started behind the last job is ready.
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        state.ResumeTiming();
        finished = false;
        if (launcher.start({trivial.jobFile}, "trivial")) state.SkipWithError("the runner did not start");
        while (!finished) loop.turn(std::chrono::milliseconds(-1));
        if (failed) state.SkipWithError("the job failed");
    }
}
BENCHMARK(BM_ScriptJobInRunner)->Iterations(50)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
