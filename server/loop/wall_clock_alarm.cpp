// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "loop/wall_clock_alarm.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>

namespace halvik::server {
namespace {

// The zero interval makes the timer fire once, and TFD_TIMER_ABSTIME makes `at` a clock reading
// instead of a delay.
void setTimer(int fd, const timespec& at) {
    const itimerspec schedule{{0, 0}, at};
    if (::timerfd_settime(fd, TFD_TIMER_ABSTIME, &schedule, nullptr) != 0)
        throw std::system_error(errno, std::generic_category(), "timerfd_settime");
}

}  // namespace

WallClockAlarm::WallClockAlarm() : fd_(::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC)) {
    if (!fd_) throw std::system_error(errno, std::generic_category(), "timerfd_create");
}

// Splits the moment into whole seconds and the remainder: 1500 ms becomes 1 s and 500,000,000 ns.
// Moments at or before the epoch are raised to 1 ns, which has passed and so fires at once.
void WallClockAlarm::set(Time when) {
    // A zero time would disarm the timer: the earliest moment it takes is one nanosecond.
    const auto nanoseconds =
        std::max<int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count(), 1);
    setTimer(fd_.get(),
             {static_cast<time_t>(nanoseconds / 1'000'000'000), static_cast<long>(nanoseconds % 1'000'000'000)});
}

void WallClockAlarm::clear() { setTimer(fd_.get(), {0, 0}); }

// Reading resets the expiry count, so fd() stops being readable. Without an expiry the
// non-blocking read fails and the result is false.
bool WallClockAlarm::acknowledge() {
    uint64_t expirations = 0;
    return ::read(fd_.get(), &expirations, sizeof expirations) == sizeof expirations && expirations > 0;
}

}  // namespace halvik::server
