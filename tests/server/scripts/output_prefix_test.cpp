// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The job name that leads each line a script prints: a caller's handler name and path, escaped
// like log text, so that neither can start a line of its own in standard error (the journal).
#include "core/job_summary.h"
#include "scripts/script_output.h"

#include "halvik/unicode/encodings.h"
#include "process/child_process.h"

#include <gtest/gtest.h>

namespace halvik::server {
namespace {

// What the job prints as one line "hello", as the server's standard error shows it.
std::string shownLine(const ScriptJob& job) {
    Pipe pipe;
    EXPECT_TRUE(makePipe(pipe, ServerEnd::read));
    ScriptOutput output(summaryOf(job), pipe.write.get());
    output.take("hello\n");
    std::string shown(4096, '\0');
    const ssize_t count = ::read(pipe.read.get(), shown.data(), shown.size());
    shown.resize(count > 0 ? static_cast<size_t>(count) : 0);
    return shown;
}

struct Row {
    std::u16string text;
    std::string shown;  // how the text shows in the prefix
};

const Row rows[] = {
    {u"plain", "plain"},
    {u"line\nforged: x", "line\\nforged: x"},
    {u"cr\rlf", "cr\\rlf"},
    {u"esc\x1b[2Jbell\a", "esc\\x1b[2Jbell\\x07"},
    {u"nel\u0085ls\u2028", "nel\\u0085ls\\u2028"},
    {u"Grüße", "Grüße"},
};

TEST(OutputPrefix, HandlerNameIsEscaped) {
    for (const Row& row : rows) {
        SCOPED_TRACE(row.shown);
        const ScriptJob job{u"/home/ann/job.lua", script::Value(), script::Value(row.text)};
        EXPECT_EQ(shownLine(job), "\"" + row.shown + "\" of /home/ann/job.lua: hello\n");
    }
}

TEST(OutputPrefix, PathIsEscaped) {
    for (const Row& row : rows) {
        SCOPED_TRACE(row.shown);
        const ScriptJob job{u"/home/ann/" + row.text, script::Value(), script::Value(u"job")};
        EXPECT_EQ(shownLine(job), "\"job\" of /home/ann/" + row.shown + ": hello\n");
    }
}

}  // namespace
}  // namespace halvik::server
