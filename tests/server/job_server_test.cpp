// The job server as plain C++: the timer, the file system, delivery and the script runtime are
// recorded by the test instead of being started, so ticks are driven one by one.
#include "core/halvik_agent_server.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace halvik::server {
namespace {

using script::Value;

// Records what the server asked of its environment, in order.
struct Recorder {
    // Timer calls, scripts and mails share one list, so a test can check their order relative to
    // each other; log entries and message texts are kept apart.
    std::vector<std::string> events;
    std::vector<std::string> log;
    std::vector<std::string> messages;
    // Read at each delivery, not when the environment is made; anything but 0 makes the delivery
    // fail with an error text.
    int deliveryStatus = 0;

    // The callbacks hold a pointer to this recorder, so it must stay in place and outlive the
    // server. The tests declare it before the server, which makes it the last of the two to be
    // destroyed. The disk is not touched: a file "exists" when its path starts with "/exists".
    HalvikAgentServer::Environment environment() {
        return {
            .startTimer = [this] { events.push_back("start timer"); },
            .stopTimer = [this] { events.push_back("stop timer"); },
            .fileExists = [](const std::u16string& path) { return path.starts_with(u"/exists"); },
            .composeMail = composeMessage,
            .deliverMail =
                [this](const std::string& message) {
                    // Recorded before the outcome is made, so a mail whose delivery fails still
                    // shows up in both lists.
                    messages.push_back(message);
                    events.push_back("mail");
                    return DeliveryOutcome{deliveryStatus, deliveryStatus ? "no route to host\n" : ""};
                },
            .runScript =
                [this](const ScriptJob& job) -> std::optional<JobFailure> {
                    // Recorded before the path picks the result, so a run that throws or reports a
                    // failure counts as an event too. The path is narrowed unit by unit, which
                    // suits the plain ASCII paths used here.
                    events.push_back("script " + std::string(job.path.begin(), job.path.end()));
                    if (job.path == u"/exists/throws") throw std::runtime_error("handler blew up");
                    if (job.path == u"/exists/fails") return JobFailure{"RunFailed", "bad.lua:3: oops"};
                    return std::nullopt;
                },
            .log = [this](const std::string& entry) { log.push_back(entry); },
        };
    }
};

// Stands for an argument the caller did not give, which is different from a given Value that holds
// Null.
const std::optional<Value> absent;
const std::optional<Value> text(const char16_t* s) { return Value(s); }

// A job is queued only if path and param are given and the path is a text that names an existing
// file. A missing function is no reason to refuse, as the next test shows.
TEST(ExecuteScript, Refusals) {
    struct Row {
        const char* name;
        std::optional<Value> path, function, param;
    };
    const Row rows[] = {
        {"absent param", text(u"/exists/a.lua"), text(u"run"), absent},
        {"absent path", absent, text(u"run"), Value(1)},
        {"nothing at path", text(u"/missing.lua"), text(u"run"), Value(1)},
        {"path no text", Value(42), text(u"run"), Value(1)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Recorder recorder;
        HalvikAgentServer server(recorder.environment());
        EXPECT_FALSE(server.executeScript(row.path, row.function, row.param));
        EXPECT_TRUE(server.scripts2Execute().empty());
        EXPECT_FALSE(server.stillBusy());
        // A refused call must leave no trace: even the timer stays off, or the server would count
        // as busy with nothing to do.
        EXPECT_TRUE(recorder.events.empty());
    }
}

TEST(ExecuteScript, RecordWithoutFunction) {
    // All of these are accepted and end up as an empty optional in the queued job, so the run has
    // one case to tell apart instead of several.
    for (const auto& function : {absent, text(u""), std::optional<Value>(Value(script::Null{}))}) {
        Recorder recorder;
        HalvikAgentServer server(recorder.environment());
        EXPECT_TRUE(server.executeScript(text(u"/exists/a.lua"), function, Value(script::Array{Value(1)})));
        ASSERT_EQ(server.scripts2Execute().size(), 1u);
        const ScriptJob& job = server.scripts2Execute().front();
        EXPECT_EQ(job.path, u"/exists/a.lua");
        EXPECT_EQ(job.param, Value(script::Array{Value(1)}));
        EXPECT_FALSE(job.function.has_value());
    }
}

// The kind of the function is not checked when the call is taken: the 7 is queued unchanged, and
// the caller gets true.
TEST(ExecuteScript, FunctionOfAnotherKindIsKeptForTheRunToRefuse) {
    Recorder recorder;
    HalvikAgentServer server(recorder.environment());
    EXPECT_TRUE(server.executeScript(text(u"/exists/a.lua"), Value(7), Value(1)));
    ASSERT_EQ(server.scripts2Execute().size(), 1u);
    EXPECT_EQ(server.scripts2Execute().front().function, Value(7));
}

// Only the presence of the three arguments is checked here. A body or subject of the wrong kind is
// still accepted and fails when the mail's turn comes, see FailuresAreLoggedAndTheJobRemoved.
TEST(SendMail, Refusals) {
    const std::optional<Value> b = text(u"body"), s = text(u"subject"), t = text(u"a@b.c");
    struct Row {
        const char* name;
        std::optional<Value> body, subject, to;
    };
    const Row rows[] = {{"no body", absent, s, t}, {"no subject", b, absent, t}, {"no to", b, s, absent}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Recorder recorder;
        HalvikAgentServer server(recorder.environment());
        EXPECT_FALSE(server.sendMail(row.body, row.subject, row.to));
        EXPECT_TRUE(server.mails2Send().empty());
        EXPECT_FALSE(server.stillBusy());
    }
}

TEST(Timer, OneTimerForManyJobs) {
    Recorder recorder;
    HalvikAgentServer server(recorder.environment());
    EXPECT_FALSE(server.stillBusy());
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(server.sendMail(text(u"b"), text(u"s"), text(u"a@b.c")));
        EXPECT_TRUE(server.executeScript(text(u"/exists/a"), absent, Value(i)));
    }
    // Six jobs are queued, but only the first starts the timer. The list also shows that no job
    // runs inside the call that queues it; that is left to the ticks.
    EXPECT_EQ(recorder.events, std::vector<std::string>{"start timer"});
    EXPECT_TRUE(server.stillBusy());
}

// One tick runs at most one script and then at most one mail, each queue in the order of its
// calls.
TEST(Timer, TickOrder) {
    Recorder recorder;
    HalvikAgentServer server(recorder.environment());
    server.executeScript(text(u"/exists/1"), absent, Value(1));
    server.executeScript(text(u"/exists/2"), absent, Value(2));
    for (int i = 0; i < 3; ++i) server.sendMail(text(u"b"), text(u"s"), text(u"a@b.c"));
    recorder.events.clear();

    // Two scripts and three mails: the first two ticks take one of each, the third takes the mail
    // left over, and the fourth finds both queues empty and stops the timer.
    const std::vector<std::vector<std::string>> ticks = {
        {"script /exists/1", "mail"}, {"script /exists/2", "mail"}, {"mail"}, {"stop timer"}};
    for (const auto& expected : ticks) {
        // Holds before the fourth tick as well, when nothing is queued any more: the server counts
        // as busy until the timer is stopped, not until the queues are empty.
        EXPECT_TRUE(server.stillBusy());
        server.actionHandler();
        EXPECT_EQ(recorder.events, expected);
        recorder.events.clear();
    }
    EXPECT_FALSE(server.stillBusy());
    server.actionHandler();  // a late tick of a stopped timer changes nothing
    EXPECT_TRUE(recorder.events.empty());
}

TEST(Timer, StopsOneTickAfterTheLastJob) {
    Recorder recorder;
    HalvikAgentServer server(recorder.environment());
    server.executeScript(text(u"/exists/a"), text(u"go"), Value(1));
    server.actionHandler();
    // The script has run and its queue is empty, yet the answer is still true; only the next tick,
    // which finds no work, turns it to false.
    EXPECT_TRUE(server.stillBusy());
    EXPECT_TRUE(server.scripts2Execute().empty());
    server.actionHandler();
    EXPECT_FALSE(server.stillBusy());
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"start timer", "script /exists/a", "stop timer"}));
    // Work after the stop starts a new timer.
    server.sendMail(text(u"b"), text(u"s"), text(u"a@b.c"));
    EXPECT_EQ(recorder.events.back(), "start timer");
}

