// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Jobs that try to take the server down with them: scripts that spin, sleep in a child, leave a
// child behind, eat memory, write without end, crash the runtime with a broken precompiled
// chunk, name files that are no scripts or are huge, or name the runtime's own functions; a mail
// server that never answers. While each job runs, calls are answered; afterwards its log entry
// names what happened, and a job queued behind it runs.
#include "served.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iostream>
#include <regex>

namespace halvik::testing {
namespace {

using namespace std::chrono_literals;

// Calls the server on a connection of its own while a job runs: stillBusy must come back within
// a couple of seconds, and true.
void expectAnsweredWhileTheJobRuns(const Served& served) {
    auto connection = served.connect();
    auto proxy = sdbus::createProxy(*connection, service, objectPath);
    for (int call = 0; call < 5; ++call)
        EXPECT_TRUE(answerOf(proxy->callMethod(proxy->createMethodCall(service, "stillBusy"), 2s)));
}

struct Hostile {
    const char* what;
    std::string source;    // the script, with the handler "job"
    Environment settings;  // for the server
    std::string entry;     // the log entry after the date, as a regular expression; "" for none
    std::string output{};  // a line the server's standard error must hold, as a regular expression
    std::function<void()> afterwards{};
};

TEST(HostileJobs, AreEndedAndLoggedWhileTheServerAnswers) {
    const Hostile cases[] = {
        {.what = "a script that spins",
         .source = "function job() while true do end end\n",
         .settings = {{"HALVIK_SCRIPT_TIME_LIMIT", "2"}},
         .entry = R"(executeFirstScript: Timeout\n"job" of .*/hostile\.lua ran out of time \(2 s\) and was stopped )"
                  R"(with every process it started\.\n)"},
        {.what = "a script that waits for a child that sleeps",
         .source = "function job() os.execute('sleep 30.125') end\n",
         .settings = {{"HALVIK_SCRIPT_TIME_LIMIT", "2"}},
         .entry = R"(executeFirstScript: Timeout\n.*ran out of time.*\n)",
         .afterwards = [] { EXPECT_EQ(processesRunning("sleep 30.125"), 0) << "the child was ended with its job"; }},
        {.what = "a script that leaves a child behind",
         .source = "function job() os.execute('sleep 300.25 &') end\n",
         .settings = {},
         .entry = "",
         .afterwards = [] { EXPECT_EQ(processesRunning("sleep 300.25"), 0) << "the child was ended with its job"; }},
        {.what = "a script that eats memory",
         .source = "function job() local t = {} for i = 1, 1e9 do t[i] = string.rep('x', 1e6) .. i end end\n",
         .settings = {{"HALVIK_SCRIPT_MEMORY_LIMIT", "64"}},
         .entry = R"(executeFirstScript: OutOfMemory\n.*not enough memory.*\n)"},
        {.what = "a script that asks for a gigabyte at once, in a loop",
         .source = "function job() local t = {} for i = 1, 100 do t[i] = string.rep('x', 1e9) end end\n",
         .settings = {},
         .entry = R"(executeFirstScript: OutOfMemory\n.*not enough memory.*\n)"},
        {.what = "a script that prints a megabyte and fails",
         .source = "function job() for i = 1, 100000 do print('line ' .. i) end error('done printing') end\n",
         .settings = {},
         .entry =
             R"(executeFirstScript: RunFailed\n.*: done printing Last output: line 99998\\nline 99999\\nline 100000\n)",
         .output = R"(\.\.\. \d+ more bytes of output not shown)"},
        {.what = "a script that writes 100 MB",
         .source = "function job() local s = string.rep('z', 1e6) for i = 1, 100 do io.write(s) end end\n",
         .settings = {},
         .entry = "",
         .output = R"("job" of .*/hostile\.lua: \.\.\. 99934464 more bytes of output not shown)"},
        {.what = "a script whose last line has no line feed",
         .source = "function job() io.write('first\\n', 'last words') end\n",
         .settings = {},
         .entry = "",
         .output = R"("job" of .*/hostile\.lua: first\n"job" of .*/hostile\.lua: last words\n)"},
        {.what = "a script named by a function of the runtime",
         .source = "x = 1\n",
         .settings = {},
         .entry = R"(executeFirstScript: RunFailed\nthe script has no handler named print\n)"},
    };
    for (const Hostile& hostile : cases) {
        SCOPED_TRACE(hostile.what);
        Served served({.environment = hostile.settings});
        const auto script = served.sink.home() / "hostile.lua";
        std::ofstream(script) << hostile.source;
        const std::string handler = hostile.source == "x = 1\n" ? "print" : "job";
        ASSERT_EQ(served.client({"script", script.string(), handler, "[]"}).status, 0);
        expectAnsweredWhileTheJobRuns(served);
        expectStillServes(served, true);
        const std::string log = logOf(served.sink.home());
        if (hostile.entry.empty()) {
            EXPECT_EQ(log, "");
        } else {
            EXPECT_TRUE(std::regex_match(log, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d )" + hostile.entry))) << log;
        }
        if (!hostile.output.empty()) {
            EXPECT_TRUE(std::regex_search(served.server().errors(), std::regex(hostile.output)))
                << served.server().errors().substr(0, 2000);
        }
        if (hostile.afterwards) hostile.afterwards();
    }
}

// A precompiled chunk, damaged: the runtime does not check the code it loads, so some damage
// crashes it, or sends it into a loop. Which bytes do is found with the lua5.4 interpreter; each
// damaged chunk ends at most the runner of its own job.
TEST(HostileJobs, DamagedPrecompiledChunks) {
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer catches the fault itself, reports it and exits.
    const std::string crashedBy = "the script runner exited with status 1 without telling how the job went";
#else
    // Mostly SIGSEGV; damage that corrupts the heap ends in the allocator's SIGABRT instead.
    const std::string crashedBy = "the script runner ended by SIG";
#endif
    Served served({.environment = {{"HALVIK_SCRIPT_TIME_LIMIT", "2"}}});
    const auto home = served.sink.home();
    std::ofstream(home / "good.lua") << "function run(p)\n  local t = {}\n  for i = 1, 10 do t[i] = i * 2 end\n"
                                        "  return t[3] + #tostring(p)\nend\n";
    ASSERT_EQ(runCommand({"luac5.4", "-o", (home / "good.luac").string(), (home / "good.lua").string()}).status, 0);
    const std::string chunk = readFile(home / "good.luac");

    std::vector<std::string> damaged = {chunk.substr(0, chunk.size() / 2),
                                        chunk.substr(0, 4) + '\x53' + chunk.substr(5)};
    for (size_t at = 12; at < chunk.size() && damaged.size() < 6; ++at) {
        std::string variant = chunk;
        variant[at] = '\xff';
        std::ofstream(home / "probe.luac", std::ios::binary) << variant;
        // Some damage makes lua5.4 loop for ever: the probe gets a few seconds (timeout passes on
        // the signal that ended the command, so a crash still reads as one).
        if (runCommand({"timeout", "-s", "KILL", "5", "lua5.4", "-e",
                        "dofile('" + (home / "probe.luac").string() + "') run(1)"})
                .status == 128 + SIGSEGV)
            damaged.push_back(variant);
    }
    ASSERT_GT(damaged.size(), 2u) << "no damage crashed lua5.4";

    for (size_t n = 0; n < damaged.size(); ++n) {
        const auto file = home / ("damaged" + std::to_string(n) + ".luac");
        std::ofstream(file, std::ios::binary) << damaged[n];
        ASSERT_EQ(served.client({"script", file.string(), "run", "1"}).status, 0);
    }
    expectStillServes(served);
    const std::string log = logOf(home);
    const std::regex entry(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d executeFirstScript: (\w+)\n([^\n]*)\n)");
    std::map<std::string, int> names;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), entry); it != std::sregex_iterator(); ++it) {
        ++names[it->str(1)];
        if (it->str(1) == "Crashed") {
            EXPECT_NE(it->str(2).find(crashedBy), std::string::npos) << it->str(2);
        }
    }
    EXPECT_EQ(names["LoadFailed"], 2) << log;  // the truncated chunk and the one for another version
    EXPECT_GE(names["Crashed"], 1) << log;
    // Damage may also make the script fail, loop, or even run: in a runner of its own, any of it.
    EXPECT_LE(names["LoadFailed"] + names["RunFailed"] + names["Crashed"] + names["Timeout"],
              static_cast<int>(damaged.size()))
        << log;
    std::cout << "[ MEASURED ] " << damaged.size() - 2 << " chunks damaged where lua5.4 crashes: " << names["Crashed"]
              << " crashed the runner, " << names["Timeout"] << " looped, " << names["RunFailed"]
              << " failed as scripts\n";
}

