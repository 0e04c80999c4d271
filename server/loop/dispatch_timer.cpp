// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "loop/dispatch_timer.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace halvik::server {

DispatchTimer::DispatchTimer(std::chrono::nanoseconds interval) : interval_(interval) {}

DispatchTimer::~DispatchTimer() { stop(); }

void DispatchTimer::start() {
    if (fd_ >= 0) return;
    int fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "timerfd_create");
    timespec period{static_cast<time_t>(interval_.count() / 1'000'000'000),
                    static_cast<long>(interval_.count() % 1'000'000'000)};
    itimerspec schedule{period, period};
    if (::timerfd_settime(fd, 0, &schedule, nullptr) != 0) {
        int error = errno;
        ::close(fd);
        throw std::system_error(error, std::generic_category(), "timerfd_settime");
    }
    fd_ = fd;
}

void DispatchTimer::stop() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
}

bool DispatchTimer::acknowledge() {
    uint64_t expirations = 0;
    return fd_ >= 0 && ::read(fd_, &expirations, sizeof expirations) == sizeof expirations && expirations > 0;
}

}  // namespace halvik::server
