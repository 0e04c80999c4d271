// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The spool folder on a real file system: what is committed survives, what is not does not, and
// whatever else lies in the folder is moved aside with its reason.
#include "spool/spool_folder.h"

#include "spool/job_file.h"
#include "spool/segment_file.h"

#include "spool_test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <thread>

namespace halvik::testing {
namespace {

using server::DeliveryState;
using server::JobId;
using server::JobPlace;
using server::JobRecord;
using server::MailJob;
using server::SpoolError;
using server::SpoolFolder;
using server::SpoolLayout;
using server::WallTime;

// Everything one replay handed to its callbacks. The jobs stay in a vector because the order they
// arrive in is part of what the tests check; states, failed mail and corrupt files are looked up
// by id or name.
struct Replayed {
    std::vector<std::pair<JobId, JobRecord>> jobs;
    std::map<JobId, DeliveryState> states;       // of the jobs
    std::map<JobId, DeliveryState> failed;       // the failed mail, with its state
    std::map<std::string, std::string> corrupt;  // name in corrupt/ -> reason
};

// Collects a replay through its three callbacks: queued jobs, files moved aside, failed mail. A
// spool takes one replay in its life, so a test calls this once for each SpoolFolder it opens, and
// before it stages anything.
Replayed replay(SpoolFolder& spool) {
    Replayed replayed;
    spool.replay(
        [&](JobId id, JobRecord&& record, const DeliveryState& state) {
            replayed.jobs.emplace_back(id, std::move(record));
            replayed.states.emplace(id, state);
        },
        [&](const std::filesystem::path& movedTo, const std::string& reason) {
            // Checked on each call, so every test that replays also checks that files are moved
            // into corrupt/ itself and not into a folder below it.
            EXPECT_EQ(movedTo.parent_path(), spool.folder() / "corrupt");
            replayed.corrupt.emplace(movedTo.filename().string(), reason);
        },
        [&](JobId id, JobRecord&&, const DeliveryState& state) { replayed.failed.emplace(id, state); });
    return replayed;
}

// Keeps the order of replay and does not sort, so comparing the result with a list also checks
// that jobs come back in order.
std::vector<JobId> idsOf(const Replayed& replayed) {
    std::vector<JobId> ids;
    for (const auto& job : replayed.jobs) ids.push_back(job.first);
    return ids;
}

// A directory is listed in no fixed order, so the names are sorted as strings: "1.state" comes
// before "12.job", and "10.job" before "2.job". Expected lists must be written in that order.
// Folders are listed too, but not what they hold.
std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// lstat looks at a symbolic link itself and not at its target. The mask keeps the set-id and
// sticky bits besides the permissions, so a comparison with 0700 also shows that none of those is
// set.
unsigned modeOf(const std::filesystem::path& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// stage takes its record by rvalue, so a copy is handed over and the caller can stage the same
// record again.
JobId stageOrFail(SpoolFolder& spool, const JobRecord& record) { return spool.stage(JobRecord(record)); }

// A commit can go wrong in two ways: the failure concerns the group as a whole, while unwritten
// lists single jobs with their reasons.
void commitOrFail(SpoolFolder& spool) {
    const server::CommitOutcome outcome = spool.commit();
    EXPECT_EQ(outcome.failure, std::nullopt);
    // The streamed text is evaluated only when the expectation fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(outcome.unwritten.empty()) << outcome.unwritten.front().second;
}

// A change of a mail's files, handed to the writer thread and waited for: its failure, or none.
using MailChange = void (SpoolFolder::*)(JobId, const DeliveryState&, server::SpoolChangeDone);
// Taking a member pointer lets one helper serve keepState, moveToFailed and takeBackFailed, which
// share a signature. It turns the asynchronous call into a blocking one: start the change, then
// poll and finish until its callback has run.
std::optional<std::string> changed(SpoolFolder& spool, MailChange change, JobId id, const DeliveryState& state) {
    // Two levels are needed: an empty outer optional means the change has not ended, while an
    // engaged one holding an empty inner optional means it ended without a failure.
    std::optional<std::optional<std::string>> ended;
    (spool.*change)(id, state, [&](const std::optional<std::string>& failure) { ended = failure; });
    while (!ended) {
        // The descriptor becomes readable when a write has ended, but the callback runs in
        // finishWrites, so polling alone would not set the result. The loop goes round again if
        // the write that ended was another one. After 30 seconds the test gets a text instead of
        // hanging.
        pollfd ready{spool.writesEndedFd(), POLLIN, 0};
        if (::poll(&ready, 1, 30'000) != 1) return "the writer thread did not end the change";
        spool.finishWrites();
    }
    return *ended;
}

const SpoolLayout layouts[] = {SpoolLayout::segments, SpoolLayout::jobFiles};

const char* nameOf(SpoolLayout layout) { return layout == SpoolLayout::segments ? "segments" : "job files"; }

const JobRecord smallMail = MailJob{u"body", u"subject", u"ann@example.org"};

// Either layout: what is committed comes back in order, and the programs that run the jobs read
// each where the spool says it lies.
TEST(SpoolFolder, CommittedJobsReplayInOrder) {
    for (const SpoolLayout layout : layouts) {
        SCOPED_TRACE(nameOf(layout));
        TempDir temporary;
        // The folder does not exist yet, so opening the spool has to create it.
        const std::filesystem::path folder = temporary.path() / "spool";
        const std::vector<NamedJob> samples = sampleJobs();
        {
            // The inner scope closes this spool before the folder is opened again below. Its lock
            // would otherwise make the second opening throw.
            SpoolFolder spool(folder, layout);
            EXPECT_TRUE(replay(spool).jobs.empty());
            // Two groups: one job alone, then the rest together.
            EXPECT_EQ(stageOrFail(spool, samples[0].record), 1u);
            commitOrFail(spool);
            // Ids count up from 1 without gaps and across commits, so the sample at index i gets
            // id i + 1.
            for (size_t i = 1; i < samples.size(); ++i) EXPECT_EQ(stageOrFail(spool, samples[i].record), i + 1);
            commitOrFail(spool);
            // A segment is named after the first id of its group. Group one is job 1 alone and
            // gives 1.seg; group two starts with job 2 and gives 2.seg, however many jobs follow.
            std::vector<std::string> files = {"1.seg", "2.seg"};
            if (layout == SpoolLayout::jobFiles) {
                files.clear();
                for (size_t id = 1; id <= samples.size(); ++id) files.push_back(std::to_string(id) + ".job");
            }
            for (const std::string& name : files) EXPECT_EQ(modeOf(folder / name), 0600u) << name;
            files.push_back("lock");
            // Built in numeric order, but namesIn sorts as text, so ten or more job files would
            // otherwise stand in a different order.
            std::sort(files.begin(), files.end());
            EXPECT_EQ(namesIn(folder), files);
            for (size_t i = 0; i < samples.size(); ++i) {
                std::string reason;
                // The place is a file with a position in it, so one reader serves both layouts and
                // finds a job in the middle of a segment as well as one that fills its file.
                const std::optional<JobRecord> read = server::readJobAt(spool.jobPlace(i + 1), reason);
                ASSERT_TRUE(read) << reason;
                EXPECT_TRUE(identical(*read, samples[i].record)) << samples[i].name;
            }
            // Job 3 belongs to the second group and so lies in the segment named after job 2. Its
            // message file carries its own id in either layout.
            EXPECT_EQ(spool.jobPlace(3).file, folder / (layout == SpoolLayout::segments ? "2.seg" : "3.job"));
            EXPECT_EQ(spool.messageFile(3), folder / "3.eml");
        }
        SpoolFolder spool(folder, layout);
        const Replayed replayed = replay(spool);
        ASSERT_EQ(replayed.jobs.size(), samples.size());
        for (size_t i = 0; i < samples.size(); ++i) {
            SCOPED_TRACE(samples[i].name);
            EXPECT_EQ(replayed.jobs[i].first, i + 1);
            EXPECT_TRUE(identical(replayed.jobs[i].second, samples[i].record));
        }
        EXPECT_TRUE(replayed.corrupt.empty());
        // The next id follows the highest one replayed; starting again from 1 would give two jobs
        // the same id.
        EXPECT_EQ(stageOrFail(spool, smallMail), samples.size() + 1);
    }
}

TEST(SpoolFolder, StagedJobsAreNotReplayedWithoutACommit) {
    TempDir temporary;
    const std::filesystem::path folder = temporary.path();
    {
        SpoolFolder spool(folder);
        replay(spool);
        stageOrFail(spool, smallMail);
        commitOrFail(spool);
        // This second job is staged but not committed before the spool is destroyed. Closing a
        // spool therefore must not commit what is still waiting.
        stageOrFail(spool, smallMail);
    }
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"1.seg", "lock"}));

    // A server killed between staging and committing leaves nothing of the staged job.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child can open the folder because the scope above has released it. Its own lock goes
        // when its process ends.
        SpoolFolder spool(folder);
        // The callback for failed mail may be left out.
        spool.replay([](JobId, JobRecord&&, const DeliveryState&) {},
                     [](const std::filesystem::path&, const std::string&) {});
        static_cast<void>(spool.stage(JobRecord(smallMail)));
        // Job 2 is committed and job 3 only staged. _exit then skips destructors, so the spool
        // gets no chance to tidy up, and the exit status tells the parent whether the commit
        // worked, as an expectation failing in the child would not reach it.
        const bool committed = !spool.commit().failure;
        static_cast<void>(spool.stage(JobRecord(smallMail)));
        ::_exit(committed ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"1.seg", "2.seg", "lock"}));
    // One killed while it wrote a commit leaves its temporary file.
    std::ofstream(folder / "4.seg.tmp") << "HVKSEG\r\n cut off";

