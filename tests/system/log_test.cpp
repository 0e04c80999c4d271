// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "halvik/system/log.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "test_home.h"

using namespace halvik;
namespace fs = std::filesystem;

namespace {

// Tests the log through its effects: the lines in a file below the test home, the echo on standard
// error, and the move of a full file to a second name ending in ".1". The layout of an entry is
// checked directly, under a time zone set for each row. The other log tests clear the Library
// folder, let forked children write, wait for them, and only then read the files back. Padded
// entries of known length make the point of rotation predictable.
std::string contentOf(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

// Runs `body` in a child process, whose standard error is returned, and expects it to end
// well. Every Log call of these tests runs in a child, so each starts with no log file open.
std::string inChild(const std::function<void()>& body) {
    const fs::path errors = fs::path(test::testHome()) / "stderr.txt";
    const pid_t child = fork();
    if (child == 0) {
        // Opening with "w" empties the file, so the text returned is from this child alone. If the
        // redirection fails, exit code 2 makes the parent's expectation fail.
        if (!std::freopen(errors.c_str(), "w", stderr)) _exit(2);
        body();
        // _exit ends the child without running exit handlers or flushing stdio buffers copied from
        // the parent, whose contents could otherwise come out twice.
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return contentOf(errors);
}

fs::path libraryFolder() { return fs::path(test::testHome()) / "Library"; }
fs::path logFile() { return libraryFolder() / "Logs" / "halvik_system_tests.log"; }

const std::string datePattern = R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} )";

// Sets the time zone for the life of the object.
class TimeZone {
public:
    explicit TimeZone(const char* zone) {
        if (const char* old = getenv("TZ")) saved_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~TimeZone() {
        if (saved_.empty()) unsetenv("TZ");
        else setenv("TZ", saved_.c_str(), 1);
        tzset();
    }
    TimeZone(const TimeZone&) = delete;
    TimeZone& operator=(const TimeZone&) = delete;

private:
    std::string saved_;
};

std::time_t utc(int year, int month, int day, int hour, int minute, int second) {
    std::tm time{};
    // struct tm counts years from 1900 and months from 0: 7 March 2006 becomes 106, 2 and 7.
    // timegm then reads the fields as UTC, where mktime would apply the current TZ.
    time.tm_year = year - 1900;
    time.tm_mon = month - 1;
    time.tm_mday = day;
    time.tm_hour = hour;
    time.tm_min = minute;
    time.tm_sec = second;
    return timegm(&time);
}

}  // namespace

TEST(LogEntry, DayComesBeforeMonthInLocalTime) {
    struct Row {
        const char* zone;
        std::time_t time;
        std::string_view message;
        std::string_view expected;
    };
    // In POSIX notation "CET-1" means one hour ahead of UTC, so 14:05:09 turns into 15:05:09, and
    // the last second of 2006 falls on 1 January 2007. 7 March tells day from month: it must read
    // 07-03.
    const Row rows[] = {
        {"UTC0", utc(2006, 3, 7, 14, 5, 9), "m", "2006-07-03 14:05:09 m\n"},
        {"UTC0", utc(2006, 12, 31, 23, 59, 59), "m", "2006-31-12 23:59:59 m\n"},
        {"CET-1", utc(2006, 3, 7, 14, 5, 9), "m", "2006-07-03 15:05:09 m\n"},
        {"CET-1", utc(2006, 12, 31, 23, 59, 59), "m", "2007-01-01 00:59:59 m\n"},
        {"UTC0", utc(2006, 3, 7, 14, 5, 9), "sendFirstMail: Failure\nreason",
         "2006-07-03 14:05:09 sendFirstMail: Failure\nreason\n"},
        {"UTC0", utc(2006, 3, 7, 14, 5, 9), "", "2006-07-03 14:05:09 \n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.zone) + " " + std::string(row.message));
        const TimeZone zone(row.zone);
        EXPECT_EQ(detail::logEntry(row.time, row.message), row.expected);
    }
}

TEST(Log, FirstCallCreatesFoldersAndFile) {
    fs::remove_all(libraryFolder());
    const std::string echoed = inChild([] { Log("sendFirstMail: %s\n%s", "NoRecipients", "The list is empty."); });
    EXPECT_EQ(echoed, "sendFirstMail: NoRecipients\nThe list is empty.\n");
    EXPECT_TRUE(std::regex_match(contentOf(logFile()),
                                 std::regex(datePattern + "sendFirstMail: NoRecipients\nThe list is empty.\n")))
        << contentOf(logFile());
    EXPECT_EQ(fs::status(logFile()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST(Log, AppendsToAnExistingFile) {
    fs::remove_all(libraryFolder());
    fs::create_directories(logFile().parent_path());
    std::ofstream(logFile()) << "earlier entry\n";
    inChild([] {
        Log("one %d", 1);
        Log("two");
    });
    EXPECT_TRUE(std::regex_match(contentOf(logFile()),
                                 std::regex("earlier entry\n" + datePattern + "one 1\n" + datePattern + "two\n")))
        << contentOf(logFile());
}

TEST(Log, TwoWritersNeverOverwriteEachOther) {
    fs::remove_all(libraryFolder());
    const auto writer = [] {
        for (int i = 0; i < 300; ++i) Log("writer %d entry %03d", getpid(), i);
    };
    const pid_t first = fork();
    if (first == 0) {
        writer();
        _exit(0);
    }
    // Returns once the second writer has ended; the first must be waited for too before the file
    // is read, or entries could still be missing.
    inChild(writer);
    int status = 0;
    waitpid(first, &status, 0);
    std::istringstream lines(contentOf(logFile()));
    int count = 0;
    // An overwritten or torn entry breaks the pattern of its line, and a lost one lowers the count
    // below 2 * 300.
    for (std::string line; std::getline(lines, line); ++count)
        ASSERT_TRUE(std::regex_match(line, std::regex(datePattern + R"(writer \d+ entry \d{3})"))) << line;
    EXPECT_EQ(count, 600);
}

TEST(Log, UnopenableFileStillEchoesAndTheNextCallRetries) {
    fs::remove_all(libraryFolder());
    fs::create_directories(libraryFolder());
    // A plain file named Logs keeps the log's folder from being created. Both calls share one
    // child, so the second shows that a failure is not final; the first entry is echoed but does
    // not reach the file.
    std::ofstream(libraryFolder() / "Logs") << "a file where the folder should be";
    const std::string echoed = inChild([] {
        Log("first");
        fs::remove(libraryFolder() / "Logs");
        Log("second");
    });
    EXPECT_EQ(echoed, "first\nsecond\n");
    EXPECT_TRUE(std::regex_match(contentOf(logFile()), std::regex(datePattern + "second\n"))) << contentOf(logFile());
}

namespace halvik::test {
struct JobError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
}  // namespace halvik::test

TEST(FailureName, IsTheExceptionClassAsTheSourceNamesIt) {
    EXPECT_EQ(halvik::failureName(std::runtime_error("x")), "std::runtime_error");
    EXPECT_EQ(halvik::failureName(std::out_of_range("x")), "std::out_of_range");
    EXPECT_EQ(halvik::failureName(halvik::test::JobError("x")), "halvik::test::JobError");
}

namespace {

fs::path rotatedLogFile() { return fs::path(logFile()).concat(".1"); }

// An entry of about 64 KiB whose beginning names its writer and number.
void logPaddedEntry(int writer, int number) {
    static const std::string padding(64 * 1024, '.');
    Log("writer %d entry %04d %s", writer, number, padding.c_str());
}

// The "writer W entry NNNN" of each line of the file, checking that each line is one whole entry.
std::vector<std::string> paddedEntriesIn(const fs::path& file) {
    static const std::regex beginning(datePattern + R"((writer \d+ entry \d{4}) )");
    const std::string padding(64 * 1024, '.');
    std::vector<std::string> entries;
    std::istringstream lines(contentOf(file));
    std::smatch match;
    for (std::string line; std::getline(lines, line);) {
        // The date, the writer and the number hold no dot, so the first dot starts the padding.
        // With no dot at all, head is the entire line, the remainder is empty, and the check below
        // fails.
        const std::size_t paddingStart = line.find('.');
        const std::string head = line.substr(0, paddingStart);
        EXPECT_TRUE(std::regex_match(head, match, beginning) && line.substr(head.size()) == padding)
            << line.substr(0, 80) << " of " << line.size() << " bytes";
        entries.push_back(match.str(1));
    }
    return entries;
}

std::string paddedEntryName(int writer, int number) {
    char name[32];
    // Must match the format in logPaddedEntry. The zero-padded number makes sorting by text agree
    // with sorting by number.
    std::snprintf(name, sizeof name, "writer %d entry %04d", writer, number);
    return name;
}

}  // namespace

TEST(Log, RotatesOnceTheFilePassesItsSizeBetweenEntries) {
    fs::remove_all(libraryFolder());
    fs::create_directories(logFile().parent_path());
    std::ofstream(rotatedLogFile()) << "an older rotated log\n";
    // 170 entries of 64 KiB pass 10 MiB after the 160th; the 10 after it start a new file.
    inChild([] {
        // An entry takes 65,577 bytes: 20 for the date, 20 for the name and its space, 65,536 of
        // padding and the newline. So 159 entries are 10,426,743 bytes, below 10 MiB (10,485,760),
        // and 160 are 10,492,320, above it.
        for (int i = 0; i < 170; ++i) logPaddedEntry(0, i);
    });
    const std::vector<std::string> rotated = paddedEntriesIn(rotatedLogFile());
    const std::vector<std::string> current = paddedEntriesIn(logFile());
    ASSERT_EQ(rotated.size(), 160u);  // the older rotated log is gone
    ASSERT_EQ(current.size(), 10u);
    EXPECT_GT(fs::file_size(rotatedLogFile()), logRotationSize);
    EXPECT_EQ(rotated.front(), paddedEntryName(0, 0));
    EXPECT_EQ(rotated.back(), paddedEntryName(0, 159));
    EXPECT_EQ(current.front(), paddedEntryName(0, 160));
    EXPECT_EQ(current.back(), paddedEntryName(0, 169));
}

TEST(Log, RotatesAFileLeftFullByAnEarlierRun) {
    fs::remove_all(libraryFolder());
    fs::create_directories(logFile().parent_path());
    {
        std::ofstream earlier(logFile());
        earlier << std::string(logRotationSize, '-') << '\n';
    }
    inChild([] {
        logPaddedEntry(0, 0);
        logPaddedEntry(0, 1);
    });
    // Entry 0 still goes to the full file, which is rotated after it. Both entries are equally
    // long, so the size of the current file, holding entry 1 alone, stands in for the length of
    // entry 0.
    EXPECT_EQ(fs::file_size(rotatedLogFile()), logRotationSize + 1 + contentOf(logFile()).size());
    EXPECT_EQ(paddedEntriesIn(logFile()), std::vector<std::string>{paddedEntryName(0, 1)});
}

TEST(Log, ThreadsAndProcessesRotateWithoutLosingOrSplittingEntries) {
    fs::remove_all(libraryFolder());
    // Two processes of four threads write 12.5 MiB in all: one rotation, every entry whole and kept.
    constexpr int threads = 4, entriesPerThread = 25;
    // The outer call fixes the process number and returns the body to run, so writers(0)() runs it
    // at once and writers(1) is handed to inChild. Writer numbers are process * 4 + thread: 0 to 3
    // and 4 to 7, none shared.
    const auto writers = [](int process) {
        return [process] {
            std::vector<std::thread> running;
            for (int thread = 0; thread < threads; ++thread)
                running.emplace_back([=] {
                    for (int i = 0; i < entriesPerThread; ++i) logPaddedEntry(process * threads + thread, i);
                });
            for (std::thread& thread : running) thread.join();
        };
    };
    // A child keeps only the thread that called fork, so the writer threads are started inside
    // each child.
    const pid_t first = fork();
    if (first == 0) {
        writers(0)();
        _exit(0);
    }
    inChild(writers(1));
    int status = 0;
    waitpid(first, &status, 0);
    std::vector<std::string> entries = paddedEntriesIn(rotatedLogFile());
    const std::vector<std::string> current = paddedEntriesIn(logFile());
    EXPECT_FALSE(current.empty());
    // Scheduling decides how the writers interleave and which file an entry lands in, so the two
    // files are joined and both lists sorted; equality then rules out lost and doubled entries
    // alike among 8 * 25 = 200.
    entries.insert(entries.end(), current.begin(), current.end());
    std::sort(entries.begin(), entries.end());
    std::vector<std::string> expected;
    for (int writer = 0; writer < 2 * threads; ++writer)
        for (int i = 0; i < entriesPerThread; ++i) expected.push_back(paddedEntryName(writer, i));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries, expected);
}
