// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// How fast agent-server answers while its jobs and other callers do their worst: a probe calls
// stillBusy every 10 ms (and sendMail every 100 ms) while a script spins, while sendmail hangs on
// a mail server that never answers, while 1,000 mails are delivered, while a script writes
// 100 MB, while another caller sends sets of 40,000 arrays or mails of 24 MiB, while another
// program writes 3 GB to the spool's file system and while 8 clients pipeline sendMail, beside
// the same probe on an idle server in the same run. Each benchmark runs once and reports the
// percentiles of the answer times as counters. Beside them, two answers no server code gives: the
// bus daemon's own to GetId (busDaemon_*), and the Ping that the bus library answers inside the
// server's process as it reads it (peerPing_*): what the bus alone makes a caller wait, which
// no server on it can answer faster;
// and the share of the time the server's serving thread ran (servingThread_busy_pct): when it
// is low, a slow answer waited elsewhere (in the bus, or for a core).
#include "bus/bus_value.h"
#include "bus_client.h"
#include "disk_flood.h"
#include "halvik/unicode/encodings.h"
#include "process_counters.h"

#include <benchmark/benchmark.h>
#include <sdbus-c++/sdbus-c++.h>
#include <systemd/sd-bus.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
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

    // A call answered without any of the server's code: the bus daemon's GetId, or the Ping
    // that the bus library answers inside the server's process as soon as it reads it.
    void callWithoutTheServer(bool busDaemon) const {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        if (busDaemon)
            sd_bus_call_method(client, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId",
                               &error, &reply, "");
        else sd_bus_call_method(client, service, objectPath, "org.freedesktop.DBus.Peer", "Ping", &error, &reply, "");
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
    }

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
    std::vector<double> stillBusy, sendMail, busDaemon, peerPing;
    const double servingSeconds = halvik::bench::mainThreadSecondsOf(stage.server.pid());
    const auto start = Clock::now();
    auto next = start;
    for (int slot = 0; !(slot % 100 == 99 && done()) && Clock::now() - start < longest; ++slot) {
        std::this_thread::sleep_until(next);
        next += 10ms;
        const bool mail = slot % 10 == 9;
        const auto sent = Clock::now();
        const bool answer =
            mail ? stage.call("sendMail", {"probe", "Probe", "probe@example.org"}) : stage.call("stillBusy");
        const auto answered = Clock::now();
        if (mail && !answer) state.SkipWithError("a probe mail was refused");
        (mail ? sendMail : stillBusy).push_back(std::chrono::duration<double, std::milli>(answered - sent).count());
        // Every other slot, one of the two calls that no server code answers.
        const bool daemon = slot % 2 == 0;
        stage.callWithoutTheServer(daemon);
        (daemon ? busDaemon : peerPing)
            .push_back(std::chrono::duration<double, std::milli>(Clock::now() - answered).count());
    }
    report(state, "stillBusy", std::move(stillBusy));
    report(state, "sendMail", std::move(sendMail));
    report(state, "busDaemon", std::move(busDaemon));
    report(state, "peerPing", std::move(peerPing));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.counters["servingThread_busy_pct"] =
        100 * (halvik::bench::mainThreadSecondsOf(stage.server.pid()) - servingSeconds) / seconds;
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

// Runs `load` on a thread of its own while the probe calls, until the load ends; `load` returns
// why it failed, if it did.
void probeDuring(benchmark::State& state, const Stage& stage, const std::function<std::optional<std::string>()>& load,
                 Clock::duration longest) {
    std::atomic<bool> ended{false};
    std::optional<std::string> failure;
    std::thread loader([&] {
        failure = load();
        ended = true;
    });
    probe(
        state, stage, [&] { return ended.load(); }, longest);
    loader.join();
    if (failure) state.SkipWithError(failure->c_str());
}

