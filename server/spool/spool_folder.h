// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// One server's durable queue: a folder with one job file per accepted job, written so that a
// job the server has answered for survives a crash at any moment, and read back at start-up.
//
// The folder holds "<id>.job" (a committed job, spool/job_file.h), "<id>.tmp" (a job staged but
// not committed), "<id>.eml" (a mail's finished message, written by the mail side),
// "<id>.state" (the delivery state of a deferred mail, job_file.h) and "<id>.state.tmp" (one
// being written), "lock", "corrupt/" (what replay could not read), "failed/" (mail that failed
// for good: its "<id>.job" and "<id>.state") and "supervisors/" (the job supervisors the server
// has started, process/supervisor_records.h). Ids are decimal, from 1 and below 2^63, in
// acceptance order, and unique across the folder and failed/, so that a failed mail put back
// keeps its id. One thread uses a SpoolFolder: the server's serving loop.
//
// Whatever it writes becomes durable the same way (makeDurable): written to a temporary name,
// renamed into place, then one sync of the file system.
#pragma once

#include "base/unique_fd.h"
#include "core/job_records.h"
#include "core/spool_room.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace halvik::server {

// Why a spool folder could not be opened or replayed: "Failed to <verb> <thing>: <reason>".
class SpoolError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class SpoolFolder {
public:
    // A job with its delivery state: for a mail without a state file, no attempts and the time
    // its job file was written as its acceptance.
    using JobHandler = std::function<void(JobId id, JobRecord&& record, const DeliveryState& delivery)>;
    // `movedTo` is the file's place in corrupt/ (its name, with ".1", ".2", ... added when taken).
    using CorruptHandler = std::function<void(const std::filesystem::path& movedTo, const std::string& reason)>;

    // Creates `folder` and its missing parents (mode 0700), makes the folder's own mode 0700, and
    // takes an exclusive lock on its lock file for as long as this object lives. Throws
    // SpoolError when any of that fails, when the folder is a symbolic link or belongs to another
    // user, or when another server holds the lock ("Failed to lock spool folder /x: another server uses it").
    explicit SpoolFolder(const std::filesystem::path& folder);
    SpoolFolder(const SpoolFolder&) = delete;
    SpoolFolder& operator=(const SpoolFolder&) = delete;
    // Removes the temporary files of jobs still staged: they were never committed.
    ~SpoolFolder();

    // Once, at start-up, before anything is staged: hands every committed job to `onJob`, one at
    // a time, in acceptance order (the handler may keep the record or let it go), then each
    // failed mail to `onFailed` (when given). Each file that cannot be read, and each the spool
    // does not know, is moved to corrupt/ (made 0700 when needed) and reported to `onCorrupt`
    // with the reason; a damaged state file leaves its mail untried. failed/ is left as it is,
    // but for temporary files and states without their mail. Leftover temporary and message
    // files, and states without their job, are removed. Jobs staged afterwards are numbered
    // after the highest id seen, failed/ included. Throws SpoolError when the folder cannot be
    // listed or a file cannot be moved; std::logic_error when called twice.
    void replay(const JobHandler& onJob, const CorruptHandler& onCorrupt, const JobHandler& onFailed = nullptr);

    // Writes the job to a temporary file of its own (one write, mode 0600); it is not durable
    // until the next commit. Its id, or std::nullopt with `error` when it cannot be written (the
    // disk is full, or the record holds a descriptor). Throws std::logic_error before replay.
    [[nodiscard]] std::optional<JobId> stage(const JobRecord& record, std::string& error);

    // Makes every job staged since the last commit durable, all together: a rename of each into
    // place (a server killed at any moment leaves a job file whole or not at all), then one
    // syncfs of the folder's file system, which writes the jobs' contents back and commits their
    // names with them; one sync for the whole group. True when nothing was staged. False with
    // `error` when any step fails: the staged jobs are then removed and must be refused. (A crash
    // or a failing disk during that removal can leave one to run after a restart: jobs run at
    // least once. A power cut before the syncfs returned can leave the file of a job whose call
    // was never answered cut short; replay finds its checksum wrong and moves it to corrupt/.)
    [[nodiscard]] bool commit(std::string& error);

