// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// agent-server with deferred mail in its spool: how soon it serves after a start with 10,000 of
// them, whether it wakes up while they wait, how fast it answers the status that lists them,
// and how fast a flush of 1,000 of them reaches the local SMTP sink beside 1,000 mails never
// tried, each delivered one at a time at the queue's own pace (the peer).
#include "bus_client.h"
#include "process_counters.h"

#include <benchmark/benchmark.h>
#include <systemd/sd-bus.h>

#include "halvik/unicode/encodings.h"
#include "spool/job_file.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using halvik::server::DeliveryState;
using halvik::server::WallTime;
using halvik::testing::MailSink;
using halvik::testing::PrivateBus;
using halvik::testing::ServerProcess;

using halvik::bench::objectPath;
using halvik::bench::service;
using halvik::bench::switchesOf;

const std::string statusInterface = std::string(service) + ".Status";
const std::string queueInterface = std::string(service) + ".Queue";

// Writes `count` mails into the spool under `home`, deferred to an hour from now when
// `deferred`, else never tried.
void spoolMails(const std::filesystem::path& home, int count, bool deferred) {
    const auto spool = home / ".local/state/halvik/spool";
    std::filesystem::create_directories(spool);
    std::string reason;
    const WallTime now = std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
    DeliveryState state;
    state.attempts = 1;
    state.accepted = now;
    state.nextTry = now + 1h;
    state.lastReason = "sendmail exited with status 75 delivering the mail: cannot connect";
    const std::string stateFile = halvik::server::encodeDeliveryState(state);
    for (int id = 1; id <= count; ++id) {
        const std::u16string subject = u"mail " + halvik::decodeUtf8Replacing(std::to_string(id));
        const std::string job = *halvik::server::encodeJob(
            halvik::server::MailJob{halvik::script::Value(u"body"), halvik::script::Value(subject),
                                    halvik::script::Value(u"ann@example.org")},
            reason);
        std::ofstream(spool / (std::to_string(id) + ".job"), std::ios::binary) << job;
        if (deferred) std::ofstream(spool / (std::to_string(id) + ".state"), std::ios::binary) << stateFile;
    }
}

bool stillBusy(sd_bus* bus) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int busy = 0;
    const int r = sd_bus_call_method(bus, service, objectPath, service, "stillBusy", &error, &reply, "");
    if (r >= 0) sd_bus_message_read(reply, "b", &busy);
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    if (r < 0) throw std::runtime_error("stillBusy failed");
    return busy != 0;
}

// A server started on a spool of 10,000 deferred mails, shared by the benchmarks that read it.
struct DeferredSpool {
    static constexpr int mails = 10'000;
    PrivateBus bus;
    MailSink sink;
    std::optional<ServerProcess> server;
    sd_bus* client = nullptr;
    double startSeconds = 0;

    DeferredSpool() {
        spoolMails(sink.home(), mails, true);
        const auto started = Clock::now();
        server.emplace(bus, sink.home());
        client = halvik::bench::connectTo(bus);
        stillBusy(client);  // answered once every job has been taken back
        startSeconds = std::chrono::duration<double>(Clock::now() - started).count();
    }
    ~DeferredSpool() { sd_bus_flush_close_unref(client); }
};

DeferredSpool& deferredSpool() {
    static DeferredSpool spool;
    return spool;
}

// From starting the program to its first answer, with 10,000 deferred mails to take back;
// then whether it is busy (it must not be) and how often it is scheduled in 5 idle seconds.
void BM_StartWithDeferredMails(benchmark::State& state) {
    for (auto _ : state) {
        DeferredSpool& spool = deferredSpool();
        state.SetIterationTime(spool.startSeconds);
        state.counters["still_busy"] = stillBusy(spool.client) ? 1 : 0;
        const long before = switchesOf(spool.server->pid());
        std::this_thread::sleep_for(5s);
        state.counters["idle_wakeups_in_5s"] = static_cast<double>(switchesOf(spool.server->pid()) - before);
    }
    state.counters["deferred_mails"] = DeferredSpool::mails;
}
BENCHMARK(BM_StartWithDeferredMails)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();

// One property read: the list of deferred mail (the first 1,000 of 10,000 and the count).
void BM_DeferredMailsProperty(benchmark::State& state) {
    sd_bus* bus = deferredSpool().client;
    for (auto _ : state) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        if (sd_bus_get_property(bus, service, objectPath, statusInterface.c_str(), "DeferredMails", &error, &reply,
                                "(ua(tssuxs))") < 0)
            state.SkipWithError("the property could not be read");
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
    }
}
BENCHMARK(BM_DeferredMailsProperty)->Unit(benchmark::kMillisecond);

// What `agent-client status` asks: every property of the status interface in one call.
void BM_StatusGetAll(benchmark::State& state) {
    sd_bus* bus = deferredSpool().client;
    for (auto _ : state) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        if (sd_bus_call_method(bus, service, objectPath, "org.freedesktop.DBus.Properties", "GetAll", &error, &reply,
                               "s", statusInterface.c_str()) < 0)
            state.SkipWithError("GetAll failed");
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
    }
}
BENCHMARK(BM_StatusGetAll)->Unit(benchmark::kMillisecond);

// 1,000 mails to the local sink: flushed from the deferred mail, or (the peer) never tried and
// taken back at the start, each delivered one at a time as the queue paces them. From the
// flush, or from the first answer, until the sink has them all.
void deliverSpooled(benchmark::State& state, bool deferred) {
    constexpr int mails = 1000;
    for (auto _ : state) {
        PrivateBus bus;
        MailSink sink;
        spoolMails(sink.home(), mails, deferred);
        ServerProcess server(bus, sink.home());
        sd_bus* client = halvik::bench::connectTo(bus);
        stillBusy(client);
        const auto started = Clock::now();
        if (deferred) {
            sd_bus_error error = SD_BUS_ERROR_NULL;
            sd_bus_message* reply = nullptr;
            uint32_t flushed = 0;
            if (sd_bus_call_method(client, service, objectPath, queueInterface.c_str(), "Flush", &error, &reply, "") <
                    0 ||
                sd_bus_message_read(reply, "u", &flushed) < 0 || flushed != mails)
                state.SkipWithError("the flush did not take every mail");
            sd_bus_error_free(&error);
            sd_bus_message_unref(reply);
        }
        while (sink.received() < mails) {
            if (Clock::now() - started > 30min) {
                state.SkipWithError("the mails did not all arrive");
                break;
            }
            std::this_thread::sleep_for(100ms);
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        state.SetIterationTime(seconds);
        state.counters["mails_per_s"] = mails / seconds;
        sd_bus_flush_close_unref(client);
    }
}

void BM_FlushDeferredMailsToTheSink(benchmark::State& state) { deliverSpooled(state, true); }
BENCHMARK(BM_FlushDeferredMailsToTheSink)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_DeliverUntriedMailsToTheSink(benchmark::State& state) { deliverSpooled(state, false); }
BENCHMARK(BM_DeliverUntriedMailsToTheSink)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
