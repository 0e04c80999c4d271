// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// A one-shot alarm at a moment of wall-clock time, for the serving loop: a timerfd on
// CLOCK_REALTIME, so that it goes off when the clock reads that moment, also after the clock was
// set or the machine was suspended; while it is not set, nothing wakes the loop.
#pragma once

#include "base/unique_fd.h"

#include <chrono>

namespace halvik::server {

class WallClockAlarm {
public:
    using Time = std::chrono::sys_time<std::chrono::milliseconds>;

    // Throws std::system_error when the system refuses a timerfd.
    WallClockAlarm();
    WallClockAlarm(const WallClockAlarm&) = delete;
    WallClockAlarm& operator=(const WallClockAlarm&) = delete;

    // Goes off at `when` (at once when that has passed), instead of when it was set to before.
    void set(Time when);
    // Does not go off.
    void clear();

    // The descriptor to poll for POLLIN; readable once the alarm has gone off.
    [[nodiscard]] int fd() const { return fd_.get(); }
    // Consumes the alarm that made fd() readable; false when it had not gone off.
    bool acknowledge();

private:
    UniqueFd fd_;
};

}  // namespace halvik::server
