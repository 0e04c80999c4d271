// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The 0.1 s dispatch timer of the serving loop: a timerfd that exists only while it runs, so an
// idle server has nothing that wakes it up.
#pragma once

#include "base/unique_fd.h"

#include <chrono>

namespace halvik::server {

class DispatchTimer {
public:
    explicit DispatchTimer(std::chrono::nanoseconds interval = std::chrono::milliseconds(100));
    DispatchTimer(const DispatchTimer&) = delete;
    DispatchTimer& operator=(const DispatchTimer&) = delete;

    // Creates the timerfd, first firing one interval from now; throws std::system_error when
    // the system refuses. Does nothing while the timer runs.
    void start();
    // Closes the timerfd. Does nothing while the timer is stopped.
    void stop();

    // The descriptor to poll for POLLIN, or -1 while the timer is stopped.
    [[nodiscard]] int fd() const { return fd_.get(); }
    // Consumes the expirations that made fd() readable; false when there were none.
    bool acknowledge();

private:
    std::chrono::nanoseconds interval_;
    UniqueFd fd_;
};

}  // namespace halvik::server
