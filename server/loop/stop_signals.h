// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// SIGTERM and SIGINT as a descriptor the serving loop polls, instead of an asynchronous handler.
#pragma once

#include "base/unique_fd.h"

namespace halvik::server {

class StopSignals {
public:
    // Blocks SIGTERM and SIGINT in the calling thread (and the threads it starts later) and opens
    // a signalfd for them; throws std::system_error when the system refuses. Create it before
    // any other thread starts, so that no thread receives the signals asynchronously.
    StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    [[nodiscard]] int fd() const { return fd_.get(); }
    // Consumes one pending stop signal without waiting; false when none is pending.
    bool take();

private:
    UniqueFd fd_;
};

}  // namespace halvik::server
