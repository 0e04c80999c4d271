// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Mail through outages, end to end: the real server with msmtp and the SMTP sink, on short retry
// settings. Mail accepted while the sink is down goes once it is back; refusals for now end as
// failed mail at the give-up time, refusals for good at once; deferred mail keeps its schedule
// through a kill; flush, retry, NetworkManager coming online, a job program that cannot start
// for want of processes, and a spool folder removed or made read-only under the server.
#include "served.h"

#include "spool/job_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <sdbus-c++/sdbus-c++.h>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>

namespace halvik::testing {
namespace {

using namespace std::chrono_literals;

const Environment quickRetries = {{"HALVIK_MAIL_RETRY_FIRST", "1"}, {"HALVIK_MAIL_RETRY_MAX", "1"}};
// Long enough between tries for the three mails of a test to wait together, under
// AddressSanitizer too.
const Environment calmRetries = {{"HALVIK_MAIL_RETRY_FIRST", "2"}, {"HALVIK_MAIL_RETRY_MAX", "2"}};

Environment with(Environment environment, const Environment& more) {
    environment.insert(more.begin(), more.end());
    return environment;
}

std::filesystem::path spoolOf(const Served& served) { return served.sink.home() / ".local/state/halvik/spool"; }

size_t occurrences(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
    return count;
}

void sendMail(const Served& served, const std::string& to, const std::string& subject) {
    const CommandResult sent = served.client({"mail", "--to", to, "--subject", subject, "body of " + subject});
    ASSERT_EQ(sent.status, 0) << sent.output;
}

std::string statusOf(const Served& served) { return served.client({"status"}).output; }

// How many messages the sink holds with this subject.
int delivered(const Served& served, const std::string& subject) {
    int count = 0;
    for (const std::string& message : served.sink.messages()) count += header(message, "Subject") == subject;
    return count;
}

// The first line of the status's list `title` ("deferred mail", "failed mail") after its count.
std::string firstListed(const Served& served, const std::string& title) {
    const std::string status = statusOf(served);
    std::smatch line;
    return std::regex_search(status, line, std::regex(title + R"(: \d+\n  ([^\n]*)\n)")) ? line.str(1) : "";
}

TEST(MailOutage, MailAcceptedWhileTheSinkIsDownGoesOnceItIsBack) {
    Served served({.environment = calmRetries});
    served.sink.stop();
    const std::vector<std::string> subjects = {"outage 1", "outage 2", "outage 3"};
    for (const std::string& subject : subjects) sendMail(served, "ann@example.org", subject);
    ASSERT_TRUE(waitUntil([&] { return occurrences(logOf(served.sink.home()), "DeliveryDeferred") == 3; }, 30s))
        << logOf(served.sink.home());
    // Between their tries all three wait, and deferred mail does not make the server busy.
    EXPECT_TRUE(waitUntil([&] { return statusOf(served).find("deferred mail: 3\n") != std::string::npos; }, 30s));
    served.waitUntilIdle();

    served.sink.start();
    ASSERT_TRUE(waitUntil([&] { return served.sink.messages().size() >= 3; }, 30s));
    std::this_thread::sleep_for(4s);  // two retry periods: nothing goes twice
    for (const std::string& subject : subjects) EXPECT_EQ(delivered(served, subject), 1) << subject;
    EXPECT_EQ(served.sink.messages().size(), 3u);
    const std::string log = logOf(served.sink.home());
    EXPECT_EQ(occurrences(log, "DeliveryDeferred"), 3u) << "later attempts log nothing";
    EXPECT_EQ(occurrences(log, "DeliveredAfterRetry"), 3u) << log;
    EXPECT_NE(statusOf(served).find("deferred mail: none\nfailed mail: none\n"), std::string::npos);
}

// A refusal for now is tried until the give-up time and then kept as failed mail, with one
// entry for its deferral and one for its failure; a refusal for good is kept at once, never
// tried again.
TEST(MailOutage, RefusedMailEndsAsFailedMail) {
    struct Row {
        const char* to;
        size_t deferredEntries;
        std::string failedEntry;  // the reason's end
        std::function<bool(size_t refusals)> refusalsAsExpected;
    };
    const Row rows[] = {
        {"later@example.org", 1,
         R"(the mail was not delivered within 3 s of its acceptance \(\d attempts\) and is kept as failed mail 1 )"
         R"(\(agent-client retry 1 sends it again\)\.)",
         [](size_t refusals) { return refusals >= 3 && refusals <= 6; }},
        {"reject@example.org", 0,
         R"(the mail was refused for good \(1 attempt\) and is kept as failed mail 1 \(agent-client retry 1 sends )"
         R"(it again\)\.)",
         [](size_t refusals) { return refusals == 1; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.to);
        Served served({.environment = with(quickRetries, {{"HALVIK_MAIL_GIVE_UP", "3"}})});
        sendMail(served, row.to, "refused");
        ASSERT_TRUE(waitUntil([&] { return !firstListed(served, "failed mail").empty(); }, 30s)) << statusOf(served);
        std::this_thread::sleep_for(1500ms);  // time for a retry that must not come
        const std::string log = logOf(served.sink.home());
        EXPECT_EQ(occurrences(log, "sendFirstMail: DeliveryDeferred"), row.deferredEntries) << log;
        EXPECT_EQ(occurrences(log, "sendFirstMail: DeliveryFailed"), 1u) << log;
        EXPECT_TRUE(std::regex_search(log, std::regex("sendmail exited with status (65|69) delivering the mail "
                                                      "\"refused\" to " +
                                                      std::string(row.to) + ": [^\n]*; " + row.failedEntry + "\n")))
            << log;
        const std::vector<std::string> refusals = served.sink.refusals();
        EXPECT_TRUE(row.refusalsAsExpected(refusals.size())) << refusals.size() << " refusals";
        EXPECT_TRUE(served.sink.messages().empty());
        EXPECT_TRUE(std::filesystem::exists(spoolOf(served) / "failed/1.job"));
        EXPECT_TRUE(std::regex_match(
            firstListed(served, "failed mail"),
            std::regex(R"(1  failed \S+ \S+ after \d attempts?: "refused" to )" + std::string(row.to))))
            << statusOf(served);
        EXPECT_EQ(served.busctl({"stillBusy"}).output, "b false\n");
    }
}

// Deferred mail survives SIGKILL with its schedule; flush sends it at once.
TEST(MailOutage, DeferredMailKeepsItsScheduleThroughAKillAndFlushSendsIt) {
    const ServerOptions options{.environment = {{"HALVIK_MAIL_RETRY_FIRST", "3600"}}};
    Served served(options);
    served.sink.stop();
    sendMail(served, "ann@example.org", "kept");
    ASSERT_TRUE(waitUntil([&] { return !firstListed(served, "deferred mail").empty(); }, 30s));
    // The schedule is written beside the job away from the serving thread, just after the listing.
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(spoolOf(served) / "1.state"); }, 30s));
    const std::string before = firstListed(served, "deferred mail");
    EXPECT_TRUE(std::regex_match(before, std::regex(R"(1  next try \S+ \S+, 1 attempt: "kept" to ann@example\.org)")))
        << before;