    SpoolFolder spool(folder);
    EXPECT_EQ(idsOf(replay(spool)), (std::vector<JobId>{1, 2}));
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"1.seg", "2.seg", "lock"}));
    EXPECT_EQ(stageOrFail(spool, smallMail), 5u) << "after the highest id seen, the temporary's";
}

// A commit that fails part way keeps none of its group: the files renamed into place before the
// failure are removed again, and the next group commits. With job files the rename of the first,
// a middle or the last job fails; with a segment, its own.
TEST(SpoolFolder, CommitFailingPartWayKeepsNoneOfItsGroup) {
    struct Row {
        SpoolLayout layout;
        const char* blocked;  // a folder takes the name a file is renamed to
        const char* temporary;
        std::vector<std::string> next;  // what the next commit leaves
    };
    // Three jobs are staged for each row. In the second row 1.job already has its final name when
    // the rename of 2.job fails, so the rollback has to remove a finished file as well as the
    // temporaries.
    const Row rows[] = {
        {SpoolLayout::jobFiles, "1.job", "1.tmp", {"4.job"}},
        {SpoolLayout::jobFiles, "2.job", "2.tmp", {"4.job"}},
        {SpoolLayout::jobFiles, "3.job", "3.tmp", {"4.job"}},
        {SpoolLayout::segments, "1.seg", "1.seg.tmp", {"4.seg"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.blocked);
        TempDir temporary;
        const std::filesystem::path folder = temporary.path() / "spool";
        SpoolFolder spool(folder, row.layout);
        replay(spool);
        for (int i = 0; i < 3; ++i) stageOrFail(spool, smallMail);
        // Made after replay, which would have moved a folder of this name to corrupt/. A file
        // cannot be renamed onto a folder, so the rename fails even for root.
        std::filesystem::create_directory(folder / row.blocked);
        const server::CommitOutcome failed = spool.commit();
        EXPECT_EQ(failed.failure, "Failed to rename " + (folder / row.temporary).string() + ": Is a directory");
        // Neither a job nor a temporary file is left: the blocking folder and the lock are all
        // there is.
        EXPECT_EQ(namesIn(folder), (std::vector<std::string>{row.blocked, "lock"}));
        // A commit with nothing staged succeeds. Jobs of a failed group are dropped and not
        // retried, so the caller has to stage them again if it still wants them.
        EXPECT_FALSE(spool.commit().failure) << "the failed jobs are no longer staged";
        // The ids 1 to 3 are spent although their commit failed, so the next job gets 4 and its
        // file is named 4.job or 4.seg.
        EXPECT_EQ(stageOrFail(spool, smallMail), 4u);
        commitOrFail(spool);
        std::vector<std::string> names = row.next;
        names.insert(names.end(), {row.blocked, "lock"});
        std::sort(names.begin(), names.end());
        EXPECT_EQ(namesIn(folder), names);
    }
}

TEST(SpoolFolder, UnreadableAndUnknownFilesGoToCorrupt) {
    TempDir temporary;
    const std::filesystem::path folder = temporary.path();
    {
        SpoolFolder spool(folder, SpoolLayout::jobFiles);
        replay(spool);
        for (int i = 0; i < 4; ++i) stageOrFail(spool, smallMail);
        commitOrFail(spool);
    }
    // Opening for both reading and writing keeps the rest of the file. With an output stream alone
    // the file would be emptied first, and the damage would be of another kind.
    auto overwrite = [&](const char* name, std::streamoff at, std::string_view bytes) {
        std::fstream file(folder / name, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(at);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    };
    // One byte changed past the version field leaves a file that still looks like a job file, so
    // it is the checksum that gives it away.
    overwrite("2.job", 25, "X");
    // Byte 8 follows the eight-byte signature and starts the version, stored lowest byte first, so
    // these four bytes read as 7. The version is reported rather than the checksum, which no
    // longer fits either.
    overwrite("3.job", 8, std::string("\x07\0\0\0", 4));
    std::ofstream(folder / "notes.txt") << "mine";
    // Its content is a good job, but the name has leading zeros. It must not be taken for job 7,
    // or two names could stand for one id.
    std::filesystem::copy_file(folder / "1.job", folder / "007.job");
    // Opening a FIFO for reading can block until a writer comes, so replay has to tell by the
    // file's type, not by reading it, or a start could hang here.
    ASSERT_EQ(::mkfifo((folder / "5.job").c_str(), 0600), 0);
    // The link leads to a readable job and is still refused. Following it would run job 1 a second
    // time as job 6.
    std::filesystem::create_symlink(folder / "1.job", folder / "6.job");
    std::filesystem::create_directory(folder / "7.job");
    std::ofstream(folder / "8.job").close();
    // One byte above 1 GiB, 1073741824 + 1, which is the size the expected reason names. The size
    // has to be checked before the content is read into memory.
    std::filesystem::resize_file(folder / "8.job", (uint64_t{1} << 30) + 1);  // sparse: nothing is written
    std::ofstream(folder / "9.tmp") << "cut off";
    // Job 4 is good and stays, but the message file beside it is gone after replay, as the list of
    // names below shows.
    std::ofstream(folder / "4.eml") << "Subject: a message built before the stop";
    std::filesystem::create_directory(folder / "supervisors");  // the server's, left alone
    std::ofstream(folder / "supervisors" / "1234") << "boot 1234 5678\n";

    // Opened with the default layout although the files were written with the other one: the
    // layout decides how new jobs are written, not which ones are read.
    SpoolFolder spool(folder);
    const Replayed replayed = replay(spool);
    EXPECT_EQ(idsOf(replayed), (std::vector<JobId>{1, 4}));
    const std::map<std::string, std::string> expected = {
        {"2.job", "checksum mismatch"},           {"3.job", "unknown version 7"},
        {"notes.txt", "not a file of the spool"}, {"007.job", "not a file of the spool"},
        {"5.job", "not a regular file"},          {"6.job", "not a regular file"},
        {"7.job", "not a regular file"},          {"8.job", "too large (1073741825 bytes)"},
    };
    EXPECT_EQ(replayed.corrupt, expected);
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"1.job", "4.job", "corrupt", "lock", "supervisors"}));
    EXPECT_EQ(namesIn(folder / "supervisors"), std::vector<std::string>{"1234"});
    EXPECT_EQ(spool.supervisorsFolder(), folder / "supervisors");
    EXPECT_EQ(namesIn(folder / "corrupt").size(), expected.size());
    EXPECT_EQ(modeOf(folder / "corrupt"), 0700u);
    // The number of the removed 9.tmp is the highest seen, so the next id is 10. Numbers of
    // temporaries count like those of jobs.
    EXPECT_EQ(stageOrFail(spool, smallMail), 10u);
}

