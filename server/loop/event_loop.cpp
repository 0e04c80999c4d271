// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "loop/event_loop.h"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>
#include <vector>

namespace halvik::server {

EventLoop::Id EventLoop::watch(int fd, short events, std::function<void(short revents)> ready) {
    // Watches and deadlines draw on one counter and no id is given twice, so an old id cannot hit
    // a newer entry.
    const Id id = nextId_++;
    watches_.emplace(id, Watch{fd, events, std::move(ready)});
    return id;
}

void EventLoop::unwatch(Id id) { watches_.erase(id); }

EventLoop::Id EventLoop::at(Clock::time_point when, std::function<void()> due) {
    const Id id = nextId_++;
    deadlines_.emplace(id, Deadline{when, std::move(due)});
    return id;
}

void EventLoop::cancel(Id id) { deadlines_.erase(id); }

void EventLoop::turn(std::chrono::milliseconds longest, std::span<pollfd> extra) {
    // The caller's descriptors come first, so polled[i] belongs to fds[extra.size() + i].
    std::vector<pollfd> fds(extra.begin(), extra.end());
    std::vector<Id> polled;
    fds.reserve(extra.size() + watches_.size());
    polled.reserve(watches_.size());
    for (const auto& [id, watch] : watches_) {
        fds.push_back({watch.fd, watch.events, 0});
        polled.push_back(id);
    }

    // Waits are capped at 60 seconds, which also keeps the count within an int; a turn may
    // therefore end with nothing to call.
    int timeout =
        longest.count() < 0 ? -1 : static_cast<int>(std::min<std::chrono::milliseconds::rep>(longest.count(), 60'000));
    if (!deadlines_.empty()) {
        Clock::time_point earliest = Clock::time_point::max();
        for (const auto& [id, deadline] : deadlines_) earliest = std::min(earliest, deadline.when);
        // Rounded up: with 0.4 ms left, rounding down would give 0 and the loop would spin until
        // the deadline. One already past is clamped to 0.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(earliest - Clock::now()).count();
        const int untilDeadline = static_cast<int>(std::clamp<decltype(left)>(left, 0, 60'000));
        timeout = timeout < 0 ? untilDeadline : std::min(timeout, untilDeadline);
    }

    if (::poll(fds.data(), fds.size(), timeout) < 0) {
        // A signal ends the turn before anything is called; deadlines stay for the next turn, and
        // `extra` keeps the revents it came with.
        if (errno == EINTR) return;
        throw std::system_error(errno, std::generic_category(), "poll");
    }
    std::copy_n(fds.begin(), extra.size(), extra.begin());

    for (size_t i = 0; i < polled.size(); ++i) {
        const short revents = fds[extra.size() + i].revents;
        if (revents == 0) continue;
        // An earlier function of this turn may have unwatched it.
        const auto watch = watches_.find(polled[i]);
        if (watch == watches_.end()) continue;
        // A copy: the function may unwatch itself.
        const std::function<void(short)> ready = watch->second.ready;
        ready(revents);
    }

    const Clock::time_point now = Clock::now();
    // Collected before any call, so a deadline added by one of these functions waits for the next
    // turn, even if already due. They run in the order they were added, not by time.
    std::vector<Id> due;
    for (const auto& [id, deadline] : deadlines_)
        if (deadline.when <= now) due.push_back(id);
    for (const Id id : due) {
        const auto deadline = deadlines_.find(id);
        if (deadline == deadlines_.end()) continue;
        // Moved out and erased before the call, so it runs once and its function outlives the map
        // entry.
        const std::function<void()> call = std::move(deadline->second.due);
        deadlines_.erase(deadline);
        call();
    }
}

}  // namespace halvik::server
