// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// How fast agent-server answers while its jobs do their worst: a probe calls stillBusy every 10 ms
// (and sendMail every 100 ms) while a script spins, while sendmail hangs on a mail server that
// never answers, while 1,000 mails are delivered and while a script writes 100 MB, beside the
// same probe on an idle server in the same run. Each benchmark runs once and reports the
// percentiles of the answer times as counters.
#include "bus_client.h"

#include <benchmark/benchmark.h>
#include <systemd/sd-bus.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using halvik::testing::MailSink;
using halvik::testing::PrivateBus;
using halvik::testing::ServerOptions;
using halvik::testing::ServerProcess;
using halvik::testing::SilentPort;

using halvik::bench::objectPath;
using halvik::bench::service;

// A server on a bus of its own, its mail going to an SMTP sink, and a client connection.
struct Stage {
    PrivateBus bus;
    MailSink sink;
    ServerProcess server{bus, sink.home(), ServerOptions{.environment = {{"HALVIK_SCRIPT_TIME_LIMIT", "3600"}}}};
    sd_bus* client = halvik::bench::connectTo(bus);

    Stage() = default;
    ~Stage() { sd_bus_flush_close_unref(client); }
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;

    // One call; whether the server answered true.
    bool call(const char* method, const std::vector<std::string>& texts = {}) const {
        sd_bus_message* message = nullptr;
        sd_bus_message* reply = nullptr;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message_new_method_call(client, &message, service, objectPath, service, method);
        for (const std::string& text : texts) sd_bus_message_append(message, "v", "s", text.c_str());
        int answer = 0;
        const bool answered = sd_bus_call(client, message, 30'000'000, &error, &reply) >= 0 &&
                              sd_bus_message_read(reply, "b", &answer) >= 0;
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
        sd_bus_message_unref(message);
        return answered && answer;
    }

    void script(const std::string& source) const {
        const auto file = sink.home() / "load.lua";
        std::ofstream(file) << source;
        if (!call("executeScript", {file.string(), "load", "x"}))
            throw std::runtime_error("the script job was refused");
    }
};

// The answer times of a probe in milliseconds, as counters: p50, p99 and max.
void report(benchmark::State& state, const char* call, std::vector<double> times) {
    if (times.empty()) return;
    std::sort(times.begin(), times.end());
    const auto at = [&](double share) {
        return times[std::min(times.size() - 1, static_cast<size_t>(share * static_cast<double>(times.size())))];
    };
    state.counters[std::string(call) + "_p50_ms"] = at(0.5);
    state.counters[std::string(call) + "_p99_ms"] = at(0.99);
    state.counters[std::string(call) + "_max_ms"] = times.back();
    state.counters[std::string(call) + "_calls"] = static_cast<double>(times.size());
}

// Probes until `done` says so (asked once a second) or `longest` has passed.
void probe(benchmark::State& state, const Stage& stage, const std::function<bool()>& done, Clock::duration longest) {
    std::vector<double> stillBusy, sendMail;
    const auto start = Clock::now();
    auto next = start;
    for (int slot = 0; !(slot % 100 == 99 && done()) && Clock::now() - start < longest; ++slot) {
        std::this_thread::sleep_until(next);
        next += 10ms;
        const bool mail = slot % 10 == 9;
        const auto sent = Clock::now();
        const bool answer =
            mail ? stage.call("sendMail", {"probe", "Probe", "probe@example.org"}) : stage.call("stillBusy");
        const double took = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
        if (mail && !answer) state.SkipWithError("a probe mail was refused");
        (mail ? sendMail : stillBusy).push_back(took);
    }
    report(state, "stillBusy", std::move(stillBusy));
    report(state, "sendMail", std::move(sendMail));
}

void BM_AnswersWhileIdle(benchmark::State& state) {
    for (auto _ : state) {
        Stage stage;
        probe(
            state, stage, [] { return false; }, 20s);
    }
}
BENCHMARK(BM_AnswersWhileIdle)->Iterations(1)->Unit(benchmark::kSecond);

void BM_AnswersWhileAScriptSpins(benchmark::State& state) {
    for (auto _ : state) {
        Stage stage;
        stage.script("function load() while true do end end\n");
        probe(
            state, stage, [] { return false; }, 60s);
    }
}
BENCHMARK(BM_AnswersWhileAScriptSpins)->Iterations(1)->Unit(benchmark::kSecond);

void BM_AnswersWhileSendmailHangs(benchmark::State& state) {
    for (auto _ : state) {
        Stage stage;
        SilentPort silent;
        halvik::testing::pointMsmtpAt(stage.sink.home(), silent.port());
        stage.call("sendMail", {"body", "Stuck", "a@example.org"});
        if (!silent.connected(30s)) state.SkipWithError("sendmail never connected");
        probe(
            state, stage, [] { return false; }, 30s);
    }
}
BENCHMARK(BM_AnswersWhileSendmailHangs)->Iterations(1)->Unit(benchmark::kSecond);

void BM_AnswersWhileAThousandMailsGoOut(benchmark::State& state) {
    for (auto _ : state) {
        Stage stage;
        for (int n = 0; n < 1000; ++n) stage.call("sendMail", {"body " + std::to_string(n), "Load", "a@example.org"});
        probe(
            state, stage, [&] { return stage.sink.messages().size() >= 1000; }, 10min);
    }
}
BENCHMARK(BM_AnswersWhileAThousandMailsGoOut)->Iterations(1)->Unit(benchmark::kSecond);

void BM_AnswersWhileAScriptWrites100MB(benchmark::State& state) {
    for (auto _ : state) {
        Stage stage;
        const auto done = stage.sink.home() / "done";
        stage.script("function load() local s = string.rep('z', 1e6) for i = 1, 100 do io.write(s) end\n"
                     "  io.open([[" +
                     done.string() + "]], 'w'):close() end\n");
        probe(
            state, stage, [&] { return std::filesystem::exists(done); }, 5min);
    }
}
BENCHMARK(BM_AnswersWhileAScriptWrites100MB)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