TEST(SpoolFolder, CorruptKeepsWhatEarlierStartsMovedThere) {
    TempDir temporary;
    const std::filesystem::path folder = temporary.path();
    std::filesystem::create_directory(folder / "corrupt");
    // Both 2.job and 2.job.1 are taken, so the next file of that name has to become 2.job.2.
    // Reusing a name would overwrite what an earlier start put there.
    std::ofstream(folder / "corrupt" / "2.job") << "first";
    std::ofstream(folder / "corrupt" / "2.job.1") << "second";
    std::ofstream(folder / "2.job") << "third";

    SpoolFolder spool(folder);
    const Replayed replayed = replay(spool);
    EXPECT_EQ(replayed.corrupt, (std::map<std::string, std::string>{{"2.job.2", "not a job file"}}));
    EXPECT_EQ(contentOf(folder / "corrupt" / "2.job"), "first");
}

TEST(SpoolFolder, SecondServerIsRefused) {
    TempDir temporary;
    // Held in an optional so that reset() can close it in the middle of the test. Both spools live
    // in one process, so the lock must also refuse a second opening by the process that holds it.
    std::optional<SpoolFolder> first(std::in_place, temporary.path());
    try {
        SpoolFolder second(temporary.path());
        ADD_FAILURE() << "a second server opened the spool folder";
    } catch (const SpoolError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Failed to lock spool folder " + temporary.path().string() + ": another server uses it");
    }
    first.reset();
    // The lock file still lies in the folder after the first spool has gone. It is the lock held
    // on it that keeps others out, not its existence.
    EXPECT_NO_THROW(SpoolFolder{temporary.path()});
}

TEST(SpoolFolder, MakesItsFolderPrivate) {
    TempDir temporary;
    const std::filesystem::path state = temporary.path() / "state";
    SpoolFolder created(state / "halvik" / "spool");
    // Three levels are missing, and each one the spool creates is closed to other users, not just
    // the last.
    for (const auto& folder : {state, state / "halvik", state / "halvik" / "spool"})
        EXPECT_EQ(modeOf(folder), 0700u) << folder;
    EXPECT_EQ(modeOf(state / "halvik" / "spool" / "lock"), 0600u);

    const std::filesystem::path open = temporary.path() / "open";
    // An existing folder that others can read is narrowed to its owner instead of being refused.
    ASSERT_EQ(::mkdir(open.c_str(), 0755), 0);
    SpoolFolder restricted(open);
    EXPECT_EQ(modeOf(open), 0700u);
}

TEST(SpoolFolder, StartupFailuresSayWhy) {
    TempDir temporary;
    const std::filesystem::path file = temporary.path() / "file";
    std::ofstream(file) << "not a folder";
    const std::filesystem::path link = temporary.path() / "link";
    std::filesystem::create_directory(temporary.path() / "elsewhere");
    std::filesystem::create_symlink(temporary.path() / "elsewhere", link);
    const std::filesystem::path foreign = temporary.path() / "foreign";
    std::filesystem::create_directory(foreign);
    // Serves as a probe: giving a folder away needs privileges, so if chown fails, the row about
    // another user's folder is left out and the remaining rows still run.
    const bool canGiveAway = ::chown(foreign.c_str(), 65534, 65534) == 0;

    struct Row {
        const char* name;
        std::filesystem::path folder;
        std::string message;
    };
    // The link points to a folder that could be used, so it is refused for being a link. A path
    // below a plain file already fails while the folder is created, which is why its message
    // differs from the first row's.
    std::vector<Row> rows = {
        {"a file", file, "Failed to open spool folder " + file.string() + ": Not a directory"},
        {"a file as a parent", file / "spool",
         "Failed to create folder " + (file / "spool").string() + ": Not a directory"},
        {"a symbolic link", link, "Failed to open spool folder " + link.string() + ": it is a symbolic link"},
    };
    if (canGiveAway) {
        rows.push_back({"another user's", foreign,
                        "Failed to open spool folder " + foreign.string() + ": it belongs to another user"});
    } else {
        std::cout << "[ SKIPPED  ] another user's folder: only root can give one away\n";
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        try {
            SpoolFolder spool(row.folder);
            // Does not end the test, so a folder that opens by mistake does not hide the results
            // of the rows after it.
            ADD_FAILURE() << "opened";
        } catch (const SpoolError& error) {
            EXPECT_EQ(std::string(error.what()), row.message);
        }
    }
}

TEST(SpoolFolder, RemoveTakesTheJobAndItsMessage) {
    for (const SpoolLayout layout : layouts) {
        SCOPED_TRACE(nameOf(layout));
        TempDir temporary;
        SpoolFolder spool(temporary.path(), layout);
        replay(spool);
        const JobId id = stageOrFail(spool, smallMail);
        commitOrFail(spool);
        // Written by hand here, since staging and committing do not create the message file.
        // Removing the job has to find it by the job's id.
        std::ofstream(spool.messageFile(id)) << "Subject: subject\n\nbody\n";
        EXPECT_EQ(spool.remove(id), std::nullopt);
        // The segment held this one job, so it goes as well; in both layouts the lock is all that
        // remains.
        EXPECT_EQ(namesIn(temporary.path()), std::vector<std::string>{"lock"});
        // Removing a job that is no longer there is not a failure, so a caller may repeat a
        // removal.
        EXPECT_EQ(spool.remove(id), std::nullopt) << "gone already";
    }
}

TEST(SpoolFolder, ReplayComesFirstAndOnce) {
    TempDir temporary;
    SpoolFolder spool(temporary.path());
    // Ids follow the highest one replay finds, so a job staged earlier could be given an id that a
    // file in the folder already has.
    EXPECT_THROW((void)spool.stage(JobRecord(smallMail)), std::logic_error);
    replay(spool);
    EXPECT_THROW(replay(spool), std::logic_error);
}

