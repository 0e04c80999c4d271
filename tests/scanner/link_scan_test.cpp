// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The link-scan command on saved pages, run as a user runs it.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// A folder of this test process's own, so tests running side by side never share a page.
std::string scratchFolder() {
    static const std::string folder = [] {
        const std::string path = ::testing::TempDir() + "/link-scan-test-" + std::to_string(getpid());
        std::filesystem::create_directories(path);
        return path;
    }();
    return folder;
}

struct CommandResult {
    int status;
    std::string output;  // standard output and standard error
};

// Runs a shell command line; its standard output and standard error together.
CommandResult runShell(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    CommandResult run{-1, {}};
    if (pipe == nullptr) return run;
    char buffer[4096];
    std::size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, count);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Runs link-scan with `arguments` (shell words) and `environment` ("NAME=value ..." or empty).
CommandResult linkScan(const std::string& arguments, const std::string& input = "",
                       const std::string& environment = "") {
    const std::string inputFile = scratchFolder() + "/input.html";
    std::ofstream(inputFile, std::ios::binary) << input;
    return runShell(environment + " " + HALVIK_LINK_SCAN + " " + arguments + " < " + inputFile + " 2>&1");
}

std::string savePage(const std::string& name, const std::string& html) {
    const std::string path = scratchFolder() + "/" + name;
    std::ofstream(path, std::ios::binary) << html;
    return path;
}