    // Removes a job's file, its message file and its state, without waiting for the disk: a
    // removal that a crash undoes only runs the job again. True when all are gone, also when
    // they never were.
    bool remove(JobId id, std::string& error);

    // Keeps the delivery state of the mail `id` beside its job, durably, replacing the one
    // before; false with `error`.
    [[nodiscard]] bool keepState(JobId id, const DeliveryState& state, std::string& error);
    // Moves the mail `id` into failed/ (made 0700 when needed) with its final state, durably; its
    // state and message beside it go. False with `error`, and the mail stays where it was.
    [[nodiscard]] bool moveToFailed(JobId id, const DeliveryState& state, std::string& error);
    // Moves the failed mail `id` back beside the queued jobs, with `state`, durably; false with
    // `error` (no such failed mail: "No such file or directory").
    [[nodiscard]] bool takeBackFailed(JobId id, const DeliveryState& state, std::string& error);
    // Removes a failed mail's files.
    void removeFailed(JobId id);

    // What the folder's file system can take now. A folder that was removed or moved away is
    // made again first (and locked), and the answer says so; one that cannot be is unavailable.
    [[nodiscard]] SpoolRoom room();

    [[nodiscard]] const std::filesystem::path& folder() const { return folder_; }
    [[nodiscard]] std::filesystem::path jobFile(JobId id) const;
    // Where the mail side writes a mail job's finished MIME message; replay removes it.
    [[nodiscard]] std::filesystem::path messageFile(JobId id) const;
    // Where the server records the job supervisors it starts; replay leaves it alone.
    [[nodiscard]] std::filesystem::path supervisorsFolder() const;

private:
    // A file written under a temporary name and the name it takes, each in a folder of the spool.
    struct Rename {
        int fromFolder;
        std::string from;
        int toFolder;
        std::string to;
    };

    // Opens, checks and locks the folder, creating it when it is missing; throws SpoolError.
    void openFolder();
    // Whether the folder open is still the one at its path; if not, opens it again (throws).
    bool reopenIfGone();
    // The one way what the spool writes becomes durable: each rename, in order, then one sync
    // of the file system. False with `error` at the first step that fails.
    bool makeDurable(std::span<const Rename> renames, std::string& error);
    // Writes `bytes` to `name` in `folder` (mode 0600, replacing a leftover of that name).
    bool writeFile(int folder, const std::string& name, std::string_view bytes, std::string& error);
    // After a failed move of the mail `id` to the folder `to`: the state written for it there
    // goes, unless the mail got there.
    void undoStateOf(JobId id, int to);
    // failed/, opened (and, with `create`, made) on first use; -1 with `error`.
    int failedFolder(bool create, std::string& error);
    // Removes the temporary file of every staged job, and its job file if it was renamed into place.
    void discardStaged();
    // Moves `name` to corrupt/ under a free name and reports it.
    void moveToCorrupt(const std::string& name, const std::string& reason, const CorruptHandler& onCorrupt);
    // "Failed to <verb> <the file `name` of the folder, or the folder>: <errno's text>".
    [[nodiscard]] std::string failure(const char* verb, std::string_view name) const;
    // `name` of `folder` as failure() shows it: "failed/7.job" for a file of failed/.
    [[nodiscard]] std::string shown(int folder, const std::string& name) const;

    std::filesystem::path folder_;
    UniqueFd folderFd_;
    UniqueFd lockFd_;
    UniqueFd corruptFd_;  // opened by the first move to corrupt/
    UniqueFd failedFd_;   // opened by the first use of failed/
    bool replayed_ = false;
    JobId nextId_ = 1;
    std::vector<JobId> staged_;
};

}  // namespace halvik::server
