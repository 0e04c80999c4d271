// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// What became of a commit: the jobs staged since the commit before, written to the spool and
// made durable together.
#pragma once

#include "core/job_records.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace halvik::server {

struct CommitOutcome {
    // Why the spool keeps none of the jobs (a sync or a rename failed); none when it keeps them.
    std::optional<std::string> failure;
    // The jobs that could not be written (the disk is full, say) and why; the spool keeps the rest.
    std::vector<std::pair<JobId, std::string>> unwritten;
};

}  // namespace halvik::server
