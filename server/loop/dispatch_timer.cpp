// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "loop/dispatch_timer.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>
#include <utility>

namespace halvik::server {

DispatchTimer::DispatchTimer(std::chrono::nanoseconds interval) : interval_(interval) {}

void DispatchTimer::start() {
    if (fd_) return;
    UniqueFd fd(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
    if (!fd) throw std::system_error(errno, std::generic_category(), "timerfd_create");
    // tv_nsec has to stay below one second, hence the split: 100 ms gives 0 s and 100,000,000 ns.
    timespec period{static_cast<time_t>(interval_.count() / 1'000'000'000),
                    static_cast<long>(interval_.count() % 1'000'000'000)};
    // First the repeat interval, then the first expiry; a zero first expiry would leave the timer
    // disarmed.
    itimerspec schedule{period, period};
    if (::timerfd_settime(fd.get(), 0, &schedule, nullptr) != 0)
        throw std::system_error(errno, std::generic_category(), "timerfd_settime");
    // Kept only once armed, so a failed start() leaves the timer stopped.
    fd_ = std::move(fd);
}

void DispatchTimer::stop() { fd_.reset(); }

// One read takes the whole count, so several missed expirations give a single true.
bool DispatchTimer::acknowledge() {
    uint64_t expirations = 0;
    return fd_ && ::read(fd_.get(), &expirations, sizeof expirations) == sizeof expirations && expirations > 0;
}

}  // namespace halvik::server
