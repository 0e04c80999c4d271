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
constexpr const char* supervisorsName = "supervisors";
constexpr std::string_view jobExtension = ".job";
constexpr std::string_view temporaryExtension = ".tmp";
constexpr std::string_view messageExtension = ".eml";
// Ids stay below 2^63, so that a name planted with a huge id cannot make the next one wrap.
constexpr JobId largestId = (JobId{1} << 63) - 1;

std::string fileName(JobId id, std::string_view extension) { return std::to_string(id).append(extension); }

// What a name in the spool folder is: one of the spool's own files, with the id in it, or not.
enum class EntryKind { job, temporary, message, spool, unknown };

struct Entry {
    EntryKind kind;
    JobId id = 0;
};

Entry classify(std::string_view name) {
    if (name == "." || name == ".." || name == lockName || name == corruptName || name == supervisorsName)
        return {EntryKind::spool};
    const std::pair<std::string_view, EntryKind> extensions[] = {
        {jobExtension, EntryKind::job},
        {temporaryExtension, EntryKind::temporary},
        {messageExtension, EntryKind::message},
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

}  // namespace

SpoolFolder::SpoolFolder(const std::filesystem::path& folder) : folder_(std::filesystem::absolute(folder)) {
    makeFolders(folder_);
    // Not following a link at the end keeps another user from pointing the spool elsewhere.
    folderFd_ = UniqueFd(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folderFd_) {
        const std::string why = failure("open", "");
        struct stat link {};
        if (::lstat(folder_.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            throw SpoolError("Failed to open spool folder " + folder_.string() + ": it is a symbolic link");
        }
        throw SpoolError(why);
    }
    struct stat status {};
    if (::fstat(folderFd_.get(), &status) != 0) throw SpoolError(failure("open", ""));
    if (status.st_uid != ::geteuid()) {
        throw SpoolError("Failed to open spool folder " + folder_.string() + ": it belongs to another user");
    }
    if ((status.st_mode & 07777) != 0700 && ::fchmod(folderFd_.get(), 0700) != 0) {
        throw SpoolError(failure("set the mode of", ""));
    }
    // Read-only is enough for flock, and keeps the file system free to be remounted read-only.
    lockFd_ = UniqueFd(::openat(folderFd_.get(), lockName, O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!lockFd_) throw SpoolError(failure("open", lockName));
    if (::flock(lockFd_.get(), LOCK_EX | LOCK_NB) != 0) {
        throw SpoolError(errno == EWOULDBLOCK
                             ? "Failed to lock spool folder " + folder_.string() + ": another server uses it"
                             : failure("lock", ""));
    }
}

SpoolFolder::~SpoolFolder() { discardStaged(); }

void SpoolFolder::replay(const JobHandler& onJob, const CorruptHandler& onCorrupt) {
    if (replayed_) throw std::logic_error("a spool folder is replayed once");
    replayed_ = true;
    std::vector<JobId> jobs;
    std::vector<std::string> leftovers;
    std::vector<std::string> unknown;
    JobId highest = 0;
    {
        // The listing reads through a descriptor of its own, which closedir closes.
        const int listingFd = ::openat(folderFd_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const std::unique_ptr<DIR, int (*)(DIR*)> listing(listingFd < 0 ? nullptr : ::fdopendir(listingFd), ::closedir);
        if (!listing) {
            if (listingFd >= 0) ::close(listingFd);
            throw SpoolError(failure("list", ""));
        }
        errno = 0;
        for (const dirent* entry; (entry = ::readdir(listing.get())) != nullptr; errno = 0) {
            const Entry classified = classify(entry->d_name);
            highest = std::max(highest, classified.id);
            switch (classified.kind) {
                case EntryKind::job: jobs.push_back(classified.id); break;
                case EntryKind::temporary:
                case EntryKind::message: leftovers.emplace_back(entry->d_name); break;
                case EntryKind::unknown: unknown.emplace_back(entry->d_name); break;
                case EntryKind::spool: break;
            }
        }
        if (errno != 0) throw SpoolError(failure("list", ""));
    }
    // A temporary file was never committed, and a message is built again when its job runs; one
    // that cannot be removed now is tried again at the next start.
    for (const std::string& name : leftovers) ::unlinkat(folderFd_.get(), name.c_str(), 0);
    for (const std::string& name : unknown) moveToCorrupt(name, "not a file of the spool", onCorrupt);
    std::sort(jobs.begin(), jobs.end());
    std::string buffer;
    std::string reason;
    for (const JobId id : jobs) {
        const std::string name = fileName(id, jobExtension);
        if (std::optional<JobRecord> record = readJobFile(folderFd_.get(), name.c_str(), buffer, reason)) {
            onJob(id, std::move(*record));
        } else {
            moveToCorrupt(name, reason, onCorrupt);
        }
    }
    nextId_ = highest + 1;
}

std::optional<JobId> SpoolFolder::stage(const JobRecord& record, std::string& error) {
    if (!replayed_) throw std::logic_error("a spool folder is replayed before jobs are staged");
    const std::optional<std::string> bytes = encodeJob(record, error);
    if (!bytes) return std::nullopt;
    // The id is used up even when the write fails, so that a file in the way costs one id only.
    const JobId id = nextId_++;
    const std::string name = fileName(id, temporaryExtension);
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

bool SpoolFolder::commit(std::string& error) {
    if (staged_.empty()) return true;
    const bool committed = makeStagedDurable(error);
    if (committed) {
        staged_.clear();
    } else {
        discardStaged();
    }
    return committed;
}

bool SpoolFolder::makeStagedDurable(std::string& error) {
    const int folder = folderFd_.get();
    for (const JobId id : staged_) {
        const std::string temporary = fileName(id, temporaryExtension);
        if (::renameat(folder, temporary.c_str(), folder, fileName(id, jobExtension).c_str()) != 0) {
            error = failure("rename", temporary);
            return false;
        }
    }
    // syncfs writes back every dirty page of the folder's file system, the staged jobs' among
    // them, and then commits its journal, with the new names; since Linux 5.8 it also fails when
    // a page of the file system could not be written since the folder was opened.
    if (::syncfs(folder) != 0) {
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
    for (const std::string_view extension : {jobExtension, messageExtension}) {
        const std::string name = fileName(id, extension);
        if (::unlinkat(folderFd_.get(), name.c_str(), 0) != 0 && errno != ENOENT && removed) {
            error = failure("remove", name);
            removed = false;
        }
    }
    return removed;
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

uint64_t SpoolFolder::freeBytes() const {
    struct statvfs space {};
    if (::fstatvfs(folderFd_.get(), &space) != 0) return 0;
    return uint64_t{space.f_bavail} * space.f_frsize;
}

std::string SpoolFolder::failure(const char* verb, std::string_view name) const {
    const int error = errno;
    const std::string what = name.empty() ? "spool folder " + folder_.string() : (folder_ / name).string();
    return "Failed to " + std::string(verb) + " " + what + ": " + std::strerror(error);
}

}  // namespace halvik::server
