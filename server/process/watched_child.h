// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// One child program at a time, watched from the serving loop without ever blocking it: its
// output as it comes, its report, its time limit and its end.
#pragma once

#include "loop/event_loop.h"
#include "process/child_process.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvik::server {

// How a child ended.
struct ChildEnd {
    enum class Way { exited, killedBySignal, timedOut };
    Way way = Way::exited;
    int code = 0;        // the exit status, or the signal that ended it
    std::string report;  // what it wrote on its report channel, at most reportLimit bytes
};

class WatchedChild {
public:
    static constexpr size_t reportLimit = 64 * 1024;

    struct Setup {
        ChildProgram program;  // its output and report descriptors are made here
        // Gets what the child writes to its standard output and error, in pieces as they come;
        // without it they go to /dev/null.
        std::function<void(std::string_view piece)> output;
        bool reports = false;  // whether it gets a report channel as descriptor 3
        // From the start; none leaves it to limitTime().
        std::optional<std::chrono::milliseconds> timeLimit = std::nullopt;
        // Whether what the child started is ended once the child exits (a script's background
        // children); not for a mail transport, which may hand the message to a delivery process
        // of its own.
        bool endLeftovers = true;
        // Ends the child (whose pid it gets) with what it started: at the time limit, when it is
        // abandoned and, with endLeftovers, once it has exited. None kills its process group.
        // A child that has not exited 5 s after its time limit, or after this when abandoned,
        // has its process group killed all the same.
        std::function<void(pid_t child)> endTree = nullptr;
    };

    explicit WatchedChild(EventLoop& loop) : loop_(loop) {}
    WatchedChild(const WatchedChild&) = delete;
    WatchedChild& operator=(const WatchedChild&) = delete;
    ~WatchedChild() { abandon(); }

    // Starts the child; `ended` is called once, from the loop, after it has ended and has been
    // reaped (and may start the next child). Returns the errno value when it could not start,
    // and then `ended` is never called. Once the time limit has passed, the child's whole
    // process tree is ended (Setup::endTree) and it ends as timedOut.
    [[nodiscard]] int start(Setup setup, std::function<void(ChildEnd)> ended);
    [[nodiscard]] bool running() const { return pid_ > 0; }
    // The running child's pid; -1 when none runs.
    [[nodiscard]] pid_t pid() const { return pid_; }
    // The child may run `limit` from now, whatever limit it had.
    void limitTime(std::chrono::milliseconds limit);
    // Ends the child with what it started and reaps it now; `ended` is not called.
    void abandon();

private:
    // A pipe from the child and its watch.
    struct Channel {
        UniqueFd fd;
        std::optional<EventLoop::Id> watch;
    };
    using Taker = void (WatchedChild::*)(std::string_view piece);

    void watch(Channel& channel, Taker take);
    // One piece per turn, so that a child that writes without end cannot hold the loop; at the
    // end of the pipe, the channel closes.
    void readPiece(Channel& channel, Taker take);
    // What the pipe holds now, at most `limit` bytes.
    void drain(Channel& channel, Taker take, size_t limit);
    void passOutput(std::string_view piece) { onOutput_(piece); }
    void keepReport(std::string_view piece);
    void exited();
    void endTree();
    void unwatchAll();

    EventLoop& loop_;
    pid_t pid_ = -1;
    UniqueFd pidfd_;
    Channel output_, report_;
    std::optional<EventLoop::Id> pidWatch_, deadline_;
    std::function<void(std::string_view)> onOutput_;
    std::function<void(ChildEnd)> ended_;
    bool endLeftovers_ = true;
    std::function<void(pid_t)> endTree_;
    bool timedOut_ = false;
    std::string reportText_;
};

}  // namespace halvik::server
