// agent-server under load: eight clients, each on a connection of its own, send 20,000 calls
// apiece while the jobs some of them queue run; a stop signal then works off the rest. Every call
// must be answered and every job run exactly once.
#include "tagged_jobs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <iostream>
#include <thread>

namespace halvik::testing {
namespace {

constexpr int clientCount = 8;
constexpr int callsPerClient = 20'000;
// One call in this many queues a mail, one more a script job; the rest ask stillBusy. Each job
// costs the serving thread far more than a call (a mail starts sendmail), so this share keeps the
// work-off after the stop short, also under AddressSanitizer.
constexpr int jobEvery = 400;

enum class CallKind { mail, script, stillBusy };

CallKind kindOf(int call) {
    switch (call % jobEvery) {
    case 0: return CallKind::mail;
    case jobEvery / 2: return CallKind::script;
    default: return CallKind::stillBusy;
    }
}

int jobNumber(int client, int call) { return client * callsPerClient + call; }

struct ClientTally {
    int answered = 0;
    std::vector<std::string> accepted;  // ids of the jobs the server took
    std::vector<std::string> refused;
    std::vector<std::string> failures;  // calls that got no answer, with why
};

void runClient(const Served& served, const TaggedJobs& jobs, int client, ClientTally& tally) {
    try {
        auto connection = served.connect();
        auto proxy = sdbus::createProxy(*connection, service, objectPath);
        for (int call = 0; call < callsPerClient; ++call) {
            const CallKind kind = kindOf(call);
            const int n = jobNumber(client, call);
            try {
                sdbus::MethodReply reply = proxy->callMethod(
                    kind == CallKind::mail     ? jobs.mailCall(*proxy, n)
                    : kind == CallKind::script ? jobs.scriptCall(*proxy, n)
                                               : proxy->createMethodCall(service, "stillBusy"));
                bool answer = false;
                reply >> answer;
                ++tally.answered;
                if (kind != CallKind::stillBusy) (answer ? tally.accepted : tally.refused).push_back(TaggedJobs::id(n));
            } catch (const sdbus::Error& e) {
                tally.failures.push_back(TaggedJobs::id(n) + ": " + e.getName() + ": " + e.getMessage());
            }
        }
    } catch (const std::exception& e) {
        tally.failures.push_back(std::string("client ") + std::to_string(client) + ": " + e.what());
    }
}

TEST(AgentServerLoad, EightClientsOfTwentyThousandCallsEach) {
    Served served;
    TaggedJobs jobs(served.sink.home());
    std::vector<int> scripts;
    for (int client = 0; client < clientCount; ++client)
        for (int call = 0; call < callsPerClient; ++call)
            if (kindOf(call) == CallKind::script) scripts.push_back(jobNumber(client, call));
    jobs.writeScripts(scripts);

    std::vector<ClientTally> tallies(clientCount);
    const auto start = std::chrono::steady_clock::now();
    {
        std::vector<std::jthread> clients;
        for (int client = 0; client < clientCount; ++client)
            clients.emplace_back(runClient, std::cref(served), std::cref(jobs), client, std::ref(tallies[static_cast<size_t>(client)]));
    }
    const auto answered = std::chrono::steady_clock::now();
    EXPECT_EQ(served.server.signal(SIGTERM), 0);
    const auto stopped = std::chrono::steady_clock::now();

    std::vector<std::string> accepted;
    for (const ClientTally& tally : tallies) {
        EXPECT_EQ(tally.answered, callsPerClient);
        EXPECT_TRUE(tally.refused.empty()) << tally.refused.size() << " refused, the first " << tally.refused.front();
        EXPECT_TRUE(tally.failures.empty()) << tally.failures.size() << " unanswered, the first " << tally.failures.front();
        accepted.insert(accepted.end(), tally.accepted.begin(), tally.accepted.end());
    }
    EXPECT_EQ(accepted.size(), static_cast<size_t>(2 * clientCount * callsPerClient / jobEvery));
    expectEachExactlyOnce(jobs.outcomes(served), accepted, false);
    EXPECT_EQ(served.server.errors(), "");

    using seconds = std::chrono::duration<double>;
    const double calling = seconds(answered - start).count();
    std::cout << "[ MEASURED ] " << clientCount * callsPerClient << " calls answered in " << calling << " s ("
              << clientCount * callsPerClient / calling << " calls/s); " << accepted.size()
              << " jobs, the rest worked off in " << seconds(stopped - answered).count() << " s after the stop signal\n";
}

}  // namespace
}  // namespace halvik::testing
