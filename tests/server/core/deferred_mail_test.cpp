// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Mail whose delivery fails, on the job server alone with a clock the test moves: deferred mail
// is tried on its schedule until it is given up, holds back no other mail, keeps the server
// neither busy nor awake but for one alarm, and failed mail is kept, listed and put back on
// request. Script jobs whose runner cannot start wait at the head of their queue.
#include "core/job_summary.h"
#include "job_server_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace halvik::server {
namespace {

using namespace std::chrono_literals;

const JobFailure passing{"DeliveryFailed", "sendmail exited with status 75 delivering the mail: cannot connect", true};
const JobFailure permanent{"DeliveryFailed", "sendmail exited with status 65 delivering the mail: 550 no such user",
                           false};

MailJob mailJob(const char16_t* subject) { return MailJob{Value(u"body"), Value(subject), Value(u"a@b.c")}; }

DeliveryState deferredUntil(WallTime accepted, WallTime nextTry, uint32_t attempts = 1) {
    DeliveryState state;
    state.attempts = attempts;
    state.accepted = accepted;
    state.nextTry = nextTry;
    state.lastReason = "cannot connect";
    return state;
}

DeliveryState failedAt(WallTime when) {
    DeliveryState state;
    state.attempts = 1;
    state.accepted = when;
    state.failedAt = when;
    state.lastReason = "550 no such user";
    return state;
}

TEST(Backoff, DoublesUpToTheLongest) {
    struct Row {
        Backoff backoff;
        uint32_t failures;
        std::chrono::milliseconds wait;
    };
    const Row rows[] = {
        {{60s, 3600s}, 1, 60s},   {{60s, 3600s}, 2, 120s},  {{60s, 3600s}, 3, 240s},
        {{60s, 3600s}, 6, 1920s}, {{60s, 3600s}, 7, 3600s}, {{60s, 3600s}, 4'000'000'000u, 3600s},
        {{1s, 1s}, 1, 1s},        {{1s, 1s}, 9, 1s},        {{1s, 60s}, 0, 1s},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.failures);
        EXPECT_EQ(row.backoff.after(row.failures), row.wait);
    }
}

// Every attempt fails for a passing cause: the waits double up to the longest, the last try
// comes at the give-up time, and then the mail is kept as failed. One entry says it was
// deferred, one that it failed; the server is idle in between.
TEST(DeferredMail, IsTriedOnItsScheduleUntilGivenUp) {
    Fixture f({}, {.mail = {60s, 300s}, .giveUp = 900s});
    const WallTime accepted = f.recorder.now;
    ASSERT_TRUE(f.mail(u"Outage"));
    std::vector<std::chrono::seconds> tries;
    for (int attempt = 0; attempt < 10 && f.server.failedMails().empty(); ++attempt) {
        f.server.actionHandler();
        ASSERT_TRUE(f.server.runningMail());
        f.server.mailFinished(passing);
        if (!f.server.deferredMails().empty()) {
            f.server.actionHandler();
            EXPECT_FALSE(f.server.stillBusy()) << "deferred mail alone keeps nothing running";
            const WallTime next = f.server.deferredMails().at(1).delivery.nextTry;
            EXPECT_EQ(f.recorder.alarms.back(), next);
            EXPECT_EQ(f.recorder.deferredStates.at(1).nextTry, next) << "the schedule is in the spool";
            tries.push_back(std::chrono::duration_cast<std::chrono::seconds>(next - accepted));
            f.recorder.now = next;
            f.server.retryDue();
            EXPECT_TRUE(f.server.stillBusy());
        }
    }
    EXPECT_EQ(tries, (std::vector<std::chrono::seconds>{60s, 180s, 420s, 720s, 900s}));
    ASSERT_EQ(f.recorder.log.size(), 2u);
    EXPECT_EQ(f.recorder.log[0], "sendFirstMail: DeliveryDeferred\n" + passing.reason +
                                     "; the mail stays in the spool, is tried again at " +
                                     wallTimeText(accepted + 60s) + " and given up at " +
                                     wallTimeText(accepted + 900s) + ".");
    EXPECT_EQ(f.recorder.log[1], "sendFirstMail: DeliveryFailed\n" + passing.reason +
                                     "; the mail was not delivered within 900 s of its acceptance (6 attempts) and is "
                                     "kept as failed mail 1 (agent-client retry 1 sends it again).");
    ASSERT_EQ(f.server.failedMails().size(), 1u);
    const DeliveryState& kept = f.recorder.failedStates.at(1);
    EXPECT_EQ(kept.attempts, 6u);
    EXPECT_EQ(kept.failedAt, accepted + 900s);
    EXPECT_EQ(kept.lastReason, passing.reason);
    EXPECT_TRUE(f.recorder.deferredStates.empty());
    EXPECT_TRUE(f.server.deferredMails().empty());
    EXPECT_TRUE(f.recorder.forgotten.empty()) << "a failed mail stays in the spool";
}

// What one attempt's end makes of a mail.
TEST(DeferredMail, EachOutcomeOfAnAttempt) {
    struct Row {
        const char* name;
        std::function<void(Fixture&)> setUp;  // before the attempt
        std::optional<JobFailure> failure;    // how the attempt ends, when it starts
        std::string entry;                    // the log entry, or "" for none
        size_t deferred, failed;
        std::vector<JobId> forgotten;
    };
    const WallTime start = Recorder{}.now;
    const std::string nextTry = wallTimeText(start + 60s), giveUp = wallTimeText(start + std::chrono::days(5));
    const Row rows[] = {
        {"delivered", nullptr, std::nullopt, "", 0, 0, {1}},
        {"refused for good",
         nullptr,
         permanent,
         "sendFirstMail: DeliveryFailed\n" + permanent.reason +
             "; the mail was refused for good (1 attempt) and is kept as failed mail 1 (agent-client retry 1 sends it "
             "again).",
         0,
         1,
         {}},
        {"a body that cannot be sent",
         nullptr,
         JobFailure{"UnsupportedBody", "A body of kind number cannot be sent."},
         "sendFirstMail: UnsupportedBody\nA body of kind number cannot be sent; the mail was refused for good (1 "
         "attempt) and is kept as failed mail 1 (agent-client retry 1 sends it again).",
         0,
         1,
         {}},
        {"a passing cause",
         nullptr,
         passing,
         "sendFirstMail: DeliveryDeferred\n" + passing.reason + "; the mail stays in the spool, is tried again at " +
             nextTry + " and given up at " + giveUp + ".",
         1,
         0,
         {}},
        {"the message builder cannot start",
         [](Fixture& f) {
             f.recorder.mailStartFails = JobFailure{"MessageFailed", "no process left", true};
         },
         std::nullopt,
         "sendFirstMail: DeliveryDeferred\nno process left; the mail stays in the spool, is tried again at " + nextTry +
             " and given up at " + giveUp + ".",
         1,
         0,
         {}},
        {"the schedule cannot be kept",
         [](Fixture& f) { f.recorder.stateWriteFails = "Read-only file system"; },
         passing,
         "sendFirstMail: DeliveryDeferred\n" + passing.reason + "; the mail stays in the spool, is tried again at " +
             nextTry + " and given up at " + giveUp +
             ". Its schedule could not be kept in the spool (Read-only file system).",
         1,
         0,
         {}},
        {"the failed mail cannot be kept",
         [](Fixture& f) { f.recorder.stateWriteFails = "Read-only file system"; },
         permanent,
         "sendFirstMail: DeliveryFailed\n" + permanent.reason +
             "; the mail was refused for good (1 attempt); it could not be kept as failed mail (Read-only file "
             "system) and stays in the spool until the next start.",
         0,
         0,
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        if (row.setUp) row.setUp(f);
        ASSERT_TRUE(f.mail(u"Hi"));
        f.server.actionHandler();
        if (f.server.runningMail()) f.server.mailFinished(row.failure);
        EXPECT_EQ(f.recorder.log, row.entry.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.entry});
        EXPECT_EQ(f.server.deferredMails().size(), row.deferred);
        EXPECT_EQ(f.server.failedMails().size(), row.failed);
        EXPECT_EQ(f.recorder.forgotten, row.forgotten);
        EXPECT_FALSE(f.server.runningMail());
    }
}

// The mails behind a deferred one go at once; with only deferred mail left the timer stops
// and the server is not busy; at the alarm the mail is tried and, delivered, leaves a note.
TEST(DeferredMail, HoldsBackNoMailBehindIt) {
    Fixture f;
    const WallTime start = f.recorder.now;
    for (const char16_t* subject : {u"First", u"Second", u"Third"}) ASSERT_TRUE(f.mail(subject));
    f.recorder.events.clear();
    f.server.actionHandler();
    f.server.mailFinished(passing);
    for (int tick = 0; tick < 3; ++tick) {
        f.server.actionHandler();
        f.endRunningJobs();
    }
    EXPECT_EQ(f.recorder.events,
              (std::vector<std::string>{"start mail 1", "start mail 2", "start mail 3", "stop timer"}));
    EXPECT_FALSE(f.server.stillBusy());
    EXPECT_TRUE(f.server.mails2Send().empty()) << "deferred mail is not queued mail";
    EXPECT_EQ(f.recorder.alarms, (std::vector<std::optional<WallTime>>{start + 60s}));

    f.recorder.now = start + 60s;
    f.server.retryDue();
    EXPECT_TRUE(f.server.stillBusy());
    f.server.actionHandler();
    f.server.mailFinished(std::nullopt);
    EXPECT_EQ(f.recorder.forgotten, (std::vector<JobId>{2, 3, 1}));
    EXPECT_EQ(f.recorder.log.back(), "sendFirstMail: DeliveredAfterRetry\nthe mail \"First\" to a@b.c, accepted at " +
                                         wallTimeText(start) + ", was delivered at attempt 2.");
    EXPECT_EQ(f.server.lastFailures().size(), 1u) << "a delivery is no failure";
}

// Many deferred mails, one alarm: always at the earliest next try, set only when that changes.
TEST(DeferredMail, OneAlarmForTheEarliestNextTry) {
    Fixture f;
    const WallTime start = f.recorder.now;
    f.server.restore(1, mailJob(u"a"), deferredUntil(start, start + 300s));
    f.server.restore(2, mailJob(u"b"), deferredUntil(start, start + 100s));
    f.server.restore(3, mailJob(u"c"), deferredUntil(start, start + 200s));
    f.server.restored();
    EXPECT_FALSE(f.server.stillBusy());
    std::vector<std::optional<WallTime>> alarms{start + 300s, start + 100s};
    EXPECT_EQ(f.recorder.alarms, alarms);

    struct Step {
        std::chrono::seconds at;
        std::vector<JobId> queued;      // what the mail queue holds afterwards
        std::optional<WallTime> alarm;  // set in this step; none once nothing is deferred
    };
    const Step steps[] = {
        {50s, {}, start + 100s},  // early: nothing is due, the alarm is set again
        {100s, {2}, start + 200s},
        {250s, {2, 3}, start + 300s},
        {400s, {2, 3, 1}, std::nullopt},  // it has gone off: nothing to clear
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.at.count());
        f.recorder.now = start + step.at;
        f.server.retryDue();
        std::vector<JobId> queued;
        for (const QueuedJob& mail : f.server.mails2Send()) queued.push_back(mail.id);
        EXPECT_EQ(queued, step.queued);
        if (step.alarm) alarms.push_back(step.alarm);
        EXPECT_EQ(f.recorder.alarms, alarms);
    }
}

