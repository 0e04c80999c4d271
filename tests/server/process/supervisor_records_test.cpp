// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The records of job supervisors that a restarted server reads: a recorded supervisor that still
// runs is ended with its whole tree, even stopped (so that it cannot end the tree itself); a
// record of another boot, of a pid now given to another process, or that is no record, ends
// nothing and goes.
#include "process/supervisor_records.h"

#include "processes.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

namespace halvik::server {
namespace {

using namespace std::chrono_literals;
using testing::processesRunning;
using testing::readFile;

// A program the test starts, and in the end asks to end (SIGTERM, and SIGCONT should it be
// stopped: a supervisor then ends its tree) and reaps.
class Started {
public:
    explicit Started(std::vector<std::string> argv) {
        std::vector<char*> pointers;
        for (std::string& argument : argv) pointers.push_back(argument.data());
        pointers.push_back(nullptr);
        if (::posix_spawn(&pid_, pointers[0], nullptr, nullptr, pointers.data(), environ) != 0) pid_ = -1;
    }
    ~Started() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::kill(pid_, SIGCONT);
        ::waitpid(pid_, nullptr, 0);
    }
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;
    [[nodiscard]] pid_t pid() const { return pid_; }
    // Whether it still runs (not ended, or ended and not reaped yet).
    [[nodiscard]] bool running() const {
        siginfo_t info{};
        return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
    }

private:
    pid_t pid_ = -1;
};

TEST(SupervisorRecords, LeftoversAreEndedOnlyWhereTheRecordStillNamesThem) {
    struct Row {
        const char* what;
        // Changes the record the server wrote; nothing for the record as written.
        std::function<void(const std::filesystem::path& record)> change;
        bool ended;
    };
    const auto replaceWord = [](size_t word, const std::string& by) {
        return [word, by](const std::filesystem::path& record) {
            std::istringstream words(readFile(record));
            std::vector<std::string> parts{std::istream_iterator<std::string>(words), {}};
            parts.at(word) = by;
            std::ofstream(record) << parts[0] << " " << parts[1] << " " << parts[2] << "\n";
        };
    };
    const Row rows[] = {
        {"a stopped supervisor, with its tree", nullptr, true},
        {"a record of another boot", replaceWord(0, "0123456789abcdef0123456789abcdef"), false},
        {"a pid given to another process since", replaceWord(2, "1"), false},
        {"a file that is no record", [](const std::filesystem::path& record) { std::ofstream(record) << "x"; }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        {
            const testing::TempDir spool;
            const Started supervisor({AGENT_JOB_SUPERVISOR, "--memory-limit", "100", "--task-limit", "20", "/bin/sh",
                                      "-c", "setsid sleep 306.25 & wait"});
            ASSERT_GT(supervisor.pid(), 0);
            ASSERT_TRUE(testing::waitUntil([] { return processesRunning("sleep 306.25") == 1; }));
            // Stopped, the supervisor cannot end its tree when asked: the records must.
            ASSERT_EQ(::kill(supervisor.pid(), SIGSTOP), 0);
            SupervisorRecords records(spool.path() / "supervisors");
            const SupervisorRecords::Record record = records.add(supervisor.pid());
            const std::filesystem::path file = spool.path() / "supervisors" / std::to_string(supervisor.pid());
            ASSERT_TRUE(std::filesystem::exists(file));
            if (row.change) row.change(file);

            // The next server, on the same spool.
            SupervisorRecords next(spool.path() / "supervisors");
            EXPECT_EQ(next.endLeftovers(), row.ended ? 1u : 0u);
            EXPECT_TRUE(std::filesystem::is_empty(spool.path() / "supervisors"));
            EXPECT_EQ(processesRunning("sleep 306.25"), row.ended ? 0 : 1);
            EXPECT_EQ(supervisor.running(), !row.ended);
        }
        ASSERT_TRUE(testing::waitUntil([] { return processesRunning("sleep 306.25") == 0; }));
    }
}

}  // namespace
}  // namespace halvik::server