// The next try is set as many minutes after acceptance as there were attempts: 2 attempts from
// second 1'781'000'000 give 1'781'000'120. The time of failure keeps its default; a test about
// failed mail sets it itself.
DeliveryState stateOf(uint32_t attempts, std::chrono::seconds accepted, std::string reason) {
    DeliveryState state;
    state.attempts = attempts;
    state.accepted = WallTime(accepted);
    state.nextTry = WallTime(accepted + std::chrono::minutes(attempts));
    state.lastReason = std::move(reason);
    return state;
}

// A big job's commit lays it down in a file of its own, written beside the small jobs' segment,
// and replay hands every job back in acceptance order.
TEST(SpoolFolder, ABigJobLiesInAFileOfItsOwnAndComesBackInOrder) {
    TempDir temporary;
    const std::filesystem::path folder = temporary.path();
    const JobRecord bigMail = MailJob{std::u16string(1 << 20, u'x'), u"big", u"ann@example.org"};
    {
        SpoolFolder spool(folder);
        replay(spool);
        EXPECT_EQ(spool.stage(JobRecord(smallMail)), 1u);
        // The caller chooses the lane, and ids are given out across both, so the big job gets 2
        // between the two small ones.
        EXPECT_EQ(spool.stage(JobRecord(bigMail), server::CommitLane::big), 2u);
        EXPECT_EQ(spool.stage(JobRecord(smallMail)), 3u);
        // The big lane is committed first, so job 2 is on disk before job 1. Replay therefore has
        // to order by id and cannot rely on the order in which files were written.
        for (const server::CommitLane lane : {server::CommitLane::big, server::CommitLane::small}) {
            const server::CommitOutcome outcome = spool.commit(lane);
            EXPECT_EQ(outcome.failure, std::nullopt);
            EXPECT_TRUE(outcome.unwritten.empty());
        }
        EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"1.seg", "2.job", "lock"}));
        EXPECT_EQ(spool.jobPlace(2).file, folder / "2.job");
        // Jobs 1 and 3 share a segment although 2 is missing between them: the ids in a segment
        // rise but need not be consecutive.
        EXPECT_EQ(spool.jobPlace(3).file, folder / "1.seg");
    }
    SpoolFolder spool(folder);
    const Replayed replayed = replay(spool);
    EXPECT_EQ(idsOf(replayed), (std::vector<JobId>{1, 2, 3}));
    EXPECT_TRUE(identical(replayed.jobs[1].second, bigMail));
    // Takes the job's own file and leaves the segment, where two jobs are still waiting.
    EXPECT_EQ(spool.remove(2), std::nullopt);
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"1.seg", "lock"}));
}

