// Stop signals that find a thousand jobs queued: the first one works them all off; a second one
// soon after logs each job still left, so that every job is either run or logged, never both.
#include "tagged_jobs.h"

#include <gtest/gtest.h>

#include <csignal>
#include <iostream>

namespace halvik::testing {
namespace {

constexpr int mails = 500;
constexpr int scripts = 500;

TEST(StopWithQueue, EveryJobIsRunOrLoggedOnce) {
    struct Row {
        const char* what;
        bool secondSignal;
    };
    const Row rows[] = {
        {"SIGTERM alone", false},
        {"SIGTERM, then SIGINT while the queue is worked off", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Served served;
        TaggedJobs jobs(served.sink.home());
        std::vector<int> scriptNumbers;
        for (int n = 0; n < scripts; ++n) scriptNumbers.push_back(mails + n);
        jobs.writeScripts(scriptNumbers);

        std::vector<std::string> ids;
        Hold hold(served);
        auto connection = served.connect();
        auto proxy = sdbus::createProxy(*connection, service, objectPath);
        for (int n = 0; n < mails + scripts; ++n) {
            auto call = n < mails ? jobs.mailCall(*proxy, n) : jobs.scriptCall(*proxy, n);
            call.dontExpectReply();
            proxy->callMethod(call);
            ids.push_back(TaggedJobs::id(n));
        }
        roundTripToTheBus(*connection);
        served.server.signal(SIGTERM, false);
        hold.letGo();
        if (row.secondSignal) {
            // Soon after the first jobs have run, with most of them still queued.
            ASSERT_TRUE(waitUntil([&] { return served.sink.messages().size() >= 20; }, std::chrono::seconds(30)));
            served.server.signal(SIGINT, false);
        }
        EXPECT_EQ(served.server.signal(0), 0);

        const TaggedJobs::Outcomes outcomes = jobs.outcomes(served);
        expectEachExactlyOnce(outcomes, ids, row.secondSignal);
        if (row.secondSignal) {
            EXPECT_FALSE(outcomes.run.empty());
            EXPECT_FALSE(outcomes.logged.empty());
        }
        std::cout << "[ MEASURED ] " << row.what << ": " << outcomes.run.size() << " run, " << outcomes.logged.size()
                  << " logged as left\n";
    }
}

}  // namespace
}  // namespace halvik::testing
