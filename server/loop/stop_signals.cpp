// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "loop/stop_signals.h"

#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <system_error>

namespace halvik::server {

StopSignals::StopSignals() {
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    // Blocking comes first: an unblocked SIGTERM would still take its default action and end the
    // process, signalfd or not. pthread_sigmask returns its error instead of setting errno.
    if (int error = ::pthread_sigmask(SIG_BLOCK, &stops, nullptr); error != 0)
        throw std::system_error(error, std::generic_category(), "pthread_sigmask");
    fd_.reset(::signalfd(-1, &stops, SFD_NONBLOCK | SFD_CLOEXEC));
    if (!fd_) throw std::system_error(errno, std::generic_category(), "signalfd");
}

bool StopSignals::take() {
    signalfd_siginfo info;
    // The descriptor is non-blocking, so with nothing pending read fails at once and the
    // comparison gives false.
    return ::read(fd_.get(), &info, sizeof info) == sizeof info;
}

}  // namespace halvik::server