// The two lanes' commits and a change of a mail's files are written side by side on the writer
// threads, and each end is reported on this thread.
TEST(SpoolFolder, LanesAndChangesAreWrittenSideBySide) {
    TempDir temporary;
    SpoolFolder spool(temporary.path());
    replay(spool);
    stageOrFail(spool, smallMail);
    commitOrFail(spool);
    EXPECT_EQ(spool.stage(JobRecord(smallMail)), 2u);
    // An ordinary small mail in the big lane still ends up as 3.job below, so it is the lane and
    // not the size that decides how it is written.
    EXPECT_EQ(spool.stage(JobRecord(smallMail), server::CommitLane::big), 3u);
    std::vector<std::string> ended;
    // Each lane has its own commit under way, which is why the second start is allowed while the
    // first may still be running. The lane is captured by value because the loop variable is gone
    // when the callback runs.
    for (const server::CommitLane lane : {server::CommitLane::small, server::CommitLane::big})
        spool.startCommit(lane, [&ended, lane](const server::CommitOutcome& outcome) {
            EXPECT_EQ(outcome.failure, std::nullopt);
            ended.emplace_back(lane == server::CommitLane::big ? "big" : "small");
        });
    // Job 1 was committed beforehand, so its state can be written without waiting for either of
    // the two commits.
    spool.keepState(1, stateOf(1, std::chrono::seconds(1), "451 later"),
                    [&ended](const std::optional<std::string>& failure) {
                        EXPECT_EQ(failure, std::nullopt);
                        ended.emplace_back("state");
                    });
    // One wake-up may report one end or several, so the loop counts callbacks and not wake-ups.
    // They run inside finishWrites on this thread, so the vector needs no lock.
    while (ended.size() < 3) {
        pollfd ready{spool.writesEndedFd(), POLLIN, 0};
        ASSERT_EQ(::poll(&ready, 1, 30'000), 1);
        spool.finishWrites();
    }
    // The three writes may end in any order, so the names are sorted before they are compared.
    std::sort(ended.begin(), ended.end());
    EXPECT_EQ(ended, (std::vector<std::string>{"big", "small", "state"}));
    EXPECT_EQ(namesIn(temporary.path()), (std::vector<std::string>{"1.seg", "1.state", "2.seg", "3.job", "lock"}));
}

// A deferred mail's state lies beside its job and comes back with it; a job without one comes
// back untried, accepted when its file was written.
TEST(SpoolFolder, DeliveryStateComesBackWithItsMail) {
    TempDir temporary;
    const DeliveryState deferred = stateOf(2, std::chrono::seconds(1'781'000'000), "451 try again later");
    const DeliveryState later = stateOf(3, std::chrono::seconds(1'781'000'000), "451 still not");
    // Two seconds of slack here and in the upper bound below allow for a stored time that is
    // coarser than the clock it is compared with.
    const auto beforeWriting = std::chrono::system_clock::now() - std::chrono::seconds(2);
    {
        SpoolFolder spool(temporary.path());
        replay(spool);
        stageOrFail(spool, smallMail);
        stageOrFail(spool, smallMail);
        commitOrFail(spool);
        ASSERT_EQ(changed(spool, &SpoolFolder::keepState, 1, deferred), std::nullopt);
        // A second state for the same mail replaces the first. Replay has to give back 3 attempts,
        // and no second file or temporary may be left.
        ASSERT_EQ(changed(spool, &SpoolFolder::keepState, 1, later), std::nullopt);
        EXPECT_EQ(modeOf(temporary.path() / "1.state"), 0600u);
    }
    EXPECT_EQ(namesIn(temporary.path()), (std::vector<std::string>{"1.seg", "1.state", "lock"}));
    SpoolFolder spool(temporary.path());
    const Replayed replayed = replay(spool);
    EXPECT_EQ(idsOf(replayed), (std::vector<JobId>{1, 2}));
    EXPECT_EQ(replayed.states.at(1), later);
    const DeliveryState& untried = replayed.states.at(2);
    EXPECT_EQ(untried.attempts, 0u);
    EXPECT_GT(untried.accepted, beforeWriting);
    EXPECT_LT(untried.accepted, std::chrono::system_clock::now() + std::chrono::seconds(2));
    // Job 2 still needs the segment, so removing job 1 deletes its state file but leaves 1.seg
    // where it is.
    EXPECT_EQ(spool.remove(1), std::nullopt);
    EXPECT_EQ(namesIn(temporary.path()), (std::vector<std::string>{"1.seg", "lock"})) << "the state goes with its job";
}

// Failed mail lies apart in failed/ with its state, is never taken for a queued job nor moved
// to corrupt/, keeps its id from being given out again, and can be taken back or removed.
// Failed mail lies apart in failed/ with its state, as a job file (a job of a segment is copied
// there), is never taken for a queued job nor moved to corrupt/, keeps its id from being given
// out again, and can be taken back or removed.
TEST(SpoolFolder, FailedMailIsKeptApartAndTakenBack) {
    for (const SpoolLayout layout : layouts) {
        SCOPED_TRACE(nameOf(layout));
        const bool segments = layout == SpoolLayout::segments;
        TempDir temporary;
        const std::filesystem::path folder = temporary.path();
        DeliveryState failed = stateOf(4, std::chrono::seconds(1'781'000'000), "550 no such user");
        failed.failedAt = WallTime(std::chrono::seconds(1'781'000'900));
        {
            SpoolFolder spool(folder, layout);
            replay(spool);
            for (int i = 0; i < 3; ++i) stageOrFail(spool, smallMail);
            commitOrFail(spool);
            // Gives job 3 a state file beside its job, so that the move to failed/ has an older
            // state to clear away as well as a new one to write.
            ASSERT_EQ(changed(spool, &SpoolFolder::keepState, 3, stateOf(1, std::chrono::seconds(1), "deferred first")),
                      std::nullopt);
            std::ofstream(spool.messageFile(3)) << "Subject: built before it failed";
            ASSERT_EQ(changed(spool, &SpoolFolder::moveToFailed, 3, failed), std::nullopt);
            // No job 7 exists. The failure names 7.job in both layouts, so a job found in no
            // segment is looked for as a job file.
            EXPECT_EQ(changed(spool, &SpoolFolder::moveToFailed, 7, failed),
                      "Failed to rename " + (folder / "7.job").string() + ": No such file or directory");
        }
        // With segments 1.seg stays for jobs 1 and 2 while job 3 counts as done in it. With job
        // files 3.job itself is gone. In both cases the old state and the built message have left
        // the folder.
        EXPECT_EQ(namesIn(folder), segments ? (std::vector<std::string>{"1.seg", "failed", "lock"})
                                            : (std::vector<std::string>{"1.job", "2.job", "failed", "lock"}));
        EXPECT_EQ(namesIn(folder / "failed"), (std::vector<std::string>{"3.job", "3.state"}));
        EXPECT_EQ(modeOf(folder / "failed"), 0700u);
        std::string reason;
        const std::optional<JobRecord> copy = server::readJobFile(folder / "failed/3.job", reason);
        ASSERT_TRUE(copy) << reason;
        EXPECT_TRUE(identical(*copy, smallMail));

        SpoolFolder spool(folder, layout);
        Replayed replayed = replay(spool);
        EXPECT_EQ(idsOf(replayed), (std::vector<JobId>{1, 2}));
        EXPECT_EQ(replayed.failed, (std::map<JobId, DeliveryState>{{3, failed}}));
        EXPECT_TRUE(replayed.corrupt.empty());
        // The highest id among the queued jobs is 2, so numbering has to look into failed/ too.
        // Handing out 3 again would clash with the failed mail.
        EXPECT_EQ(stageOrFail(spool, smallMail), 4u) << "after the failed mail's id";

        DeliveryState fresh;
        fresh.accepted = WallTime(std::chrono::seconds(1'781'001'000));
        EXPECT_EQ(changed(spool, &SpoolFolder::takeBackFailed, 9, fresh),
                  "Failed to rename " + (folder / "failed/9.job").string() + ": No such file or directory");
        // The mail returns as 3.job even when the layout is segments: its entry in 1.seg is
        // already done, so it needs a file of its own.
        ASSERT_EQ(changed(spool, &SpoolFolder::takeBackFailed, 3, fresh), std::nullopt);
        EXPECT_TRUE(namesIn(folder / "failed").empty());
        EXPECT_EQ(namesIn(folder),
                  segments ? (std::vector<std::string>{"1.seg", "3.job", "3.state", "failed", "lock"})
                           : (std::vector<std::string>{"1.job", "2.job", "3.job", "3.state", "failed", "lock"}));
        ASSERT_EQ(changed(spool, &SpoolFolder::moveToFailed, 2, failed), std::nullopt);
        // Needs no wait, unlike the changes above: the files are gone when the call returns. The
        // failed/ folder itself stays, empty.
        spool.removeFailed(2);
        EXPECT_TRUE(namesIn(folder / "failed").empty());
    }
}

// What a crash can leave behind is tidied: temporaries and states without their mail go, a
// damaged state goes to corrupt/ and its mail counts as untried, and what failed/ holds besides
// is left alone.
TEST(SpoolFolder, ReplayTidiesWhatACrashLeft) {
    TempDir temporary;
    const std::filesystem::path folder = temporary.path();
    {
        SpoolFolder spool(folder);
        replay(spool);
        for (int i = 0; i < 2; ++i) stageOrFail(spool, smallMail);
        commitOrFail(spool);
        ASSERT_EQ(changed(spool, &SpoolFolder::keepState, 2, stateOf(1, std::chrono::seconds(1), "x")), std::nullopt);
        ASSERT_EQ(changed(spool, &SpoolFolder::moveToFailed, 1, stateOf(1, std::chrono::seconds(1), "y")),
                  std::nullopt);
    }
    // Replaces the first byte and leaves the rest, so the file is no longer recognised as a state.
    // Its job is untouched and has to run, with its attempts counted from 0.
    std::fstream(folder / "2.state", std::ios::in | std::ios::out | std::ios::binary).write("X", 1);
    std::ofstream(folder / "5.state") << "a state without its job";
    std::ofstream(folder / "6.state.tmp") << "a state being written";
    std::ofstream(folder / "failed" / "7.state") << "a failed state without its mail";
    std::ofstream(folder / "failed" / "8.state.tmp") << "a failed state being written";
    std::ofstream(folder / "failed" / "notes.txt") << "someone's notes";
    // The content is not a job, but the number in its name still counts, which is why the next id
    // at the end is 13.
    std::ofstream(folder / "failed" / "12.job") << "no job file";

    SpoolFolder spool(folder);
    const Replayed replayed = replay(spool);
    EXPECT_EQ(idsOf(replayed), std::vector<JobId>{2});
    EXPECT_EQ(replayed.states.at(2).attempts, 0u);
    EXPECT_EQ(replayed.corrupt, (std::map<std::string, std::string>{{"2.state", "not a delivery state file"}}));
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"1.seg", "corrupt", "failed", "lock"}));
    // The orphaned state and the temporary are gone from failed/, while an unreadable job and a
    // foreign file stay in place. In the main folder such files would go to corrupt/.
    EXPECT_EQ(namesIn(folder / "failed"), (std::vector<std::string>{"1.job", "1.state", "12.job", "notes.txt"}));
    EXPECT_EQ(replayed.failed.size(), 1u) << "a failed mail that cannot be read is left alone";
    EXPECT_EQ(stageOrFail(spool, smallMail), 13u);
}

// A folder removed or moved away while the server runs is made again, and locked, when the
// room is asked for; it then takes jobs again.
TEST(SpoolFolder, RoomMakesAGoneFolderAgain) {
    struct Row {
        const char* name;
        std::function<void(const std::filesystem::path&)> takeAway;
    };
    const Row rows[] = {
        {"removed", [](const std::filesystem::path& folder) { std::filesystem::remove_all(folder); }},
        // Noticed once the room's last look has had its time.
        {"moved away",
         [](const std::filesystem::path& folder) {
             std::filesystem::rename(folder, folder.string() + ".old");
             std::this_thread::sleep_for(std::chrono::milliseconds(150));
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir temporary;
        // The rows take away the parent, state, so both levels have to be made again.
        const std::filesystem::path folder = temporary.path() / "state" / "spool";
        SpoolFolder spool(folder);
        replay(spool);
        stageOrFail(spool, smallMail);
        commitOrFail(spool);
        // Asking for the room of an intact folder changes nothing. This first look also starts the
        // interval that the row with the sleep waits out.
        EXPECT_FALSE(spool.room().remade);
        row.takeAway(temporary.path() / "state");
        const server::SpoolRoom room = spool.room();
        EXPECT_TRUE(room.remade);
        EXPECT_FALSE(room.unavailable);
        EXPECT_EQ(modeOf(folder), 0700u);
        EXPECT_FALSE(spool.room().remade) << "made once";
        // The count goes on in memory and does not start again with the empty folder, so the new
        // job is 2.
        EXPECT_EQ(stageOrFail(spool, smallMail), 2u);
        commitOrFail(spool);
        // Just the job staged since then is written. Job 1, which went with the old folder, is not
        // written again.
        EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"2.seg", "lock"}));
        // The lock taken at the start belongs to a file in the folder that is gone, so without a
        // new one a second server could open this folder.
        EXPECT_THROW(SpoolFolder{folder}, SpoolError) << "the folder made again is locked";
    }
}

// A tmpfs of `size` in a mount namespace of this test process, so that a full or read-only file
// system can be had without touching the machine's; only root may make one.
class SmallFileSystem {
public:
    // A mount that cannot be made is noted, not thrown, so the test can skip itself with the
    // reason. Callers have to look at unavailable() before they use the path.
    explicit SmallFileSystem(const char* size) {
        if (::geteuid() != 0) {
            unavailable_ = "only root can mount a file system for the test";
            return;
        }
        // The order matters. A new mount namespace comes first, then every mount in it is made
        // private, and only then is the tmpfs mounted. While the root is still shared, the tmpfs
        // would also appear in the machine's own namespace. The chain stops at the first failure,
        // so errno belongs to that call.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", folder_.path().c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) != 0) {
            unavailable_ = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
        }
    }
    ~SmallFileSystem() {
        // Unmounts only what was mounted. The lazy form works even if something in the file system
        // is still open.
        if (unavailable_.empty()) ::umount2(folder_.path().c_str(), MNT_DETACH);
    }
    [[nodiscard]] const std::string& unavailable() const { return unavailable_; }
    [[nodiscard]] const std::filesystem::path& path() const { return folder_.path(); }
    // The flags replace the earlier ones, so MS_RDONLY makes the file system read-only and 0 makes
    // it writable again. A failed assertion leaves this function but does not end the test that
    // called it.
    void remount(unsigned long flags) {
        ASSERT_EQ(::mount(nullptr, path().c_str(), nullptr, MS_REMOUNT | flags, nullptr), 0) << std::strerror(errno);
    }

private:
    // The mount point. Members are destroyed after the destructor's body, so the tmpfs is
    // unmounted before this folder goes.
    TempDir folder_;
    // Empty exactly when the tmpfs is mounted; the destructor relies on that.
    std::string unavailable_;
};

// On a full file system the job that does not fit is left out of its commit and the others are
// kept, whichever comes first.
TEST(SpoolFolder, FullFileSystemRefusesTheJobAndKeepsTheOthers) {
    SmallFileSystem fileSystem("64k");
    if (!fileSystem.unavailable().empty()) GTEST_SKIP() << fileSystem.unavailable();
    // The body has 100,000 characters, while the whole file system has 65,536 bytes, so this job
    // cannot fit even when it comes first.
    const JobRecord big = MailJob{std::u16string(100'000, u'x'), u"big", u"ann@example.org"};
    struct Row {
        SpoolLayout layout;
        bool bigFirst;
        const char* written;  // the file that could not take the big job
        std::vector<std::string> names;
    };
    // With segments both jobs go to one temporary file, and the big job's part has to be taken off
    // again so that the small one can be kept. That file is named after the first staged job, even
    // if this is the one left out. With job files the name tells which job failed: 2.tmp, or 1.tmp
    // when the big one comes first.
    const Row rows[] = {
        {SpoolLayout::segments, false, "1.seg.tmp", {"1.seg", "lock"}},
        {SpoolLayout::segments, true, "1.seg.tmp", {"1.seg", "lock"}},
        {SpoolLayout::jobFiles, false, "2.tmp", {"1.job", "lock"}},
        {SpoolLayout::jobFiles, true, "1.tmp", {"2.job", "lock"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(nameOf(row.layout)) + (row.bigFirst ? ", the big job first" : ""));
        const std::filesystem::path folder = fileSystem.path() / "spool";
        JobId small = 0;
        {
            SpoolFolder spool(folder, row.layout);
            replay(spool);
            const server::SpoolRoom room = spool.room();
            EXPECT_GT(room.freeBytes, 0u);
            EXPECT_LE(room.freeBytes, 64u * 1024);
            EXPECT_EQ(room.totalBytes, 64u * 1024);
            EXPECT_FALSE(room.unavailable);
            const JobId first = stageOrFail(spool, row.bigFirst ? big : smallMail);
            const JobId second = stageOrFail(spool, row.bigFirst ? smallMail : big);
            // Carried out of the scope, since the small job is 1 or 2 depending on the order.
            small = row.bigFirst ? second : first;
            const server::CommitOutcome outcome = spool.commit();
            // The commit as a whole counts as successful. The job that did not fit is listed with
            // its reason, and its temporary file is gone.
            EXPECT_EQ(outcome.failure, std::nullopt);
            const std::vector<std::pair<JobId, std::string>> unwritten = {
                {row.bigFirst ? first : second,
                 "Failed to write " + (folder / row.written).string() + ": No space left on device"}};
            EXPECT_EQ(outcome.unwritten, unwritten);
            EXPECT_EQ(namesIn(folder), row.names);
        }
        SpoolFolder spool(folder, row.layout);
        EXPECT_EQ(idsOf(replay(spool)), std::vector<JobId>{small});
        // Empties the tmpfs for the next row, which uses the same path and needs both the space
        // and ids that start from 1.
        std::filesystem::remove_all(folder);
    }
}

TEST(SpoolFolder, FailedCommitLeavesNothingToReplay) {
    SmallFileSystem fileSystem("1m");
    if (!fileSystem.unavailable().empty()) GTEST_SKIP() << fileSystem.unavailable();
    const std::filesystem::path folder = fileSystem.path() / "spool";
    {
        SpoolFolder spool(folder);
        replay(spool);
        stageOrFail(spool, smallMail);
        stageOrFail(spool, smallMail);
        // As ext4 does on an error with errors=remount-ro.
        fileSystem.remount(MS_RDONLY);
        const server::CommitOutcome outcome = spool.commit();
        const std::string why = "Failed to create " + (folder / "1.seg.tmp").string() + ": Read-only file system";
        // The temporary segment cannot even be created, so both jobs are reported, each with the
        // same reason, and not as one failure of the group.
        EXPECT_EQ(outcome.unwritten, (std::vector<std::pair<JobId, std::string>>{{1, why}, {2, why}}));
        EXPECT_TRUE(spool.commit().unwritten.empty()) << "the failed jobs are no longer staged";
        // Made writable again so that the folder can be opened and tidied below, as after a repair
        // and a new start.
        fileSystem.remount(0);
    }
    SpoolFolder spool(folder);
    EXPECT_TRUE(replay(spool).jobs.empty());
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{"lock"});
}

// A read-only file system takes no jobs until it is writable again; the room says why.
TEST(SpoolFolder, RoomOfAReadOnlyFileSystem) {
    SmallFileSystem fileSystem("1m");
    if (!fileSystem.unavailable().empty()) GTEST_SKIP() << fileSystem.unavailable();
    const std::filesystem::path folder = fileSystem.path() / "spool";
    SpoolFolder spool(folder);
    replay(spool);
    // Linux refuses to make a file system read-only while a file on it is open for writing, so
    // this also needs the spool to hold no such file between commits.
    fileSystem.remount(MS_RDONLY);
    EXPECT_EQ(spool.room().unavailable, "the file system of " + folder.string() + " is read-only");
    fileSystem.remount(0);
    // The state is looked up anew, so the same spool takes jobs again without being reopened.
    EXPECT_FALSE(spool.room().unavailable);
    stageOrFail(spool, smallMail);
    commitOrFail(spool);
}

// A segment keeps the jobs not done: a job done is not replayed, one done before the crash
// counts done though its mark was the last thing written, and the segment goes with its last job.
TEST(SpoolFolder, SegmentWithSomeJobsDone) {
    TempDir temporary;
    const std::filesystem::path folder = temporary.path();
    {
        SpoolFolder spool(folder);
        replay(spool);
        for (int i = 0; i < 4; ++i) stageOrFail(spool, smallMail);
        commitOrFail(spool);
        // Both removals leave the segment in place, since jobs 1 and 3 are still in it; they are
        // recorded as marks at its end.
        EXPECT_EQ(spool.remove(2), std::nullopt);
        EXPECT_EQ(spool.remove(4), std::nullopt);
    }
    {
        SpoolFolder spool(folder);
        EXPECT_EQ(idsOf(replay(spool)), (std::vector<JobId>{1, 3}));
        // A mark added by a later start has to work together with the two from the first start,
        // which the next replay shows by giving back job 1 alone.
        EXPECT_EQ(spool.remove(3), std::nullopt);
    }
    SpoolFolder spool(folder);
    EXPECT_EQ(idsOf(replay(spool)), std::vector<JobId>{1});
    EXPECT_EQ(spool.remove(1), std::nullopt);
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{"lock"}) << "the segment goes with its last job";
    // Jobs that were done count for numbering too. The last replay gave back just job 1, but the
    // segment had held jobs up to 4, so the next id is 5.
    EXPECT_EQ(stageOrFail(spool, smallMail), 5u);
}

// A spool of job files, as earlier servers wrote it, replays beside segments in id order; a
// failed mail or a job file of the same id as a job in a segment takes its place.
TEST(SpoolFolder, JobFilesAndSegmentsReplayTogether) {
    TempDir temporary;
    const std::filesystem::path folder = temporary.path();
    {
        SpoolFolder spool(folder, SpoolLayout::jobFiles);
        replay(spool);
        stageOrFail(spool, smallMail);
        stageOrFail(spool, smallMail);
        commitOrFail(spool);
    }
    {
        // The default layout takes over a folder of job files. Its four new jobs are 3 to 6 and
        // lie together in 3.seg.
        SpoolFolder spool(folder);
        EXPECT_EQ(idsOf(replay(spool)), (std::vector<JobId>{1, 2}));
        for (int i = 0; i < 4; ++i) stageOrFail(spool, smallMail);
        commitOrFail(spool);
    }
    // A crash between a move to failed/ and the mark in the segment: job 4 lies in both; job 6
    // was put back as a job file of its own.
    std::filesystem::create_directory(folder / "failed");
    // Copied without a state file, yet it has to count as failed mail: one failed mail is expected
    // below, and job 4 is missing from the queue.
    std::filesystem::copy_file(folder / "1.job", folder / "failed/4.job");
    // Uses 2.job as the new 6.job, and the next line puts a copy of 1.job in its place. The
    // contents are all alike, so the test tells the jobs apart by id and place.
    std::filesystem::rename(folder / "2.job", folder / "6.job");
    std::filesystem::copy_file(folder / "1.job", folder / "2.job");
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"1.job", "2.job", "3.seg", "6.job", "failed", "lock"}));

    // The second start has to give the same result as the first, whatever the first one changed in
    // the segment while it settled the duplicates.
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start == 0 ? "first start" : "second start");
        SpoolFolder spool(folder);
        const Replayed replayed = replay(spool);
        EXPECT_EQ(idsOf(replayed), (std::vector<JobId>{1, 2, 3, 5, 6}));
        EXPECT_EQ(replayed.failed.size(), 1u);
        EXPECT_TRUE(replayed.corrupt.empty());
        // The job file wins over the entry in 3.seg. If the segment's copy were used as well, job
        // 6 would run twice.
        EXPECT_EQ(spool.jobPlace(6).file, folder / "6.job");
        EXPECT_EQ(spool.jobPlace(5).file, folder / "3.seg");
    }
}

// A server killed (SIGKILL) at a random moment while it commits loses no job whose commit had
// ended, and leaves nothing replay cannot read.
TEST(SpoolFolder, KilledWhileCommittingLosesNoCommittedJob) {
    // A fixed seed repeats the same delays in each run. What the child is doing when it is killed
    // still varies with the machine.
    std::mt19937 random(20261218);
    for (int kill = 0; kill < 5; ++kill) {
        SCOPED_TRACE(kill);
        TempDir temporary;
        const std::filesystem::path folder = temporary.path();
        int committed[2];
        ASSERT_EQ(::pipe(committed), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Commits groups of growing size, and tells the last id of each once it has ended.
            ::close(committed[0]);
            SpoolFolder spool(folder);
            spool.replay([](JobId, JobRecord&&, const DeliveryState&) {},
                         [](const std::filesystem::path&, const std::string&) {});
            const JobRecord mail = MailJob{std::u16string(20'000, u'm'), u"Kill", u"ann@example.org"};
            // Groups grow from 1 to 64 jobs and then start again at 1, so the kill can hit short
            // commits as well as long ones.
            for (size_t group = 1;; group = group % 64 + 1) {
                JobId last = 0;
                for (size_t i = 0; i < group; ++i) last = spool.stage(JobRecord(mail));
                // The id is sent after the commit has returned. What the parent reads is therefore
                // a lower bound: each job up to that id must survive.
                if (spool.commit().failure || ::write(committed[1], &last, sizeof last) != sizeof last) ::_exit(1);
            }
        }
        ::close(committed[1]);
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution(200, 600)(random)));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        JobId last = 0;
        // Reads until the pipe ends, which happens because the parent has closed its own writing
        // end and the child is dead. With that end still open the loop would block for good. If no
        // commit was reported, last stays 0 and the checks below still hold.
        for (JobId read = 0; ::read(committed[0], &read, sizeof read) == sizeof read;) last = read;
        ::close(committed[0]);

        SpoolFolder spool(folder);
        const Replayed replayed = replay(spool);
        EXPECT_TRUE(replayed.corrupt.empty());
        const std::vector<JobId> ids = idsOf(replayed);
        // There may be more jobs than were reported, since the child can be killed after a commit
        // has ended but before it writes the id.
        ASSERT_GE(ids.size(), last);
        // Ids have to run from 1 without a gap. A missing one would mean a lost job or half a
        // group, even if the number of jobs were large enough.
        for (JobId id = 1; id <= ids.size(); ++id) ASSERT_EQ(ids[id - 1], id) << "every job up to the last is there";
        for (const std::string& name : namesIn(folder)) EXPECT_FALSE(name.ends_with(".tmp")) << name;
    }
}

// What replay does with a segment whose end is damaged: an append cut short by a crash (part of
// a head, or zero bytes) is cut off quietly; anything else is copied to corrupt/ first. Either
// way the marks written after it are read at the next start.
TEST(SpoolFolder, SegmentWithADamagedEnd) {
    struct Row {
        const char* name;
        std::string end;
        std::string corrupt;  // the reason given, none when nothing was copied
    };
    // Half a mark is 20 of 32 bytes, and 40 zero bytes are more than a whole head. In the third
    // row byte 8 lies within the id, so the checksum no longer fits. The @ stands for the
    // segment's size before the damage, which is known once the file exists.
    const Row rows[] = {
        {"half a mark", server::doneEntry(2, WallTime{}).substr(0, 20), ""},
        {"zero bytes", std::string(40, '\0'), ""},
        {"a mark whose checksum fails", server::doneEntry(2, WallTime{}).replace(8, 1, "\x07"),
         "damaged at byte @: an entry head whose checksum does not match"},
        {"something else", "HVKJOB\r\n and what a crash could never leave behind", "damaged at byte @: "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir temporary;
        const std::filesystem::path folder = temporary.path();
        {
            SpoolFolder spool(folder);
            replay(spool);
            for (int i = 0; i < 3; ++i) stageOrFail(spool, smallMail);
            commitOrFail(spool);
        }
        const uintmax_t size = std::filesystem::file_size(folder / "1.seg");
        std::ofstream(folder / "1.seg", std::ios::binary | std::ios::app) << row.end;
        {
            SpoolFolder spool(folder);
            const Replayed replayed = replay(spool);
            // All three jobs come back, so neither the half mark nor the one with the wrong
            // checksum may count job 2 as done.
            EXPECT_EQ(idsOf(replayed), (std::vector<JobId>{1, 2, 3}));
            EXPECT_EQ(std::filesystem::file_size(folder / "1.seg"), size) << "cut off";
            if (row.corrupt.empty()) {
                EXPECT_TRUE(replayed.corrupt.empty());
            } else {
                ASSERT_EQ(replayed.corrupt.size(), 1u);
                // Just the bytes from the damage onward are copied, under the segment's name with
                // .end added. The segment itself stays in use.
                EXPECT_EQ(replayed.corrupt.begin()->first, "1.seg.end");
                std::string expected = row.corrupt;
                expected.replace(expected.find('@'), 1, std::to_string(size));
                // Compares the beginning only, because the last row leaves open which kind of
                // damage is named.
                EXPECT_TRUE(replayed.corrupt.begin()->second.starts_with(expected)) << replayed.corrupt.begin()->second;
                EXPECT_EQ(contentOf(folder / "corrupt/1.seg.end"), row.end);
            }
            // Writes a mark after the cut. If the damaged bytes were still there, the next scan
            // would stop before the mark, and job 2 would come back.
            EXPECT_EQ(spool.remove(2), std::nullopt);
        }
        SpoolFolder spool(folder);
        const Replayed replayed = replay(spool);
        EXPECT_EQ(idsOf(replayed), (std::vector<JobId>{1, 3}));
        EXPECT_TRUE(replayed.corrupt.empty()) << "reported once";
    }
}

// A job of a segment that does not read is copied to corrupt/ and counted done; the others run. A
// file that is no segment goes to corrupt/ whole.
TEST(SpoolFolder, DamagedJobsInSegments) {
    TempDir temporary;
    const std::filesystem::path folder = temporary.path();
    JobPlace second;
    {
        SpoolFolder spool(folder);
        replay(spool);
        for (int i = 0; i < 3; ++i) stageOrFail(spool, smallMail);
        commitOrFail(spool);
        // Remembered while the spool is open, so that the damage can be aimed at job 2 in the
        // closed file.
        second = spool.jobPlace(2);
    }
    // Thirty bytes past the place of job 2 lie in its body. The head before it stays valid, so the
    // scan can step over the entry and still reach job 3; the job's own checksum is what fails.
    std::fstream(folder / "1.seg", std::ios::in | std::ios::out | std::ios::binary)
        .seekp(static_cast<std::streamoff>(second.offset + 30))
        .write("X", 1);
    std::ofstream(folder / "7.seg") << "not a segment at all";
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start == 0 ? "first start" : "second start");
        SpoolFolder spool(folder);
        const Replayed replayed = replay(spool);
        EXPECT_EQ(idsOf(replayed), (std::vector<JobId>{1, 3}));
        const std::map<std::string, std::string> corrupt = {{"2.job", "checksum mismatch"},
                                                            {"7.seg", "not a segment file"}};
        // The second start reports nothing: job 2 already counts as done, and 7.seg has left the
        // folder. The same damage is not copied again at each start.
        EXPECT_EQ(replayed.corrupt, (start == 0 ? corrupt : std::map<std::string, std::string>{}));
    }
    std::string reason;
    EXPECT_FALSE(server::readJobFile(folder / "corrupt/2.job", reason));
    EXPECT_EQ(reason, "checksum mismatch") << "the damaged job's bytes, as they were";
}

// Commits written on the spool's writer thread while this thread stages the next: each ends
// through the descriptor, in order, and all of them replay.
TEST(SpoolFolder, CommitsOnTheWriterThread) {
    TempDir temporary;
    const std::filesystem::path folder = temporary.path();
    std::vector<JobId> accepted;
    {
        SpoolFolder spool(folder);
        replay(spool);
        // Allows one commit at a time in the lane. The callback clears it from within finishWrites
        // on this thread, so a plain bool is enough.
        bool writing = false;
        // Goes on after the twentieth commit has started until it has ended, so the spool is not
        // closed with a commit whose result is still missing.
        for (int group = 0; group < 20 || writing;) {
            if (!writing && group < 20) {
                // Group n, counted from 0, stages n + 1 jobs here and one more below: the first
                // group ends with id 2 and the second with id 5. Twenty groups make 230 jobs.
                for (int i = 0; i <= group; ++i) stageOrFail(spool, smallMail);
                ++group;
                writing = true;
                const JobId last = spool.stage(JobRecord(smallMail));
                // The id is captured by value because the variable is gone by the time the
                // callback runs.
                spool.startCommit(server::CommitLane::small, [&, last](const server::CommitOutcome& outcome) {
                    EXPECT_EQ(outcome.failure, std::nullopt);
                    accepted.push_back(last);
                    writing = false;
                });
                // A lane that is still writing refuses a second commit by throwing. The one under
                // way has to end normally all the same, as its callback shows.
                EXPECT_THROW(spool.startCommit(server::CommitLane::small, [](const server::CommitOutcome&) {}),
                             std::logic_error);
            }
            pollfd ready{spool.writesEndedFd(), POLLIN, 0};
            ASSERT_EQ(::poll(&ready, 1, 30'000), 1);
            spool.finishWrites();
        }
    }
    ASSERT_EQ(accepted.size(), 20u);
    EXPECT_TRUE(std::is_sorted(accepted.begin(), accepted.end()));
    SpoolFolder spool(folder);
    // Ids start at 1 and have no gaps, so the last accepted id, 230, is also the number of jobs
    // that must come back.
    EXPECT_EQ(replay(spool).jobs.size(), accepted.back());
}

}  // namespace
}  // namespace halvik::testing
