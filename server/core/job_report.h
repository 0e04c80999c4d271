// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// How a job program (the script runner, the mail message builder) tells the server how its job
// went, on the report channel it is given as descriptor 3, once, just before it exits:
//   "ok"                       the job was done
//   "failed <Name>\n<reason>"  it failed; Name is one word, the reason the rest, for the log
//   "retry <Name>\n<reason>"   it failed for a cause that may pass (JobFailure::passing), such
//                              as a spool that could not be written for a while
#pragma once

#include "core/job_records.h"

#include <optional>
#include <string>
#include <string_view>

namespace halvik::server {

inline constexpr int jobReportDescriptor = 3;

struct JobReport {
    std::optional<JobFailure> failure;  // none when the job was done
};

[[nodiscard]] std::string encodeJobReport(const JobReport& report);
// std::nullopt when the text is no report (empty, cut short, or anything else).
[[nodiscard]] std::optional<JobReport> decodeJobReport(std::string_view text);

// Writes the report to the report channel; false when it cannot.
bool sendJobReport(const JobReport& report);

}  // namespace halvik::server
