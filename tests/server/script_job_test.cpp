// Script jobs on the real Lua runtime, in process: the deadline and the job without a handler name.
#include "script_job.h"

#include "processes.h"
#include "utf.h"

#include <gtest/gtest.h>

#include <fstream>

namespace halvik::server {
namespace {

TEST(RunScriptJob, DeadlineStopsARunawayHandler) {
    testing::TempDir folder;
    const auto file = folder.path() / "spin.lua";
    std::ofstream(file) << "function spin() while true do end end\n";
    std::optional<JobFailure> failure =
        runScriptJob({toUtf16(file.string()), script::Value(1), u"spin"}, std::chrono::milliseconds(200));
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->name, "Timeout");
    EXPECT_NE(failure->reason.find("ran out of time"), std::string::npos) << failure->reason;
}

TEST(RunScriptJob, WithoutFunctionRunsTheTopLevel) {
    testing::TempDir folder;
    const auto file = folder.path() / "top.lua";
    const auto mark = folder.path() / "ran";
    std::ofstream(file) << "io.open('" << mark.string() << "', 'w'):close()\n";
    EXPECT_FALSE(runScriptJob({toUtf16(file.string()), script::Value(1), std::nullopt}).has_value());
    EXPECT_TRUE(std::filesystem::exists(mark));
}

}  // namespace
}  // namespace halvik::server
