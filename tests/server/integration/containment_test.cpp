// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// A script job is its whole process tree: what it starts, in a session of its own or by a double
// fork, ends with it; its processes are held to the memory and task limits together; and a
// server that was killed leaves nothing of its jobs running beside their replayed copies.
// Where the tests run in a delegated cgroup v2, the same jobs run again in cgroups of their own;
// elsewhere (a cgroup v1 hierarchy, say) that test says why it skipped.
#include "served.h"

#include "process/job_cgroups.h"
#include "scripts/script_launcher.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <regex>

namespace halvik::testing {
namespace {

using namespace std::chrono_literals;

struct ContainedJob {
    const char* what;
    std::string source;        // the script, with the handler "job"
    Environment settings;      // for the server
    std::string entry;         // the log entry after the date, as a regular expression; "" for none
    std::string leftBehind{};  // the command line of processes the job started, gone afterwards
};

// Each of a job's processes may hold this much, and three of them together are over the limit.
constexpr uint64_t memoryLimitMiB = 64;
constexpr uint64_t eachChildMiB = (memoryLimitMiB + server::runtimeAllowanceMiB) / 2;

std::vector<ContainedJob> jobsEitherWayHolds() {
    const std::string child = "perl -e '$x = \"x\" x (" + std::to_string(eachChildMiB) + " << 20); sleep 60.25'";
    return {
        {.what = "a child in a session of its own",
         .source = "function job() os.execute('setsid sleep 301.25 &') end\n",
         .settings = {},
         .entry = "",
         .leftBehind = "sleep 301.25"},
        {.what = "a child that forks into a session of its own",
         .source = "function job() os.execute('setsid -f sleep 302.25') end\n",
         .settings = {},
         .entry = "",
         .leftBehind = "sleep 302.25"},
        {.what = "a grandchild left by a double fork",
         .source = "function job() os.execute('(sleep 303.25 &) &') end\n",
         .settings = {},
         .entry = "",
         .leftBehind = "sleep 303.25"},
        {.what = "three children, each within the memory limit, over it together",
         .source = "function job() os.execute([[for i in 1 2 3; do " + child + " & done; wait]]) end\n",
         .settings = {{"HALVIK_SCRIPT_MEMORY_LIMIT", std::to_string(memoryLimitMiB)}},
         .entry = R"(executeFirstScript: OutOfMemory\n.*more than the \d+ MiB.*\n)",
         .leftBehind = "perl -e $x = \"x\" x (" + std::to_string(eachChildMiB) + " << 20); sleep 60.25"},
    };
}

void expectHeld(const ContainedJob& job, const ServerOptions& options, const std::string& startLine) {
    SCOPED_TRACE(job.what);
    ServerOptions withSettings = options;
    withSettings.environment.insert(job.settings.begin(), job.settings.end());
    Served served(withSettings);
    // The server says it once it owns its name and has opened its spool.
    EXPECT_TRUE(waitUntil([&] { return served.server().errors().find(startLine) != std::string::npos; }))
        << served.server().errors();
    const auto script = served.sink.home() / "contained.lua";
    std::ofstream(script) << job.source;
    ASSERT_EQ(served.client({"script", script.string(), "job", "[]"}).status, 0);
    served.waitUntilIdle(60s);
    const std::string log = logOf(served.sink.home());
    if (job.entry.empty()) EXPECT_EQ(log, "");
    else EXPECT_TRUE(std::regex_match(log, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d )" + job.entry))) << log;
    // The job's end ends them; a moment for the kernel to take the killed processes away.
    EXPECT_TRUE(waitUntil([&] { return processesRunning(job.leftBehind) == 0; }, 5s))
        << processesRunning(job.leftBehind) << " of " << job.leftBehind << " left running";
}

TEST(Containment, TheSupervisorHoldsTheWholeTree) {
    std::vector<ContainedJob> jobs = jobsEitherWayHolds();
    jobs.push_back(
        {.what = "more processes than the task limit",
         .source = "function job() for i = 1, 20 do os.execute('sleep 304.25 &') end os.execute('sleep 30') end\n",
         .settings = {{"HALVIK_SCRIPT_TASK_LIMIT", "8"}},
         .entry = R"(executeFirstScript: TooManyTasks\n.*more than the 8 it may have.*\n)",
         .leftBehind = "sleep 304.25"});
    for (const ContainedJob& job : jobs)
        expectHeld(job, {}, "Script jobs run below agent-job-supervisor, as no delegated cgroup v2 is there: ");
}

// A cgroup below the tests' own, with memory and pids, for a server of its own to be started in
// (and to move into a leaf below it): the test moves no process anywhere else. Removed with
// what is left in it.
class DelegatedCgroup {
public:
    // std::nullopt, with why, when the test's cgroup cannot give memory and pids to one below it.
    static std::optional<std::filesystem::path> make(std::string& why) {
        const std::filesystem::path own = server::ownCgroupFolder();
        if (own.empty()) {
            why = "the tests run in no cgroup v2 hierarchy (here: cgroup v1)";
            return std::nullopt;
        }
        // Read, never written: a cgroup with processes of its own (the tests') cannot take them
        // on, so this holds where the tests run in the root of a cgroup v2 hierarchy that gives
        // them to its children (a container's, say).
        const std::string controllers = readFile(own / "cgroup.subtree_control");
        if (controllers.find("memory") == std::string::npos || controllers.find("pids") == std::string::npos) {
            why = "the tests' cgroup " + own.string() + " gives no memory and pids controllers to cgroups below it";
            return std::nullopt;
        }
        const std::filesystem::path folder = own / ("halvik-test-" + std::to_string(::getpid()));
        if (::mkdir(folder.c_str(), 0755) != 0) {
            why = "no cgroup can be made below " + own.string();
            return std::nullopt;
        }
        const std::string offered = readFile(folder / "cgroup.controllers");
        if (offered.find("memory") == std::string::npos || offered.find("pids") == std::string::npos) {
            why = "the cgroups below " + own.string() + " get no memory and pids controllers";
            ::rmdir(folder.c_str());
            return std::nullopt;
        }
        return folder;
    }

    explicit DelegatedCgroup(std::filesystem::path folder) : folder_(std::move(folder)) {}
    ~DelegatedCgroup() {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder_, error)) {
            if (!entry.is_directory(error)) continue;
            std::ofstream(entry.path() / "cgroup.kill") << "1";
            waitUntil([&] { return ::rmdir(entry.path().c_str()) == 0; }, 5s);
        }
        ::rmdir(folder_.c_str());
    }
    DelegatedCgroup(const DelegatedCgroup&) = delete;
    DelegatedCgroup& operator=(const DelegatedCgroup&) = delete;

