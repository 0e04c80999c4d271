// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// agent-server under load: eight clients, each on a connection of its own, send 20,000 calls
// apiece while the jobs some of them queue run; a stop signal then works off the rest. Every call
// must be answered and every accepted job run exactly once.
#include "tagged_jobs.h"

#include <poll.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <iostream>
#include <thread>

namespace halvik::testing {
namespace {

constexpr int clientCount = 8;
constexpr int callsPerClient = 20'000;
// One call in this many queues a mail, one more a script job; the rest ask stillBusy. Each job
// costs far more than a call (a mail starts two programs), so this share keeps the work-off after
// the stop short.
constexpr int jobEvery = 400 * sanitizerScale;

enum class CallKind { mail, script, stillBusy };

CallKind kindOf(int call) {
    switch (call % jobEvery) {
        case 0: return CallKind::mail;
        case jobEvery / 2: return CallKind::script;
        default: return CallKind::stillBusy;
    }
}

int jobNumber(int client, int call) { return client * callsPerClient + call; }

// Calls a client keeps in flight: it sends the next one as soon as an answer frees a place, so
// the bus and the server always have calls to pass on and to answer.
constexpr int callsInFlight = 16;

struct ClientTally {
    int answered = 0;                   // by the server
    int unowned = 0;                    // by the bus: the server had given up its name
    std::vector<std::string> accepted;  // ids of the jobs the server took
    std::vector<std::string> refused;
    std::vector<std::string> failures;  // calls that got no answer, with why
};

void runClient(const Served& served, const TaggedJobs& jobs, int client, int calls, std::atomic<int>& callsMade,
               ClientTally& tally) {
    try {
        auto connection = served.connect();
        auto proxy = sdbus::createProxy(*connection, service, objectPath);
        int sent = 0, done = 0;
        auto send = [&](int call) {
            const CallKind kind = kindOf(call);
            const int n = jobNumber(client, call);
            const std::string id = TaggedJobs::id(n);
            auto message = kind == CallKind::mail     ? jobs.mailCall(*proxy, n)
                           : kind == CallKind::script ? jobs.scriptCall(*proxy, n)
                                                      : proxy->createMethodCall(service, "stillBusy");
            proxy->callMethod(
                message, [&tally, &done, &callsMade, kind, id](sdbus::MethodReply& reply, const sdbus::Error* error) {
                    ++done;
                    ++callsMade;
                    if (error && error->getName() == "org.freedesktop.DBus.Error.ServiceUnknown") {
                        ++tally.unowned;
                    } else if (error) {
                        tally.failures.push_back(id + ": " + error->getName() + ": " + error->getMessage());
                    } else {
                        bool answer = false;
                        reply >> answer;
                        ++tally.answered;
                        if (kind != CallKind::stillBusy) (answer ? tally.accepted : tally.refused).push_back(id);
                    }
                });
        };
        while (done < calls) {
            while (sent < calls && sent - done < callsInFlight) send(sent++);
            if (connection->processPendingRequest()) continue;
            const sdbus::IConnection::PollData bus = connection->getEventLoopPollData();
            pollfd waiting{bus.fd, static_cast<short>(bus.events), 0};
            ::poll(&waiting, 1, bus.getPollTimeout());
        }
    } catch (const std::exception& e) {
        tally.failures.push_back("client " + std::to_string(client) + ": " + e.what());
    }
}

struct LoadResult {
    std::vector<std::string> accepted;
    int answered = 0, unowned = 0;
    double callingSeconds = 0, workOffSeconds = 0;  // the clients' time, the server's after them
};

// Runs the clients, `calls` each, against the server and stops it with SIGTERM once `stopAfter`
// calls were answered (after the last client finished, when that is all of them); expects every
// call answered, by the server or, after the stop, by the bus, and every accepted job run exactly
// once.
LoadResult runLoad(int calls, int stopAfter) {
    // The stop signal must find every accepted job run, however long the work-off takes here.
    Served served({.environment = {{"HALVIK_STOP_GRACE", "3600"}}});
    TaggedJobs jobs(served.sink.home());
    std::vector<int> scripts;
    for (int client = 0; client < clientCount; ++client)
        for (int call = 0; call < calls; ++call)
            if (kindOf(call) == CallKind::script) scripts.push_back(jobNumber(client, call));
    jobs.writeScripts(scripts);

    std::vector<ClientTally> tallies(clientCount);
    std::atomic<int> callsMade = 0;
    const bool stopInTheMiddle = stopAfter < clientCount * calls;
    const auto start = std::chrono::steady_clock::now();
    {
        std::vector<std::jthread> clients;
        for (int client = 0; client < clientCount; ++client)
            clients.emplace_back(runClient, std::cref(served), std::cref(jobs), client, calls, std::ref(callsMade),
                                 std::ref(tallies[static_cast<size_t>(client)]));
        if (stopInTheMiddle) {
            EXPECT_TRUE(waitUntil([&] { return callsMade >= stopAfter; }, std::chrono::minutes(5)));
            served.server().signal(SIGTERM, false);
        }
    }
    const auto answered = std::chrono::steady_clock::now();
    EXPECT_EQ(served.server().signal(stopInTheMiddle ? 0 : SIGTERM), 0);
    const auto stopped = std::chrono::steady_clock::now();

    LoadResult result;
    for (const ClientTally& tally : tallies) {
        EXPECT_EQ(tally.answered + tally.unowned, calls);
        EXPECT_TRUE(tally.refused.empty()) << tally.refused.size() << " refused, the first " << tally.refused.front();
        EXPECT_TRUE(tally.failures.empty())
            << tally.failures.size() << " unanswered, the first " << tally.failures.front();
        result.accepted.insert(result.accepted.end(), tally.accepted.begin(), tally.accepted.end());
        result.answered += tally.answered;
        result.unowned += tally.unowned;
    }
    expectEachExactlyOnce(jobs.outcomes(served), result.accepted, false);
    EXPECT_EQ(served.server().errorsBesideStart(), "");
    using seconds = std::chrono::duration<double>;
    result.callingSeconds = seconds(answered - start).count();
    result.workOffSeconds = seconds(stopped - answered).count();
    return result;
}

TEST(AgentServerLoad, EightClientsOfTwentyThousandCallsEach) {
    constexpr int callCount = clientCount * callsPerClient;
    const LoadResult result = runLoad(callsPerClient, callCount);
    EXPECT_EQ(result.answered, callCount);
    EXPECT_EQ(result.accepted.size(), static_cast<size_t>(2 * callCount / jobEvery));
    std::cout << "[ MEASURED ] " << callCount << " calls answered in " << result.callingSeconds << " s ("
              << callCount / result.callingSeconds << " calls/s); " << result.accepted.size()
              << " jobs, the rest worked off in " << result.workOffSeconds << " s after the stop signal\n";
}

// The stop signal comes while the clients call: the calls the server took before it gave up its
// name are answered and their jobs run; the later ones are answered by the bus (no such name).
// The stop is what is tested here, not the volume, so each client calls a quarter as often.
TEST(AgentServerLoad, StopSignalInTheMiddleOfTheLoad) {
    constexpr int calls = callsPerClient / 4;
    const LoadResult result = runLoad(calls, clientCount * calls / 2);
    EXPECT_GE(result.answered, clientCount * calls / 2);
    EXPECT_GT(result.unowned, 0);
    std::cout << "[ MEASURED ] " << result.answered << " calls answered by the server, " << result.unowned
              << " by the bus after the stop; " << result.accepted.size() << " jobs run\n";
}

}  // namespace
}  // namespace halvik::testing
