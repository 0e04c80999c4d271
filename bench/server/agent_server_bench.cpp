// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// agent-server on a private bus: what a call costs, how many pipelined calls it takes per second,
// and how much memory it holds idle and with 10,000 queued mails.
#include "bus_client.h"
#include "process_counters.h"

#include <benchmark/benchmark.h>
#include <systemd/sd-bus.h>

#include "spool/job_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using halvik::testing::PrivateBus;
using halvik::testing::ServerProcess;
using halvik::testing::TempDir;

using halvik::bench::service;
using halvik::bench::switchesOf;
constexpr const char* path = halvik::bench::objectPath;

// A server of its own on a bus of its own; its home has no mail settings, so the mails it runs
// fail fast (ten per second) and are deferred, which leaves the measurements alone.
struct Setup {
    PrivateBus bus;
    TempDir home;
    ServerProcess server{bus, home.path()};
    sd_bus* client = halvik::bench::connectTo(bus);

    ~Setup() { sd_bus_flush_close_unref(client); }
};

Setup& shared() {
    static Setup setup;
    return setup;
}

const std::string body(1024, 'x');

bool call(sd_bus* bus, const char* interface, const char* method, bool mail) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int r = mail ? sd_bus_call_method(bus, service, path, interface, method, &error, &reply, "vvv", "s", body.c_str(),
                                      "s", "Subject", "s", "a@example.org")
                 : sd_bus_call_method(bus, service, path, interface, method, &error, &reply, "");
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    return r >= 0;
}

void BM_SendMailAccepted(benchmark::State& state) {
    sd_bus* bus = shared().client;
    for (auto _ : state)
        if (!call(bus, service, "sendMail", true)) state.SkipWithError("call failed");
}
BENCHMARK(BM_SendMailAccepted);

// Measured after BM_SendMailAccepted, so that both meet a server whose timer is running.
void BM_StillBusy(benchmark::State& state) {
    sd_bus* bus = shared().client;
    for (auto _ : state)
        if (!call(bus, service, "stillBusy", false)) state.SkipWithError("call failed");
}
BENCHMARK(BM_StillBusy);

// The other peer: what a commit to the spool cannot do without, one small file written and
// synced in the spool's file system (the server's home lies in the temporary folder too).
void BM_WriteAndFsync(benchmark::State& state) {
    TempDir folder;
    const std::string file = (folder.path() / "synced").string();
    for (auto _ : state) {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || ::write(fd, body.data(), body.size()) < 0 || ::fsync(fd) != 0)
            state.SkipWithError("fsync failed");
        ::close(fd);
    }
}
BENCHMARK(BM_WriteAndFsync);

// The peer: the round trip to the same connection answered by sd-bus itself.
void BM_PeerPing(benchmark::State& state) {
    sd_bus* bus = shared().client;
    for (auto _ : state)
        if (!call(bus, "org.freedesktop.DBus.Peer", "Ping", false)) state.SkipWithError("call failed");
}
BENCHMARK(BM_PeerPing);

// One client sends a batch of calls without waiting, then collects the answers: sendMail, each
// answered once its job is in the spool, beside stillBusy, which writes nothing.
void pipelined(benchmark::State& state, bool mail) {
    sd_bus* bus = shared().client;
    const auto batch = state.range(0);
    int64_t answered = 0;
    for (auto _ : state) {
        const halvik::bench::Answers answers = halvik::bench::callPipelined(bus, batch, mail ? body.c_str() : nullptr);
        if (mail && answers.accepted != batch) state.SkipWithError("a call was not accepted");
        answered += answers.answered;
    }
    state.SetItemsProcessed(answered);
}

void BM_SendMailPipelined(benchmark::State& state) { pipelined(state, true); }
BENCHMARK(BM_SendMailPipelined)->Arg(1000)->UseRealTime();

void BM_StillBusyPipelined(benchmark::State& state) { pipelined(state, false); }
BENCHMARK(BM_StillBusyPipelined)->Arg(1000)->UseRealTime();

long residentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
    return -1;
}

// A fresh server: resident memory idle, how often it wakes up idle, and what 10,000 queued 1 KB
// mails add.
void BM_Memory(benchmark::State& state) {
    for (auto _ : state) {
        PrivateBus bus;
        TempDir home;
        ServerProcess server(bus, home.path());
        sd_bus* client = halvik::bench::connectTo(bus);
        call(client, service, "stillBusy", false);
        const long idle = residentKiB(server.pid());
        const long switchesBefore = switchesOf(server.pid());
        std::this_thread::sleep_for(std::chrono::seconds(5));
        state.counters["idle_wakeups_in_5s"] = static_cast<double>(switchesOf(server.pid()) - switchesBefore);
        for (int i = 0; i < 10'000; ++i) call(client, service, "sendMail", true);
        const long queued = residentKiB(server.pid());
        sd_bus_flush_close_unref(client);
        state.counters["idle_MB"] = static_cast<double>(idle) / 1024;
        state.counters["added_by_10k_mails_MB"] = static_cast<double>(queued - idle) / 1024;
    }
}
BENCHMARK(BM_Memory)->Iterations(1)->Unit(benchmark::kMillisecond);

// Start-up with 100,000 jobs in the spool: from starting the program to its first answer, which
// comes only once every job has been taken back.
void BM_StartWithSpooledJobs(benchmark::State& state) {
    const int jobs = static_cast<int>(state.range(0));
    std::string reason;
    const std::string job = *halvik::server::encodeJob(
        halvik::server::MailJob{halvik::script::Value(u"body"), halvik::script::Value(u"Spooled"),
                                halvik::script::Value(u"a@example.org")},
        reason);
    for (auto _ : state) {
        PrivateBus bus;
        TempDir home;
        const auto spool = home.path() / ".local/state/halvik/spool";
        std::filesystem::create_directories(spool);
        for (int id = 1; id <= jobs; ++id)
            std::ofstream(spool / (std::to_string(id) + ".job"), std::ios::binary) << job;
        const auto started = std::chrono::steady_clock::now();
        ServerProcess server(bus, home.path());
        sd_bus* client = halvik::bench::connectTo(bus);
        if (!call(client, service, "stillBusy", false)) state.SkipWithError("the server did not answer");
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        sd_bus_flush_close_unref(client);
    }
}
BENCHMARK(BM_StartWithSpooledJobs)->Arg(100'000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
