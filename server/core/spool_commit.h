// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// What became of the spool's durable writes: a commit (the jobs staged since the commit before,
// written and made durable together), or a change of a mail's files.
#pragma once

#include "core/job_records.h"

#include <functional>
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

// Jobs are committed in two lanes, one commit at a time in each: big jobs in a lane of their own,
// so that a small job's commit never waits behind a big one's write.
enum class CommitLane { small, big };

// Told on the serving thread when a change of a mail's files has been made durable: why it was
// not, or none.
using SpoolChangeDone = std::function<void(const std::optional<std::string>& failure)>;

}  // namespace halvik::server
