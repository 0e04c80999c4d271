// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// One script job on the real Lua runtime, in process, as the script runner runs it: how each
// kind of failure is named.
#include "scripts/run_script_job.h"

#include "halvik/unicode/encodings.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace halvik::server {
namespace {

// Writes one script with two handlers and runs a table of jobs on it, each under its own load
// limits, comparing the failure's name and a part of its reason. A row without a name expects the
// job to succeed.
TEST(RunScriptJob, FailuresByName) {
    testing::TempDir folder;
    const auto file = folder.path() / "jobs.lua";
    // hog keeps each string in a table, so none can be collected. A billion strings of over 100
    // bytes would need more than 100 GB, so the 32 MiB limit stops it early.
    std::ofstream(file)
        << "function greet() return 1 end\n"
           "function hog() local t = {} for i = 1, 1e9 do t[i] = tostring(i) .. ('x'):rep(100) end end\n";
    const std::u16string path = decodeUtf8Replacing(file.string());
    struct Row {
        const char* what;
        std::optional<script::Value> function;
        script::LoadLimits limits;
        std::optional<std::string> name;
        const char* reason;
    };
    // The first script line alone is 30 bytes, so a limit of 16 refuses the file although greet
    // itself would run.
    const Row rows[] = {
        {"a handler that returns", script::Value(u"greet"), {}, std::nullopt, ""},
        {"no handler name", std::nullopt, {}, "RunFailed", "no handler name"},
        {"a handler name of another kind", script::Value(7), {}, "InvalidArgument", "The handler name is not a text."},
        {"more memory than the limit", script::Value(u"hog"), {.memory = 32 << 20}, "OutOfMemory", "not enough memory"},
        {"a file larger than the limit",
         script::Value(u"greet"),
         {.fileSize = 16},
         "LoadFailed",
         "is larger than the 16 bytes a script may have"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::optional<JobFailure> failure = runScriptJob({path, script::Value(1), row.function}, row.limits);
        ASSERT_EQ(failure.has_value(), row.name.has_value()) << (failure ? failure->reason : "");
        // Past the ASSERT both optionals agree, so a job without a failure has no name to compare.
        if (!failure) continue;
        EXPECT_EQ(failure->name, *row.name);
        EXPECT_NE(failure->reason.find(row.reason), std::string::npos) << failure->reason;
    }
}

}  // namespace
}  // namespace halvik::server
