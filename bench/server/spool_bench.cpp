// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The spool on the machine's own file system (under $TMPDIR, else /tmp): staging and committing
// groups of 1, 16 and 256 small mail jobs as one segment or as a job file each, beside the peers
// of one write and fsync of a file and of a segment made durable by syncing the whole file
// system, each also while another program floods the same file system with unsynced writes; the
// replay of 100,000 jobs at start-up; and writing and reading a job with a 16 MiB text.
#include "base/unique_fd.h"
#include "spool/job_file.h"
#include "spool/segment_file.h"
#include "spool/spool_folder.h"

#include "disk_flood.h"
#include "spool_test_support.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace halvik::server;
using halvik::UniqueFd;
using halvik::testing::TempDir;

const JobRecord smallMail =
    MailJob{u"Greetings from the agent server, a mail of a few lines.\n", u"Hello", u"Ann <ann@example.org>"};

void ignoreCorrupt(const std::filesystem::path&, const std::string&) {}

// Range 1 of the benchmarks below: whether another program floods the file system meanwhile,
// writing a 2 GiB file over and over without syncing it.
std::unique_ptr<halvik::bench::DiskFlood> floodIfAsked(const benchmark::State& state, const TempDir& folder) {
    if (state.range(1) == 0) return nullptr;
    return std::make_unique<halvik::bench::DiskFlood>(folder.path() / "flood", uint64_t{2} << 30, true);
}

// Each iteration stages a group of small mails (range 0) and commits it, as the server does with
// the calls of one turn of its loop, in the layout of range 2; items per second is the call rate
// that the spool allows.
void BM_StageAndCommit(benchmark::State& state) {
    TempDir folder, floodFolder;
    SpoolFolder spool(folder.path(), state.range(2) == 0 ? SpoolLayout::segments : SpoolLayout::jobFiles);
    spool.replay([](JobId, JobRecord&&, const DeliveryState&) {}, ignoreCorrupt);
    const auto flood = floodIfAsked(state, floodFolder);
    const auto group = static_cast<size_t>(state.range(0));
    std::vector<JobId> committed;
    for (auto _ : state) {
        for (size_t i = 0; i < group; ++i) committed.push_back(spool.stage(JobRecord(smallMail)));
        const CommitOutcome outcome = spool.commit();
        if (outcome.failure || !outcome.unwritten.empty()) state.SkipWithError("the commit failed");
        state.PauseTiming();
        for (const JobId id : committed) static_cast<void>(spool.remove(id));
        committed.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StageAndCommit)
    ->ArgNames({"jobs", "flood", "jobFiles"})
    ->ArgsProduct({{1, 16, 256}, {0, 1}, {0, 1}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The peer of the old commit: the group's segment written and renamed, then the whole file system
// synced (syncfs), which waits for every program's dirty data.
void BM_PeerSegmentAndSyncfs(benchmark::State& state) {
    TempDir folder, floodFolder;
    const auto flood = floodIfAsked(state, floodFolder);
    const UniqueFd folderFd(::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::string bytes;
    startSegment(bytes);
    for (int64_t i = 0; i < state.range(0); ++i)
        if (const std::optional<std::string> failure =
                appendJobEntry(bytes, static_cast<JobId>(i + 1), smallMail, WallTime{}))
            state.SkipWithError(failure->c_str());
    const std::string temporary = (folder.path() / "1.seg.tmp").string(), file = (folder.path() / "1.seg").string();
    for (auto _ : state) {
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
            ::close(fd) != 0 || std::rename(temporary.c_str(), file.c_str()) != 0 || ::syncfs(folderFd.get()) != 0)
            state.SkipWithError("cannot write the segment");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PeerSegmentAndSyncfs)
    ->ArgNames({"jobs", "flood"})
    ->ArgsProduct({{1, 256}, {0, 1}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The peer: the same bytes written to a file at once and fsynced, as a queue without group
// commit would for every call.
void BM_PeerWriteAndFsync(benchmark::State& state) {
    TempDir folder, floodFolder;
    const auto flood = floodIfAsked(state, floodFolder);
    std::string reason;
    const std::string bytes = encodeJob(smallMail, reason).value();
    const std::string file = (folder.path() / "job").string();
    for (auto _ : state) {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
            ::fsync(fd) != 0) {
            state.SkipWithError("cannot write the file");
        }
        ::close(fd);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PeerWriteAndFsync)
    ->ArgNames({"jobs", "flood"})
    ->ArgsProduct({{1}, {0, 1}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Start-up with a full queue: 100,000 job files (in the page cache) read back in order.
void BM_Replay100000(benchmark::State& state) {
    constexpr size_t jobs = 100'000;
    TempDir folder;
    {
        SpoolFolder spool(folder.path());
        spool.replay([](JobId, JobRecord&&, const DeliveryState&) {}, ignoreCorrupt);
        for (size_t i = 0; i < jobs; ++i) {
            static_cast<void>(spool.stage(JobRecord(smallMail)));
            if (i % 1000 == 999 && spool.commit().failure) {
                state.SkipWithError("the commit failed");
                return;
            }
        }
    }
    for (auto _ : state) {
        SpoolFolder spool(folder.path());
        size_t replayed = 0;
        spool.replay([&replayed](JobId, JobRecord&&, const DeliveryState&) { ++replayed; }, ignoreCorrupt);
        if (replayed != jobs) state.SkipWithError("jobs were lost");
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(jobs));
}
BENCHMARK(BM_Replay100000)->UseRealTime()->Unit(benchmark::kMillisecond);

// A mail whose body is 16 Mi characters of ASCII (range 0) or of CJK (range 1, kept as UTF-16).
JobRecord bigMail(int64_t cjk) {
    return MailJob{std::u16string(size_t{16} << 20, cjk ? u'\u4E16' : u'a'), u"Big", u"ann@example.org"};
}

void BM_EncodeBigJob(benchmark::State& state) {
    const JobRecord mail = bigMail(state.range(0));
    std::string reason;
    for (auto _ : state) benchmark::DoNotOptimize(encodeJob(mail, reason));
    state.SetBytesProcessed(state.iterations() * (int64_t{32} << 20));  // the text's UTF-16 bytes
}
BENCHMARK(BM_EncodeBigJob)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_DecodeBigJob(benchmark::State& state) {
    std::string reason;
    const std::string file = encodeJob(bigMail(state.range(0)), reason).value();
    for (auto _ : state) benchmark::DoNotOptimize(decodeJob(file, reason));
    state.SetBytesProcessed(state.iterations() * (int64_t{32} << 20));
}
BENCHMARK(BM_DecodeBigJob)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