    // The server's command line starts with this: it moves its own shell into the cgroup and
    // becomes the server.
    [[nodiscard]] std::vector<std::string> commandPrefix() const {
        return {"sh", "-c", R"(echo $$ > "$0" && exec "$@")", (folder_ / "cgroup.procs").string()};
    }
    [[nodiscard]] const std::filesystem::path& folder() const { return folder_; }

private:
    std::filesystem::path folder_;
};

TEST(Containment, ADelegatedCgroupHoldsTheWholeTree) {
    std::string why;
    const std::optional<std::filesystem::path> folder = DelegatedCgroup::make(why);
    if (!folder) GTEST_SKIP() << "No delegated cgroup v2 to run the server in: " << why;
    const DelegatedCgroup cgroup(*folder);
    std::vector<ContainedJob> jobs = jobsEitherWayHolds();
    // pids.max makes the forks past the limit fail; the job goes on without them.
    jobs.push_back({.what = "more processes than the task limit",
                    .source = "function job() for i = 1, 20 do os.execute('sleep 304.5 &') end end\n",
                    .settings = {{"HALVIK_SCRIPT_TASK_LIMIT", "8"}},
                    .entry = "",
                    .leftBehind = "sleep 304.5"});
    for (const ContainedJob& job : jobs) {
        expectHeld(job, {.commandPrefix = cgroup.commandPrefix()},
                   "Script jobs run in cgroups of their own below " + cgroup.folder().string() + " ");
    }
}

// The server is killed while a job waits for its child, and started again: the job runs again,
// and finds its first run's child gone. (The job's supervisor ends the tree when the server
// dies; what a supervisor that could not do so leaves, the next server ends from its record:
// supervisor_records_test.cpp.)
TEST(Containment, AKilledServersJobsAreEndedBeforeTheSpoolIsReplayed) {
    Served served;
    const TempDir folder;
    const auto script = served.sink.home() / "waits.lua";
    // The first run marks that it ran and waits for its child; the replayed run counts the first
    // run's children still running.
    std::ofstream(script) << R"(function job(folder)
  local ran = io.open(folder .. '/ran')
  if not ran then
    io.open(folder .. '/ran', 'w'):close()
    os.execute('sleep 305.25')
    return
  end
  ran:close()
  local count = io.popen('pgrep -c -x -f "sleep 305.25"'):read('a')
  io.open(folder .. '/left', 'w'):write(count):close()
end
)";
    ASSERT_EQ(served.client({"script", script.string(), "job", "\"" + folder.path().string() + "\""}).status, 0);
    ASSERT_TRUE(waitUntil([] { return processesRunning("sleep 305.25") == 1; }, 30s));
    served.server().signal(SIGKILL);
    served.restart();
    served.waitUntilIdle(60s);
    EXPECT_EQ(readFile(folder.path() / "left"), "0\n");
    EXPECT_EQ(processesRunning("sleep 305.25"), 0);
}

}  // namespace
}  // namespace halvik::testing
