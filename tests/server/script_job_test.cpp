// Script jobs on the real Lua runtime, in process: the deadline and the job without a handler name.
#include "scripts/script_job.h"

#include "processes.h"
#include "halvik/unicode/encodings.h"

#include <gtest/gtest.h>

#include <fstream>

namespace halvik::server {
namespace {

// Runs jobs straight through runScriptJob against a script file in a temporary folder and checks
// the name and reason of the failure that comes back. One test stops an endless loop with a 200 ms
// deadline; the other leaves out the handler name, then passes a number in its place.
TEST(RunScriptJob, DeadlineStopsARunawayHandler) {
    testing::TempDir folder;
    const auto file = folder.path() / "spin.lua";
    // The unnamed stream is destroyed at the end of the statement, so the script is flushed and
    // closed before the job loads it.
    std::ofstream(file) << "function spin() while true do end end\n";
    std::optional<JobFailure> failure =
        runScriptJob({decodeUtf8Replacing(file.string()), script::Value(1), u"spin"}, std::chrono::milliseconds(200));
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->name, "Timeout");
    EXPECT_NE(failure->reason.find("ran out of time"), std::string::npos) << failure->reason;
}

TEST(RunScriptJob, WithoutATextFunctionFailsAndIsReported) {
    testing::TempDir folder;
    const auto file = folder.path() / "top.lua";
    std::ofstream(file) << "function greet() return 1 end\n";
    struct Row {
        std::optional<script::Value> function;
        const char* name;
        const char* reason;
    };
    const Row rows[] = {
        {std::nullopt, "RunFailed", "no handler name"},
        {script::Value(7), "InvalidArgument", "The handler name is not a text."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<JobFailure> failure =
            runScriptJob({decodeUtf8Replacing(file.string()), script::Value(1), row.function});
        // ASSERT leaves the test here, because the checks below would dereference an empty
        // optional.
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->name, row.name);
        EXPECT_NE(failure->reason.find(row.reason), std::string::npos) << failure->reason;
    }
}

}  // namespace
}  // namespace halvik::server
