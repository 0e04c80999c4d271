// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "spool/spool_folder.h"

#include "spool/job_file.h"
#include "spool/segment_file.h"

#include "core/spool_commit.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

namespace halvik::server {

namespace {

constexpr const char* lockName = "lock";
constexpr const char* corruptName = "corrupt";
constexpr const char* failedName = "failed";
constexpr const char* supervisorsName = "supervisors";
constexpr std::string_view jobExtension = ".job";
constexpr std::string_view segmentExtension = ".seg";
constexpr std::string_view temporaryExtension = ".tmp";
constexpr std::string_view segmentTemporaryExtension = ".seg.tmp";
constexpr std::string_view messageExtension = ".eml";
constexpr std::string_view stateExtension = ".state";
constexpr std::string_view stateTemporaryExtension = ".state.tmp";
// Ids stay below 2^63, so that a name planted with a huge id cannot make the next one wrap.
constexpr JobId largestId = (JobId{1} << 63) - 1;
// The largest segment replay reads: a commit splits its segment past 64 MiB, so this is room for
// that and one job of the largest size a job file may have.
constexpr uint64_t maximumSegmentSize = segmentSplitSize + 2 * maximumJobFileSize;
// How long an answer of room() holds before the file system is asked again.
constexpr std::chrono::milliseconds roomHolds(100);

std::string fileName(JobId id, std::string_view extension) { return std::to_string(id).append(extension); }

WallTime wallNow() { return std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now()); }

// What a name in the spool folder is: one of the spool's own files, with the id in it, or not.
enum class EntryKind { job, segment, temporary, message, state, spool, unknown };

struct Entry {
    EntryKind kind;
    JobId id = 0;
};

Entry classify(std::string_view name) {
    if (name == "." || name == ".." || name == lockName || name == corruptName || name == failedName ||
        name == supervisorsName)
        return {EntryKind::spool};
    // The temporaries of states and segments before the others, which they end like.
    const std::pair<std::string_view, EntryKind> extensions[] = {
        {stateTemporaryExtension, EntryKind::temporary},
        {segmentTemporaryExtension, EntryKind::temporary},
        {jobExtension, EntryKind::job},
        {segmentExtension, EntryKind::segment},
        {temporaryExtension, EntryKind::temporary},
        {messageExtension, EntryKind::message},
        {stateExtension, EntryKind::state},
    };
    for (const auto& [extension, kind] : extensions) {
        if (!name.ends_with(extension)) continue;
        // Only the names the spool writes: decimal, no leading zero, from 1.
        const std::string_view digits = name.substr(0, name.size() - extension.size());
        JobId id = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
        const bool written = error == std::errc() && end == digits.data() + digits.size() && digits[0] != '0';
        return written && id <= largestId ? Entry{kind, id} : Entry{EntryKind::unknown};
    }
    return {EntryKind::unknown};
}

// Creates every missing folder on the way to `folder`, each 0700 as the state folders of a user are.
void makeFolders(const std::filesystem::path& folder) {
    std::filesystem::path prefix;
    for (const std::filesystem::path& part : folder) {
        prefix /= part;
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
            throw SpoolError("Failed to create folder " + prefix.string() + ": " + std::strerror(errno));
        }
    }
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            if (written == 0) errno = ENOSPC;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

// When the file `name` of `folder` was last written; the epoch when it cannot tell.
WallTime modifiedAt(int folder, const std::string& name) {
    struct stat status {};
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return {};
    return std::chrono::time_point_cast<std::chrono::milliseconds>(
        WallTime(std::chrono::seconds(status.st_mtim.tv_sec)) +
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds(status.st_mtim.tv_nsec)));
}

// A folder of the spool: its descriptor, and its name as messages show it ("" for the spool
// folder itself, "failed" for failed/).
struct FolderRef {
    int fd;
    std::string_view name;
};

// "Failed to <verb> <spool>/<name shown>: <errno's text>"; the spool folder itself, without a name.
std::string failureText(const std::filesystem::path& spool, const char* verb, FolderRef folder, std::string_view name) {
    const int error = errno;
    std::string what = "spool folder " + spool.string();
    if (!folder.name.empty() || !name.empty()) {
        std::filesystem::path path = spool;
        if (!folder.name.empty()) path /= folder.name;
        if (!name.empty()) path /= name;
        what = path.string();
    }
    return "Failed to " + std::string(verb) + " " + what + ": " + std::strerror(error);
}

// Writes `bytes` to `name` in `folder` (mode 0600, replacing a leftover of that name unless
// `fresh`) and syncs its data; the failure, and no file left.
std::optional<std::string> writeSynced(const std::filesystem::path& spool, FolderRef folder, const std::string& name,
                                       std::string_view bytes, bool fresh) {
    UniqueFd file(::openat(folder.fd, name.c_str(),
                           O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (fresh ? O_EXCL : O_TRUNC), 0600));
    if (!file) return failureText(spool, "create", folder, name);
    if (!writeAll(file.get(), bytes) || ::fdatasync(file.get()) != 0 || file.close() != 0) {
        std::string failure = failureText(spool, "write", folder, name);
        ::unlinkat(folder.fd, name.c_str(), 0);
        return failure;
    }
    return std::nullopt;
}

