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

CommandResult linkScan(const std::string& arguments, const std::string& input = "") {
    const std::string inputFile = scratchFolder() + "/input.html";
    std::ofstream(inputFile, std::ios::binary) << input;
    const std::string command = std::string(HALVIK_LINK_SCAN) + " " + arguments + " < " + inputFile + " 2>&1";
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

std::string savePage(const std::string& name, const std::string& html) {
    const std::string path = scratchFolder() + "/" + name;
    std::ofstream(path, std::ios::binary) << html;
    return path;
}

TEST(LinkScan, AnswersAndListsForSavedPages) {
    const std::string videoPage = savePage("video.html",
                                           "<meta charset=utf-8><a href='Clip.MOV'>c</a><a href='./clip.mov'>"
                                           "<a href='HTTP://Host:80/a.avi'><a href='song.mp3'>");
    const std::string plainPage = savePage("plain.html", "<p>nothing <a href=x.html>here</a>");
    const std::string list = savePage("pages.txt", videoPage + "\n" + plainPage + "\n");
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
        {"/no/such/page.html " + page, 4, "link-scan: cannot read /no/such/page.html: No such file or directory"},
        {"/no/such/page.html " + page, 4, page + ": accepted"},  // the other pages are still scanned
        {scratchFolder(), 4, "Is a directory"},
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

}  // namespace
