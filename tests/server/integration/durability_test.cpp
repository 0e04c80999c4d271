// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// What an accepted job survives: the server killed at any moment, sendmail killed in the middle
// of a message, a damaged spool file, a stop with a job still running, a full queue. And a log
// that keeps its shape whatever callers send.
#include "spool/job_file.h"
#include "tagged_jobs.h"

#include "halvik/unicode/encodings.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iostream>
#include <random>
#include <regex>
#include <set>
#include <thread>

namespace halvik::testing {
namespace {

using namespace std::chrono_literals;

// The body of a single-part message, decoded from base64 when it is in base64.
std::string bodyOf(const std::string& message) {
    const size_t start = message.find("\r\n\r\n");
    if (start == std::string::npos) return {};
    if (header(message, "Content-Transfer-Encoding") != "base64") return message.substr(start + 4);
    std::string decoded;
    uint32_t bits = 0;
    int count = 0;
    for (const char c : message.substr(start + 4)) {
        const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const char* digit = c ? std::strchr(digits, c) : nullptr;
        if (!digit) continue;
        bits = bits << 6 | static_cast<uint32_t>(digit - digits);
        if ((count += 6) >= 8) decoded += static_cast<char>(bits >> (count -= 8) & 0xFF);
    }
    return decoded;
}

// The server is killed (SIGKILL) at ten random moments while jobs pour in and run, and started
// again each time. Every job it answered true for runs at least once; a job runs twice only when
// a kill came between its effect and the server's learning of it.
TEST(Durability, EveryAcceptedJobRunsThoughTheServerIsKilled) {
    const int mails = 2000 / sanitizerScale, scripts = 500 / sanitizerScale, kills = 10;
    Served served;
    TaggedJobs jobs(served.sink.home());
    std::vector<int> scriptNumbers;
    for (int n = mails; n < mails + scripts; ++n) scriptNumbers.push_back(n);
    jobs.writeScripts(scriptNumbers);

    std::vector<std::string> accepted, unanswered;
    std::jthread client([&] {
        auto connection = served.connect();
        auto proxy = sdbus::createProxy(*connection, service, objectPath);
        int nextMail = 0, nextScript = mails;
        for (int n = 0; n < mails + scripts; ++n) {
            // Scripts among the mails, so that both kinds run when the kills come.
            const bool script = (n % 5 == 4 && nextScript < mails + scripts) || nextMail == mails;
            const int number = script ? nextScript++ : nextMail++;
            for (;;) {
                try {
                    auto call = number < mails ? jobs.mailCall(*proxy, number) : jobs.scriptCall(*proxy, number);
                    if (answerOf(proxy->callMethod(call, 10s))) accepted.push_back(TaggedJobs::id(number));
                    break;
                } catch (const sdbus::Error& e) {
                    // No server owned the name: the call reached none, so it is sent again.
                    if (e.getName() == "org.freedesktop.DBus.Error.ServiceUnknown") {
                        std::this_thread::sleep_for(20ms);
                        continue;
                    }
                    // The server died with the call: it may have taken the job, or not.
                    unanswered.push_back(TaggedJobs::id(number));
                    break;
                }
            }
        }
    });
    std::mt19937 random(20261216);
    for (int kill = 0; kill < kills; ++kill) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution(500, 12000)(random)));
        served.restart();  // kills the running server first
    }
    client.join();
    served.waitUntilIdle(std::chrono::minutes(10));

    TaggedJobs::Outcomes outcomes = jobs.outcomes(served);
    // A job whose call was cut off by a kill may have run or not; it counts as neither.
    for (const std::string& id : unanswered) outcomes.run.erase(id);
    expectEachAtLeastOnce(outcomes, accepted, kills);
    EXPECT_EQ(accepted.size() + unanswered.size(), static_cast<size_t>(mails + scripts));
    std::cout << "[ MEASURED ] " << kills << " kills: " << accepted.size() << " jobs accepted, " << unanswered.size()
              << " calls cut off by a kill\n";
}

