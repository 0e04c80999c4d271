// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// One server's durable queue: a folder of files written so that a job the server has answered
// for survives a crash at any moment, and read back at start-up.
//
// The folder holds "<id>.seg" (a segment: the jobs of one commit and the marks of those done,
// spool/segment_file.h) and "<id>.seg.tmp" (one being written); "<id>.job" (a job in a file of
// its own, spool/job_file.h: a big job, what earlier servers and the job-file layout write, and
// a failed mail put back) and "<id>.tmp" (one being written); "<id>.eml" (a mail's finished message,
// written by the mail side), "<id>.state" (the delivery state of a deferred mail, job_file.h)
// and "<id>.state.tmp" (one being written); "lock", "corrupt/" (what replay could not read),
// "failed/" (mail that failed for good: its "<id>.job" and "<id>.state") and "supervisors/" (the
// job supervisors the server has started, process/supervisor_records.h). Ids are decimal, from 1
// and below 2^63, in acceptance order, and unique across the folder and failed/, so that a
// failed mail put back keeps its id.
//
// Whatever the spool writes becomes durable the same way: written under a temporary name and its
// data synced (fdatasync), renamed into place, then the folders of the renames synced (fsync);
// never the whole file system, so that other programs' unwritten data does not join the spool's
// sync.
//
// Threads: commits and the durable changes of a mail's files are written and synced on the
// spool's own writer threads, the commits of each lane one after the other; everything else,
// their ends included, runs on the thread that owns the SpoolFolder (the serving loop).
//
// Failures: opening or replaying a spool that cannot be used throws SpoolError, which main()
// reports before it ends; after that an operation returns its failure as text, or none (a
// commit's in its CommitOutcome, a change's handed to its end, a reader's with an empty result),
// which the core logs, and the server serves on.
#pragma once

#include "base/unique_fd.h"
#include "core/job_records.h"
#include "core/spool_commit.h"
#include "core/spool_room.h"
#include "loop/background_work.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace halvik::server {

