// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// agent-job-supervisor: holds one job's whole process tree where the server has no cgroup of
// its own to put the job in. It starts the job's program as its child and is the subreaper of
// everything below it, so that no process the job starts can leave its tree, not by setsid nor
// by a double fork; it counts the tree's tasks and adds up their memory, and once the job is
// over (or passes a limit, or the server asks, or the server is gone) it kills and reaps every
// process of the tree until none is left.
#include "core/job_report.h"
#include "process/child_process.h"
#include "process/process_tree.h"
#include "process/supervisor_command.h"
#include "version_text.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

namespace {

using namespace halvik::server;
using Clock = std::chrono::steady_clock;

constexpr const char* usage = R"(Usage: agent-job-supervisor --memory-limit MIB --task-limit TASKS PROGRAM [ARGUMENT...]
       agent-job-supervisor --help|--version

Runs PROGRAM for agent-server as the one job of its process tree, where the server has no
cgroup of its own to run the job in. Every process the job starts stays below the supervisor
(it is their subreaper), and at least every 100 ms it counts their tasks (processes and
threads) and adds up the resident memory that is their own (heap, stacks, private writes; not
shared files and libraries). When they hold more than --memory-limit MiB together the job is
ended as "OutOfMemory"; with more than --task-limit tasks at once, as "TooManyTasks". Once
PROGRAM has ended, or on SIGTERM, SIGINT or SIGHUP (also sent when agent-server ends), or when
the reader of its report on descriptor 3 is gone, it kills and reaps every process below it
until none is left. PROGRAM gets standard input, output and error, and its own report channel as
descriptor 3; the supervisor passes that report on (or its own, for a limit) on its descriptor 3
and ends as PROGRAM ended: with its exit status, or by the same signal.
)";

constexpr auto sampleInterval = std::chrono::milliseconds(100);
constexpr size_t reportLimit = 64 * 1024;

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

class Supervisor {
public:
    explicit Supervisor(const SupervisorCommand& command) : command_(command) {}

    int run() {
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        sigset_t signals;
        sigemptyset(&signals);
        for (const int signal : {SIGCHLD, SIGTERM, SIGINT, SIGHUP}) sigaddset(&signals, signal);
        ::sigprocmask(SIG_BLOCK, &signals, nullptr);
        signals_ = UniqueFd(::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK));
        // Asked only now, with the signal blocked: a server already gone shows as a report
        // channel without a reader.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        serverChannel_ = ::fcntl(jobReportDescriptor, F_GETFD) >= 0;

        Pipe report;
        if (!signals_ || !makePipe(report, ServerEnd::read)) return fail("set up");
        ChildProgram program{
            .program = command_.program, .arguments = {}, .input = 0, .output = 1, .report = report.write.get()};
        program.arguments.push_back(std::filesystem::path(command_.program).filename().string());
        program.arguments.insert(program.arguments.end(), command_.arguments.begin(), command_.arguments.end());
        const StartedChild child = startChild(program);
        if (child.error != 0) {
            errno = child.error;
            return fail(("start " + command_.program).c_str());
        }
        job_ = child.pid;
        report.write.reset();
        report_ = std::move(report.read);

        watch();
        endTree();
        // Every writer is gone now: what is left in the pipe, then its end.
        while (report_) readReport();
        return outcome();
    }

