// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The server's settings from its environment: digits within each variable's range are used,
// anything else gives the default and one line that names the variable, the value and the default.
#include "core/settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

namespace halvik::server {
namespace {

// Checks how environment values become settings, which complaints they cause and what the help
// text says. Each test of the reading hands readSettings a lookup function in place of the process
// environment, so nothing has to be set or cleaned up between tests. The result carries the
// settings and a list of complaints, and both are compared exactly. The defaults below are the
// base of these comparisons, and the same numbers stand in the complaint and help texts further
// down, so a changed default has to be changed in all those places.
const Settings defaults{.scriptTimeLimitSeconds = 600,
                        .scriptMemoryLimitMiB = 1024,
                        .scriptSizeLimitMiB = 16,
                        .scriptTaskLimit = 256,
                        .stopGraceSeconds = 30,
                        .mailRecipientLimit = 1000,
                        .mailSizeLimitMiB = 25,
                        .queueLimit = 100'000,
                        .mailRetryFirstSeconds = 60,
                        .mailRetryMaxSeconds = 3600,
                        .mailGiveUpSeconds = 432'000,
                        .failedKeepDays = 30};

// The settings read from an environment that sets `name` to `value` only.
SettingsReading readingWith(const char* name, const char* value) {
    // Names are compared by content, since the pointer asked for need not be the one passed in. A
    // null result stands for an unset variable, while an empty string counts as set and draws a
    // complaint.
    return readSettings([&](const char* asked) { return std::strcmp(asked, name) == 0 ? value : nullptr; });
}

TEST(Settings, UnsetVariablesGiveTheDefaultsSilently) {
    // The return type is spelled out because deduction from nullptr would give std::nullptr_t
    // instead of const char*.
    const SettingsReading reading = readSettings([](const char*) -> const char* { return nullptr; });
    EXPECT_EQ(reading.settings, defaults);
    EXPECT_TRUE(reading.complaints.empty());
}

// Sets one variable per row and checks bounds, values just outside them and malformed text. A
// longest retry wait below 60 or a first wait above 3600 would also trigger the cut between the
// two retry settings and its own complaint, so such pairs have a separate test.
TEST(Settings, EachVariableWithinItsRange) {
    struct Row {
        const char* name;
        const char* value;
        // A pointer to member lets one loop serve settings of different names, as long as they are
        // all std::uint64_t.
        std::uint64_t Settings::*field;
        std::uint64_t used;               // the setting's value afterwards
        std::optional<std::string> said;  // the complaint; none when the value was used
    };
    // The tail shared by the complaints about this variable. It holds the range and the default,
    // so it must change with either.
    const std::string timeLimit = "not a whole number of seconds from 1 to 86400; script jobs may run 600 seconds.";
    // A refused value falls back to the default and is not clamped: 86401 gives 600, not 86400.
    // Leading zeros are read as decimal, so 007 gives 7. The value 18446744073709551617 is 2^64 +
    // 1 and would wrap around to 1, which is within the range, so this row catches a parser that
    // ignores overflow. In a complaint a line break is shown as \x0a, unlike the \n that logText
    // writes.
    const Row rows[] = {
        {"HALVIK_SCRIPT_TIME_LIMIT", "1", &Settings::scriptTimeLimitSeconds, 1, std::nullopt},
        {"HALVIK_SCRIPT_TIME_LIMIT", "86400", &Settings::scriptTimeLimitSeconds, 86400, std::nullopt},
        {"HALVIK_SCRIPT_TIME_LIMIT", "007", &Settings::scriptTimeLimitSeconds, 7, std::nullopt},
        {"HALVIK_SCRIPT_TIME_LIMIT", "soon", &Settings::scriptTimeLimitSeconds, 600,
         "Ignoring HALVIK_SCRIPT_TIME_LIMIT=\"soon\": " + timeLimit},
        {"HALVIK_SCRIPT_TIME_LIMIT", "", &Settings::scriptTimeLimitSeconds, 600,
         "Ignoring HALVIK_SCRIPT_TIME_LIMIT=\"\": " + timeLimit},
        {"HALVIK_SCRIPT_TIME_LIMIT", "0", &Settings::scriptTimeLimitSeconds, 600,
         "Ignoring HALVIK_SCRIPT_TIME_LIMIT=\"0\": " + timeLimit},
        {"HALVIK_SCRIPT_TIME_LIMIT", "86401", &Settings::scriptTimeLimitSeconds, 600,
         "Ignoring HALVIK_SCRIPT_TIME_LIMIT=\"86401\": " + timeLimit},
        {"HALVIK_SCRIPT_TIME_LIMIT", "-5", &Settings::scriptTimeLimitSeconds, 600,
         "Ignoring HALVIK_SCRIPT_TIME_LIMIT=\"-5\": " + timeLimit},
        {"HALVIK_SCRIPT_TIME_LIMIT", "+5", &Settings::scriptTimeLimitSeconds, 600,
         "Ignoring HALVIK_SCRIPT_TIME_LIMIT=\"+5\": " + timeLimit},
        {"HALVIK_SCRIPT_TIME_LIMIT", " 5", &Settings::scriptTimeLimitSeconds, 600,
         "Ignoring HALVIK_SCRIPT_TIME_LIMIT=\" 5\": " + timeLimit},
        {"HALVIK_SCRIPT_TIME_LIMIT", "5 ", &Settings::scriptTimeLimitSeconds, 600,
         "Ignoring HALVIK_SCRIPT_TIME_LIMIT=\"5 \": " + timeLimit},
        {"HALVIK_SCRIPT_TIME_LIMIT", "1.5", &Settings::scriptTimeLimitSeconds, 600,
         "Ignoring HALVIK_SCRIPT_TIME_LIMIT=\"1.5\": " + timeLimit},
        {"HALVIK_SCRIPT_TIME_LIMIT", "5s", &Settings::scriptTimeLimitSeconds, 600,
         "Ignoring HALVIK_SCRIPT_TIME_LIMIT=\"5s\": " + timeLimit},
        {"HALVIK_SCRIPT_TIME_LIMIT", "0x10", &Settings::scriptTimeLimitSeconds, 600,
         "Ignoring HALVIK_SCRIPT_TIME_LIMIT=\"0x10\": " + timeLimit},
        {"HALVIK_SCRIPT_TIME_LIMIT", "18446744073709551617", &Settings::scriptTimeLimitSeconds, 600,
         "Ignoring HALVIK_SCRIPT_TIME_LIMIT=\"18446744073709551617\": " + timeLimit},  // past the widest integer
        {"HALVIK_SCRIPT_TIME_LIMIT", "5\nmore\x1b\x7f", &Settings::scriptTimeLimitSeconds, 600,
         "Ignoring HALVIK_SCRIPT_TIME_LIMIT=\"5\\x0amore\\x1b\\x7f\": " + timeLimit},  // still one line
        {"HALVIK_SCRIPT_MEMORY_LIMIT", "16", &Settings::scriptMemoryLimitMiB, 16, std::nullopt},
        {"HALVIK_SCRIPT_MEMORY_LIMIT", "1048576", &Settings::scriptMemoryLimitMiB, 1048576, std::nullopt},
        {"HALVIK_SCRIPT_MEMORY_LIMIT", "15", &Settings::scriptMemoryLimitMiB, 1024,
         "Ignoring HALVIK_SCRIPT_MEMORY_LIMIT=\"15\": not a whole number of MiB from 16 to 1048576; script jobs may "
         "use 1024 MiB."},
        {"HALVIK_SCRIPT_SIZE_LIMIT", "1024", &Settings::scriptSizeLimitMiB, 1024, std::nullopt},
        {"HALVIK_SCRIPT_TASK_LIMIT", "3", &Settings::scriptTaskLimit, 3, std::nullopt},
        {"HALVIK_SCRIPT_TASK_LIMIT", "65536", &Settings::scriptTaskLimit, 65536, std::nullopt},
        {"HALVIK_SCRIPT_TASK_LIMIT", "2", &Settings::scriptTaskLimit, 256,
         "Ignoring HALVIK_SCRIPT_TASK_LIMIT=\"2\": not a whole number of tasks from 3 to 65536; script jobs may "
         "have 256 tasks."},
        {"HALVIK_SCRIPT_SIZE_LIMIT", "1025", &Settings::scriptSizeLimitMiB, 16,
         "Ignoring HALVIK_SCRIPT_SIZE_LIMIT=\"1025\": not a whole number of MiB from 1 to 1024; script files may be "
         "16 MiB."},
        {"HALVIK_STOP_GRACE", "0", &Settings::stopGraceSeconds, 0, std::nullopt},
        {"HALVIK_STOP_GRACE", "86400", &Settings::stopGraceSeconds, 86400, std::nullopt},
        {"HALVIK_STOP_GRACE", "-1", &Settings::stopGraceSeconds, 30,
         "Ignoring HALVIK_STOP_GRACE=\"-1\": not a whole number of seconds from 0 to 86400; a stopping server works "
         "off its queue for 30 seconds."},
        {"HALVIK_MAIL_RECIPIENT_LIMIT", "1", &Settings::mailRecipientLimit, 1, std::nullopt},
        {"HALVIK_MAIL_RECIPIENT_LIMIT", "1000000", &Settings::mailRecipientLimit, 1'000'000, std::nullopt},
        {"HALVIK_MAIL_RECIPIENT_LIMIT", "0", &Settings::mailRecipientLimit, 1000,
         "Ignoring HALVIK_MAIL_RECIPIENT_LIMIT=\"0\": not a whole number of recipients from 1 to 1000000; a mail may "
         "have 1000 recipients."},
        {"HALVIK_MAIL_SIZE_LIMIT", "1", &Settings::mailSizeLimitMiB, 1, std::nullopt},
        {"HALVIK_MAIL_SIZE_LIMIT", "2 MiB", &Settings::mailSizeLimitMiB, 25,
         "Ignoring HALVIK_MAIL_SIZE_LIMIT=\"2 MiB\": not a whole number of MiB from 1 to 1024; a mail may be 25 MiB."},
        {"HALVIK_QUEUE_LIMIT", "10000000", &Settings::queueLimit, 10'000'000, std::nullopt},
        {"HALVIK_QUEUE_LIMIT", "10000001", &Settings::queueLimit, 100'000,
         "Ignoring HALVIK_QUEUE_LIMIT=\"10000001\": not a whole number of jobs from 1 to 10000000; the queue may hold "
         "100000 jobs."},
        {"HALVIK_MAIL_RETRY_FIRST", "1", &Settings::mailRetryFirstSeconds, 1, std::nullopt},
        {"HALVIK_MAIL_RETRY_FIRST", "0", &Settings::mailRetryFirstSeconds, 60,
         "Ignoring HALVIK_MAIL_RETRY_FIRST=\"0\": not a whole number of seconds from 1 to 86400; a deferred mail is "
         "first tried again after 60 seconds."},
        {"HALVIK_MAIL_RETRY_MAX", "86400", &Settings::mailRetryMaxSeconds, 86400, std::nullopt},
        {"HALVIK_MAIL_RETRY_MAX", "86401", &Settings::mailRetryMaxSeconds, 3600,
         "Ignoring HALVIK_MAIL_RETRY_MAX=\"86401\": not a whole number of seconds from 1 to 86400; retries of a mail "
         "are at most 3600 seconds."},
        {"HALVIK_MAIL_GIVE_UP", "1", &Settings::mailGiveUpSeconds, 1, std::nullopt},
        {"HALVIK_MAIL_GIVE_UP", "31536000", &Settings::mailGiveUpSeconds, 31'536'000, std::nullopt},
        {"HALVIK_MAIL_GIVE_UP", "31536001", &Settings::mailGiveUpSeconds, 432'000,
         "Ignoring HALVIK_MAIL_GIVE_UP=\"31536001\": not a whole number of seconds from 1 to 31536000; a deferred mail "
         "is given up after 432000 seconds."},
        {"HALVIK_FAILED_KEEP", "1", &Settings::failedKeepDays, 1, std::nullopt},
        {"HALVIK_FAILED_KEEP", "3650", &Settings::failedKeepDays, 3650, std::nullopt},
        {"HALVIK_FAILED_KEEP", "3651", &Settings::failedKeepDays, 30,
         "Ignoring HALVIK_FAILED_KEEP=\"3651\": not a whole number of days from 1 to 3650; failed mail is kept for 30 "
         "days."},
    };
    for (const Row& row : rows) {
        // The value is joined to a string here, so a row in this table must not use a null value.
        SCOPED_TRACE(std::string(row.name) + "=\"" + row.value + "\"");
        const SettingsReading reading = readingWith(row.name, row.value);
        // Starting from all defaults and changing one field means the comparison also fails when a
        // value lands in the wrong setting.
        Settings expected = defaults;
        // Member access binds tighter than the pointer-to-member operator, so this reads as
        // expected.*(row.field).
        expected.*row.field = row.used;
        EXPECT_EQ(reading.settings, expected);
        // Comparing the whole list demands exactly one complaint, not just that the expected one
        // is among them.
        if (row.said) EXPECT_EQ(reading.complaints, std::vector<std::string>{*row.said});
        else EXPECT_TRUE(reading.complaints.empty());
    }
}

// Gives eleven of the twelve variables the value x and only the stop grace a number. Both retry
// settings then fall back to 60 and 3600, which are in order, so no further complaint about that
// pair joins the list.
TEST(Settings, EveryBadVariableIsNamedOnItsOwnLine) {
    const SettingsReading reading = readSettings(
        [](const char* name) -> const char* { return std::strcmp(name, "HALVIK_STOP_GRACE") == 0 ? "30" : "x"; });
    // 30 is the default as well, so it is the number of complaints below that tells whether the
    // value was accepted.
    EXPECT_EQ(reading.settings.stopGraceSeconds, 30u);
    // A new setting raises this count by one, because the lookup answers x for names it does not
    // know.
    ASSERT_EQ(reading.complaints.size(), 11u);
    for (const std::string& complaint : reading.complaints) EXPECT_TRUE(complaint.starts_with("Ignoring HALVIK_"));
}

// The first retry of a mail never waits longer than the longest wait between retries.
TEST(Settings, AFirstRetryLaterThanTheLongestIsCut) {
    // A null first or most leaves that variable unset, so its default takes part in the
    // comparison.
    struct Row {
        const char* first;
        const char* most;
        // The longest wait keeps its value and only the first wait is lowered to it.
        std::uint64_t usedFirst, usedMost;
        std::vector<std::string> said;
    };
    // 600 against 60 gives 60 for both, while 60 against 60 is no conflict and stays silent. 7200
    // lies within its own range of 1 to 86400 and is only caught by comparison with the default
    // maximum of 3600. In the last row nobody set the first wait, yet its default of 60 exceeds
    // 30, so it is cut and reported just the same.
    const Row rows[] = {
        {"600",
         "60",
         60,
         60,
         {"HALVIK_MAIL_RETRY_FIRST=600 is above HALVIK_MAIL_RETRY_MAX=60; the first retry of a mail comes after 60 "
          "seconds."}},
        {"60", "60", 60, 60, {}},
        {"7200",
         nullptr,
         3600,
         3600,
         {"HALVIK_MAIL_RETRY_FIRST=7200 is above HALVIK_MAIL_RETRY_MAX=3600; the first retry of a mail comes after "
          "3600 seconds."}},
        {nullptr,
         "30",
         30,
         30,
         {"HALVIK_MAIL_RETRY_FIRST=60 is above HALVIK_MAIL_RETRY_MAX=30; the first retry of a mail comes after 30 "
          "seconds."}},
    };
    for (const Row& row : rows) {
        // Building a std::string from a null pointer is undefined, so an unset variable is shown
        // as a dash.
        SCOPED_TRACE(std::string(row.first ? row.first : "-") + " " + (row.most ? row.most : "-"));
        // Without the explicit return type this would not compile, since the return statements
        // would deduce both const char* and std::nullptr_t.
        const SettingsReading reading = readSettings([&](const char* name) -> const char* {
            if (std::strcmp(name, "HALVIK_MAIL_RETRY_FIRST") == 0) return row.first;
            if (std::strcmp(name, "HALVIK_MAIL_RETRY_MAX") == 0) return row.most;
            return nullptr;
        });
        EXPECT_EQ(reading.settings.mailRetryFirstSeconds, row.usedFirst);
        EXPECT_EQ(reading.settings.mailRetryMaxSeconds, row.usedMost);
        // The exact list also shows that a value cut this way is not reported a second time as out
        // of range.
        EXPECT_EQ(reading.complaints, row.said);
    }
}

// Pins the help text to the character. The descriptions line up two spaces after the longest name,
// HALVIK_MAIL_RECIPIENT_LIMIT with 27 characters, so a longer name would shift all the lines.
// Adjacent literals are joined, and only those ending in \n finish a line of the output.
TEST(Settings, HelpHasALinePerVariableWithItsDefault) {
    EXPECT_EQ(
        settingsHelp(),
        "  HALVIK_SCRIPT_TIME_LIMIT     how long a script job may run: seconds from 1 to 86400, default 600\n"
        "  HALVIK_SCRIPT_MEMORY_LIMIT   how much memory a script job may use: MiB from 16 to 1048576, default 1024\n"
        "  HALVIK_SCRIPT_SIZE_LIMIT     the largest script file: MiB from 1 to 1024, default 16\n"
        "  HALVIK_SCRIPT_TASK_LIMIT     how many processes and threads a script job may have at once: tasks from 3 "
        "to 65536, default 256\n"
        "  HALVIK_STOP_GRACE            how long a stopping server still works off its queue: seconds from 0 to "
        "86400, default 30\n"
        "  HALVIK_MAIL_RECIPIENT_LIMIT  the most recipients of one mail: recipients from 1 to 1000000, default 1000\n"
        "  HALVIK_MAIL_SIZE_LIMIT       the largest mail: MiB from 1 to 1024, default 25\n"
        "  HALVIK_QUEUE_LIMIT           the most jobs queued at once, deferred mail included: jobs from 1 to "
        "10000000, default 100000\n"
        "  HALVIK_MAIL_RETRY_FIRST      how long a deferred mail waits before its first retry: seconds from 1 to "
        "86400, default 60\n"
        "  HALVIK_MAIL_RETRY_MAX        the longest wait between retries of a mail (each wait doubles): seconds from 1 "
        "to 86400, default 3600\n"
        "  HALVIK_MAIL_GIVE_UP          how long after its acceptance a deferred mail is given up as failed: seconds "
        "from 1 to 31536000, default 432000\n"
        "  HALVIK_FAILED_KEEP           how long failed mail is kept in the spool's failed/ folder: days from 1 to "
        "3650, default 30\n");
}

}  // namespace
}  // namespace halvik::server
