// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// What the spool can take now, as the job server asks before it takes a job.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace halvik::server {

struct SpoolRoom {
    // Why nothing can be written now (its file system is read-only, its folder cannot be made
    // again); none while it can.
    std::optional<std::string> unavailable;
    uint64_t freeBytes = 0;   // for unprivileged users
    uint64_t totalBytes = 0;  // the file system's size
    // Whether the folder had been removed or moved away and was made again just now: the jobs
    // kept in it are gone with it.
    bool remade = false;
};

}  // namespace halvik::server