private:
    // Until the job ends, passes a limit, or is to be ended.
    void watch() {
        auto nextSample = Clock::now();
        while (!jobEnded_ && !limitPassed_ && !endAsked_) {
            pollfd fds[] = {{signals_.get(), POLLIN, 0},
                            {report_ ? report_.get() : -1, POLLIN, 0},
                            {serverChannel_ ? jobReportDescriptor : -1, 0, 0}};
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(nextSample - Clock::now());
            if (::poll(fds, 3, static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, wait.count()))) < 0 &&
                errno != EINTR)
                endBy(SIGKILL);
            if (fds[0].revents & POLLIN) takeSignals();
            if (fds[1].revents) readReport();
            if (fds[2].revents & (POLLERR | POLLHUP)) endBy(SIGKILL);  // the server is gone
            if (Clock::now() >= nextSample) {
                checkLimits();
                nextSample = Clock::now() + sampleInterval;
            }
        }
    }

    void takeSignals() {
        signalfd_siginfo info;
        while (::read(signals_.get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            if (info.ssi_signo == SIGCHLD) reap();
            else endBy(static_cast<int>(info.ssi_signo));
        }
    }

    // Reaps every child that has ended: the job's program, and the orphans of its tree that the
    // kernel made the supervisor's children.
    void reap() {
        for (;;) {
            siginfo_t info{};
            if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG) != 0 || info.si_pid == 0) return;
            if (info.si_pid == job_) {
                jobEnded_ = true;
                jobEnd_ = info;
            }
        }
    }

    void readReport() {
        char buffer[4096];
        const ssize_t count = ::read(report_.get(), buffer, sizeof buffer);
        if (count > 0) {
            jobReport_.append(buffer, std::min(static_cast<size_t>(count), reportLimit - jobReport_.size()));
        } else if (count == 0 || errno != EINTR) {
            // At its end; or nothing there now, which once the job has been ended is the end too.
            if (count == 0 || errno != EAGAIN || jobEnded_) report_.reset();
        }
    }

    // The first reason to end the job wins: the signal the supervisor will end by.
    void endBy(int signal) {
        if (endAsked_) return;
        endAsked_ = true;
        endSignal_ = signal;
    }

    void checkLimits() {
        uint64_t bytes = 0, tasks = 0;
        for (const ProcessFacts& process : descendantsOf(::getpid())) {
            bytes += process.anonymousBytes;
            tasks += process.tasks;
        }
        if (bytes > command_.memoryMiB << 20) {
            limitPassed_ = JobFailure{"OutOfMemory", "The job's processes held " + std::to_string(bytes >> 20) +
                                                         " MiB of memory together, more than the " +
                                                         std::to_string(command_.memoryMiB) +
                                                         " MiB they may hold; every one of them was ended."};
        } else if (tasks > command_.tasks) {
            limitPassed_ =
                JobFailure{"TooManyTasks",
                           "The job had " + std::to_string(tasks) + " processes and threads at once, more than the " +
                               std::to_string(command_.tasks) + " it may have; every one of them was ended."};
        }
    }

    // Kills every process below the supervisor and reaps them, round after round, until none
    // is left: a process that forks while it is killed leaves children for the next round.
    void endTree() {
        for (;;) {
            reap();
            if (killDescendants(::getpid()) == 0 && descendantsOf(::getpid()).empty()) return;
            pollfd signal{signals_.get(), POLLIN, 0};
            ::poll(&signal, 1, 10);
            signalfd_siginfo info;
            while (::read(signals_.get(), &info, sizeof info) > 0) {
            }
        }
    }

    // Ends as the job ended, so that the server reads the same as without a supervisor.
    int outcome() {
        if (limitPassed_) return sendJobReport({limitPassed_}) ? 0 : 1;
        if (!jobEnded_ || jobEnd_.si_code != CLD_EXITED) {
            // Ended by a signal: the job's own, or the one that asked to end it.
            writeAll(jobReportDescriptor, jobReport_);
            return endBySignal(endAsked_ ? endSignal_ : jobEnd_.si_status);
        }
        return writeAll(jobReportDescriptor, jobReport_) ? jobEnd_.si_status : 1;
    }

    static int endBySignal(int signal) {
        // No core dump of the supervisor for a crash of the job it passes on.
        ::prctl(PR_SET_DUMPABLE, 0);
        std::signal(signal, SIG_DFL);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, signal);
        ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
        ::raise(signal);
        return 128 + signal;
    }

    static int fail(const char* what) {
        std::fprintf(stderr, "agent-job-supervisor: Failed to %s: %s\n", what, std::strerror(errno));
        return 1;
    }

    const SupervisorCommand& command_;
    UniqueFd signals_;
    UniqueFd report_;
    bool serverChannel_ = false;
    pid_t job_ = -1;
    bool jobEnded_ = false;
    siginfo_t jobEnd_{};
    bool endAsked_ = false;  // by a signal, or by the server being gone
    int endSignal_ = SIGKILL;
    std::optional<JobFailure> limitPassed_;
    std::string jobReport_;
};

}  // namespace

int main(int argc, char** argv) {
    const std::optional<SupervisorCommand> command = parseSupervisorArguments(argc, argv);
    if (command && command->version) {
        halvik::printVersion("agent-job-supervisor");
        return 0;
    }
    if (!command || command->help) {
        std::fputs(usage, command ? stdout : stderr);
        return command ? 0 : 2;
    }
    return Supervisor(*command).run();
}