TEST(DeferredMail, CountsTowardTheQueueLimitButNotAsQueued) {
    Fixture f({.queuedJobs = 2, .recipients = 3, .mailBytes = 100});
    ASSERT_TRUE(f.mail(u"Deferred"));
    f.server.actionHandler();
    f.server.mailFinished(passing);
    EXPECT_TRUE(f.mail(u"Second"));
    EXPECT_FALSE(f.mail(u"Third"));
    EXPECT_EQ(f.recorder.log.back(), "sendMail: QueueFull\nThe queue holds 2 jobs, as many as it may; the mail "
                                     "\"Third\" to a@b.c was refused.");
    EXPECT_EQ(f.server.mails2Send().size(), 1u);
}

TEST(Flush, QueuesEveryDeferredMailNow) {
    Fixture f;
    const WallTime start = f.recorder.now;
    for (const int id : {3, 1, 2})
        f.server.restore(static_cast<JobId>(id), mailJob(u"m"), deferredUntil(start, start + std::chrono::hours(id)));
    EXPECT_FALSE(f.server.stillBusy());
    EXPECT_EQ(f.server.flush(), 3u);
    std::vector<JobId> queued;
    for (const QueuedJob& mail : f.server.mails2Send()) queued.push_back(mail.id);
    EXPECT_EQ(queued, (std::vector<JobId>{1, 2, 3})) << "in the order they were accepted";
    EXPECT_TRUE(f.server.deferredMails().empty());
    EXPECT_EQ(f.recorder.alarms.back(), std::nullopt);
    EXPECT_TRUE(f.server.stillBusy());
    EXPECT_EQ(f.server.flush(), 0u);
    // Tried again and failing again, a mail keeps its attempts and logs nothing new.
    f.server.actionHandler();
    f.server.mailFinished(passing);
    EXPECT_EQ(f.server.deferredMails().at(1).delivery.attempts, 2u);
    EXPECT_TRUE(f.recorder.log.empty());
}