// Another caller sends ten script jobs, one after the other, each with a set of 40,000
// one-element arrays as its parameter.
void BM_AnswersWhileSetsOfFortyThousandArraysArrive(benchmark::State& state) {
    using namespace halvik::script;
    Array members;
    for (int64_t i = 0; i < 40'000; ++i) members.emplace_back(Array{i});
    const Value parameter(Set(std::move(members)));
    for (auto _ : state) {
        Stage stage;
        const auto file = stage.sink.home() / "take.lua";
        std::ofstream(file) << "function take(set) end\n";
        probeDuring(
            state, stage,
            [&]() -> std::optional<std::string> {
                auto connection = sdbus::createSessionBusConnectionWithAddress(stage.bus.address());
                auto proxy = sdbus::createProxy(*connection, service, objectPath);
                for (int n = 0; n < 10; ++n) {
                    auto call = proxy->createMethodCall(service, "executeScript");
                    halvik::server::writeBusVariant(call, Value(halvik::decodeUtf8Replacing(file.string())));
                    halvik::server::writeBusVariant(call, Value(u"take"));
                    halvik::server::writeBusVariant(call, parameter);
                    bool accepted = false;
                    try {
                        proxy->callMethod(call, 120s) >> accepted;
                    } catch (const sdbus::Error& error) {
                        return error.what();
                    }
                    if (!accepted) return "a set was refused";
                }
                return std::nullopt;
            },
            5min);
    }
}
BENCHMARK(BM_AnswersWhileSetsOfFortyThousandArraysArrive)->Iterations(1)->Unit(benchmark::kSecond);

// Another caller sends ten mails of 24 MiB, one after the other; they are delivered meanwhile.
void BM_AnswersWhileMailsOf24MiBArrive(benchmark::State& state) {
    const std::string body(size_t{24} << 20, 'm');
    for (auto _ : state) {
        Stage stage;
        probeDuring(
            state, stage,
            [&]() -> std::optional<std::string> {
                sd_bus* client = halvik::bench::connectTo(stage.bus);
                std::optional<std::string> failure;
                for (int n = 0; n < 10 && !failure; ++n) {
                    sd_bus_error error = SD_BUS_ERROR_NULL;
                    sd_bus_message* reply = nullptr;
                    int accepted = 0;
                    if (sd_bus_call_method(client, service, objectPath, service, "sendMail", &error, &reply, "vvv", "s",
                                           body.c_str(), "s", "Big", "s", "a@example.org") < 0 ||
                        sd_bus_message_read(reply, "b", &accepted) < 0 || !accepted)
                        failure = "a big mail was refused";
                    sd_bus_error_free(&error);
                    sd_bus_message_unref(reply);
                }
                sd_bus_flush_close_unref(client);
                return failure;
            },
            5min);
    }
}
BENCHMARK(BM_AnswersWhileMailsOf24MiBArrive)->Iterations(1)->Unit(benchmark::kSecond);

// Another program writes 3 GB to a file beside the spool, without syncing it.
void BM_AnswersWhileAProgramWrites3GB(benchmark::State& state) {
    for (auto _ : state) {
        Stage stage;
        halvik::bench::DiskFlood flood(stage.sink.home() / "flood", uint64_t{3'000'000'000}, false);
        probe(
            state, stage, [&] { return !flood.running(); }, 10min);
    }
}
BENCHMARK(BM_AnswersWhileAProgramWrites3GB)->Iterations(1)->Unit(benchmark::kSecond);

// 8 clients, each on a connection of its own, send 5,000 small mails each in pipelined batches
// of 100; the rate at which their calls were accepted is reported beside the probe's times.
void BM_AnswersBesideEightPipeliningClients(benchmark::State& state) {
    const std::string body(1024, 'x');
    for (auto _ : state) {
        Stage stage;
        double rate = 0;
        probeDuring(
            state, stage,
            [&]() -> std::optional<std::string> {
                std::atomic<int64_t> accepted{0};
                const auto start = Clock::now();
                std::vector<std::thread> clients;
                for (int c = 0; c < 8; ++c)
                    clients.emplace_back([&] {
                        sd_bus* client = halvik::bench::connectTo(stage.bus);
                        for (int batch = 0; batch < 50; ++batch)
                            accepted += halvik::bench::callPipelined(client, 100, body.c_str()).accepted;
                        sd_bus_flush_close_unref(client);
                    });
                for (std::thread& client : clients) client.join();
                rate = static_cast<double>(accepted) / std::chrono::duration<double>(Clock::now() - start).count();
                if (accepted != 8 * 5000) return "a pipelined mail was refused";
                return std::nullopt;
            },
            5min);
        state.counters["accepted_per_s"] = rate;
    }
}
BENCHMARK(BM_AnswersBesideEightPipeliningClients)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
