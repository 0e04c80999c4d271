// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// link-scan over the same 1,000 saved pages with --jobs 1 and --jobs 2: the whole command, from
// start to its last line of output, as a user runs it on a folder of pages. And link-scan over a
// 50 MB page of ten million nested <div> beside a page of the same size whose elements close at
// once: the difference of their peak memory is what the open elements cost.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <fstream>
#include <string>
#include <vector>

#include "temp_dir.h"

extern char** environ;

namespace {

constexpr int pageCount = 1000;

// A folder of saved pages (about 40 KiB each: markup, a script, entities, one link in six to a
// video) and the @LIST file that names them.
const halvik::testing::TempDir& savedPages() {
    static const halvik::testing::TempDir folder;
    static const bool written = [] {
        std::ofstream list(folder.path() / "pages.txt");
        for (int p = 0; p < pageCount; ++p) {
            std::string html = "<!DOCTYPE html><html lang=de><head><meta charset=utf-8><title>Seite " +
                               std::to_string(p) + "</title></head><body>\n";
            for (int i = 0; html.size() < 40000; ++i) {
                const std::string n = std::to_string(i);
                html += "<div class=\"teaser\"><a href=\"/media/" + n +
                        (i % 6 == 2 ? "/clip.mp4" : "/seite.html?a=1&amp;b=2") + "\">Übersicht &mdash; Größe " + n +
                        "</a><!-- <a href=x.avi> -->" + "<script>var s = '<a href=\"y.mov\">';</script></div>\n";
            }
            const auto page = folder.path() / ("page-" + std::to_string(p) + ".html");
            std::ofstream(page, std::ios::binary) << html << "</body></html>\n";
            list << page.string() << '\n';
        }
        return true;
    }();
    (void)written;
    return folder;
}

void linkScanJobs(benchmark::State& state) {
    const std::string list = "@" + (savedPages().path() / "pages.txt").string();
    const std::string jobs = std::to_string(state.range(0));
    std::vector<std::string> words{HALVIK_LINK_SCAN, "--objects", "--jobs", jobs, list};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        pid_t pid = 0;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("cannot start link-scan");
            break;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("link-scan failed");
            break;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    state.counters["pages/s"] = benchmark::Counter(
        static_cast<double>(pageCount) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

constexpr std::size_t nestedElements = 10'000'000;

// Two pages of 50 MB: ten million <div> left open, and the same bytes as <div></div> pairs.
const halvik::testing::TempDir& deepAndFlatPages() {
    static const halvik::testing::TempDir folder;
    static const bool written = [] {
        const std::string head = "<!DOCTYPE html><html><body>", tail = "<a href=x.mp4>x</a></body></html>\n";
        std::ofstream deep(folder.path() / "deep.html", std::ios::binary);
        std::ofstream flat(folder.path() / "flat.html", std::ios::binary);
        deep << head;
        flat << head;
        for (std::size_t k = 0; k < nestedElements; ++k) deep << "<div>";
        for (std::size_t k = 0; k < nestedElements * 5 / 11; ++k) flat << "<div></div>";
        deep << tail;
        flat << tail;
        return true;
    }();
    (void)written;
    return folder;
}

// The peak resident memory, in bytes, of link-scan reading `page`; 0 when it failed.
double peakMemoryOfLinkScan(const std::string& page) {
    std::vector<std::string> words{HALVIK_LINK_SCAN, page};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const bool started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!started) return 0;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 0;
    return static_cast<double>(usage.ru_maxrss) * 1024;
}

void linkScanOfDeeplyNestedPage(benchmark::State& state) {
    const std::string deep = (deepAndFlatPages().path() / "deep.html").string();
    const std::string flat = (deepAndFlatPages().path() / "flat.html").string();
    double deepPeak = 0, flatPeak = 0;
    for (auto _ : state) {
        deepPeak = peakMemoryOfLinkScan(deep);
        state.PauseTiming();
        flatPeak = peakMemoryOfLinkScan(flat);
        state.ResumeTiming();
        if (deepPeak == 0 || flatPeak == 0) {
            state.SkipWithError("link-scan failed");
            break;
        }
    }
    state.counters["MB"] = deepPeak / 1e6;
    state.counters["MB_flat"] = flatPeak / 1e6;
    state.counters["bytes/open_element"] = (deepPeak - flatPeak) / static_cast<double>(nestedElements);
}

}  // namespace

BENCHMARK(linkScanOfDeeplyNestedPage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(linkScanJobs)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

BENCHMARK_MAIN();