// A job that fails gets one log entry, made of the step and the error's name on the first line and
// the details after it. It is then gone from its queue, so it is not tried again.
TEST(Jobs, FailuresAreLoggedAndTheJobRemoved) {
    struct Row {
        const char* name;
        std::function<void(HalvikAgentServer&)> queue;
        int deliveryStatus;
        std::string entry;
    };
    // An exception is logged under its type's name with what() as the details, and does not leave
    // actionHandler. For the failed delivery the entry carries the status 75 and the output
    // without its closing line feed. A subject that is no text is shown by its kind, "(a number)".
    const Row rows[] = {
        {"script reports", [](auto& s) { s.executeScript(text(u"/exists/fails"), absent, Value(1)); }, 0,
         "executeFirstScript: RunFailed\nbad.lua:3: oops"},
        {"script throws", [](auto& s) { s.executeScript(text(u"/exists/throws"), absent, Value(1)); }, 0,
         "executeFirstScript: std::runtime_error\nhandler blew up"},
        {"sendmail fails", [](auto& s) { s.sendMail(text(u"b"), text(u"Hi"), text(u"a@b.c")); }, 75,
         "sendFirstMail: DeliveryFailed\nsendmail exited with status 75 delivering the mail \"Hi\" to a@b.c: no route to host"},
        {"body a number", [](auto& s) { s.sendMail(Value(3), text(u"Hi"), text(u"a@b.c")); }, 0,
         "sendFirstMail: UnsupportedBody\nA body of kind number cannot be sent; the mail \"Hi\" to a@b.c was dropped."},
        {"subject a number", [](auto& s) { s.sendMail(text(u"b"), Value(3), text(u"a@b.c")); }, 0,
         "sendFirstMail: InvalidHeader\nSubject and To must be texts; the mail \"(a number)\" to a@b.c was dropped."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Recorder recorder;
        // Set before the tick, which is when the delivery callback reads it.
        recorder.deliveryStatus = row.deliveryStatus;
        HalvikAgentServer server(recorder.environment());
        row.queue(server);
        server.actionHandler();
        EXPECT_EQ(recorder.log, std::vector<std::string>{row.entry});
        EXPECT_TRUE(server.scripts2Execute().empty());
        EXPECT_TRUE(server.mails2Send().empty());
    }
}

TEST(Jobs, MessageByBodyKind) {
    Recorder recorder;
    HalvikAgentServer server(recorder.environment());
    server.sendMail(text(u"plain"), text(u"S"), text(u"a@b.c"));
    script::TextAttributes bold;
    // The bold range covers all four characters of "rich", so the second body really carries
    // formatting.
    bold.bold = true;
    server.sendMail(Value(script::AttributedText{u"rich", {{{0, 4}, bold}}}), text(u"S"), text(u"a@b.c"));
    // Two ticks are needed, because each one sends a single mail.
    server.actionHandler();
    server.actionHandler();
    ASSERT_EQ(recorder.messages.size(), 2u);
    EXPECT_NE(recorder.messages[0].find("Content-Type: text/plain; charset=utf-8"), std::string::npos);
    EXPECT_NE(recorder.messages[1].find("Content-Type: multipart/alternative"), std::string::npos);
    EXPECT_TRUE(recorder.log.empty());
}

TEST(WorkOff, RunsEverythingWithoutTheTimer) {
    Recorder recorder;
    HalvikAgentServer server(recorder.environment());
    server.executeScript(text(u"/exists/1"), absent, Value(1));
    server.sendMail(text(u"b"), text(u"s"), text(u"a@b.c"));
    server.sendMail(text(u"b"), text(u"s"), text(u"a@b.c"));
    // The callback tells workOff whether to stop early; always false means that it goes on until
    // both queues are empty. The single call gives the same order as ticks would: script and mail,
    // then the second mail, then the timer's stop.
    server.workOff([] { return false; });
    EXPECT_EQ(recorder.events,
              (std::vector<std::string>{"start timer", "script /exists/1", "mail", "mail", "stop timer"}));
    EXPECT_FALSE(server.stillBusy());
}

TEST(WorkOff, LogsEveryJobItCouldNotRun) {
    Recorder recorder;
    HalvikAgentServer server(recorder.environment());
    server.executeScript(text(u"/exists/1"), text(u"first"), Value(1));
    server.executeScript(text(u"/exists/2"), absent, Value(2));
    server.sendMail(text(u"b"), text(u"Hello"), text(u"a@b.c"));
    int ticks = 0;
    // The first question is answered with false (1 > 1), so one tick runs the script of /exists/1
    // and the mail. The second is answered with true (2 > 1), which leaves only the script of
    // /exists/2 to be logged as not run.
    server.workOff([&] { return ++ticks > 1; });  // stopped again after the first tick
    EXPECT_EQ(recorder.log,
              (std::vector<std::string>{
                  "executeFirstScript: NotRun\nThe server stopped before running the script of /exists/2."}));
    // The job that was not run is removed as well, so the server ends up idle and the log entry is
    // what remains of it here.
    EXPECT_TRUE(server.scripts2Execute().empty());
    EXPECT_TRUE(server.mails2Send().empty());
    EXPECT_FALSE(server.stillBusy());
}

}  // namespace
}  // namespace halvik::server
