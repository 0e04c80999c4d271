// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// link-scan over the same 1,000 saved pages with --jobs 1 and --jobs 2: the whole command, from
// start to its last line of output, as a user runs it on a folder of pages.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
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

}  // namespace

BENCHMARK(linkScanJobs)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

BENCHMARK_MAIN();