// A file written and synced under a temporary name, and the name it takes.
struct Rename {
    FolderRef from;
    std::string fromName;
    FolderRef to;
    std::string toName;
};

// The one way what the spool writes becomes durable, its data already synced: each rename, in
// order, then a sync of each folder the renames touched, so that the names last as well. The
// failure of the first step that fails.
std::optional<std::string> renameAndSync(const std::filesystem::path& spool, std::span<const Rename> renames) {
    std::vector<FolderRef> touched;
    auto touch = [&](FolderRef folder) {
        if (std::none_of(touched.begin(), touched.end(), [&](FolderRef seen) { return seen.fd == folder.fd; }))
            touched.push_back(folder);
    };
    for (const Rename& rename : renames) {
        if (::renameat(rename.from.fd, rename.fromName.c_str(), rename.to.fd, rename.toName.c_str()) != 0)
            return failureText(spool, "rename", rename.from, rename.fromName);
        touch(rename.to);
        touch(rename.from);
    }
    for (const FolderRef folder : touched)
        if (::fsync(folder.fd) != 0) return failureText(spool, "sync", folder, "");
    return std::nullopt;
}

// A job's entry in the bytes of a file being written: where it begins and ends.
struct WrittenEntry {
    JobId id;
    size_t start, end;
};

