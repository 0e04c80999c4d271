// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "core/job_report.h"

#include <unistd.h>

#include <cerrno>

namespace halvik::server {

// The name must be a non-empty word without spaces, or decodeJobReport turns the text down. The
// reason goes last, so it may hold line feeds of its own.
std::string encodeJobReport(const JobReport& report) {
    if (!report.failure) return "ok";
    return (report.failure->passing ? "retry " : "failed ") + report.failure->name + "\n" + report.failure->reason;
}

std::optional<JobReport> decodeJobReport(std::string_view text) {
    if (text == "ok") return JobReport{};
    const bool passing = text.starts_with("retry ");
    const std::string_view lead = passing ? "retry " : "failed ";
    const size_t lineEnd = text.find('\n');
    if (!text.starts_with(lead) || lineEnd == std::string_view::npos) return std::nullopt;
    // The lead holds no line feed, so after the check above lineEnd is at least lead.size() and
    // the subtraction cannot wrap. "retry Busy\nno room" has a lead of 6 and lineEnd 10, which
    // gives "Busy".
    const std::string_view name = text.substr(lead.size(), lineEnd - lead.size());
    if (name.empty() || name.find(' ') != std::string_view::npos) return std::nullopt;
    return JobReport{JobFailure{std::string(name), std::string(text.substr(lineEnd + 1)), passing}};
}

bool sendJobReport(const JobReport& report) {
    const std::string text = encodeJobReport(report);
    std::string_view left = text;
    while (!left.empty()) {
        const ssize_t written = ::write(jobReportDescriptor, left.data(), left.size());
        // Interrupted before a byte was written: `left` is unchanged and the same bytes are tried
        // again.
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        left.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

}  // namespace halvik::server
