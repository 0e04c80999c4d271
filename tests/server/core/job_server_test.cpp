// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The job server as plain C++: the timer, the file system, the spool, the programs that run the
// jobs and the log are recorded by the test instead of being started, so ticks and the ends of
// jobs are driven one by one.
#include "job_server_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace halvik::server {
namespace {

// A call with a missing value, a path that is no text or a path where nothing exists is told to
// the environment as a note only. It returns false before anything is staged, so the queue stays
// empty and no timer starts.
TEST(ExecuteScript, RefusalsTheLogDoesNotHold) {
    struct Row {
        const char* name;
        std::optional<Value> path, function, param;
        std::string note;
    };
    const Row rows[] = {
        {"absent param", text(u"/exists/a.lua"), text(u"run"), absent, "executeScript refused: no parameter was given"},
        {"absent path", absent, text(u"run"), Value(1), "executeScript refused: no path was given"},
        {"nothing at path", text(u"/missing.lua"), text(u"run"), Value(1),
         "executeScript refused: nothing exists at /missing.lua"},
        {"path no text", Value(42), text(u"run"), Value(1), "executeScript refused: the path is no text"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new fixture for each row keeps the notes of one refusal out of the comparison for the
        // next.
        Fixture f;
        EXPECT_FALSE(f.server.executeScript(row.path, row.function, row.param));
        EXPECT_TRUE(f.server.scripts2Execute().empty());
        EXPECT_FALSE(f.server.stillBusy());
        EXPECT_TRUE(f.recorder.events.empty());
        EXPECT_TRUE(f.recorder.log.empty());
        EXPECT_EQ(f.recorder.notes, std::vector<std::string>{row.note});
    }
}

// Each of the three values given for the handler is accepted and ends as a job without a function,
// so the summary names only the script's path.
TEST(ExecuteScript, RecordWithoutFunction) {
    for (const auto& function : {absent, text(u""), std::optional<Value>(Value(script::Null{}))}) {
        Fixture f;
        // The commit has to end before the summary is read below, since the job joins
        // scripts2Execute only then. The staged record is there from the call on.
        EXPECT_TRUE(
            f.committed(f.server.executeScript(text(u"/exists/a.lua"), function, Value(script::Array{Value(1)}))));
        ASSERT_EQ(f.recorder.staged.size(), 1u);
        const ScriptJob& job = std::get<ScriptJob>(f.recorder.staged.front());
        EXPECT_EQ(job.path, u"/exists/a.lua");
        EXPECT_EQ(job.param, Value(script::Array{Value(1)}));
        EXPECT_FALSE(job.function.has_value());
        EXPECT_EQ(f.server.scripts2Execute().front().summary, "the script /exists/a.lua");
    }
}

// A folder passes the path check that refuses /fifo as NotARegularFile.
TEST(ExecuteScript, AFolderIsTakenAsTheScriptBundleItMayBe) {
    Fixture f;
    EXPECT_TRUE(f.script(u"/folder/tool.scptd", text(u"run")));
}

// Each refusal that the log holds: one entry, nothing staged, no timer.
TEST(DoorChecks, RefusalsAreLoggedWithTheirReason) {
    // The entry is compared as a prefix, so a row can stop early where the rest of the reason is
    // not its concern. The call gets the fixture itself, so that it can change the recorder before
    // it asks the server.
    struct Row {
        const char* name;
        std::function<bool(Fixture&)> call;
        std::string entry;
    };
    // The limits are the fixture's defaults of 3 recipients and 100 bytes. Four addresses are
    // therefore one too many, and the large mail counts 4 bytes of body, 200 of subject and 5 of
    // address, which makes the 209 in its entry. The row with a line break in the handler name
    // expects it written as a backslash and an n.
    const Row rows[] = {
        {"a FIFO as the script", [](Fixture& f) { return f.script(u"/fifo", text(u"run")); },
         "executeScript: NotARegularFile\n/fifo is neither a file nor a folder (a FIFO, socket or device), not a "
         "script file; the job was refused."},
        {"a handler name with a space", [](Fixture& f) { return f.script(u"/exists/a.lua", text(u"Process Files")); },
         "executeScript: InvalidHandlerName\n\"Process Files\" cannot name a Lua function; the job for /exists/a.lua "
         "was refused."},
        {"a reserved word", [](Fixture& f) { return f.script(u"/exists/a.lua", text(u"end")); },
         "executeScript: InvalidHandlerName\n\"end\" cannot name a Lua function; the job for /exists/a.lua was "
         "refused."},
        {"a handler name that forges a line",
         [](Fixture& f) { return f.script(u"/exists/a.lua", text(u"x\n2026-16-12 09:00:00 sendFirstMail: Forged")); },
         "executeScript: InvalidHandlerName\n\"x\\n2026-16-12 09:00:00 sendFirstMail: Forged\" cannot name a Lua "
         "function; the job for /exists/a.lua was refused."},
        {"a number as the handler name", [](Fixture& f) { return f.script(u"/exists/a.lua", Value(7)); },
         "executeScript: InvalidHandlerName\nThe handler name is a number, not a text; the job for /exists/a.lua was "
         "refused."},
        {"recipients that do not parse", [](Fixture& f) { return f.mail(u"Hi", u"ann@"); },
         "sendMail: InvalidRecipients\n"},
        {"a header line smuggled into To",
         [](Fixture& f) { return f.mail(u"Hi", u"sink@example.org\r\nBcc: victim@example.org"); },
         "sendMail: InvalidRecipients\n"},
        {"To of another kind", [](Fixture& f) { return f.server.sendMail(text(u"b"), text(u"Hi"), Value(3)); },
         "sendMail: InvalidRecipients\n\"To\" is a number, not an address list; the mail \"Hi\" to (a number) was "
         "refused."},
        {"too many recipients", [](Fixture& f) { return f.mail(u"Hi", u"a@b.c, d@e.f, g@h.i, j@k.l"); },
         "sendMail: TooManyRecipients\n"},
        {"too large", [](Fixture& f) { return f.mail(std::u16string(200, u'x').c_str()); },
         "sendMail: MailTooLarge\nThe mail holds 209 bytes, more than the 100 allowed; the mail \""},
        {"the spool's disk is nearly full",
         [](Fixture& f) {
             // 10 << 20 bytes are 10 MiB. The value has to be set before the call, because the
             // server asks for the room while it decides.
             f.recorder.room.freeBytes = 10 << 20;
             return f.mail(u"Hi");
         },
         "sendMail: QueueFull\nThe spool's file system has only 10 MiB free, less than the 64 MiB it keeps; the mail "
         "\"Hi\" to a@b.c was refused."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        EXPECT_FALSE(row.call(f));
        ASSERT_EQ(f.recorder.log.size(), 1u);
        EXPECT_TRUE(f.recorder.log[0].starts_with(row.entry)) << f.recorder.log[0];
        // The first and the last line break are the same one, so text from the caller has added no
        // line that could pass for another entry.
        EXPECT_EQ(f.recorder.log[0].find('\n'), f.recorder.log[0].rfind('\n')) << "one date line, one reason line";
        EXPECT_TRUE(f.recorder.staged.empty());
        EXPECT_FALSE(f.server.stillBusy());
        ASSERT_EQ(f.server.lastFailures().size(), 1u);
        // The kept failure may have something in front of the entry, so only its end is compared
        // with the log.
        EXPECT_TRUE(f.server.lastFailures()[0].ends_with(f.recorder.log[0])) << f.server.lastFailures()[0];
    }
}

// A limit is the most that is taken: a mail of exactly the size allowed, exactly as many
// recipients as allowed, and a spool with exactly the free space it keeps are accepted.
TEST(DoorChecks, WhatIsExactlyAtALimitIsAccepted) {
    // These rows share the fixture's default limits with the refusals above, so the two tables
    // together hold both sides of each limit.
    struct Row {
        const char* name;
        std::function<bool(Fixture&)> call;
    };
    const Row rows[] = {
        // "body" and "a@b.c" take 9 of the 100 bytes.
        {"a mail of exactly the size allowed", [](Fixture& f) { return f.mail(std::u16string(91, u'x').c_str()); }},
        {"exactly as many recipients as allowed", [](Fixture& f) { return f.mail(u"Hi", u"a@b.c, d@e.f, g@h.i"); }},
        {"exactly the free space the spool keeps",
         [](Fixture& f) {
             f.recorder.room.freeBytes = 64 << 20;  // the file system is large: the full 64 MiB are kept
             return f.mail(u"Hi");
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        EXPECT_TRUE(row.call(f));
        EXPECT_EQ(f.recorder.staged.size(), 1u);
        // The streamed text is evaluated only when the expectation fails, and then the log has an
        // entry 0 to show.
        EXPECT_TRUE(f.recorder.log.empty()) << f.recorder.log[0];
    }
}

// With a limit of 4, one running mail, one running script and two waiting mails fill the queue, so
// the fifth call is refused although only two jobs wait.
TEST(DoorChecks, QueueLimitCountsRunningJobs) {
    Fixture f({.queuedJobs = 4});
    EXPECT_TRUE(f.mail());
    EXPECT_TRUE(f.script(u"/exists/a"));
    // Without this tick all four jobs would still be waiting, and the test would not show that
    // running ones count.
    f.server.actionHandler();  // both run now
    EXPECT_TRUE(f.mail());
    EXPECT_TRUE(f.mail());
    EXPECT_FALSE(f.mail(u"Fifth"));
    ASSERT_EQ(f.recorder.log.size(), 1u);
    EXPECT_EQ(f.recorder.log[0],
              "sendMail: QueueFull\nThe queue holds 4 jobs, as many as it may; the mail \"Fifth\" to "
              "a@b.c was refused.");
}

// Each row leaves out one of the three values and keeps the other two valid, so the refusal can
// only come from the absent one. It gives one note and no log entry.
TEST(SendMail, RefusalsTheLogDoesNotHold) {
    const std::optional<Value> b = text(u"body"), s = text(u"subject"), t = text(u"a@b.c");
    struct Row {
        const char* name;
        std::optional<Value> body, subject, to;
    };
    const Row rows[] = {{"no body", absent, s, t}, {"no subject", b, absent, t}, {"no to", b, s, absent}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        EXPECT_FALSE(f.server.sendMail(row.body, row.subject, row.to));
        EXPECT_TRUE(f.server.mails2Send().empty());
        EXPECT_FALSE(f.server.stillBusy());
        EXPECT_TRUE(f.recorder.log.empty());
        EXPECT_EQ(f.recorder.notes.size(), 1u);
    }
}

// A number as body or subject does not refuse the call, unlike a number as "To". The summary still
// has to describe the mail, so it puts the kind in place of the subject.
TEST(SendMail, BodyAndSubjectKindsAreLookedAtWhenTheJobRuns) {
    Fixture f;
    EXPECT_TRUE(f.committed(f.server.sendMail(Value(3), Value(4.5), text(u"a@b.c"))));
    ASSERT_EQ(f.server.mails2Send().size(), 1u);
    EXPECT_EQ(f.server.mails2Send().front().summary, "the mail \"(a number)\" to a@b.c");
}

// A commit that keeps none of its jobs, or cannot write them, refuses each with a log entry; the
// jobs of the commit before stay queued.
TEST(Commit, FailureTakesTheJobsBackAndLogsEach) {
    // The two flags reach the server by different ways: commitFails sets one failure for the whole
    // commit, while spoolFails lists each job as unwritten. The reason in the log differs
    // accordingly, but the jobs are taken back in both cases.
    struct Row {
        const char* name;
        bool commitFails, spoolFails;
        std::string why;
    };
    const Row rows[] = {
        {"a sync fails", true, false, "The spool could not keep the job (Input/output error)"},
        {"the disk is full", false, true, "The job could not be written to the spool (No space left on device)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        // This mail is committed while both flags are still false, so it is the job that must
        // survive the failure that follows.
        EXPECT_TRUE(f.mail(u"Kept"));
        f.recorder.commitFails = row.commitFails;
        f.recorder.spoolFails = row.spoolFails;
        // True means here only that the job was staged. The refusal comes later, when the commit
        // ends and the server reports its decision.
        EXPECT_TRUE(f.server.sendMail(text(u"body"), text(u"Lost"), text(u"a@b.c")));
        EXPECT_TRUE(f.server.executeScript(text(u"/exists/lost.lua"), text(u"run"), Value(1)));
        // One commit takes both jobs, yet each gets an entry of its own under the name of its
        // call.
        f.server.commitAccepted();
        ASSERT_EQ(f.server.mails2Send().size(), 1u);
        EXPECT_EQ(f.server.mails2Send().front().summary, "the mail \"Kept\" to a@b.c");
        EXPECT_TRUE(f.server.scripts2Execute().empty());
        EXPECT_EQ(f.recorder.log,
                  (std::vector<std::string>{
                      "sendMail: SpoolFailed\n" + row.why + "; the mail \"Lost\" to a@b.c was refused.",
                      "executeScript: SpoolFailed\n" + row.why + "; \"run\" of /exists/lost.lua was refused."}));
        // The answers follow the order of the calls: job 1 from the commit that worked, then 2 and
        // 3 from the one that failed.
        EXPECT_EQ(f.recorder.decisions, (std::vector<std::pair<JobId, bool>>{{1, true}, {2, false}, {3, false}}));
    }
}

// A job joins its queue, and its call is answered, only when its commit has ended; the jobs of
// the calls taken meanwhile wait for the next commit, which starts as that one ends, and count
// toward the queue's limit.
TEST(Commit, OneAtATimeAndTheJobsMeanwhileShareTheNext) {
    // The limit of 3 is reached by the mail being committed and the two jobs staged behind it, so
    // the fourth call is refused while the queues themselves are still empty.
    Fixture f({.queuedJobs = 3, .recipients = 3, .mailBytes = 100});
    f.recorder.holdCommits = true;
    EXPECT_TRUE(f.server.sendMail(text(u"body"), text(u"First"), text(u"a@b.c")));
    f.server.commitAccepted();
    // A held end shows that the first commit is open; the rest of the test depends on that.
    ASSERT_TRUE(f.recorder.heldCommits[CommitLane::small]);
    EXPECT_TRUE(f.server.sendMail(text(u"body"), text(u"Second"), text(u"a@b.c")));
    EXPECT_TRUE(f.server.executeScript(text(u"/exists/a.lua"), text(u"run"), Value(1)));
    EXPECT_FALSE(f.server.sendMail(text(u"body"), text(u"Fourth"), text(u"a@b.c")));
    // The recorder counts jobs as they are handed over, so a count still at 1 shows that this call
    // started no second commit in the lane.
    f.server.commitAccepted();  // one runs: the two wait
    EXPECT_EQ(f.recorder.committed, 1u);
    EXPECT_TRUE(f.server.mails2Send().empty());
    EXPECT_FALSE(f.server.stillBusy()) << "nothing is queued yet";
    f.server.actionHandler();
    EXPECT_TRUE(f.recorder.events.empty()) << "no job runs before it is kept";

    // The end is taken out of the slot before it runs. Running it answers job 1 and starts the
    // next commit, whose end then lies in the same slot and is released further down.
    std::exchange(f.recorder.heldCommits[CommitLane::small], {})();
    EXPECT_EQ(f.recorder.decisions, (std::vector<std::pair<JobId, bool>>{{1, true}}));
    EXPECT_EQ(f.server.mails2Send().size(), 1u);
    EXPECT_TRUE(f.server.stillBusy());
    // Jobs 2 and 3 were handed over together, which brings the count from 1 to 3, but they are not
    // answered until their own commit ends.
    EXPECT_EQ(f.recorder.committed, 3u) << "the next commit started with the two";
    std::exchange(f.recorder.heldCommits[CommitLane::small], {})();
    EXPECT_EQ(f.recorder.decisions, (std::vector<std::pair<JobId, bool>>{{1, true}, {2, true}, {3, true}}));
    EXPECT_EQ(f.server.mails2Send().size(), 2u);
    EXPECT_EQ(f.server.scripts2Execute().size(), 1u);
    EXPECT_FALSE(f.recorder.heldCommits[CommitLane::small]) << "nothing left to commit";
    ASSERT_EQ(f.recorder.log.size(), 1u);
    EXPECT_TRUE(f.recorder.log[0].starts_with("sendMail: QueueFull\nThe queue holds 3 jobs")) << f.recorder.log[0];
}

// A big job is committed in a lane of its own: the calls of small jobs taken after it are
// answered without waiting for its write, but their jobs join the queue behind it, in the order
// the calls were taken.
TEST(Commit, ABigJobHoldsBackNoAnswerAndNoOrder) {
    // By the count the size limit uses, the first mail holds 4 + 27 + 5 = 36 bytes and the second
    // 4 + 5 + 5 = 14, so a bigJobBytes of 20 lies between them. Both stay below the 100 bytes a
    // mail may have.
    Fixture f({.queuedJobs = 10, .recipients = 3, .mailBytes = 100, .bigJobBytes = 20});
    f.recorder.holdCommits = true;
    EXPECT_TRUE(f.server.sendMail(text(u"body"), text(u"a big subject of many bytes"), text(u"a@b.c")));
    EXPECT_TRUE(f.server.sendMail(text(u"body"), text(u"Small"), text(u"a@b.c")));
    EXPECT_TRUE(f.server.executeScript(text(u"/exists/a.lua"), text(u"run"), Value(1)));
    // One call starts a commit in each lane, so the test can end them in either order.
    f.server.commitAccepted();
    ASSERT_TRUE(f.recorder.heldCommits[CommitLane::big]);
    ASSERT_TRUE(f.recorder.heldCommits[CommitLane::small]);

    // The small lane ends first. Its two calls are answered at once, while job 1 is still without
    // an answer.
    std::exchange(f.recorder.heldCommits[CommitLane::small], {})();
    EXPECT_EQ(f.recorder.decisions, (std::vector<std::pair<JobId, bool>>{{2, true}, {3, true}}));
    EXPECT_TRUE(f.server.mails2Send().empty()) << "the small mail waits for the big one taken before it";
    EXPECT_TRUE(f.server.scripts2Execute().empty());
    EXPECT_TRUE(f.server.stillBusy()) << "busy from the answer on";
    // The queues are empty and nothing runs, which would otherwise stop the timer. The answered
    // jobs that wait behind the big mail must keep it going.
    f.server.actionHandler();
    EXPECT_TRUE(f.server.stillBusy()) << "a tick meanwhile does not end it";
    EXPECT_EQ(f.recorder.events, (std::vector<std::string>{"start timer"})) << "nothing runs before the big mail";

    // The end of the big commit lets in job 1 and then the jobs held behind it, so the mail queue
    // reads 1, 2 and not the order of the answers.
    std::exchange(f.recorder.heldCommits[CommitLane::big], {})();
    EXPECT_EQ(f.recorder.decisions.back(), (std::pair<JobId, bool>{1, true}));
    ASSERT_EQ(f.server.mails2Send().size(), 2u);
    EXPECT_EQ(f.server.mails2Send()[0].id, 1u);
    EXPECT_EQ(f.server.mails2Send()[1].id, 2u);
    EXPECT_EQ(f.server.scripts2Execute().size(), 1u);
    EXPECT_TRUE(f.server.stillBusy());
}

// The first job starts the timer and the three after it find it running, so four jobs leave a
// single event.
TEST(Timer, OneTimerForManyJobs) {
    Fixture f;
    EXPECT_FALSE(f.server.stillBusy());
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(f.mail());
        EXPECT_TRUE(f.script(u"/exists/a"));
    }
    EXPECT_EQ(f.recorder.events, std::vector<std::string>{"start timer"});
    EXPECT_TRUE(f.server.stillBusy());
}

// Two script jobs and three mail jobs: one of each kind per tick, each queue in order, until a
// tick finds nothing queued and nothing running.
TEST(Timer, TickOrder) {
    // Ids count over both kinds: the scripts get 1 and 2, the mails 3, 4 and 5.
    Fixture f;
    f.script(u"/exists/1");
    f.script(u"/exists/2");
    for (int i = 0; i < 3; ++i) f.mail();
    // The timer's start was recorded when the first job was queued; without this the first tick
    // would not match its row.
    f.recorder.events.clear();

    // The scripts run out after the second tick, so the third starts a mail alone. The fourth
    // finds nothing left and stops the timer.
    const std::vector<std::vector<std::string>> ticks = {
        {"start script 1", "start mail 3"}, {"start script 2", "start mail 4"}, {"start mail 5"}, {"stop timer"}};
    for (const auto& expected : ticks) {
        // This holds before the last tick too, when no job is left, because the server stays busy
        // until a tick has stopped the timer.
        EXPECT_TRUE(f.server.stillBusy());
        f.server.actionHandler();
        EXPECT_EQ(f.recorder.events, expected);
        f.recorder.events.clear();
        // The jobs have to end before the next tick, or their kinds would be held back. After the
        // last tick nothing runs and this does nothing.
        f.endRunningJobs();
    }
    EXPECT_FALSE(f.server.stillBusy());
    // Jobs are forgotten as they end, and endRunningJobs ends the script before the mail: 1 and 3
    // after the first tick, 2 and 4 after the second, then 5.
    EXPECT_EQ(f.recorder.forgotten, (std::vector<JobId>{1, 3, 2, 4, 5}));
    f.server.actionHandler();  // a late tick of a stopped timer changes nothing
    EXPECT_TRUE(f.recorder.events.empty());
}

// A job that takes several ticks holds back only the jobs of its own kind.
TEST(Timer, ARunningJobHoldsBackOnlyItsKind) {
    // The scripts are jobs 1 and 2, the mails 3 and 4. Script 1 keeps running over several ticks
    // while both mails start and end.
    Fixture f;
    f.script(u"/exists/long");
    f.script(u"/exists/next");
    f.mail();
    f.mail();
    f.recorder.events.clear();
    f.server.actionHandler();
    f.server.mailFinished(std::nullopt);
    // Mail 3 has ended, so this tick starts mail 4. Script 2 has to wait, because script 1 has not
    // ended.
    f.server.actionHandler();
    EXPECT_EQ(f.recorder.events, (std::vector<std::string>{"start script 1", "start mail 3", "start mail 4"}));
    f.server.mailFinished(std::nullopt);
    // No mail is left and script 2 cannot start yet. A tick that starts nothing must still not
    // stop the timer while a job runs.
    f.server.actionHandler();
    EXPECT_TRUE(f.server.stillBusy()) << "the long script still runs";
    f.server.scriptFinished(std::nullopt);
    // Script 1 is done, so this tick starts script 2; only the tick after its end finds nothing
    // and stops the timer.
    f.server.actionHandler();
    f.server.scriptFinished(std::nullopt);
    f.server.actionHandler();
    EXPECT_EQ(f.recorder.events.back(), "stop timer");
    EXPECT_FALSE(f.server.stillBusy());
}

// The end of the last job leaves the timer running, and the next tick stops it. A job that comes
// after that needs a new start, which the mail at the end shows.
TEST(Timer, StopsOneTickAfterTheLastJob) {
    Fixture f;
    f.script(u"/exists/a", text(u"go"));
    f.server.actionHandler();
    f.server.scriptFinished(std::nullopt);
    EXPECT_TRUE(f.server.stillBusy());
    f.server.actionHandler();
    EXPECT_FALSE(f.server.stillBusy());
    EXPECT_EQ(f.recorder.events, (std::vector<std::string>{"start timer", "start script 1", "stop timer"}));
    // Work after the stop starts a new timer.
    f.mail();
    EXPECT_EQ(f.recorder.events.back(), "start timer");
}

// A script that failed leaves the spool; a mail refused for good is kept as failed mail.
TEST(Jobs, FailuresAreLoggedAndTheJobLeavesTheQueue) {
    // The script flag chooses both the job that is queued and the call that reports its end. The
    // last field holds the ids the spool is told to forget.
    struct Row {
        const char* name;
        bool script;
        JobFailure failure;
        std::string entry;
        std::vector<JobId> forgotten;
    };
    // The mail row expects no forgotten id, because the mail remains as failed mail 1 and can be
    // sent again from there. The forged reason keeps its own line break only as a backslash and an
    // n, so the entry still has two lines.
    const Row rows[] = {
        {"script", true, {"RunFailed", "bad.lua:3: oops"}, "executeFirstScript: RunFailed\nbad.lua:3: oops", {1}},
        {"mail",
         false,
         {"DeliveryFailed", "sendmail exited with status 67"},
         "sendFirstMail: DeliveryFailed\nsendmail exited with status 67; the mail was refused for good (1 attempt) and "
         "is kept as failed mail 1 (agent-client retry 1 sends it again).",
         {}},
        {"a reason that tries to forge a line",
         true,
         {"RunFailed", "x\n2026-16-12 09:00:00 sendFirstMail: Forged"},
         "executeFirstScript: RunFailed\nx\\n2026-16-12 09:00:00 sendFirstMail: Forged",
         {1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        if (row.script) f.script(u"/exists/a.lua");
        else f.mail();
        f.server.actionHandler();
        if (row.script) f.server.scriptFinished(row.failure);
        else f.server.mailFinished(row.failure);
        // The whole log is compared, so a second entry for the same failure would fail the test as
        // well.
        EXPECT_EQ(f.recorder.log, std::vector<std::string>{row.entry});
        EXPECT_EQ(f.recorder.forgotten, row.forgotten);
        EXPECT_FALSE(f.server.runningScript() || f.server.runningMail());
    }
}

// The recorder refuses the start of the first script because of its path. The server logs that,
// forgets job 1 and is free for the next script without any call of scriptFinished.
TEST(Jobs, AJobThatCannotStartIsLoggedAndTheNextRuns) {
    Fixture f;
    f.script(u"/exists/unstartable");
    f.script(u"/exists/fine");
    f.server.actionHandler();
    EXPECT_EQ(f.recorder.log, std::vector<std::string>{"executeFirstScript: NotStarted\nno runner"});
    EXPECT_EQ(f.recorder.forgotten, std::vector<JobId>{1});
    // Job 2 has started by this second tick, so the failed start has not blocked its kind.
    f.server.actionHandler();
    EXPECT_EQ(f.recorder.events.back(), "start script 2");
}

// Restored jobs keep the ids they are given and join their queues without a commit, so the server
// is busy at once.
TEST(Restore, SpooledJobsQueueInTheirOrder) {
    Fixture f;
    f.server.restore(7, MailJob{Value(u"b"), Value(u"Old"), Value(u"a@b.c")});
    f.server.restore(8, ScriptJob{u"/exists/x.lua", Value(1), Value(u"go")});
    EXPECT_TRUE(f.server.stillBusy());
    EXPECT_EQ(f.server.mails2Send().front().summary, "the mail \"Old\" to a@b.c");
    EXPECT_EQ(f.server.scripts2Execute().front().summary, "\"go\" of /exists/x.lua");
    // Only the events of the tick are to be compared, so whatever restoring recorded is dropped
    // first.
    f.recorder.events.clear();
    f.server.actionHandler();
    // The script comes first although its id is higher, since a tick starts the script before the
    // mail and each queue keeps only its own order.
    EXPECT_EQ(f.recorder.events, (std::vector<std::string>{"start script 8", "start mail 7"}));
}

// The tick starts script 1 and mail 2 while mail 3 waits. The entry counts 1 script and 2 mails,
// so running jobs are counted with the waiting ones.
TEST(Stop, CountsTheJobsThatStayInTheSpool) {
    Fixture f;
    f.server.logJobsLeft();
    EXPECT_TRUE(f.recorder.log.empty()) << "nothing left, nothing logged";
    f.script(u"/exists/a");
    f.mail();
    f.mail();
    f.server.actionHandler();
    f.server.logJobsLeft();
    EXPECT_EQ(f.recorder.log, std::vector<std::string>{"stop: JobsLeft\n1 script job and 2 mail jobs stay in the "
                                                       "spool and run when the server starts again."});
}

}  // namespace
}  // namespace halvik::server
