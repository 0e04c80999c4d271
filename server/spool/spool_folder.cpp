// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "spool/spool_folder.h"

#include "spool/job_file.h"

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
constexpr std::string_view temporaryExtension = ".tmp";
constexpr std::string_view messageExtension = ".eml";
constexpr std::string_view stateExtension = ".state";
constexpr std::string_view stateTemporaryExtension = ".state.tmp";
// Ids stay below 2^63, so that a name planted with a huge id cannot make the next one wrap.
constexpr JobId largestId = (JobId{1} << 63) - 1;

std::string fileName(JobId id, std::string_view extension) { return std::to_string(id).append(extension); }

// What a name in the spool folder is: one of the spool's own files, with the id in it, or not.
enum class EntryKind { job, temporary, message, state, spool, unknown };

struct Entry {
    EntryKind kind;
    JobId id = 0;
};

Entry classify(std::string_view name) {
    if (name == "." || name == ".." || name == lockName || name == corruptName || name == failedName ||
        name == supervisorsName)
        return {EntryKind::spool};
    // The state's temporary before the job's, which it ends like.
    const std::pair<std::string_view, EntryKind> extensions[] = {
        {jobExtension, EntryKind::job},
        {stateTemporaryExtension, EntryKind::temporary},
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
        if (written < 0) return false;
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

// What a listing of a spool folder found, by kind.
struct Listing {
    std::vector<JobId> jobs;
    std::vector<JobId> states;
    std::vector<std::string> leftovers;  // temporary and message files
    std::vector<std::string> unknown;
    JobId highest = 0;
};

// Lists the folder open as `folder`; false (errno set) when it cannot be listed.
bool list(int folder, Listing& listing) {
    // The listing reads through a descriptor of its own, which closedir closes.
    const int listingFd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const std::unique_ptr<DIR, int (*)(DIR*)> entries(listingFd < 0 ? nullptr : ::fdopendir(listingFd), ::closedir);
    if (!entries) {
        if (listingFd >= 0) ::close(listingFd);
        return false;
    }
    errno = 0;
    for (const dirent* entry; (entry = ::readdir(entries.get())) != nullptr; errno = 0) {
        const Entry classified = classify(entry->d_name);
        listing.highest = std::max(listing.highest, classified.id);
        switch (classified.kind) {
            case EntryKind::job: listing.jobs.push_back(classified.id); break;
            case EntryKind::state: listing.states.push_back(classified.id); break;
            case EntryKind::temporary:
            case EntryKind::message: listing.leftovers.emplace_back(entry->d_name); break;
            case EntryKind::unknown: listing.unknown.emplace_back(entry->d_name); break;
            case EntryKind::spool: break;
        }
    }
    if (errno != 0) return false;
    std::sort(listing.jobs.begin(), listing.jobs.end());
    std::sort(listing.states.begin(), listing.states.end());
    return true;
}

// Removes the states of `listing` that have no job beside them: a crash left them behind.
void removeLoneStates(int folder, const Listing& listing) {
    for (const JobId id : listing.states)
        if (!std::binary_search(listing.jobs.begin(), listing.jobs.end(), id))
            ::unlinkat(folder, fileName(id, stateExtension).c_str(), 0);
}

}  // namespace

SpoolFolder::SpoolFolder(const std::filesystem::path& folder) : folder_(std::filesystem::absolute(folder)) {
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

SpoolFolder::~SpoolFolder() { discardStaged(); }

void SpoolFolder::replay(const JobHandler& onJob, const CorruptHandler& onCorrupt, const JobHandler& onFailed) {
    if (replayed_) throw std::logic_error("a spool folder is replayed once");
    replayed_ = true;
    Listing listing;
    if (!list(folderFd_.get(), listing)) throw SpoolError(failure("list", ""));
    // A temporary file was never committed, and a message is built again when its job runs; one
    // that cannot be removed now is tried again at the next start.
    for (const std::string& name : listing.leftovers) ::unlinkat(folderFd_.get(), name.c_str(), 0);
    for (const std::string& name : listing.unknown) moveToCorrupt(name, "not a file of the spool", onCorrupt);
    removeLoneStates(folderFd_.get(), listing);
    std::string buffer;
    std::string reason;
    for (const JobId id : listing.jobs) {
        const std::string name = fileName(id, jobExtension);
        std::optional<JobRecord> record = readJobFile(folderFd_.get(), name.c_str(), buffer, reason);
        if (!record) {
            moveToCorrupt(name, reason, onCorrupt);
            ::unlinkat(folderFd_.get(), fileName(id, stateExtension).c_str(), 0);
            continue;
        }
        DeliveryState delivery;
        if (std::binary_search(listing.states.begin(), listing.states.end(), id)) {
            const std::string stateName = fileName(id, stateExtension);
            if (std::optional<DeliveryState> state =
                    readDeliveryStateFile(folderFd_.get(), stateName.c_str(), buffer, reason))
                delivery = std::move(*state);
            else moveToCorrupt(stateName, reason, onCorrupt);
        }
        if (delivery.accepted == WallTime{}) delivery.accepted = modifiedAt(folderFd_.get(), name);
        onJob(id, std::move(*record), delivery);
    }
    nextId_ = listing.highest + 1;

    std::string error;
    const int failed = failedFolder(false, error);
    if (failed < 0) return;
    Listing failedListing;
    if (!list(failed, failedListing)) throw SpoolError(failure("list", failedName));
    for (const std::string& name : failedListing.leftovers)
        if (classify(name).kind == EntryKind::temporary) ::unlinkat(failed, name.c_str(), 0);
    removeLoneStates(failed, failedListing);
    nextId_ = std::max(nextId_, failedListing.highest + 1);
    if (!onFailed) return;
    for (const JobId id : failedListing.jobs) {
        const std::string name = fileName(id, jobExtension);
        // A failed mail that cannot be read stays as it is, for whoever looks into failed/.
        std::optional<JobRecord> record = readJobFile(failed, name.c_str(), buffer, reason);
        if (!record) continue;
        DeliveryState delivery;
        const std::string stateName = fileName(id, stateExtension);
        if (std::optional<DeliveryState> state = readDeliveryStateFile(failed, stateName.c_str(), buffer, reason))
            delivery = std::move(*state);
        if (delivery.failedAt == WallTime{}) delivery.failedAt = modifiedAt(failed, name);
        onFailed(id, std::move(*record), delivery);
    }
}

std::optional<JobId> SpoolFolder::stage(const JobRecord& record, std::string& error) {
    if (!replayed_) throw std::logic_error("a spool folder is replayed before jobs are staged");
    const std::optional<std::string> bytes = encodeJob(record, error);
    if (!bytes) return std::nullopt;
    // The id is used up even when the write fails, so that a file in the way costs one id only.
    const JobId id = nextId_++;
    const std::string name = fileName(id, temporaryExtension);
    // A job's temporary name is new: one in the way is not this spool's to replace.
    UniqueFd file(::openat(folderFd_.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file) {
        error = failure("create", name);
        return std::nullopt;
    }
    if (!writeAll(file.get(), *bytes) || file.close() != 0) {
        error = failure("write", name);
        ::unlinkat(folderFd_.get(), name.c_str(), 0);
        return std::nullopt;
    }
    staged_.push_back(id);
    return id;
}

bool SpoolFolder::writeFile(int folder, const std::string& name, std::string_view bytes, std::string& error) {
    UniqueFd file(::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file) {
        error = failure("create", shown(folder, name));
        return false;
    }
    if (!writeAll(file.get(), bytes) || file.close() != 0) {
        error = failure("write", shown(folder, name));
        ::unlinkat(folder, name.c_str(), 0);
        return false;
    }
    return true;
}

bool SpoolFolder::commit(std::string& error) {
    if (staged_.empty()) return true;
    std::vector<Rename> renames;
    renames.reserve(staged_.size());
    const int folder = folderFd_.get();
    for (const JobId id : staged_)
        renames.push_back({folder, fileName(id, temporaryExtension), folder, fileName(id, jobExtension)});
    const bool committed = makeDurable(renames, error);
    if (committed) {
        staged_.clear();
    } else {
        discardStaged();
    }
    return committed;
}

bool SpoolFolder::makeDurable(std::span<const Rename> renames, std::string& error) {
    for (const Rename& rename : renames) {
        if (::renameat(rename.fromFolder, rename.from.c_str(), rename.toFolder, rename.to.c_str()) != 0) {
            error = failure("rename", shown(rename.fromFolder, rename.from));
            return false;
        }
    }
    // syncfs writes back every dirty page of the folder's file system, the renamed files' among
    // them, and then commits its journal, with the new names; since Linux 5.8 it also fails when
    // a page of the file system could not be written since the folder was opened.
    if (::syncfs(folderFd_.get()) != 0) {
        error = failure("flush the file system of", "");
        return false;
    }
    return true;
}

void SpoolFolder::discardStaged() {
    for (const JobId id : staged_) {
        for (const std::string_view extension : {temporaryExtension, jobExtension}) {
            ::unlinkat(folderFd_.get(), fileName(id, extension).c_str(), 0);
        }
    }
    staged_.clear();
}

bool SpoolFolder::remove(JobId id, std::string& error) {
    bool removed = true;
    for (const std::string_view extension : {jobExtension, messageExtension, stateExtension}) {
        const std::string name = fileName(id, extension);
        if (::unlinkat(folderFd_.get(), name.c_str(), 0) != 0 && errno != ENOENT && removed) {
            error = failure("remove", name);
            removed = false;
        }
    }
    return removed;
}

bool SpoolFolder::keepState(JobId id, const DeliveryState& state, std::string& error) {
    const int folder = folderFd_.get();
    const std::string temporary = fileName(id, stateTemporaryExtension);
    if (!writeFile(folder, temporary, encodeDeliveryState(state), error)) return false;
    const Rename renames[] = {{folder, temporary, folder, fileName(id, stateExtension)}};
    if (makeDurable(renames, error)) return true;
    ::unlinkat(folder, temporary.c_str(), 0);
    return false;
}

bool SpoolFolder::moveToFailed(JobId id, const DeliveryState& state, std::string& error) {
    const int failed = failedFolder(true, error);
    if (failed < 0) return false;
    const int folder = folderFd_.get();
    const std::string temporary = fileName(id, stateTemporaryExtension), job = fileName(id, jobExtension);
    if (!writeFile(failed, temporary, encodeDeliveryState(state), error)) return false;
    // The state first: a crash between the renames leaves a state without its mail in failed/,
    // which replay removes, and the mail deferred as it was.
    const Rename renames[] = {{failed, temporary, failed, fileName(id, stateExtension)}, {folder, job, failed, job}};
    if (!makeDurable(renames, error)) {
        undoStateOf(id, failed);
        return false;
    }
    for (const std::string_view extension : {stateExtension, messageExtension})
        ::unlinkat(folder, fileName(id, extension).c_str(), 0);
    return true;
}

bool SpoolFolder::takeBackFailed(JobId id, const DeliveryState& state, std::string& error) {
    const int failed = failedFolder(false, error);
    if (failed < 0) return false;
    const int folder = folderFd_.get();
    const std::string temporary = fileName(id, stateTemporaryExtension), job = fileName(id, jobExtension);
    if (!writeFile(folder, temporary, encodeDeliveryState(state), error)) return false;
    // As in moveToFailed, the state first.
    const Rename renames[] = {{folder, temporary, folder, fileName(id, stateExtension)}, {failed, job, folder, job}};
    if (!makeDurable(renames, error)) {
        undoStateOf(id, folder);
        return false;
    }
    ::unlinkat(failed, fileName(id, stateExtension).c_str(), 0);
    return true;
}

void SpoolFolder::undoStateOf(JobId id, int to) {
    ::unlinkat(to, fileName(id, stateTemporaryExtension).c_str(), 0);
    // Once the job has moved, its state belongs beside it.
    struct stat job {};
    if (::fstatat(to, fileName(id, jobExtension).c_str(), &job, AT_SYMLINK_NOFOLLOW) != 0)
        ::unlinkat(to, fileName(id, stateExtension).c_str(), 0);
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
    SpoolRoom room;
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
    return room;
}

void SpoolFolder::moveToCorrupt(const std::string& name, const std::string& reason, const CorruptHandler& onCorrupt) {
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
    if (::renameat(folderFd_.get(), name.c_str(), corruptFd_.get(), target.c_str()) != 0) {
        throw SpoolError(failure("move", name));
    }
    onCorrupt(folder_ / corruptName / target, reason);
}

std::filesystem::path SpoolFolder::jobFile(JobId id) const { return folder_ / fileName(id, jobExtension); }

std::filesystem::path SpoolFolder::messageFile(JobId id) const { return folder_ / fileName(id, messageExtension); }

std::filesystem::path SpoolFolder::supervisorsFolder() const { return folder_ / supervisorsName; }

std::string SpoolFolder::shown(int folder, const std::string& name) const {
    return folder == failedFd_.get() && folder >= 0 ? std::string(failedName) + "/" + name : name;
}

std::string SpoolFolder::failure(const char* verb, std::string_view name) const {
    const int error = errno;
    const std::string what = name.empty() ? "spool folder " + folder_.string() : (folder_ / name).string();
    return "Failed to " + std::string(verb) + " " + what + ": " + std::strerror(error);
}

}  // namespace halvik::server
