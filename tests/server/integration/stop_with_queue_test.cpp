// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Stop signals that find a thousand jobs queued (a fifth of them under AddressSanitizer). The first one works them off;
// a second one soon after ends the server at once and the rest wait in the spool for the next start. Either way every
// accepted job runs, once, or twice for the jobs that were running at the second signal.
#include "tagged_jobs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <iostream>

namespace halvik::testing {
namespace {

constexpr int mails = 500 / sanitizerScale;
constexpr int scripts = 500 / sanitizerScale;

TEST(StopWithQueue, EveryJobRunsAfterAStop) {
    struct Row {
        const char* what;
        bool secondSignal;
    };
    const Row rows[] = {
        {"SIGTERM alone", false},
        {"SIGTERM, then SIGINT while the queue is worked off, then a new start", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Served served({.environment = {{"HALVIK_STOP_GRACE", "3600"}}});
        TaggedJobs jobs(served.sink.home());
        std::vector<int> scriptNumbers;
        for (int n = 0; n < scripts; ++n) scriptNumbers.push_back(mails + n);
        jobs.writeScripts(scriptNumbers);

        std::vector<std::string> ids;
        Hold hold(served);  // the script jobs wait behind it, until the stop
        auto connection = served.connect();
        auto proxy = sdbus::createProxy(*connection, service, objectPath);
        for (int n = 0; n < mails + scripts; ++n) {
            auto call = n < mails ? jobs.mailCall(*proxy, n) : jobs.scriptCall(*proxy, n);
            EXPECT_TRUE(answerOf(proxy->callMethod(call)));
            ids.push_back(TaggedJobs::id(n));
        }
        served.server().signal(SIGTERM, false);
        hold.letGo();
        if (row.secondSignal) {
            // Soon after the first jobs have run, script jobs among them (so the holding job is
            // over), with most of them still queued.
            ASSERT_TRUE(waitUntil(
                [&] {
                    const auto run = jobs.outcomes(served).run;
                    const bool aScriptRan = std::any_of(run.begin(), run.end(), [](const auto& job) {
                        return std::stoi(job.first.substr(job.first.find('-') + 1)) >= mails;
                    });
                    return run.size() >= 20 / sanitizerScale && aScriptRan;
                },
                std::chrono::seconds(60)));
            served.server().signal(SIGINT, false);
        }
        EXPECT_EQ(served.server().signal(0), 0);
        const size_t runBeforeTheRestart = jobs.outcomes(served).run.size();
        if (row.secondSignal) {
            EXPECT_LT(runBeforeTheRestart, ids.size());
            served.restart();
            served.waitUntilIdle(std::chrono::minutes(5));  // mails go at ten a second again
        }

        const TaggedJobs::Outcomes outcomes = jobs.outcomes(served);
        expectEachAtLeastOnce(outcomes, ids, row.secondSignal ? 2 : 0);
        std::cout << "[ MEASURED ] " << row.what << ": " << runBeforeTheRestart << " run before the restart, "
                  << outcomes.run.size() << " in all\n";
    }
}

}  // namespace
}  // namespace halvik::testing
