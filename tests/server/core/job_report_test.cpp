// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The report a job program gives the server: what it writes reads back the same, a failure that
// may pass included, and anything else is no report.
#include "core/job_report.h"

#include <gtest/gtest.h>

namespace halvik::server {
namespace {

TEST(JobReport, ReadsBackAsWritten) {
    struct Row {
        const char* name;
        std::optional<JobFailure> failure;
        std::string text;
    };
    const Row rows[] = {
        {"done", std::nullopt, "ok"},
        {"failed", JobFailure{"UnsupportedBody", "A number cannot be sent.", false},
         "failed UnsupportedBody\nA number cannot be sent."},
        {"failed for now", JobFailure{"MessageFailed", "cannot create 4.eml: Read-only file system", true},
         "retry MessageFailed\ncannot create 4.eml: Read-only file system"},
        {"a reason of several lines", JobFailure{"RunFailed", "one\ntwo\n", false}, "failed RunFailed\none\ntwo\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(encodeJobReport({row.failure}), row.text);
        const std::optional<JobReport> read = decodeJobReport(row.text);
        ASSERT_TRUE(read);
        ASSERT_EQ(read->failure.has_value(), row.failure.has_value());
        if (!row.failure) continue;
        EXPECT_EQ(read->failure->name, row.failure->name);
        EXPECT_EQ(read->failure->reason, row.failure->reason);
        EXPECT_EQ(read->failure->passing, row.failure->passing);
    }
}

TEST(JobReport, AnythingElseIsNoReport) {
    for (const char* text : {"", "o", "ok\n", "failed", "failed Name", "failed \nreason", "failed Two words\nreason",
                             "retry", "retry \nreason", "retrying Name\nreason", "Retry Name\nreason"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(decodeJobReport(text));
    }
}

}  // namespace
}  // namespace halvik::server