TEST(RetryFailed, PutsAFailedMailBackWithItsTimeCountedAfresh) {
    struct Row {
        const char* name;
        JobId id;
        bool spoolFails;
        HalvikAgentServer::RetryResult result;
        std::string error;
    };
    const Row rows[] = {
        {"a failed mail", 4, false, HalvikAgentServer::RetryResult::queued, ""},
        {"no such failed mail", 5, false, HalvikAgentServer::RetryResult::unknown, "There is no failed mail 5."},
        {"the spool cannot move it", 4, true, HalvikAgentServer::RetryResult::spoolFailed, "Read-only file system"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        const WallTime failed = f.recorder.now - std::chrono::days(6);
        f.server.restoreFailed(4, mailJob(u"Bounced"), failedAt(failed));
        if (row.spoolFails) f.recorder.stateWriteFails = "Read-only file system";
        std::optional<HalvikAgentServer::RetryResult> result;
        std::string error;
        f.server.retryFailed(row.id, [&](HalvikAgentServer::RetryResult answer, const std::string& why) {
            result = answer;
            error = why;
        });
        EXPECT_EQ(result, row.result);
        EXPECT_EQ(error, row.error);
        const bool queued = row.result == HalvikAgentServer::RetryResult::queued;
        EXPECT_EQ(f.server.failedMails().size(), queued ? 0u : 1u);
        EXPECT_EQ(f.server.stillBusy(), queued);
        if (!queued) continue;
        const QueuedJob& mail = f.server.mails2Send().front();
        EXPECT_EQ(mail.id, 4u);
        EXPECT_EQ(mail.delivery.attempts, 0u);
        EXPECT_EQ(mail.delivery.accepted, f.recorder.now) << "the give-up time counts from the retry";
        EXPECT_EQ(f.recorder.deferredStates.at(4), mail.delivery) << "and so it stays after a restart";
        // A passing failure now defers it again, with a new first entry.
        f.server.actionHandler();
        f.server.mailFinished(passing);
        EXPECT_EQ(f.server.deferredMails().size(), 1u);
        EXPECT_EQ(f.recorder.log.size(), 1u);
    }
}

// Taken back at start: deferred mail keeps its schedule and does not make the server busy,
// mail never tried is queued, failed mail is listed and what is past its keep time goes.
TEST(Restore, MailKeepsItsStateAcrossAStart) {
    Fixture f;
    const WallTime now = f.recorder.now;
    f.server.restore(1, mailJob(u"Deferred"), deferredUntil(now - 1h, now + 10min, 3));
    f.server.restoreFailed(2, mailJob(u"Old"), failedAt(now - std::chrono::days(31)));
    f.server.restoreFailed(3, mailJob(u"Recent"), failedAt(now - std::chrono::days(29)));
    f.server.restoreFailed(4, mailJob(u"Older"), failedAt(now - std::chrono::days(400)));
    f.server.restored();
    EXPECT_FALSE(f.server.stillBusy());
    EXPECT_EQ(f.recorder.alarms, (std::vector<std::optional<WallTime>>{now + 10min}));
    const QueuedJob& deferred = f.server.deferredMails().at(1);
    EXPECT_EQ(deferred.subject, "Deferred");
    EXPECT_EQ(deferred.recipients, "a@b.c");
    EXPECT_EQ(deferred.delivery.attempts, 3u);
    EXPECT_EQ(f.recorder.removedFailed, (std::vector<JobId>{2, 4}));
    ASSERT_EQ(f.server.failedMails().size(), 1u);
    EXPECT_EQ(f.server.failedMails().begin()->second.subject, "Recent");
    EXPECT_EQ(f.recorder.log, std::vector<std::string>{"failed: FailedMailRemoved\n2 failed mails kept longer than "
                                                       "30 days were removed from the spool."});
    EXPECT_TRUE(f.server.lastFailures().empty());

    // Two days on, the next mail that fails for good takes the recent one's place.
    f.recorder.now += std::chrono::days(2);
    f.server.restore(5, mailJob(u"New"), {});
    f.server.actionHandler();
    f.server.mailFinished(permanent);
    EXPECT_EQ(f.recorder.removedFailed, (std::vector<JobId>{2, 4, 3}));
    EXPECT_EQ(f.recorder.log.back(),
              "failed: FailedMailRemoved\n1 failed mail kept longer than 30 days was removed from the spool.");
    EXPECT_EQ(f.server.failedMails().begin()->first, 5u);
}

// A runner that cannot start for want of processes: the job stays first, the server stays
// busy, the runner is tried again after 1 s, then 2 s (in ticks of 0.1 s), and the log has
// one entry. Mail is not held up.
TEST(ScriptStart, APassingCauseKeepsTheJobFirstAndTriesAgainLater) {
    Fixture f;
    f.recorder.scriptStartFails = JobFailure{"NotStarted", "The script runner could not be started.", true};
    f.script(u"/exists/a.lua");
    f.mail();
    f.recorder.events.clear();
    std::vector<int> startedAtTick;
    for (int tick = 0; tick < 40; ++tick) {
        const size_t before = f.recorder.events.size();
        f.server.actionHandler();
        for (size_t i = before; i < f.recorder.events.size(); ++i)
            if (f.recorder.events[i].starts_with("start script")) startedAtTick.push_back(tick);
        if (f.server.runningMail()) f.server.mailFinished(std::nullopt);
    }
    EXPECT_EQ(startedAtTick, (std::vector<int>{0, 10, 30}));
    EXPECT_TRUE(f.server.stillBusy());
    EXPECT_EQ(f.server.scripts2Execute().size(), 1u);
    EXPECT_EQ(f.recorder.forgotten, std::vector<JobId>{2}) << "the mail went at the first tick";
    EXPECT_EQ(f.recorder.log, std::vector<std::string>{"executeFirstScript: NotStarted\nThe script runner could not be "
                                                       "started. The job stays first in its queue and is tried again "
                                                       "after 1 s, then after twice as long each time, up to 60 s."});
    f.recorder.scriptStartFails.reset();
    for (int tick = 0; tick < 40 && !f.server.runningScript(); ++tick) f.server.actionHandler();
    EXPECT_TRUE(f.server.runningScript());
    f.server.scriptFinished(std::nullopt);
    EXPECT_EQ(f.recorder.forgotten, (std::vector<JobId>{2, 1}));
}

// The spool's room decides before anything is written: a read-only file system, and the free
// space a file system keeps (64 MiB, or a twentieth of a small one).
TEST(SpoolRoom, RefusesWhatItCannotKeep) {
    constexpr uint64_t MiB = 1 << 20, KiB = 1 << 10;
    struct Row {
        const char* name;
        const char* unavailable;  // why, or nullptr when the spool can be written
        uint64_t freeBytes, totalBytes;
        std::string entry;  // "" when the mail is taken
    };
    const std::string refusal = "; the mail \"s\" to a@b.c was refused.";
    const Row rows[] = {
        {"read-only", "the file system of /s is read-only", 10 * MiB, 100 * MiB,
         "sendMail: SpoolUnavailable\nThe spool cannot take jobs now: the file system of /s is read-only" + refusal},
        {"a large file system below 64 MiB", nullptr, 63 * MiB, 1ull << 40,
         "sendMail: QueueFull\nThe spool's file system has only 63 MiB free, less than the 64 MiB it keeps" + refusal},
        {"a large file system at 64 MiB", nullptr, 64 * MiB, 1ull << 40, ""},
        {"100 MiB, 4 MiB free", nullptr, 4 * MiB, 100 * MiB,
         "sendMail: QueueFull\nThe spool's file system has only 4 MiB free, less than the 5 MiB it keeps" + refusal},
        {"100 MiB, 6 MiB free", nullptr, 6 * MiB, 100 * MiB, ""},
        {"1 MiB, 60 KiB free", nullptr, 60 * KiB, MiB, ""},
        {"1 MiB, 40 KiB free", nullptr, 40 * KiB, MiB,
         "sendMail: QueueFull\nThe spool's file system has only 40 KiB free, less than the 51 KiB it keeps" + refusal},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        f.recorder.room.freeBytes = row.freeBytes;
        f.recorder.room.totalBytes = row.totalBytes;
        if (row.unavailable) f.recorder.room.unavailable = row.unavailable;
        EXPECT_EQ(f.mail(), row.entry.empty());
        EXPECT_EQ(f.recorder.log, row.entry.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.entry});
    }
}