TEST(LinkScan, AnswersAndListsForSavedPages) {
    const std::string videoPage =
        savePage("video.html", "<meta charset=utf-8><a href='Clip.MOV'>c</a><a href='./clip.mov'>"
                               "<a href='HTTP://Host:80/a.avi'><a href='song.mp3'>");
    const std::string plainPage = savePage("plain.html", "<p>nothing <a href=x.html>here</a>");
    const std::string list = savePage("pages.txt", videoPage + "\n" + plainPage + "\n");
    const std::string crlfList = savePage("pages-crlf.txt", videoPage + "\r\n" + plainPage + "\r\n");
    const std::string blankLinesList = savePage("pages-blank.txt", "\n" + videoPage + "\n\r\n\n" + plainPage);
    struct Row {
        std::string arguments;
        std::string input;
        int status;
        std::string output;
    };
    const Row rows[] = {
        {videoPage, "", 0, videoPage + ": accepted\n"},
        {plainPage, "", 1, plainPage + ": not accepted\n"},
        {"--objects " + videoPage, "", 0, "Clip.MOV\nclip.mov\nhttp://host/a.avi\n"},
        {"--scanner audio --objects -", "<a href=x.WAV><a href=x.avi>", 0, "x.WAV\n"},
        {"", "<area href=t.movie>", 0, "-: accepted\n"},
        {"--objects " + plainPage, "", 1, ""},
        {"--objects file://" + videoPage + " " + plainPage, "", 0,
         "file://" + videoPage + "\tClip.MOV\nfile://" + videoPage + "\tclip.mov\nfile://" + videoPage +
             "\thttp://host/a.avi\n"},
        {"@" + list, "", 0, videoPage + ": accepted\n" + plainPage + ": not accepted\n"},
        {"@" + crlfList, "", 0, videoPage + ": accepted\n" + plainPage + ": not accepted\n"},
        // Blank lines are skipped; the last line needs no line feed.
        {"@" + blankLinesList, "", 0, videoPage + ": accepted\n" + plainPage + ": not accepted\n"},
        {"--scanner audio " + videoPage, "", 0, videoPage + ": accepted\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.arguments);
        const CommandResult run = linkScan(row.arguments, row.input);
        EXPECT_EQ(run.status, row.status);
        EXPECT_EQ(run.output, row.output);
    }
}

TEST(LinkScan, ExplainsWhatGoesWrong) {
    const std::string page = savePage("one.html", "<a href=x.avi>");
    struct Row {
        std::string arguments;
        int status;
        std::string message;
    };
    const Row rows[] = {
        {"--help", 0, "Usage: link-scan"},
        {"--frobnicate", 2, "link-scan: unknown option --frobnicate"},
        {"--scanner", 2, "--scanner needs a value"},
        {"--jobs", 2, "--jobs needs a value"},
        {"--jobs 0 " + page, 2, "--jobs needs a whole number from 1 to 1024"},
        {"--jobs=2x " + page, 2, "--jobs needs a whole number from 1 to 1024"},
        {"-- --jobs", 4, "cannot read --jobs"},  // after "--" every word is a page
        {"/no/such/page.html " + page, 4, "link-scan: cannot read /no/such/page.html: No such file or directory"},
        {"/no/such/page.html " + page, 4, page + ": accepted"},  // the other pages are still scanned
        {scratchFolder(), 4, "Is a directory"},
        {"/dev/zero " + page, 4, "link-scan: cannot read /dev/zero: it is a device, not a saved page"},
        {"http://example.com/", 4, "nothing is downloaded"},
        {"--scanner " + page + " " + page, 3, "it is not a plug-in (not a shared object)"},
        {"--scanner /no/such.so " + page, 3, "Failed to load plug-in /no/such.so"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.arguments);
        const CommandResult run = linkScan(row.arguments);
        EXPECT_EQ(run.status, row.status);
        EXPECT_NE(run.output.find(row.message), std::string::npos) << run.output;
    }
}

TEST(LinkScan, WritesOneJsonObjectPerPage) {
    const std::string videoPage = savePage("json-video.html", "<a href='b.avi'><a href='a.mpg'><a href=c.mp3>");
    // A file name with a quote, a backslash, a control character and a byte that is not UTF-8.
    const std::string oddPage = savePage("odd\"\\\x01\xff.html", "<p>");
    const std::string oddJson = scratchFolder() + "/odd\\\"\\\\\\u0001\xEF\xBF\xBD.html";
    struct Row {
        std::string arguments;
        int status;
        std::string output;
    };
    // A page named `file`, without links, scanned for audio: its name is `json` in the object.
    const auto named = [](const std::string& file, const std::string& json) {
        return Row{"--json --scanner audio '" + savePage(file, "<p>") + "'", 1,
                   "{\"page\":\"" + scratchFolder() + "/" + json +
                       "\",\"scanner\":\"Audio (Linked)\",\"accepted\":false,\"links\":[],\"error\":null}\n"};
    };
    // `count` times U+FFFD.
    const auto replaced = [](int count) {
        std::string text;
        for (int i = 0; i < count; ++i) text += "\xEF\xBF\xBD";
        return text;
    };
    const Row rows[] = {
        // Every control character is escaped, DEL too, and nothing else is.
        named("del\x7f.html", "del\\u007f.html"),
        named("last\x1f first .html", "last\\u001f first .html"),
        named("tab\tcr\rlf\n.html", "tab\\tcr\\rlf\\n.html"),
        // Each byte that cannot begin a well-formed UTF-8 sequence is one U+FFFD: an encoded
        // surrogate, overlong forms, a value past U+10FFFF, a sequence cut off.
        named("surrogate\xED\xA0\x80.html", "surrogate" + replaced(3) + ".html"),
        named("overlong\xE0\x9F\xBF\xC1\xBF.html", "overlong" + replaced(5) + ".html"),
        named("beyond\xF4\x90\x80\x80.html", "beyond" + replaced(4) + ".html"),
        named("cut\xE2\x82.html", "cut" + replaced(2) + ".html"),
        // Their well-formed neighbours (U+0800, U+D7FF, U+E000, U+10000, U+10FFFF) pass as they are.
        named("edges\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xF0\x90\x80\x80\xF4\x8F\xBF\xBF.html",
              "edges\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xF0\x90\x80\x80\xF4\x8F\xBF\xBF.html"),
        {"--json " + videoPage, 0,
         "{\"page\":\"" + videoPage +
             "\",\"scanner\":\"Video (Linked)\",\"accepted\":true,\"links\":[\"a.mpg\",\"b.avi\"],\"error\":null}\n"},
        {"--json --scanner audio '" + oddPage + "'", 1,
         "{\"page\":\"" + oddJson +
             "\",\"scanner\":\"Audio (Linked)\",\"accepted\":false,\"links\":[],\"error\":null}\n"},
        {"--json /no/such.html", 4,
         "link-scan: cannot read /no/such.html: No such file or "
         "directory\n{\"page\":\"/no/such.html\",\"scanner\":\"Video (Linked)\",\"accepted\":false,\"links\":[],"
         "\"error\":\"No such file or directory\"}\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.arguments);
        const CommandResult run = linkScan(row.arguments);
        EXPECT_EQ(run.status, row.status);
        EXPECT_EQ(run.output, row.output);
    }
}

TEST(LinkScan, KeepsThePagesInOrderWhateverTheJobs) {
    std::string list;
    std::string expected;
    for (int i = 0; i < 300; ++i) {
        // Pages of different sizes, so that later pages often finish first.
        const std::string body = i % 3 == 0 ? "<a href=v.avi>" : std::string(static_cast<std::size_t>(i) * 40, 'x');
        const std::string page = savePage("order-" + std::to_string(i) + ".html", body);
        list += page + "\n";
        expected += page + (i % 3 == 0 ? ": accepted\n" : ": not accepted\n");
    }
    const std::string listFile = savePage("order.txt", list);
    for (const char* jobs : {"--jobs 1", "--jobs 2", "--jobs 7", ""}) {
        SCOPED_TRACE(jobs);
        const CommandResult run = linkScan(std::string(jobs) + " @" + listFile);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.output, expected);
    }
}

TEST(LinkScan, ListsItsScannersInTheLanguageOfTheLocale) {
    struct Row {
        std::string environment;
        std::string output;
    };
    const Row rows[] = {
        {"LANGUAGE= LC_ALL=C",
         "audio\tLooks for linked audio files and streams.\nvideo\tLooks for linked video files and streams.\n"},
        {"LC_ALL=C.UTF-8 LANGUAGE=de", "audio\tSucht nach verlinkten Audiodateien und -streams.\nvideo\tSucht nach "
                                       "verlinkten Videodateien und -streams.\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.environment);
        const CommandResult run = linkScan("--list-scanners", "", row.environment);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.output, row.output);
    }
}

// With many pages and a terminal on standard error (script(1) gives it one), a progress line.
TEST(LinkScan, ShowsProgressOnATerminalForManyPages) {
    const std::string page = savePage("progress.html", "<a href=v.avi>");
    std::string list;
    for (int i = 0; i < 150; ++i) list += page + "\n";
    const std::string listFile = savePage("progress.txt", list);
    const std::string few = savePage("few.txt", page + "\n");
    struct Row {
        std::string list;
        bool shown;
    };
    for (const Row& row : {Row{listFile, true}, Row{few, false}}) {
        SCOPED_TRACE(row.list);
        const CommandResult run =
            runShell("script -qec '" + std::string(HALVIK_LINK_SCAN) + " @" + row.list + " >/dev/null' /dev/null");
        EXPECT_EQ(run.output.find("link-scan: 150/150 pages") != std::string::npos, row.shown) << run.output;
    }
}

}  // namespace
