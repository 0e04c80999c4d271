// One server's durable queue: a folder with one job file per accepted job, written so that a
// job the server has answered for survives a crash at any moment, and read back at start-up.
//
// The folder holds "<id>.job" (a committed job, spool/job_file.h), "<id>.tmp" (a job staged but
// not committed), "<id>.eml" (a mail's finished message, written by the mail side), "lock" and
// "corrupt/" (what replay could not read) and "supervisors/" (the job supervisors the server has
// started, process/supervisor_records.h). Ids are decimal, from 1 and below 2^63, in acceptance
// order. One thread uses a SpoolFolder: the server's serving loop.
#pragma once

#include "core/job_records.h"
#include "process/unique_fd.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace halvik::server {

using JobId = uint64_t;

// Why a spool folder could not be opened or replayed: "Failed to <verb> <thing>: <reason>".
class SpoolError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class SpoolFolder {
public:
    using JobHandler = std::function<void(JobId id, JobRecord&& record)>;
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
    // a time, in acceptance order (the handler may keep the record or let it go). Each file that
    // cannot be read, and each the spool does not know, is moved to corrupt/ (made 0700 when
    // needed) and reported to `onCorrupt` with the reason. Leftover temporary and message files
    // are removed. Jobs staged afterwards are numbered after the highest id seen. Throws
    // SpoolError when the folder cannot be listed or a file cannot be moved; std::logic_error
    // when called twice.
    void replay(const JobHandler& onJob, const CorruptHandler& onCorrupt);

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

    // Removes a job's file and its message file, without waiting for the disk: a removal that a
    // crash undoes only runs the job again. True when both are gone, also when they never were.
    bool remove(JobId id, std::string& error);

    [[nodiscard]] const std::filesystem::path& folder() const { return folder_; }
    [[nodiscard]] std::filesystem::path jobFile(JobId id) const;
    // Where the mail side writes a mail job's finished MIME message; replay removes it.
    [[nodiscard]] std::filesystem::path messageFile(JobId id) const;
    // Where the server records the job supervisors it starts; replay leaves it alone.
    [[nodiscard]] std::filesystem::path supervisorsFolder() const;
    // Bytes free for unprivileged users on the folder's file system; 0 when it cannot tell.
    [[nodiscard]] uint64_t freeBytes() const;

private:
    // The renames and the syncfs of commit; false with `error` at the first that fails.
    bool makeStagedDurable(std::string& error);
    // Removes the temporary file of every staged job, and its job file if it was renamed into place.
    void discardStaged();
    // Moves `name` to corrupt/ under a free name and reports it.
    void moveToCorrupt(const std::string& name, const std::string& reason, const CorruptHandler& onCorrupt);
    // "Failed to <verb> <the file `name` of the folder, or the folder>: <errno's text>".
    [[nodiscard]] std::string failure(const char* verb, std::string_view name) const;

    std::filesystem::path folder_;
    UniqueFd folderFd_;
    UniqueFd lockFd_;
    UniqueFd corruptFd_;  // opened by the first move to corrupt/
    bool replayed_ = false;
    JobId nextId_ = 1;
    std::vector<JobId> staged_;
};

}  // namespace halvik::server
