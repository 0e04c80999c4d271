// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// What a script job writes, as the server's standard error shows it: line by line, each led by
// the job's name and escaped, up to the limit per job; and the last lines kept for the log entry
// of a job that fails.
#include "scripts/script_output.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace halvik::server {
namespace {

// `count` lines of 1,023 x's and a line feed (1,024 bytes a line), each led by `lead`.
std::string lines(size_t count, const std::string& lead = "") {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += lead + std::string(1023, 'x') + "\n";
    return text;
}

TEST(ScriptOutput, ShowsEachLineLedByTheJobsName) {
    constexpr size_t linesInTheLimit = ScriptOutput::shownLimit / 1024;
    const std::string x1023(1023, 'x');
    struct Row {
        const char* what;
        std::vector<std::string> pieces;
        std::string shown;
        std::string tail;
    };
    const Row rows[] = {
        {"nothing", {}, "", ""},
        {"a last line without a line feed",
         {"first\nlast words"},
         "job: first\njob: last words\n",
         "first\nlast words"},
        {"lines across pieces", {"ab", "c\nd", "", "e\n"}, "job: abc\njob: de\n", "abc\nde"},
        {"empty lines", {"\n\n"}, "job: \njob: \n", ""},
        {"the last three lines are kept", {"1\n2\n3\n4\n"}, "job: 1\njob: 2\njob: 3\njob: 4\n", "2\n3\n4"},
        {"control characters are escaped",
         {"a\rb\x1b[2J\x7f\tc\n"},
         "job: a\\rb\\x1b[2J\\x7f\\tc\n",
         "a\rb\x1b[2J\x7f\tc"},
        {"exactly the limit", {lines(linesInTheLimit)}, lines(linesInTheLimit, "job: "), x1023},
        {"one byte past the limit",
         {lines(linesInTheLimit), "y"},
         lines(linesInTheLimit, "job: ") + "job: ... 1 more bytes of output not shown\n",
         std::string(1022, 'x') + "\ny"},
        {"the limit inside a line",
         {lines(linesInTheLimit - 1) + x1023, "xy\n"},
         lines(linesInTheLimit - 1, "job: ") + "job: " + x1023 + "x\njob: ... 2 more bytes of output not shown\n",
         std::string(1022, 'x') + "y"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::unique_ptr<FILE, int (*)(FILE*)> file(std::tmpfile(), &std::fclose);
        ASSERT_TRUE(file);
        ScriptOutput output("job", fileno(file.get()));
        for (const std::string& piece : row.pieces) output.take(piece);
        output.finish();
        std::rewind(file.get());
        std::string shown;
        char buffer[4096];
        for (size_t count; (count = std::fread(buffer, 1, sizeof buffer, file.get())) > 0;) shown.append(buffer, count);
        EXPECT_EQ(shown, row.shown);
        EXPECT_EQ(output.tail(), row.tail);
    }
}

}  // namespace
}  // namespace halvik::server