// A mail transport killed in the middle of a message, or a server killed while its transport
// delivers: the sink never gets a message cut short. Each mail's body ends in a marker.
TEST(Durability, NoMailIsCutShort) {
    std::string body;
    for (int line = 0; line < 60'000; ++line)
        body += "line " + std::to_string(line) + " of a mail long enough to be cut\n";
    body += "THE END\n";
    struct Row {
        const char* what;
        bool killServer;  // else sendmail
    };
    for (const Row& row : {Row{"sendmail killed", false}, Row{"the server killed", true}}) {
        SCOPED_TRACE(row.what);
        Served served;
        for (int n = 0; n < 3; ++n) {
            ASSERT_EQ(
                served.client({"mail", "--to", "a@example.org", "--subject", "big " + std::to_string(n), "-"}, body)
                    .status,
                0);
            std::vector<pid_t> sendmail;
            ASSERT_TRUE(
                waitUntil([&] { return !(sendmail = childrenCalled(served.server().pid(), "sendmail")).empty(); }));
            std::this_thread::sleep_for(std::chrono::milliseconds(5 * n));
            if (row.killServer) served.restart();
            else ::kill(sendmail.front(), SIGKILL);
        }
        served.waitUntilIdle(std::chrono::minutes(2));
        // An orphaned transport may still be finishing its message.
        std::this_thread::sleep_for(1s);
        for (const std::string& message : served.sink.messages())
            EXPECT_EQ(bodyOf(message), body) << "a message was cut short";
        const std::string log = logOf(served.sink.home());
        std::set<std::string> subjects;
        for (const std::string& message : served.sink.messages()) subjects.insert(header(message, "Subject"));
        for (int n = 0; n < 3; ++n) {
            const std::string subject = "big " + std::to_string(n);
            EXPECT_TRUE(subjects.contains(subject) || log.find("\"" + subject + "\"") != std::string::npos)
                << subject << " was neither delivered nor logged";
        }
    }
}

// Whatever a caller puts in a subject, a handler name, a path, a script's error or its output,
// the log keeps its shape: a date line, then one reason line, for each entry; and a subject of
// a megabyte takes no more room in it than one of a few hundred bytes.
TEST(Durability, CallersCannotForgeLogLines) {
    Served served;
    served.sink.stop();  // so that mails fail and their subjects reach the log
    const auto home = served.sink.home();
    const std::string forged = "x\n2026-16-12 09:00:00 sendFirstMail: Forged\r\x1b[2J";
    const auto script = home / "odd\n2026-16-12 09:00:00 executeFirstScript: Forged.lua";
    std::ofstream(script) << R"(function fail()
  print('\n2026-16-12 09:00:00 printed: Forged')
  error('\n2026-16-12 09:00:00 error: Forged')
end
)";
    ASSERT_EQ(served.client({"mail", "--to", "a@example.org", "--subject", forged, "body"}).status, 0);
    auto connection = served.connect();
    auto proxy = sdbus::createProxy(*connection, service, objectPath);
    sendTexts(*proxy, "sendMail", {"body", std::string(1 << 20, 's'), "a@example.org"}, true);
    roundTripToTheBus(*connection);
    EXPECT_EQ(served.client({"script", script.string(), forged, "[]"}).status, 1);
    ASSERT_EQ(served.client({"script", script.string(), "fail", "[]"}).status, 0);
    served.waitUntilIdle();

    const std::string log = logOf(home);
    std::istringstream lines(log);
    const std::regex dateLine(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \w+: \w+)");
    int entries = 0;
    for (std::string line; std::getline(lines, line);) {
        EXPECT_TRUE(std::regex_match(line, dateLine)) << line;
        ++entries;
        ASSERT_TRUE(std::getline(lines, line));
        EXPECT_EQ(line.find('\r'), std::string::npos);
        EXPECT_EQ(line.find('\x1b'), std::string::npos);
    }
    EXPECT_EQ(entries, 4) << log;
    EXPECT_NE(log.find("x\\n2026-16-12 09:00:00 sendFirstMail: Forged\\r\\x1b[2J"), std::string::npos) << log;
    EXPECT_NE(log.find("\\n2026-16-12 09:00:00 error: Forged"), std::string::npos) << log;
    EXPECT_LT(log.size(), 20'000u) << "the 1 MB subject is cut";
    // Standard error (the journal) too: what the script printed is led by its escaped name.
    std::istringstream errors(served.server().errors());
    for (std::string line; std::getline(errors, line);) EXPECT_FALSE(line.starts_with("2026-16-12")) << line;
}

// A job file the server cannot read is moved aside and logged; the others run.
TEST(Durability, DamagedSpoolFileIsMovedAsideAndTheRestRuns) {
    Served served;
    const auto spool = served.spool();
    const auto probe = served.sink.home() / "probe.lua";
    std::ofstream(probe) << "function probe(file) io.open(file, 'w'):close() end\n";
    served.server().signal(SIGKILL);
    std::string reason;
    const std::optional<std::string> good =
        server::encodeJob(server::ScriptJob{decodeUtf8Replacing(probe.string()),
                                            script::Value(decodeUtf8Replacing((served.sink.home() / "ran").string())),
                                            script::Value(u"probe")},
                          reason);
    ASSERT_TRUE(good) << reason;
    std::string damaged = *good;
    damaged[damaged.size() / 2] ^= 0x55;
    std::ofstream(spool / "5.job", std::ios::binary) << damaged;
    std::ofstream(spool / "6.job", std::ios::binary) << *good;

    served.restart();
    served.waitUntilIdle();
    EXPECT_TRUE(std::filesystem::exists(served.sink.home() / "ran"));
    EXPECT_TRUE(std::filesystem::exists(spool / "corrupt/5.job"));
    EXPECT_TRUE(
        std::regex_search(logOf(served.sink.home()),
                          std::regex(R"(start: CorruptJobFile\nA job file could not be read \(checksum mismatch\); )"
                                     R"(it was moved to .*/corrupt/5\.job\.\n)")))
        << logOf(served.sink.home());
}

// The stop grace ends a job that runs past it; the job stays in the spool and runs at the next
// start.
TEST(Durability, StopGraceEndsARunningJobThatStaysInTheSpool) {
    Served served({.environment = {{"HALVIK_STOP_GRACE", "1"}}});
    const auto script = served.sink.home() / "slow.lua";
    std::ofstream(script) << "function slow(file)\n"
                             "  local out = io.open(file, 'a') out:write('started\\n') out:close()\n"
                             "  if #io.open(file):read('a') < 10 then os.execute('sleep 60') end\n"
                             "end\n";
    const auto record = served.sink.home() / "record";
    ASSERT_EQ(served.client({"script", script.string(), "slow", "\"" + record.string() + "\""}).status, 0);
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(record); }));
    const auto stopping = std::chrono::steady_clock::now();
    EXPECT_EQ(served.server().signal(SIGTERM), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, 10s) << "the grace time is one second";
    EXPECT_TRUE(logOf(served.sink.home())
                    .ends_with("1 script job and 0 mail jobs stay in the spool and run when the "
                               "server starts again.\n"));
    served.restart();
    served.waitUntilIdle();
    EXPECT_EQ(readFile(record), "started\nstarted\n");
}

// A full queue refuses with a log entry; one more fits once a job has run.
TEST(Durability, QueueLimit) {
    Served served({.environment = {{"HALVIK_QUEUE_LIMIT", "3"}}});
    Hold hold(served);  // one running
    const auto probe = served.sink.home() / "probe.lua";
    std::ofstream(probe) << "function probe() end\n";
    for (int n = 0; n < 2; ++n) EXPECT_EQ(served.client({"script", probe.string(), "probe", "[]"}).status, 0);
    EXPECT_EQ(served.client({"script", probe.string(), "probe", "[]"}).status, 1);
    EXPECT_TRUE(
        std::regex_match(logOf(served.sink.home()),
                         std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d executeScript: QueueFull\nThe queue holds 3 )"
                                    R"(jobs, as many as it may; "probe" of .*/probe\.lua was refused\.\n)")))
        << logOf(served.sink.home());
    hold.letGo();
    served.waitUntilIdle();
    EXPECT_EQ(served.client({"script", probe.string(), "probe", "[]"}).status, 0);
}

}  // namespace
}  // namespace halvik::testing