// Writes `bytes` (a header of `headerSize` bytes, then the entries) to the new file `temporary`
// of `folder` and syncs its data. When the whole does not fit (the disk is full, say), each
// entry is tried on its own, so that what fits is kept; those left out go to the outcome's
// unwritten jobs, and `entries` keeps the others, where they lie in the file. False when none
// is kept, or when the sync fails (the outcome's failure); the file is then removed.
bool writeEntries(const std::filesystem::path& spool, FolderRef folder, const std::string& temporary,
                  std::string_view bytes, size_t headerSize, bool roomForMarks, std::vector<WrittenEntry>& entries,
                  CommitOutcome& outcome) {
    UniqueFd file(::openat(folder.fd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file) {
        const std::string why = failureText(spool, "create", folder, temporary);
        for (const WrittenEntry& entry : entries) outcome.unwritten.emplace_back(entry.id, why);
        return false;
    }
    if (!writeAll(file.get(), bytes)) {
        const std::string why = failureText(spool, "write", folder, temporary);
        auto cutTo = [&](size_t end) {
            return ::ftruncate(file.get(), static_cast<off_t>(end)) == 0 &&
                   ::lseek(file.get(), static_cast<off_t>(end), SEEK_SET) == static_cast<off_t>(end);
        };
        bool usable = cutTo(0) && writeAll(file.get(), bytes.substr(0, headerSize));
        size_t end = headerSize;
        std::vector<WrittenEntry> kept;
        for (const WrittenEntry& entry : entries) {
            const std::string_view piece = bytes.substr(entry.start, entry.end - entry.start);
            if (usable && writeAll(file.get(), piece)) {
                kept.push_back({entry.id, end, end + piece.size()});
                end += piece.size();
                continue;
            }
            outcome.unwritten.emplace_back(entry.id, why);
            usable = usable && cutTo(end);
        }
        entries = std::move(kept);
    }
    if (entries.empty()) {
        ::unlinkat(folder.fd, temporary.c_str(), 0);
        return false;
    }
    // Room for the marks of its jobs being done, so that a full disk does not keep them out.
    if (roomForMarks)
        ::fallocate(file.get(), FALLOC_FL_KEEP_SIZE, static_cast<off_t>(entries.back().end),
                    static_cast<off_t>(entries.size() * segmentEntryHeadSize));
    if (::fdatasync(file.get()) != 0 || file.close() != 0) {
        outcome.failure = failureText(spool, "sync", folder, temporary);
        ::unlinkat(folder.fd, temporary.c_str(), 0);
        return false;
    }
    return true;
}

// A descriptor of its own for the writer thread, so that the folder opened again meanwhile does
// not pull it away; -1 when none can be had, and then the work fails with EBADF.
UniqueFd duplicate(int fd) { return UniqueFd(::fcntl(fd, F_DUPFD_CLOEXEC, 0)); }

// After a failed move of the mail `id` to the folder `to`: the state written for it there goes,
// unless the mail got there.
void undoStateOf(int to, JobId id) {
    ::unlinkat(to, fileName(id, stateTemporaryExtension).c_str(), 0);
    // Once the job has moved, its state belongs beside it.
    struct stat job {};
    if (::fstatat(to, fileName(id, jobExtension).c_str(), &job, AT_SYMLINK_NOFOLLOW) != 0)
        ::unlinkat(to, fileName(id, stateExtension).c_str(), 0);
}

// What a listing of a spool folder found, by kind.
struct Listing {
    std::vector<JobId> jobs;
    std::vector<JobId> segments;
    std::vector<JobId> states;
    std::vector<std::string> leftovers;  // temporary and message files
    std::vector<std::string> unknown;
    JobId highest = 0;
};

// Lists the folder open as `folder`; false (errno set) when it cannot be listed.
bool list(int folder, Listing& listing) {
    // The listing reads through a descriptor of its own, which closedir closes once fdopendir
    // has taken it.
    UniqueFd listingFd(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const std::unique_ptr<DIR, int (*)(DIR*)> entries(listingFd ? ::fdopendir(listingFd.get()) : nullptr, ::closedir);
    if (!entries) return false;
    listingFd.release();
    errno = 0;
    for (const dirent* entry; (entry = ::readdir(entries.get())) != nullptr; errno = 0) {
        const Entry classified = classify(entry->d_name);
        listing.highest = std::max(listing.highest, classified.id);
        switch (classified.kind) {
            case EntryKind::job: listing.jobs.push_back(classified.id); break;
            case EntryKind::segment: listing.segments.push_back(classified.id); break;
            case EntryKind::state: listing.states.push_back(classified.id); break;
            case EntryKind::temporary:
            case EntryKind::message: listing.leftovers.emplace_back(entry->d_name); break;
            case EntryKind::unknown: listing.unknown.emplace_back(entry->d_name); break;
            case EntryKind::spool: break;
        }
    }
    if (errno != 0) return false;
    for (std::vector<JobId>* ids : {&listing.jobs, &listing.segments, &listing.states})
        std::sort(ids->begin(), ids->end());
    return true;
}

// Removes the states of `listing` whose id is not among `kept` (sorted): a crash left them behind.
void removeLoneStates(int folder, const Listing& listing, const std::vector<JobId>& kept) {
    for (const JobId id : listing.states)
        if (!std::binary_search(kept.begin(), kept.end(), id))
            ::unlinkat(folder, fileName(id, stateExtension).c_str(), 0);
}

}  // namespace

// The staged jobs, as the writer thread gets them: a descriptor of the folder of its own, so that
// the folder opened again meanwhile does not pull it away.
struct SpoolFolder::Batch {
    std::filesystem::path spool;
    UniqueFd folder;
    uint64_t generation;
    SpoolLayout layout;
    std::vector<StagedJob> jobs;
};

struct SpoolFolder::Written {
    uint64_t generation;
    CommitOutcome outcome;
    std::vector<Segment> segments;  // kept, with their jobs
    uint64_t bytes = 0;
};

SpoolFolder::SpoolFolder(const std::filesystem::path& folder, SpoolLayout layout)
    : folder_(std::filesystem::absolute(folder)), layout_(layout) {
    openFolder();
}

void SpoolFolder::openFolder() {
    makeFolders(folder_);
    // Not following a link at the end keeps another user from pointing the spool elsewhere.
    UniqueFd folderFd(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folderFd) {
        const std::string why = failure("open", "");
        struct stat link {};
        if (::lstat(folder_.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            throw SpoolError("Failed to open spool folder " + folder_.string() + ": it is a symbolic link");
        }
        throw SpoolError(why);
    }
    struct stat status {};
    if (::fstat(folderFd.get(), &status) != 0) throw SpoolError(failure("open", ""));
    if (status.st_uid != ::geteuid()) {
        throw SpoolError("Failed to open spool folder " + folder_.string() + ": it belongs to another user");
    }
    if ((status.st_mode & 07777) != 0700 && ::fchmod(folderFd.get(), 0700) != 0) {
        throw SpoolError(failure("set the mode of", ""));
    }
    // Read-only is enough for flock, and keeps the file system free to be remounted read-only.
    UniqueFd lockFd(::openat(folderFd.get(), lockName, O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!lockFd) throw SpoolError(failure("open", lockName));
    if (::flock(lockFd.get(), LOCK_EX | LOCK_NB) != 0) {
        throw SpoolError(errno == EWOULDBLOCK
                             ? "Failed to lock spool folder " + folder_.string() + ": another server uses it"
                             : failure("lock", ""));
    }
    folderFd_ = std::move(folderFd);
    lockFd_ = std::move(lockFd);
    corruptFd_.reset();
    failedFd_.reset();
    // The segments of a folder before were in it.
    segments_.clear();
    ++generation_;
}

bool SpoolFolder::reopenIfGone() {
    struct stat open {};
    struct stat named {};
    // A removed folder has no links left; one moved away is no longer at its path.
    if (::fstat(folderFd_.get(), &open) == 0 && open.st_nlink > 0 && ::stat(folder_.c_str(), &named) == 0 &&
        named.st_dev == open.st_dev && named.st_ino == open.st_ino)
        return false;
    openFolder();
    return true;
}

SpoolFolder::~SpoolFolder() = default;

// One replay. Job files and the jobs of segments are handed over in one pass in id order: the
// segments are read in the order of their first ids, which is the order of all their ids, and
// the job files of smaller ids go before each job of a segment.
class SpoolFolder::Replay {
public:
    Replay(SpoolFolder& spool, const JobHandler& onJob, const CorruptHandler& onCorrupt)
        : spool_(spool), folder_(spool.folderFd_.get()), onJob_(onJob), onCorrupt_(onCorrupt) {}

    void run(const JobHandler& onFailed) {
        if (!list(folder_, listing_)) throw SpoolError(spool_.failure("list", ""));
        // A temporary file was never committed, and a message is built again when its job runs; one
        // that cannot be removed now is tried again at the next start.
        for (const std::string& name : listing_.leftovers) ::unlinkat(folder_, name.c_str(), 0);
        for (const std::string& name : listing_.unknown)
            spool_.moveToCorrupt(name, "not a file of the spool", onCorrupt_);
        // failed/ first: its mail takes the place of a job of the same id in a segment.
        std::string error;
        const int failed = spool_.failedFolder(false, error);
        if (failed >= 0) {
            if (!list(failed, failedListing_)) throw SpoolError(spool_.failure("list", failedName));
            for (const std::string& name : failedListing_.leftovers)
                if (classify(name).kind == EntryKind::temporary) ::unlinkat(failed, name.c_str(), 0);
            removeLoneStates(failed, failedListing_, failedListing_.jobs);
        }
        highest_ = std::max(listing_.highest, failedListing_.highest);

        for (const JobId first : listing_.segments) replaySegment(first);
        jobFilesBefore(largestId + 1);
        removeLoneStates(folder_, listing_, replayed_);
        spool_.nextId_ = highest_ + 1;

        if (failed < 0 || !onFailed) return;
        for (const JobId id : failedListing_.jobs) {
            const std::string name = fileName(id, jobExtension);
            // A failed mail that cannot be read stays as it is, for whoever looks into failed/.
            std::optional<JobRecord> record = readJobFile(failed, name.c_str(), buffer_, reason_);
            if (!record) continue;
            DeliveryState delivery;
            const std::string stateName = fileName(id, stateExtension);
            if (std::optional<DeliveryState> state = readDeliveryStateFile(failed, stateName.c_str(), buffer_, reason_))
                delivery = std::move(*state);
            if (delivery.failedAt == WallTime{}) delivery.failedAt = modifiedAt(failed, name);
            onFailed(id, std::move(*record), delivery);
        }
    }

private:
    // Hands the job over with its delivery state; `written` is its acceptance when it has none.
    void deliver(JobId id, JobRecord&& record, WallTime written) {
        DeliveryState delivery;
        if (std::binary_search(listing_.states.begin(), listing_.states.end(), id)) {
            const std::string stateName = fileName(id, stateExtension);
            if (std::optional<DeliveryState> state =
                    readDeliveryStateFile(folder_, stateName.c_str(), buffer_, reason_))
                delivery = std::move(*state);
            else spool_.moveToCorrupt(stateName, reason_, onCorrupt_);
        }
        if (delivery.accepted == WallTime{}) delivery.accepted = written;
        replayed_.push_back(id);
        onJob_(id, std::move(record), delivery);
    }

    // The job files whose ids come before `id`, not handed over yet.
    void jobFilesBefore(JobId id) {
        for (; nextJobFile_ < listing_.jobs.size() && listing_.jobs[nextJobFile_] < id; ++nextJobFile_) {
            const JobId fileId = listing_.jobs[nextJobFile_];
            const std::string name = fileName(fileId, jobExtension);
            std::optional<JobRecord> record = readJobFile(folder_, name.c_str(), buffer_, reason_);
            if (!record) spool_.moveToCorrupt(name, reason_, onCorrupt_);
            else deliver(fileId, std::move(*record), modifiedAt(folder_, name));
        }
    }

    // Whether a job file beside the segment or in failed/ has taken the place of the job `id`.
    [[nodiscard]] bool replaced(JobId id) const {
        return std::binary_search(listing_.jobs.begin(), listing_.jobs.end(), id) ||
               std::binary_search(failedListing_.jobs.begin(), failedListing_.jobs.end(), id);
    }

    void replaySegment(JobId first) {
        const std::string name = fileName(first, segmentExtension);
        std::optional<SegmentScan> scan;
        if (readSpoolFile(folder_, name.c_str(), maximumSegmentSize, segment_, reason_))
            scan = scanSegment(segment_, reason_);
        if (!scan) {
            spool_.moveToCorrupt(name, reason_, onCorrupt_);
            return;
        }
        if (scan->end < segment_.size()) cutDamagedEnd(name, *scan);
        std::vector<JobId> done;
        for (const SegmentEntry& entry : scan->entries)
            if (entry.kind == SegmentEntry::Kind::done) done.push_back(entry.id);
        std::sort(done.begin(), done.end());

        Segment segment{name, {}};
        std::string marks;  // DONE entries for the jobs found done now
        for (const SegmentEntry& entry : scan->entries) {
            if (entry.kind != SegmentEntry::Kind::job) continue;
            highest_ = std::max(highest_, std::min(entry.id, largestId));
            jobFilesBefore(entry.id);
            if (std::binary_search(done.begin(), done.end(), entry.id)) continue;
            if (replaced(entry.id)) {
                marks += doneEntry(entry.id, wallNow());
                continue;
            }
            const std::string_view body = std::string_view(segment_).substr(entry.bodyOffset, entry.bodyLength);
            std::optional<JobRecord> record = decodeJob(body, reason_);
            if (!record) {
                spool_.copyToCorrupt(fileName(entry.id, jobExtension), body, reason_, onCorrupt_);
                marks += doneEntry(entry.id, wallNow());
                continue;
            }
            segment.jobs.push_back({entry.id, entry.bodyOffset, entry.bodyLength});
            deliver(entry.id, std::move(*record), entry.written);
        }
        if (segment.jobs.empty()) {
            ::unlinkat(folder_, name.c_str(), 0);
            return;
        }
        // Marks that cannot be written are found again at the next start.
        if (!marks.empty()) {
            const UniqueFd file(::openat(folder_, name.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
            if (file) writeAll(file.get(), marks);
        }
        spool_.segments_.emplace(first, std::move(segment));
    }

    // Cuts off what follows the entries that read, after copying it to corrupt/ when it is
    // more than an append cut short by a crash.
    void cutDamagedEnd(const std::string& name, const SegmentScan& scan) {
        if (scan.damage)
            spool_.copyToCorrupt(name + ".end", std::string_view(segment_).substr(scan.end), *scan.damage, onCorrupt_);
        const UniqueFd file(::openat(folder_, name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!file || ::ftruncate(file.get(), static_cast<off_t>(scan.end)) != 0)
            throw SpoolError(spool_.failure("cut the damaged end of", name));
    }

    SpoolFolder& spool_;
    int folder_;
    const JobHandler& onJob_;
    const CorruptHandler& onCorrupt_;
    Listing listing_;
    Listing failedListing_;
    size_t nextJobFile_ = 0;
    std::vector<JobId> replayed_;  // in id order
    JobId highest_ = 0;
    std::string segment_;  // the segment being read
    std::string buffer_;   // job and state files
    std::string reason_;
};

void SpoolFolder::replay(const JobHandler& onJob, const CorruptHandler& onCorrupt, const JobHandler& onFailed) {
    if (replayed_) throw std::logic_error("a spool folder is replayed once");
    replayed_ = true;
    Replay(*this, onJob, onCorrupt).run(onFailed);
}

JobId SpoolFolder::stage(JobRecord&& record, CommitLane lane) {
    if (!replayed_) throw std::logic_error("a spool folder is replayed before jobs are staged");
    const JobId id = nextId_++;
    laneOf(lane).staged.push_back({id, std::move(record)});
    return id;
}

std::shared_ptr<SpoolFolder::Batch> SpoolFolder::takeStaged(CommitLane lane) {
    // Big jobs lie in files of their own, so that the segments of the small ones, written
    // meanwhile, never interleave with them.
    const SpoolLayout layout = lane == CommitLane::big ? SpoolLayout::jobFiles : layout_;
    return std::make_shared<Batch>(
        Batch{folder_, duplicate(folderFd_.get()), generation_, layout, std::exchange(laneOf(lane).staged, {})});
}

SpoolFolder::Written SpoolFolder::write(const Batch& batch) {
    Written written{batch.generation, {}, {}};
    CommitOutcome& outcome = written.outcome;
    const FolderRef folder{batch.folder.get(), ""};
    if (!batch.folder) {
        outcome.failure = failureText(batch.spool, "open", folder, "");
        return written;
    }
    const WallTime now = wallNow();
    const bool segments = batch.layout == SpoolLayout::segments;
    std::vector<Rename> renames;
    std::string bytes;
    std::vector<WrittenEntry> entries;
    for (size_t next = 0; next < batch.jobs.size() && !outcome.failure;) {
        // The jobs of one file: the rest of the commit, up to a segment's size, or one job.
        const JobId first = batch.jobs[next].id;
        bytes.clear();
        entries.clear();
        if (segments) startSegment(bytes);
        const size_t headerSize = bytes.size();
        do {
            const StagedJob& job = batch.jobs[next++];
            const size_t start = bytes.size();
            std::optional<std::string> failure =
                segments ? appendJobEntry(bytes, job.id, job.record, now) : appendJob(bytes, job.record);
            if (!failure) entries.push_back({job.id, start, bytes.size()});
            else outcome.unwritten.emplace_back(job.id, std::move(*failure));
        } while (segments && next < batch.jobs.size() && bytes.size() < segmentSplitSize);
        if (entries.empty()) continue;

        const std::string name = fileName(first, segments ? segmentExtension : jobExtension);
        const std::string temporary = fileName(first, segments ? segmentTemporaryExtension : temporaryExtension);
        if (!writeEntries(batch.spool, folder, temporary, bytes, headerSize, segments, entries, outcome)) continue;
        written.bytes += entries.back().end;
        renames.push_back({folder, temporary, folder, name});
        if (!segments) continue;
        Segment& segment = written.segments.emplace_back(Segment{name, {}});
        for (const WrittenEntry& entry : entries)
            segment.jobs.push_back(
                {entry.id, entry.start + segmentEntryHeadSize, entry.end - entry.start - segmentEntryHeadSize});
    }

    if (!outcome.failure) outcome.failure = renameAndSync(batch.spool, renames);
    if (outcome.failure) {
        // None is kept: the files renamed into place before the failure go too.
        for (const Rename& rename : renames) {
            ::unlinkat(folder.fd, rename.fromName.c_str(), 0);
            ::unlinkat(folder.fd, rename.toName.c_str(), 0);
        }
        written.segments.clear();
    }
    return written;
}

CommitOutcome SpoolFolder::ended(Written&& written) {
    CommitOutcome& outcome = written.outcome;
    if (!outcome.failure && written.generation != generation_)
        outcome.failure = "the spool folder " + folder_.string() + " was made again while the jobs were written";
    if (outcome.failure || !outcome.unwritten.empty()) roomChanged();
    writtenSinceRoom_ += written.bytes;
    if (!outcome.failure)
        for (Segment& segment : written.segments) {
            const JobId first = segment.jobs.front().id;
            segments_.emplace(first, std::move(segment));
        }
    return std::move(outcome);
}

void SpoolFolder::startCommit(CommitLane lane, CommitDone done) {
    Lane& held = laneOf(lane);
    if (held.done) throw std::logic_error("one commit is written at a time");
    held.done = std::move(done);
    writer().post(lane == CommitLane::big ? "big" : "small", [this, lane, batch = takeStaged(lane)] {
        auto written = std::make_shared<Written>(write(*batch));
        return [this, lane, written] {
            const CommitOutcome outcome = ended(std::move(*written));
            std::exchange(laneOf(lane).done, {})(outcome);
        };
    });
}

BackgroundWork& SpoolFolder::writer() {
    // A thread for each lane's commits; the changes of mails' files take whichever is free.
    if (!writer_) writer_.emplace(2);
    return *writer_;
}

int SpoolFolder::writesEndedFd() { return writer().readyFd(); }

void SpoolFolder::finishWrites() {
    if (writer_) writer_->finish();
}

CommitOutcome SpoolFolder::commit(CommitLane lane) {
    if (laneOf(lane).done) throw std::logic_error("one commit is written at a time");
    return ended(write(*takeStaged(lane)));
}

std::optional<std::pair<JobId, SpoolFolder::SegmentSlot>> SpoolFolder::inSegment(JobId id) const {
    auto segment = segments_.upper_bound(id);
    if (segment == segments_.begin()) return std::nullopt;
    --segment;
    const std::vector<SegmentSlot>& jobs = segment->second.jobs;
    const auto slot = std::lower_bound(jobs.begin(), jobs.end(), id,
                                       [](const SegmentSlot& held, JobId wanted) { return held.id < wanted; });
    if (slot == jobs.end() || slot->id != id) return std::nullopt;
    return std::pair{segment->first, *slot};
}

std::optional<std::string> SpoolFolder::markDone(JobId first, JobId id) {
    const auto segment = segments_.find(first);
    Segment& held = segment->second;
    std::erase_if(held.jobs, [id](const SegmentSlot& slot) { return slot.id == id; });
    if (held.jobs.empty()) {
        const std::string name = held.name;
        segments_.erase(segment);
        if (::unlinkat(folderFd_.get(), name.c_str(), 0) == 0 || errno == ENOENT) return std::nullopt;
        return failure("remove", name);
    }
    const UniqueFd file(::openat(folderFd_.get(), held.name.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
    if (file && writeAll(file.get(), doneEntry(id, wallNow()))) return std::nullopt;
    return failure("mark a job done in", held.name);
}

std::optional<std::string> SpoolFolder::remove(JobId id) {
    std::optional<std::string> error;
    if (const auto place = inSegment(id)) error = markDone(place->first, id);
    for (const std::string_view extension : {jobExtension, messageExtension, stateExtension}) {
        const std::string name = fileName(id, extension);
        if (::unlinkat(folderFd_.get(), name.c_str(), 0) != 0 && errno != ENOENT && !error)
            error = failure("remove", name);
    }
    if (error) roomChanged();
    return error;
}

void SpoolFolder::change(std::function<std::optional<std::string>()> write, SpoolChangeDone ended) {
    writer().post("changes", [this, write = std::move(write), ended = std::move(ended)] {
        auto failure = std::make_shared<std::optional<std::string>>(write());
        return std::function<void()>([this, ended, failure] {
            if (*failure) roomChanged();
            ended(*failure);
        });
    });
}

// The folders a mail moves between, as the writer thread holds them.
struct SpoolFolder::MailFolders {
    UniqueFd spool;
    UniqueFd failed;
};

std::shared_ptr<const SpoolFolder::MailFolders> SpoolFolder::mailFolders(bool create, SpoolChangeDone& done) {
    std::string unopened;
    const int failed = failedFolder(create, unopened);
    if (failed < 0) {
        change([unopened] { return std::optional(unopened); }, std::move(done));
        return nullptr;
    }
    return std::make_shared<const MailFolders>(MailFolders{duplicate(folderFd_.get()), duplicate(failed)});
}

void SpoolFolder::keepState(JobId id, const DeliveryState& state, SpoolChangeDone done) {
    auto folder = std::make_shared<UniqueFd>(duplicate(folderFd_.get()));
    change(
        [spool = folder_, folder, id, bytes = encodeDeliveryState(state)]() -> std::optional<std::string> {
            const FolderRef here{folder->get(), ""};
            const std::string temporary = fileName(id, stateTemporaryExtension);
            const Rename renames[] = {{here, temporary, here, fileName(id, stateExtension)}};
            if (auto error = writeSynced(spool, here, temporary, bytes, false)) return error;
            std::optional<std::string> error = renameAndSync(spool, renames);
            if (error) ::unlinkat(here.fd, temporary.c_str(), 0);
            return error;
        },
        std::move(done));
}

void SpoolFolder::moveToFailed(JobId id, const DeliveryState& state, SpoolChangeDone done) {
    const std::shared_ptr<const MailFolders> folders = mailFolders(true, done);
    if (!folders) return;
    // A job in a segment is copied into failed/ as a job file of its own.
    std::optional<std::pair<std::string, SegmentSlot>> copyFrom;
    const auto place = inSegment(id);
    if (place) copyFrom.emplace(segments_.at(place->first).name, place->second);
    change(
        [spool = folder_, folders, id, copyFrom, bytes = encodeDeliveryState(state)]() -> std::optional<std::string> {
            const FolderRef folder{folders->spool.get(), ""}, failed{folders->failed.get(), failedName};
            std::string copied;
            if (copyFrom) {
                const auto& [segment, slot] = *copyFrom;
                copied.resize(slot.length);
                const UniqueFd file(::openat(folder.fd, segment.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
                if (!file || ::pread(file.get(), copied.data(), copied.size(), static_cast<off_t>(slot.offset)) !=
                                 static_cast<ssize_t>(copied.size()))
                    return failureText(spool, "read", folder, segment);
            }
            const std::string stateTemporary = fileName(id, stateTemporaryExtension), job = fileName(id, jobExtension);
            const std::string jobTemporary = fileName(id, temporaryExtension);
            if (auto error = writeSynced(spool, failed, stateTemporary, bytes, false)) return error;
            if (copyFrom) {
                if (auto error = writeSynced(spool, failed, jobTemporary, copied, false)) {
                    ::unlinkat(failed.fd, stateTemporary.c_str(), 0);
                    return error;
                }
            }
            // The state first: a crash between the renames leaves a state without its mail in
            // failed/, which replay removes, and the mail deferred as it was.
            const Rename renames[] = {
                {failed, stateTemporary, failed, fileName(id, stateExtension)},
                copyFrom ? Rename{failed, jobTemporary, failed, job} : Rename{folder, job, failed, job}};
            if (auto error = renameAndSync(spool, renames)) {
                ::unlinkat(failed.fd, jobTemporary.c_str(), 0);
                undoStateOf(failed.fd, id);
                return error;
            }
            for (const std::string_view extension : {stateExtension, messageExtension})
                ::unlinkat(folder.fd, fileName(id, extension).c_str(), 0);
            return std::nullopt;
        },
        [this, id, first = place ? std::optional(place->first) : std::nullopt,
         done = std::move(done)](const std::optional<std::string>& failure) {
            // A mark not written leaves the segment's copy, which replay finds replaced by failed/'s.
            if (!failure && first) static_cast<void>(markDone(*first, id));
            done(failure);
        });
}

void SpoolFolder::takeBackFailed(JobId id, const DeliveryState& state, SpoolChangeDone done) {
    const std::shared_ptr<const MailFolders> folders = mailFolders(false, done);
    if (!folders) return;
    change(
        [spool = folder_, folders, id, bytes = encodeDeliveryState(state)]() -> std::optional<std::string> {
            const FolderRef folder{folders->spool.get(), ""}, failed{folders->failed.get(), failedName};
            const std::string temporary = fileName(id, stateTemporaryExtension), job = fileName(id, jobExtension);
            if (auto error = writeSynced(spool, folder, temporary, bytes, false)) return error;
            // As in moveToFailed, the state first.
            const Rename renames[] = {{folder, temporary, folder, fileName(id, stateExtension)},
                                      {failed, job, folder, job}};
            if (auto error = renameAndSync(spool, renames)) {
                undoStateOf(folder.fd, id);
                return error;
            }
            ::unlinkat(failed.fd, fileName(id, stateExtension).c_str(), 0);
            return std::nullopt;
        },
        std::move(done));
}

void SpoolFolder::removeFailed(JobId id) {
    std::string error;
    const int failed = failedFolder(false, error);
    if (failed < 0) return;
    for (const std::string_view extension : {jobExtension, stateExtension})
        ::unlinkat(failed, fileName(id, extension).c_str(), 0);
}

int SpoolFolder::failedFolder(bool create, std::string& error) {
    if (failedFd_) return failedFd_.get();
    if (create && ::mkdirat(folderFd_.get(), failedName, 0700) != 0 && errno != EEXIST) {
        error = failure("create", failedName);
        return -1;
    }
    failedFd_ = UniqueFd(::openat(folderFd_.get(), failedName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!failedFd_) {
        error = failure("open", failedName);
        return -1;
    }
    return failedFd_.get();
}

SpoolRoom SpoolFolder::room() {
    const auto now = std::chrono::steady_clock::now();
    struct stat open {};
    const bool removed = ::fstat(folderFd_.get(), &open) != 0 || open.st_nlink == 0;
    if (!removed && roomLookedAt_ && now - *roomLookedAt_ < roomHolds) {
        SpoolRoom held = room_;
        held.remade = false;
        held.freeBytes -= std::min(held.freeBytes, writtenSinceRoom_);
        return held;
    }
    SpoolRoom room;
    roomLookedAt_.reset();
    try {
        room.remade = reopenIfGone();
    } catch (const SpoolError& e) {
        room.unavailable = e.what();
        return room;
    }
    struct statvfs space {};
    if (::fstatvfs(folderFd_.get(), &space) != 0) {
        room.unavailable = failure("look at the file system of", "");
        return room;
    }
    if (space.f_flag & ST_RDONLY) room.unavailable = "the file system of " + folder_.string() + " is read-only";
    room.freeBytes = uint64_t{space.f_bavail} * space.f_frsize;
    room.totalBytes = uint64_t{space.f_blocks} * space.f_frsize;
    // Only an answer that lets jobs in holds: one that refuses them is looked at again each time.
    if (!room.unavailable) {
        room_ = room;
        roomLookedAt_ = now;
        writtenSinceRoom_ = 0;
    }
    return room;
}

std::string SpoolFolder::freeCorruptName(const std::string& name) {
    if (!corruptFd_) {
        if (::mkdirat(folderFd_.get(), corruptName, 0700) != 0 && errno != EEXIST) {
            throw SpoolError(failure("create", corruptName));
        }
        corruptFd_ = UniqueFd(::openat(folderFd_.get(), corruptName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!corruptFd_) throw SpoolError(failure("open", corruptName));
    }
    // A file of the same name moved there at an earlier start stays as it is.
    std::string target = name;
    struct stat existing {};
    for (unsigned suffix = 1; ::fstatat(corruptFd_.get(), target.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
         ++suffix) {
        target = name + "." + std::to_string(suffix);
    }
    return target;
}

void SpoolFolder::moveToCorrupt(const std::string& name, const std::string& reason, const CorruptHandler& onCorrupt) {
    const std::string target = freeCorruptName(name);
    if (::renameat(folderFd_.get(), name.c_str(), corruptFd_.get(), target.c_str()) != 0) {
        throw SpoolError(failure("move", name));
    }
    onCorrupt(folder_ / corruptName / target, reason);
}

void SpoolFolder::copyToCorrupt(const std::string& name, std::string_view bytes, const std::string& reason,
                                const CorruptHandler& onCorrupt) {
    const std::string target = freeCorruptName(name);
    // The job is counted done once its copy is there: the copy is synced first.
    if (std::optional<std::string> error = writeSynced(folder_, {corruptFd_.get(), corruptName}, target, bytes, true))
        throw SpoolError(*error);
    if (::fsync(corruptFd_.get()) != 0) throw SpoolError(failure("sync", corruptName));
    onCorrupt(folder_ / corruptName / target, reason);
}

JobPlace SpoolFolder::jobPlace(JobId id) const {
    if (const auto place = inSegment(id)) return {folder_ / segments_.at(place->first).name, place->second.offset};
    return {folder_ / fileName(id, jobExtension), 0};
}

std::filesystem::path SpoolFolder::messageFile(JobId id) const { return folder_ / fileName(id, messageExtension); }

std::filesystem::path SpoolFolder::supervisorsFolder() const { return folder_ / supervisorsName; }

std::string SpoolFolder::failure(const char* verb, std::string_view name) const {
    return failureText(folder_, verb, {folderFd_.get(), ""}, name);
}

}  // namespace halvik::server
