// The script time limit as HALVIK_SCRIPT_TIME_LIMIT gives it: whole seconds from 1 to 86400, else
// the default with one line that names the variable and the value.
#include "core/script_time_limit.h"

#include "scripts/script_job.h"

#include <gtest/gtest.h>

#include <optional>

namespace halvik::server {
namespace {

TEST(ScriptTimeLimit, FromTheEnvironmentValue) {
    using std::chrono::seconds;
    const seconds fallback = scriptJobDeadline;
    struct Row {
        const char* value;
        seconds limit;
        std::optional<std::string> shown;  // the value as the complaint shows it; none: no complaint
    };
    const Row rows[] = {
        {nullptr, fallback, std::nullopt},
        {"1", seconds(1), std::nullopt},
        {"600", seconds(600), std::nullopt},
        {"86400", seconds(86400), std::nullopt},
        {"007", seconds(7), std::nullopt},
        {"", fallback, ""},
        {"0", fallback, "0"},
        {"86401", fallback, "86401"},
        {"-5", fallback, "-5"},
        {"+5", fallback, "+5"},
        {" 5", fallback, " 5"},
        {"5 ", fallback, "5 "},
        {"1.5", fallback, "1.5"},
        {"5s", fallback, "5s"},
        {"0x10", fallback, "0x10"},
        {"ten", fallback, "ten"},
        {"18446744073709551617", fallback, "18446744073709551617"},  // past the widest integer
        {"5\nmore", fallback, "5\\x0amore"},                           // still one line
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value ? "\"" + std::string(row.value) + "\"" : "unset");
        const ScriptTimeLimit parsed = scriptTimeLimitFrom(row.value);
        EXPECT_EQ(parsed.limit, row.limit);
        if (!row.shown) {
            EXPECT_EQ(parsed.complaint, "");
            continue;
        }
        EXPECT_EQ(parsed.complaint, "Ignoring HALVIK_SCRIPT_TIME_LIMIT=\"" + *row.shown +
                                        "\": not a whole number of seconds from 1 to 86400; script jobs may run "
                                        "600 seconds.");
    }
}

}  // namespace
}  // namespace halvik::server