    served.restart(options);  // SIGKILL first
    EXPECT_EQ(firstListed(served, "deferred mail"), before);
    EXPECT_EQ(served.busctl({"stillBusy"}).output, "b false\n");
    served.sink.start();
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(delivered(served, "kept"), 0) << "not before its next try";

    const CommandResult flushed = served.client({"flush"});
    EXPECT_EQ(flushed.status, 0);
    EXPECT_EQ(flushed.output, "1 deferred mail is tried now\n");
    served.waitUntilIdle();
    EXPECT_EQ(delivered(served, "kept"), 1);
    EXPECT_EQ(served.client({"flush"}).output, "0 deferred mails are tried now\n");
}

TEST(MailOutage, RetryQueuesAFailedMailAgain) {
    Served served({.environment = with(quickRetries, {{"HALVIK_MAIL_GIVE_UP", "1"}})});
    served.sink.stop();
    sendMail(served, "ann@example.org", "second chance");
    ASSERT_TRUE(waitUntil([&] { return !firstListed(served, "failed mail").empty(); }, 30s));
    served.sink.start();

    struct Row {
        std::vector<std::string> arguments;
        int status;
        std::string output;
    };
    const Row rows[] = {
        {{"retry", "7"}, 1, "agent-client: There is no failed mail 7.\n"},
        {{"retry", "one"},
         2,
         "agent-client: retry needs the id of a failed mail, a whole number, not \"one\"\nTry agent-client --help.\n"},
        {{"retry"}, 2, "agent-client: wrong number of arguments\nTry agent-client --help.\n"},
        {{"retry", "1"}, 0, "failed mail 1 is queued again\n"},
        {{"retry", "1"}, 1, "agent-client: There is no failed mail 1.\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.arguments.back());
        const CommandResult result = served.client(row.arguments);
        EXPECT_EQ(result.status, row.status);
        EXPECT_EQ(result.output, row.output);
    }
    served.waitUntilIdle();
    EXPECT_EQ(delivered(served, "second chance"), 1);
    EXPECT_NE(statusOf(served).find("failed mail: none\n"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(spoolOf(served) / "failed"));
}

// NetworkManager as a test's own service on a private bus that stands in as the system bus.
class FakeNetworkManager {
public:
    static constexpr const char* interface = "org.freedesktop.NetworkManager";

    explicit FakeNetworkManager(const PrivateBus& bus)
        : connection_(sdbus::createSessionBusConnectionWithAddress(bus.address())) {
        connection_->requestName(interface);
        object_ = sdbus::createObject(*connection_, "/org/freedesktop/NetworkManager");
        object_->registerProperty(interface, "Connectivity", "u",
                                  [this](sdbus::PropertyGetReply& reply) { reply << connectivity_.load(); });
        object_->registerProperty(interface, "State", "u",
                                  [this](sdbus::PropertyGetReply& reply) { reply << state_.load(); });
        object_->registerSignal(interface, "StateChanged", "u");
        object_->finishRegistration();
        connection_->enterEventLoopAsync();
    }
    ~FakeNetworkManager() { connection_->leaveEventLoop(); }

    void connectivityTurns(uint32_t value) {
        connectivity_ = value;
        object_->emitPropertiesChangedSignal(interface, {"Connectivity"});
    }
    void stateTurns(uint32_t value) {
        state_ = value;
        object_->emitSignal("StateChanged").onInterface(interface).withArguments(value);
    }

private:
    std::unique_ptr<sdbus::IConnection> connection_;
    std::unique_ptr<sdbus::IObject> object_;
    std::atomic<uint32_t> connectivity_{1}, state_{20};  // none, disconnected
};

TEST(MailOutage, TheNetworkComingBackSendsDeferredMailAtOnce) {
    struct Row {
        const char* what;
        std::function<void(FakeNetworkManager&)> online;
    };
    const Row rows[] = {
        {"Connectivity turns 4", [](FakeNetworkManager& manager) { manager.connectivityTurns(4); }},
        {"the state turns 70", [](FakeNetworkManager& manager) { manager.stateTurns(70); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        PrivateBus system;
        FakeNetworkManager manager(system);
        Served served(
            {.environment = {{"HALVIK_MAIL_RETRY_FIRST", "3600"}, {"DBUS_SYSTEM_BUS_ADDRESS", system.address()}}});
        served.sink.stop();
        sendMail(served, "ann@example.org", "online");
        ASSERT_TRUE(waitUntil([&] { return !firstListed(served, "deferred mail").empty(); }, 30s));
        served.sink.start();
        manager.connectivityTurns(2);  // not online yet: nothing moves
        std::this_thread::sleep_for(500ms);
        EXPECT_FALSE(firstListed(served, "deferred mail").empty());
        row.online(manager);
        EXPECT_TRUE(waitUntil([&] { return delivered(served, "online") == 1; }, 30s)) << served.server().errors();
        EXPECT_NE(served.server().errors().find("The network is back: 1 deferred mail is tried now."),
                  std::string::npos)
            << served.server().errors();
    }
}

// 1,001 deferred mails in the spool at start: the status lists the first 1,000 and says how many
// more there are; their subjects are cut to 200 bytes. The status is asked at once, while the
// spool is still being taken back, and the owner's call is still taken as the owner's.
TEST(MailOutage, ListsHoldTheFirstThousand) {
    Served served;
    served.busctl({"stillBusy"});  // answered once the spool is open
    served.server().signal(SIGKILL);
    const auto spool = spoolOf(served);
    const auto now = std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
    server::DeliveryState state;
    state.attempts = 2;
    state.accepted = now;
    state.nextTry = now + 1h;
    state.lastReason = "451 later";
    const std::string stateFile = server::encodeDeliveryState(state);
    std::string reason;
    const std::string job = *server::encodeJob(
        server::MailJob{script::Value(u"body"), script::Value(std::u16string(300, u's')), script::Value(u"a@b.c")},
        reason);
    for (int id = 1; id <= 1001; ++id) {
        std::ofstream(spool / (std::to_string(id) + ".job"), std::ios::binary) << job;
        std::ofstream(spool / (std::to_string(id) + ".state"), std::ios::binary) << stateFile;
    }
    served.restart();
    const CommandResult property =
        runCommand({"busctl", "--user", "get-property", service, objectPath, service + ".Status", "DeferredMails"},
                   served.environment());
    EXPECT_TRUE(
        property.output.starts_with("(ua(tssuxs)) 1001 1000 1 \"" + std::string(200, 's') + "...\" \"a@b.c\" 2 "))
        << property.output.substr(0, 300);
    const std::string status = statusOf(served);
    EXPECT_NE(status.find("deferred mail: 1001\n"), std::string::npos);
    EXPECT_NE(status.find("\n  1000  next try "), std::string::npos);
    EXPECT_EQ(status.find("\n  1001  next try "), std::string::npos);
    EXPECT_NE(status.find("\n  ... and 1 more\nfailed mail: none\n"), std::string::npos);
    EXPECT_EQ(served.busctl({"stillBusy"}).output, "b false\n");
}

// A pids cgroup (version 1) of the test's own below the one it runs in, or "" with why not.
class PidsCgroup {
public:
    PidsCgroup() {
        if (::geteuid() != 0) {
            unavailable_ = "needs root to make a cgroup";
            return;
        }
        std::ifstream own("/proc/self/cgroup");
        for (std::string line; std::getline(own, line);) {
            const size_t colon = line.find(':');
            if (line.compare(colon + 1, 5, "pids:") == 0)
                path_ = "/sys/fs/cgroup/pids" + line.substr(colon + 6) + "/halvik-test-" + std::to_string(::getpid());
        }
        if (path_.empty() || ::mkdir(path_.c_str(), 0755) != 0) {
            unavailable_ = "no pids cgroup of version 1 to make one in";
            path_.clear();
        }
    }
    ~PidsCgroup() {
        if (path_.empty()) return;
        limit("max");
        // Its processes were killed with the server; the cgroup goes once they are reaped.
        waitUntil([&] { return ::rmdir(path_.c_str()) == 0; });
    }
    [[nodiscard]] const std::string& unavailable() const { return unavailable_; }
    // The command prefix that moves the program it runs into the cgroup.
    [[nodiscard]] std::vector<std::string> enter() const {
        return {"sh", "-c", "echo $$ > " + path_ + "/cgroup.procs && exec \"$0\""};
    }
    void limit(const std::string& most) const { std::ofstream(path_ + "/pids.max") << most; }
    [[nodiscard]] std::string current() const { return readFile(path_ + "/pids.current"); }

private:
    std::string path_;
    std::string unavailable_;
};

// No process can be started: the message builder nor the script runner. The mail is deferred,
// the script job waits at the head of its queue (the server stays busy), and both run once
// processes can be started again.
TEST(MailOutage, AJobProgramThatCannotStartIsTriedAgain) {
    PidsCgroup cgroup;
    if (!cgroup.unavailable().empty()) GTEST_SKIP() << cgroup.unavailable();
    Served served({.environment = quickRetries, .commandPrefix = cgroup.enter()});
    const auto script = served.sink.home() / "mark.lua";
    const auto mark = served.sink.home() / "marked";
    std::ofstream(script) << "function mark(file) io.open(file, 'w'):close() end\n";
    // Answered once the server serves, with every thread of its own started: only the programs
    // of the jobs are to meet the limit.
    served.busctl({"stillBusy"});
    cgroup.limit(cgroup.current());
    sendMail(served, "ann@example.org", "no processes");
    ASSERT_EQ(served.client({"script", script.string(), "mark", "\"" + mark.string() + "\""}).status, 0);
    ASSERT_TRUE(waitUntil(
        [&] {
            const std::string log = logOf(served.sink.home());
            return log.find("DeliveryDeferred") != std::string::npos && log.find("NotStarted") != std::string::npos;
        },
        30s))
        << logOf(served.sink.home());
    const std::string log = logOf(served.sink.home());
    EXPECT_NE(log.find("could not be started for the mail \"no processes\" to ann@example.org: Resource temporarily "
                       "unavailable; the mail stays in the spool"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("The job stays first in its queue and is tried again after 1 s"), std::string::npos) << log;
    EXPECT_EQ(served.busctl({"stillBusy"}).output, "b true\n") << "the script job waits in the queue";

    cgroup.limit("max");
    served.waitUntilIdle();
    EXPECT_TRUE(std::filesystem::exists(mark));
    EXPECT_TRUE(waitUntil([&] { return delivered(served, "no processes") == 1; }, 30s));
    EXPECT_EQ(occurrences(logOf(served.sink.home()), "NotStarted"), 1u) << "one entry however often it waited";
}

// The spool folder removed while the server runs: the next call makes it again, with one log
// entry, and is taken.
TEST(MailOutage, ARemovedSpoolFolderIsMadeAgain) {
    Served served;
    served.busctl({"stillBusy"});  // answered once the spool is open
    std::filesystem::remove_all(served.sink.home() / ".local");
    sendMail(served, "ann@example.org", "after the removal");
    served.waitUntilIdle();
    EXPECT_EQ(delivered(served, "after the removal"), 1);
    EXPECT_TRUE(std::regex_search(logOf(served.sink.home()),
                                  std::regex(R"(spool: SpoolRemade\nThe spool folder had been removed or moved away )"
                                             R"(and was made again\.\n)")))
        << logOf(served.sink.home());
    EXPECT_EQ(std::filesystem::status(spoolOf(served)).permissions(), std::filesystem::perms::owner_all);
}

// The spool's file system turns read-only under the server (in a mount namespace of the
// server's own): calls are refused with the reason, and taken again once it is writable.
TEST(MailOutage, AReadOnlySpoolRefusesUntilItIsWritable) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a file system for the server";
    TempDir state;
    const std::string mountState = "mount -t tmpfs -o size=16m none " + state.path().string() + " && exec \"$0\"";
    Served served({.environment = {{"XDG_STATE_HOME", state.path().string()}},
                   .commandPrefix = {"unshare", "--mount", "--propagation", "private", "sh", "-c", mountState}});
    auto remount = [&](const char* mode) {
        const CommandResult mounted =
            runCommand({"nsenter", "--target", std::to_string(served.server().pid()), "--mount", "mount", "-o",
                        std::string("remount,") + mode, state.path().string()});
        ASSERT_EQ(mounted.status, 0) << mounted.output;
    };
    served.busctl({"stillBusy"});  // answered once the spool is open
    remount("ro");
    const CommandResult refused = served.client({"mail", "--to", "a@example.org", "--subject", "read-only", "b"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(std::regex_search(logOf(served.sink.home()),
                                  std::regex(R"(sendMail: SpoolUnavailable\nThe spool cannot take jobs now: the )"
                                             R"(file system of .*/halvik/spool is read-only; the mail "read-only" to )"
                                             R"(a@example\.org was refused\.\n)")))
        << logOf(served.sink.home());
    remount("rw");
    sendMail(served, "a@example.org", "writable");
    served.waitUntilIdle();
    EXPECT_EQ(delivered(served, "writable"), 1);
}

}  // namespace
}  // namespace halvik::testing