// Why a spool folder could not be opened or replayed: "Failed to <verb> <thing>: <reason>".
class SpoolError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How a commit lays its jobs down: one segment for all of them (the server's way), or a job file
// each (as earlier servers did; kept to be measured beside it). Replay reads both.
enum class SpoolLayout { segments, jobFiles };

class SpoolFolder {
public:
    // A job with its delivery state: for a mail without a state file, no attempts and the time
    // its job was written as its acceptance.
    using JobHandler = std::function<void(JobId id, JobRecord&& record, const DeliveryState& delivery)>;
    // `movedTo` is the file's place in corrupt/ (its name, with ".1", ".2", ... added when taken).
    using CorruptHandler = std::function<void(const std::filesystem::path& movedTo, const std::string& reason)>;
    using CommitDone = std::function<void(const CommitOutcome& outcome)>;

    // Creates `folder` and its missing parents (mode 0700), makes the folder's own mode 0700, and
    // takes an exclusive lock on its lock file for as long as this object lives. Throws
    // SpoolError when any of that fails, when the folder is a symbolic link or belongs to another
    // user, or when another server holds the lock ("Failed to lock spool folder /x: another server uses it").
    explicit SpoolFolder(const std::filesystem::path& folder, SpoolLayout layout = SpoolLayout::segments);
    SpoolFolder(const SpoolFolder&) = delete;
    SpoolFolder& operator=(const SpoolFolder&) = delete;
    // Waits for a commit that is being written; its end is not reported.
    ~SpoolFolder();

    // Once, at start-up, before anything is staged: hands every job waiting in the spool to
    // `onJob`, one at a time, in acceptance order (the handler may keep the record or let it
    // go), then each failed mail to `onFailed` (when given). Each file that cannot be read, and
    // each the spool does not know, is moved to corrupt/ (made 0700 when needed) and reported
    // to `onCorrupt` with the reason; so is a copy of a job in a segment that cannot be read,
    // and of a segment's damaged end, which is cut off (segment_file.h). A damaged state file
    // leaves its mail untried. failed/ is left as it is, but for temporary files and states
    // without their mail. Leftover temporary and message files, states without their job and
    // segments whose jobs are all done are removed. Jobs staged afterwards are numbered after the
    // highest id seen, failed/ included. Throws SpoolError when the folder cannot be listed or a
    // file cannot be moved or cut; std::logic_error when called twice.
    void replay(const JobHandler& onJob, const CorruptHandler& onCorrupt, const JobHandler& onFailed = nullptr);

    // Takes a job for the next commit of `lane` and gives it its id; nothing is written until
    // then. Throws std::logic_error before replay.
    [[nodiscard]] JobId stage(JobRecord&& record, CommitLane lane = CommitLane::small);

    // Writes every job staged in `lane` since its last commit and makes them durable, all
    // together, on a writer thread; `done` gets the outcome from finishWrites(), on this thread.
    // The two lanes' commits are written side by side. With the segment layout, a small lane's
    // commit is one segment (split past 64 MiB), its data synced, renamed into place, and the
    // folder synced; otherwise, and always in the big lane, a job file each, each synced. A job that
    // cannot be written (the disk is full, the record holds a descriptor) is left out and
    // reported; when a sync or a rename fails, the spool keeps none of them: what was written
    // is removed again, and the jobs must be refused. (A crash or a failing disk during that
    // removal can leave one to run after a restart: jobs run at least once. A power cut before
    // the sync returned can leave a job whose call was never answered cut short: replay moves
    // it to corrupt/.) Throws std::logic_error while a commit of the lane is written.
    void startCommit(CommitLane lane, CommitDone done);
    // The same on this thread, waiting for the disk.
    CommitOutcome commit(CommitLane lane = CommitLane::small);

    // Removes a job from the spool, with its message file and its state, without waiting for the
    // disk (a removal that a crash undoes only runs the job again): a job file is removed, a job
    // in a segment marked done, and the segment removed with its last job. The failure, or none
    // when all are gone, also when they never were.
    [[nodiscard]] std::optional<std::string> remove(JobId id);

    // The changes of a mail's files below are made durable on the writer thread, after whatever
    // was handed to it before; `done` gets the failure, or none, from finishWrites().
    //
    // Keeps the delivery state of the mail `id` beside its job, replacing the one before.
    void keepState(JobId id, const DeliveryState& state, SpoolChangeDone done);
    // Moves the mail `id` into failed/ (made 0700 when needed) as a job file, with its final
    // state (a job in a segment is copied there and marked done); its state and message beside
    // it go. On a failure the mail stays where it was.
    void moveToFailed(JobId id, const DeliveryState& state, SpoolChangeDone done);
    // Moves the failed mail `id` back beside the queued jobs, as a job file with `state` (no
    // such failed mail: "No such file or directory").
    void takeBackFailed(JobId id, const DeliveryState& state, SpoolChangeDone done);
    // Removes a failed mail's files.
    void removeFailed(JobId id);

    // Readable (POLLIN) once work of the writer thread has ended whose end finishWrites() has
    // not reported.
    [[nodiscard]] int writesEndedFd();
    // Reports the ends of the writer thread's work, in the order it was handed over.
    void finishWrites();
    // Whether work handed to the writer threads has not been reported ended yet.
    [[nodiscard]] bool writing() const { return writer_ && writer_->unfinished() > 0; }

    // What the folder's file system can take now. Each call notices a folder that was removed
    // (one fstat); whether it was moved away, and the file system's room, are looked at again
    // 100 ms after the last look, or at once after a failure to write or an answer that the
    // spool is unavailable; in between, what the spool wrote since is taken off the room. A
    // folder removed or moved away is made again first (and locked), and the answer says so;
    // one that cannot be is unavailable.
    [[nodiscard]] SpoolRoom room();

    [[nodiscard]] const std::filesystem::path& folder() const { return folder_; }
    // Where the programs that run the job `id` read it.
    [[nodiscard]] JobPlace jobPlace(JobId id) const;
    // Where the mail side writes a mail job's finished MIME message; replay removes it.
    [[nodiscard]] std::filesystem::path messageFile(JobId id) const;
    // Where the server records the job supervisors it starts; replay leaves it alone.
    [[nodiscard]] std::filesystem::path supervisorsFolder() const;

private:
    struct StagedJob {
        JobId id;
        JobRecord record;
    };
    // A job inside a segment: where its frame lies.
    struct SegmentSlot {
        JobId id;
        uint64_t offset;
        uint64_t length;
    };
    // A segment and the jobs in it not yet done, in id order.
    struct Segment {
        std::string name;
        std::vector<SegmentSlot> jobs;
    };
    // What the writer thread made of a commit.
    struct Written;
    struct Batch;
    // One replay: the listings, the merge of job files and segments in id order, the buffers.
    class Replay;

    // Opens, checks and locks the folder, creating it when it is missing; throws SpoolError.
    void openFolder();
    // Whether the folder open is still the one at its path; if not, opens it again (throws).
    bool reopenIfGone();
    // A commit lane: its staged jobs, and the end of its commit being written.
    struct Lane {
        std::vector<StagedJob> staged;
        CommitDone done;
    };
    [[nodiscard]] Lane& laneOf(CommitLane lane) { return lanes_[static_cast<size_t>(lane)]; }
    // The jobs staged in `lane`, handed over to be written.
    [[nodiscard]] std::shared_ptr<Batch> takeStaged(CommitLane lane);
    // Writes a batch and makes it durable; runs on any thread and touches nothing of the object.
    static Written write(const Batch& batch);
    // Takes what the writer thread made of a commit into this object's state.
    CommitOutcome ended(Written&& written);
    // Where the job `id` lies when it is in a segment: the segment's first id and its slot.
    [[nodiscard]] std::optional<std::pair<JobId, SegmentSlot>> inSegment(JobId id) const;
    // Marks the job `id` of the segment `first` done: a DONE entry, or, for its last job, the
    // segment's removal. The failure, or none; the job counts as done either way.
    [[nodiscard]] std::optional<std::string> markDone(JobId first, JobId id);
    // The writer thread, started on first use.
    BackgroundWork& writer();
    // Runs `write` on the writer thread; then, on this thread, `ended` with what it returned.
    void change(std::function<std::optional<std::string>()> write, SpoolChangeDone ended);
    struct MailFolders;
    // The spool folder and failed/ (made first, with `create`), each a descriptor of its own for
    // the writer thread; none when failed/ cannot be had, and then `done` is handed why.
    [[nodiscard]] std::shared_ptr<const MailFolders> mailFolders(bool create, SpoolChangeDone& done);
    // failed/, opened (and, with `create`, made) on first use; -1 with `error`.
    int failedFolder(bool create, std::string& error);
    // Moves `name` to corrupt/ under a free name and reports it.
    void moveToCorrupt(const std::string& name, const std::string& reason, const CorruptHandler& onCorrupt);
    // Writes `bytes` into corrupt/ under a free name made from `name` and reports it.
    void copyToCorrupt(const std::string& name, std::string_view bytes, const std::string& reason,
                       const CorruptHandler& onCorrupt);
    // corrupt/, opened (and made) on first use, and a free name in it made from `name`.
    std::string freeCorruptName(const std::string& name);
    // The room's answer is to be looked at again at the next call.
    void roomChanged() { roomLookedAt_.reset(); }
    // "Failed to <verb> <the file `name` of the folder, or the folder>: <errno's text>".
    [[nodiscard]] std::string failure(const char* verb, std::string_view name) const;

    std::filesystem::path folder_;
    SpoolLayout layout_;
    UniqueFd folderFd_;
    UniqueFd lockFd_;
    UniqueFd corruptFd_;       // opened by the first move to corrupt/
    UniqueFd failedFd_;        // opened by the first use of failed/
    uint64_t generation_ = 0;  // counts the openings of the folder, so a commit knows its folder
    bool replayed_ = false;
    JobId nextId_ = 1;
    std::array<Lane, 2> lanes_;          // by CommitLane
    std::map<JobId, Segment> segments_;  // by their first id
    // The last look at the room, and what the spool wrote since.
    SpoolRoom room_;
    std::optional<std::chrono::steady_clock::time_point> roomLookedAt_;
    uint64_t writtenSinceRoom_ = 0;
    // Last, so that it goes first: its thread may still write a commit.
    std::optional<BackgroundWork> writer_;
};

}  // namespace halvik::server
