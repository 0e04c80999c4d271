// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Faults around the server's jobs: mail transport down, missing or killed, a log that cannot be
// written, scripts that never end, try to end the server or vanish before they run. Each is
// logged (on standard error when the log cannot be written) and the server serves on; the mail
// that met a fault is deferred.
#include "served.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <regex>

namespace halvik::testing {
namespace {

using namespace std::chrono_literals;

void writeScript(const std::filesystem::path& file, const std::string& source) { std::ofstream(file) << source; }

// The end of the entry of a mail deferred for a passing cause.
const std::string deferredUntil =
    R"(; the mail stays in the spool, is tried again at [-\d: ]+ and given up at [-\d: ]+\.\n)";

struct Fault {
    const char* what;
    ServerOptions options;
    // Brings the fault about and queues the job that meets it.
    std::function<void(Served& served)> bringAbout;
    // The log entry's message (after the date) as a regular expression, its line feed included.
    std::string entry;
    bool logWritable = true;  // else the entry is expected on standard error alone
    bool mailGoesOn = true;   // whether mail can be delivered after the fault
};

void expectLoggedAndServedOn(const Fault& fault) {
    SCOPED_TRACE(fault.what);
    Served served(fault.options);
    fault.bringAbout(served);
    served.waitUntilIdle();
    const std::string log = logOf(served.sink.home());
    if (fault.logWritable) {
        EXPECT_TRUE(std::regex_match(log, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d )" + fault.entry))) << log;
    } else {
        EXPECT_EQ(log, "");
        EXPECT_FALSE(std::filesystem::exists(served.sink.home() / "Library/Logs/org.halvik.HalvikAgentServer.log"));
    }
    // Every entry is echoed on standard error, whether the log file could take it or not.
    EXPECT_TRUE(std::regex_match(served.server().errorsBesideStart(), std::regex(fault.entry)))
        << served.server().errors();
    expectStillServes(served, fault.mailGoesOn);
}

void queueMail(const Served& served, const std::string& subject) {
    const CommandResult sent = served.client({"mail", "--to", "a@example.org", "--subject", subject, "body"});
    ASSERT_EQ(sent.status, 0) << sent.output;
}

void queueScript(const Served& served, const std::filesystem::path& file, const std::string& function) {
    const CommandResult sent = served.client({"script", file.string(), function, "[]"});
    ASSERT_EQ(sent.status, 0) << sent.output;
}

TEST(Faults, AreLoggedAndTheServerServesOn) {
    const Fault faults[] = {
        {.what = "the SMTP server is down",
         .options = {},
         .bringAbout =
             [](Served& served) {
                 served.sink.stop();
                 queueMail(served, "Lost");
             },
         .entry = R"(sendFirstMail: DeliveryDeferred\n)"
                  R"(sendmail exited with status 75 delivering the mail "Lost" to a@example\.org: .+)" +
                  deferredUntil,
         .mailGoesOn = false},
        {.what = "sendmail is killed while it delivers",
         .options = {},
         .bringAbout =
             [](Served& served) {
                 SilentPort silent;
                 const std::string settings = pointMsmtpAt(served.sink.home(), silent.port());
                 queueMail(served, "Cut");
                 ASSERT_TRUE(silent.connected(30s)) << "sendmail never connected";
                 const std::vector<pid_t> sendmail = childrenCalled(served.server().pid(), "sendmail");
                 ASSERT_EQ(sendmail.size(), 1u);
                 ASSERT_EQ(::kill(sendmail[0], SIGKILL), 0);
                 std::ofstream(served.sink.home() / ".msmtprc") << settings;
             },
         .entry = R"(sendFirstMail: DeliveryDeferred\n)"
                  R"(sendmail exited with status 137 delivering the mail "Cut" to a@example\.org)" +
                  deferredUntil},
        {.what = "the log folder cannot be written",
         .options = {},
         .bringAbout =
             [](Served& served) {
                 const auto home = served.sink.home();
                 std::filesystem::create_directories(home / "Library");
                 std::ofstream(home / "Library/Logs") << "a file where the folder of logs belongs\n";
                 writeScript(home / "boom.lua", "function boom() error('kaput') end\n");
                 queueScript(served, home / "boom.lua", "boom");
             },
         .entry = R"(executeFirstScript: RunFailed\n.*boom\.lua:1: kaput\n)",
         .logWritable = false},
        {.what = "a script runs for ever",
         .options = {.environment = {{"HALVIK_SCRIPT_TIME_LIMIT", "1"}}},
         .bringAbout =
             [](Served& served) {
                 writeScript(served.sink.home() / "spin.lua", "function spin() while true do end end\n");
                 queueScript(served, served.sink.home() / "spin.lua", "spin");
             },
         .entry = R"(executeFirstScript: Timeout\n.*ran out of time.*\n)"},
        // A folder with the name the first segment is renamed to: the job is written to the
        // spool, but the commit that would keep it fails, so the call is answered false.
        {.what = "the spool cannot keep a mail",
         .options = {},
         .bringAbout =
             [](Served& served) {
                 served.busctl({"stillBusy"});  // answered once the spool is open
                 std::filesystem::create_directory(served.spool() / "1.seg");
                 const CommandResult sent =
                     served.client({"mail", "--to", "a@example.org", "--subject", "Unkept", "body"});
                 EXPECT_EQ(sent.status, 1);
                 EXPECT_EQ(sent.output, "agent-client: the server refused the mail job\n");
             },
         .entry = R"(sendMail: SpoolFailed\nThe spool could not keep the job \(Failed to rename .*/spool/1\.seg\.tmp: )"
                  R"(Is a directory\); the mail "Unkept" to a@example\.org was refused\.\n)"},
        {.what = "the spool cannot keep a script job",
         .options = {},
         .bringAbout =
             [](Served& served) {
                 served.busctl({"stillBusy"});  // answered once the spool is open
                 std::filesystem::create_directory(served.spool() / "1.seg");
                 writeScript(served.sink.home() / "unkept.lua", "function run() end\n");
                 const CommandResult sent =
                     served.client({"script", (served.sink.home() / "unkept.lua").string(), "run", "[]"});
                 EXPECT_EQ(sent.status, 1);
                 EXPECT_EQ(sent.output, "agent-client: the server refused the script job\n");
             },
         .entry = R"(executeScript: SpoolFailed\nThe spool could not keep the job \(Failed to rename )"
                  R"(.*/spool/1\.seg\.tmp: Is a directory\); "run" of .*/unkept\.lua was refused\.\n)"},
        {.what = "a script calls os.exit",
         .options = {},
         .bringAbout =
             [](Served& served) {
                 writeScript(served.sink.home() / "leave.lua", "function leave() os.exit(3) end\n");
                 queueScript(served, served.sink.home() / "leave.lua", "leave");
             },
         .entry = R"(executeFirstScript: RunFailed\n.*leave\.lua:1: attempt to call a nil value \(field 'exit'\)\n)"},
    };
    for (const Fault& fault : faults) expectLoggedAndServedOn(fault);
}

// A job whose script file goes after the call was accepted: it waits behind a script job that
// holds the script runner while the file is removed. A probe queued behind it runs all the same.
TEST(Faults, ScriptFileGoneBeforeItsJobRuns) {
    Served served;
    const auto home = served.sink.home();
    const auto brief = home / "brief.lua";
    writeScript(brief, "function run() end\n");
    writeScript(home / "probe.lua", "function probe(file) io.open(file, 'w'):close() end\n");
    Hold hold(served);
    queueScript(served, brief, "run");
    ASSERT_EQ(
        served.client({"script", (home / "probe.lua").string(), "probe", "\"" + (home / "probed").string() + "\""})
            .status,
        0);
    std::filesystem::remove(brief);
    hold.letGo();
    served.waitUntilIdle();
    const std::string log = logOf(home);
    EXPECT_TRUE(std::regex_match(log, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d executeFirstScript: LoadFailed\n)"
                                                 R"(cannot read .*/brief\.lua: No such file or directory\n)")))
        << log;
    EXPECT_TRUE(std::filesystem::exists(home / "probed")) << "the job behind it ran";
}

TEST(Faults, SendmailMissing) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to mount over /usr/sbin in a namespace of its own";
    // The server runs in a mount namespace of its own where an empty folder hides /usr/sbin.
    const std::vector<std::string> hideSbin = {
        "unshare", "--mount", "--propagation", "private", "sh", "-c", "mount -t tmpfs none /usr/sbin && exec \"$0\""};
    expectLoggedAndServedOn(
        {.what = "sendmail is missing",
         .options = {.commandPrefix = hideSbin},
         .bringAbout = [](Served& served) { queueMail(served, "Nowhere"); },
         .entry = R"(sendFirstMail: DeliveryDeferred\n)"
                  R"(sendmail exited with status -1 delivering the mail "Nowhere" to a@example\.org: )"
                  R"(/usr/sbin/sendmail: No such file or directory)" +
                  deferredUntil,
         .mailGoesOn = false});
}

TEST(Faults, UnusableScriptTimeLimitIsNamedAndIgnored) {
    Served served({.environment = {{"HALVIK_SCRIPT_TIME_LIMIT", "soon"}}});
    EXPECT_EQ(served.server().errorsBesideStart(),
              "Ignoring HALVIK_SCRIPT_TIME_LIMIT=\"soon\": not a whole number of seconds from 1 "
              "to 86400; script jobs may run 600 seconds.\n");
    expectStillServes(served);
}

}  // namespace
}  // namespace halvik::testing
