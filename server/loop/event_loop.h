// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// A poll() loop for one thread: descriptors to watch and deadlines to keep, each with the function
// to call. The serving loop polls the bus beside them; child processes are watched through it.
//
// Failures: the loop's parts throw std::system_error when the system refuses a descriptor, a
// timer or a poll; nothing in the loop can go on after that, so main() catches it and ends the
// server with the message.
#pragma once

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <span>

namespace halvik::server {

class EventLoop {
public:
    using Clock = std::chrono::steady_clock;
    using Id = uint64_t;

    EventLoop() = default;
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // Calls `ready` with the returned events whenever `fd` has one of `events` (POLLERR, POLLHUP
    // and POLLNVAL always count), until unwatch().
    Id watch(int fd, short events, std::function<void(short revents)> ready);
    // Does nothing for an id that is no longer watched.
    void unwatch(Id id);
    // Calls `due` once, in the first turn at or after `when`, unless cancelled first.
    Id at(Clock::time_point when, std::function<void()> due);
    // Does nothing for a deadline that has passed or was cancelled.
    void cancel(Id id);

    // One turn: waits until a watched descriptor or one of `extra` is ready, a deadline is due,
    // or `longest` has passed (a negative wait: no limit but the deadlines), then calls what is
    // ready and what is due. `extra` descriptors belong to the caller, who reads their revents.
    // Functions called in a turn may watch, unwatch, add and cancel freely. Throws
    // std::system_error when poll() fails for another reason than a signal.
    void turn(std::chrono::milliseconds longest, std::span<pollfd> extra = {});

private:
    struct Watch {
        int fd;
        short events;
        std::function<void(short)> ready;
    };
    struct Deadline {
        Clock::time_point when;
        std::function<void()> due;
    };

    Id nextId_ = 1;
    std::map<Id, Watch> watches_;
    std::map<Id, Deadline> deadlines_;
};

}  // namespace halvik::server
