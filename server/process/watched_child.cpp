// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "process/watched_child.h"

#include <fcntl.h>
#include <sys/wait.h>

#include <array>
#include <cerrno>
#include <csignal>

namespace halvik::server {
namespace {

// A larger pipe buffer means fewer turns of the loop for a child that writes a lot.
constexpr size_t outputPipeSize = 1 << 20;

// How long a child asked to end may take before its process group is killed.
constexpr std::chrono::seconds endGrace{5};

// Reads one piece; empty with `open` false at the end or on an error, empty with `open` true
// when nothing is there now.
std::string_view readFrom(int fd, std::array<char, 65536>& buffer, bool& open) {
    for (;;) {
        const ssize_t count = ::read(fd, buffer.data(), buffer.size());
        if (count > 0) return {buffer.data(), static_cast<size_t>(count)};
        if (count < 0 && errno == EINTR) continue;
        open = count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        return {};
    }
}

}  // namespace

int WatchedChild::start(Setup setup, std::function<void(ChildEnd)> ended) {
    abandon();
    Pipe output, report;
    if (setup.output) {
        if (!makePipe(output, ServerEnd::read)) return errno;
        ::fcntl(output.write.get(), F_SETPIPE_SZ, static_cast<int>(outputPipeSize));
        setup.program.output = output.write.get();
    }
    if (setup.reports) {
        if (!makePipe(report, ServerEnd::read)) return errno;
        setup.program.report = report.write.get();
    }
    StartedChild child = startChild(setup.program);
    if (child.error != 0) return child.error;

    pid_ = child.pid;
    pidfd_ = std::move(child.pidfd);
    output_.fd = std::move(output.read);
    report_.fd = std::move(report.read);
    onOutput_ = std::move(setup.output);
    ended_ = std::move(ended);
    endLeftovers_ = setup.endLeftovers;
    endTree_ = std::move(setup.endTree);
    timedOut_ = false;
    reportText_.clear();
    // The write ends close here with `output` and `report`: only the child holds them now, so
    // reading them ends when it and what it started are gone.
    pidWatch_ = loop_.watch(pidfd_.get(), POLLIN, [this](short) { exited(); });
    watch(output_, &WatchedChild::passOutput);
    watch(report_, &WatchedChild::keepReport);
    if (setup.timeLimit) limitTime(*setup.timeLimit);
    return 0;
}

void WatchedChild::limitTime(std::chrono::milliseconds limit) {
    if (deadline_) loop_.cancel(*deadline_);
    deadline_ = loop_.at(EventLoop::Clock::now() + limit, [this] {
        timedOut_ = true;
        endTree();
        deadline_ = loop_.at(EventLoop::Clock::now() + endGrace, [this] {
            deadline_.reset();
            ::killpg(pid_, SIGKILL);
        });
    });
}

void WatchedChild::watch(Channel& channel, Taker take) {
    if (channel.fd)
        channel.watch =
            loop_.watch(channel.fd.get(), POLLIN, [this, &channel, take](short) { readPiece(channel, take); });
}

void WatchedChild::readPiece(Channel& channel, Taker take) {
    std::array<char, 65536> buffer;
    bool open = true;
    const std::string_view piece = readFrom(channel.fd.get(), buffer, open);
    if (!piece.empty()) {
        (this->*take)(piece);
    } else if (!open) {
        loop_.unwatch(*channel.watch);
        channel.watch.reset();
        channel.fd.reset();
    }
}

void WatchedChild::drain(Channel& channel, Taker take, size_t limit) {
    std::array<char, 65536> buffer;
    bool open = true;
    for (size_t drained = 0; channel.fd && drained < limit;) {
        const std::string_view piece = readFrom(channel.fd.get(), buffer, open);
        if (piece.empty()) return;
        (this->*take)(piece);
        drained += piece.size();
    }
}

void WatchedChild::keepReport(std::string_view piece) {
    reportText_.append(piece.substr(0, reportLimit - std::min(reportLimit, reportText_.size())));
}

void WatchedChild::exited() {
    // The child is a zombie now, so its process id, which is also its group's, cannot be given
    // to another process before it is reaped below.
    if (endLeftovers_) endTree();
    // What it wrote before it exited is in the pipes, at most a pipe's size; what a process it
    // left behind may still write is not waited for.
    drain(output_, &WatchedChild::passOutput, outputPipeSize);
    drain(report_, &WatchedChild::keepReport, reportLimit);

    siginfo_t info{};
    while (::waitid(P_PIDFD, static_cast<id_t>(pidfd_.get()), &info, WEXITED) != 0 && errno == EINTR) {
    }
    ChildEnd end;
    end.report = std::move(reportText_);
    if (timedOut_) {
        end.way = ChildEnd::Way::timedOut;
    } else if (info.si_code == CLD_EXITED) {
        end.code = info.si_status;
    } else {
        end.way = ChildEnd::Way::killedBySignal;
        end.code = info.si_status;
    }
    unwatchAll();
    std::function<void(ChildEnd)> ended = std::move(ended_);
    ended(std::move(end));
}

void WatchedChild::endTree() {
    if (endTree_) endTree_(pid_);
    else ::killpg(pid_, SIGKILL);
}

void WatchedChild::abandon() {
    if (!running()) return;
    endTree();
    pollfd exited{pidfd_.get(), POLLIN, 0};
    if (::poll(&exited, 1, static_cast<int>(std::chrono::milliseconds(endGrace).count())) != 1) ::killpg(pid_, SIGKILL);
    siginfo_t info{};
    while (::waitid(P_PIDFD, static_cast<id_t>(pidfd_.get()), &info, WEXITED) != 0 && errno == EINTR) {
    }
    unwatchAll();
    ended_ = nullptr;
}

void WatchedChild::unwatchAll() {
    for (std::optional<EventLoop::Id>* watch : {&pidWatch_, &output_.watch, &report_.watch}) {
        if (*watch) loop_.unwatch(**watch);
        watch->reset();
    }
    if (deadline_) loop_.cancel(*deadline_);
    deadline_.reset();
    pidfd_.reset();
    output_.fd.reset();
    report_.fd.reset();
    onOutput_ = nullptr;
    endTree_ = nullptr;
    pid_ = -1;
}

}  // namespace halvik::server