// What cannot be a script is refused at the door, or fails at once when its job runs.
TEST(HostileJobs, PathsThatAreNoScripts) {
    Served served;
    const auto home = served.sink.home();
    ASSERT_EQ(::mkfifo((home / "fifo.lua").c_str(), 0600), 0);
    const auto huge = home / "huge.lua";
    std::ofstream(huge).close();
    std::filesystem::resize_file(huge, 3ull << 30);  // 3 GiB, sparse

    EXPECT_EQ(served.client({"script", (home / "fifo.lua").string(), "run", "[]"}).status, 1);
    ASSERT_EQ(served.client({"script", huge.string(), "run", "[]"}).status, 0);
    expectStillServes(served);
    EXPECT_TRUE(std::regex_match(
        logOf(home),
        std::regex(
            R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d executeScript: NotARegularFile\n.*/fifo\.lua is neither a file nor )"
            R"(a folder \(a FIFO, socket or device\), not a script file; the job was refused\.\n)"
            R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d executeFirstScript: LoadFailed\n.*/huge\.lua is larger than the )"
            R"(16777216 bytes a script may have\n)")))
        << logOf(home);
}

// sendmail stuck on a mail server that never answers holds back the mail queue only: calls are
// answered and script jobs run. A stop then ends it; the mail stays in the spool.
TEST(HostileJobs, MailServerThatNeverAnswers) {
    Served served({.environment = {{"HALVIK_STOP_GRACE", "1"}}});
    SilentPort silent;
    pointMsmtpAt(served.sink.home(), silent.port());
    ASSERT_EQ(served.client({"mail", "--to", "a@example.org", "--subject", "Stuck", "body"}).status, 0);
    ASSERT_TRUE(silent.connected(30s)) << "sendmail never connected";
    expectAnsweredWhileTheJobRuns(served);
    const auto probe = served.sink.home() / "probe.lua";
    std::ofstream(probe) << "function probe(file) io.open(file, 'w'):close() end\n";
    ASSERT_EQ(served.client({"script", probe.string(), "probe", "\"" + (served.sink.home() / "probed").string() + "\""})
                  .status,
              0);
    EXPECT_TRUE(waitUntil([&] { return std::filesystem::exists(served.sink.home() / "probed"); }));
    EXPECT_EQ(served.server().signal(SIGTERM), 0);
    EXPECT_TRUE(
        std::regex_match(logOf(served.sink.home()),
                         std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d stop: JobsLeft\n0 script jobs and 1 mail job )"
                                    R"(stay in the spool and run when the server starts again\.\n)")))
        << logOf(served.sink.home());
}

}  // namespace
}  // namespace halvik::testing