// The spool's folder was removed and made again: what it kept is gone, and the server goes on
// with what comes now. A job that runs meanwhile ends without touching the spool.
TEST(SpoolRoom, AFolderMadeAgainLosesWhatItKept) {
    Fixture f;
    const WallTime now = f.recorder.now;
    f.server.restore(1, mailJob(u"Deferred"), deferredUntil(now, now + 1h));
    f.server.restore(2, mailJob(u"Queued"), {});
    f.server.restore(3, ScriptJob{u"/exists/a.lua", Value(1), std::nullopt});
    f.server.restoreFailed(4, mailJob(u"Failed"), failedAt(now));
    f.server.actionHandler();  // the script and the queued mail run
    f.server.mailFinished(std::nullopt);
    f.recorder.staged.resize(4);  // as if the ids so far had been staged and committed
    f.recorder.committed = 4;
    f.recorder.room.remade = true;
    ASSERT_TRUE(f.mail(u"New"));
    EXPECT_EQ(f.recorder.log, std::vector<std::string>{"spool: SpoolRemade\nThe spool folder had been removed or "
                                                       "moved away and was made again; 1 script job, 1 mail job and "
                                                       "1 failed mail kept in it are lost."});
    EXPECT_TRUE(f.server.deferredMails().empty());
    EXPECT_TRUE(f.server.failedMails().empty());
    ASSERT_EQ(f.server.mails2Send().size(), 1u);
    EXPECT_EQ(f.server.mails2Send().front().id, 5u);
    EXPECT_EQ(f.recorder.alarms.back(), std::nullopt);
    f.server.scriptFinished(std::nullopt);
    EXPECT_EQ(f.recorder.forgotten, std::vector<JobId>{2}) << "the lost script's file is not looked for";
    EXPECT_EQ(f.recorder.decisions, (std::vector<std::pair<JobId, bool>>{{5, true}}));
}

}  // namespace
}  // namespace halvik::server
