// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "process/job_cgroups.h"

#include "base/unique_fd.h"
#include "process/small_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstring>
#include <sstream>
#include <string_view>
#include <thread>
#include <vector>

namespace halvik::server {
namespace {

using namespace std::chrono_literals;

// Gives each job a cgroup v2 folder of its own with memory and task limits, and kills and removes
// that cgroup afterwards. CgroupDelegation::take must succeed first: it finds the server's folder,
// moves the server into a leaf below it and turns the controllers on for the folder's children.
// JobCgroup::contain then makes job folders beside that leaf. The limits and counts live in the
// kernel's files; the objects hold only a path. endAndRemove clears leftovers at start-up, a
// folder in contain's way and, from the destructor, a finished job.
constexpr std::string_view serverLeaf = "server";
constexpr std::string_view jobPrefix = "job-";

std::string readText(const std::filesystem::path& file) { return readSmallFile(file.c_str()); }

// One write, as cgroup files take their values; false with errno set when refused.
bool writeText(const std::filesystem::path& file, std::string_view text) {
    // Without O_CREAT, an interface file the kernel does not offer is a failure here, which
    // killAll relies on to choose its fallback.
    const UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CLOEXEC));
    return fd && ::write(fd.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

// The number after `key` on its line of a flat keyed file ("populated 1", "oom_kill 0"); 0 when
// the key is not there.
uint64_t keyedValue(const std::string& text, std::string_view key) {
    std::istringstream lines(text);
    std::string name;
    uint64_t value = 0;
    // Names are compared whole: with "oom 1" before "oom_kill 2", the key oom_kill gives 2.
    while (lines >> name >> value)
        if (name == key) return value;
    return 0;
}

bool holdsWord(const std::string& text, std::string_view word) {
    std::istringstream words(text);
    for (std::string each; words >> each;)
        if (each == word) return true;
    return false;
}

std::vector<pid_t> processesIn(const std::filesystem::path& cgroup) {
    std::vector<pid_t> pids;
    std::istringstream lines(readText(cgroup / "cgroup.procs"));
    for (pid_t pid = 0; lines >> pid;) pids.push_back(pid);
    return pids;
}

void killAll(const std::filesystem::path& cgroup) {
    // Where this write is refused, the pids are signalled one by one; a process forked after the
    // list was read is missed, which is why endAndRemove kills again in each round.
    if (writeText(cgroup / "cgroup.kill", "1")) return;
    for (const pid_t pid : processesIn(cgroup)) ::kill(pid, SIGKILL);
}

// Kills what is in the cgroup and removes it once it is empty, waiting at most `patience`.
bool endAndRemove(const std::filesystem::path& cgroup, std::chrono::milliseconds patience) {
    const auto giveUp = std::chrono::steady_clock::now() + patience;
    for (;;) {
        killAll(cgroup);
        // A folder already missing counts as removed. EBUSY can pass once the killed processes
        // have exited, so only that error gets another round. The deadline is checked after the
        // attempt, so even a patience of zero gets one.
        if (::rmdir(cgroup.c_str()) == 0 || errno == ENOENT) return true;
        if (errno != EBUSY || std::chrono::steady_clock::now() >= giveUp) return false;
        std::this_thread::sleep_for(5ms);
    }
}

}  // namespace

std::filesystem::path ownCgroupFolder() {
    std::string path;
    std::istringstream lines(readText("/proc/self/cgroup"));
    // Lines of v1 hierarchies may be listed too; the v2 line starts with "0::", so "0::/a/b" gives
    // "/a/b".
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("0::")) path = line.substr(3);
    if (path.empty()) return {};
    std::istringstream mounts(readText("/proc/self/mountinfo"));
    for (std::string line; std::getline(mounts, line);) {
        // id parent major:minor root mount-point options [optional fields] - type source ...
        std::istringstream fields(line);
        std::string id, parent, device, root, mountPoint, word;
        fields >> id >> parent >> device >> root >> mountPoint;
        // The number of optional fields varies, so the type can only be found after the "-".
        while (fields >> word && word != "-") {
        }
        // A mount with another root shows only part of the hierarchy, where the path would not
        // fit. relative_path drops the leading slash, as appending an absolute path would replace
        // the mount point: /sys/fs/cgroup and /a/b give /sys/fs/cgroup/a/b.
        if (fields >> word && word == "cgroup2" && root == "/")
            return std::filesystem::path(mountPoint) / std::filesystem::path(path).relative_path();
    }
    return {};
}

std::unique_ptr<CgroupDelegation> CgroupDelegation::take(std::string& why) {
    const std::filesystem::path folder = ownCgroupFolder();
    if (folder.empty()) {
        why = "the server is in no cgroup v2 hierarchy";
        return nullptr;
    }
    const std::string controllers = readText(folder / "cgroup.controllers");
    if (!holdsWord(controllers, "memory") || !holdsWord(controllers, "pids")) {
        why = "its cgroup " + folder.string() + " offers no memory and pids controllers";
        return nullptr;
    }
    if (::access(folder.c_str(), W_OK) != 0 || ::access((folder / "cgroup.procs").c_str(), W_OK) != 0 ||
        ::access((folder / "cgroup.subtree_control").c_str(), W_OK) != 0) {
        why = "its cgroup " + folder.string() + " is not delegated to it (Delegate=yes)";
        return nullptr;
    }
    // An unreadable cgroup.procs gives an empty list, which fails this comparison too.
    if (processesIn(folder) != std::vector<pid_t>{::getpid()}) {
        why = "other processes share its cgroup " + folder.string();
        return nullptr;
    }
    const std::filesystem::path leaf = folder / serverLeaf;
    // The checks above change nothing; these steps do, and their order matters. A leaf left by an
    // earlier server is reused.
    if ((::mkdir(leaf.c_str(), 0755) != 0 && errno != EEXIST) ||
        !writeText(leaf / "cgroup.procs", std::to_string(::getpid())) ||
        !writeText(folder / "cgroup.subtree_control", "+memory +pids")) {
        why = "its cgroup " + folder.string() +
              " cannot give memory and pids to cgroups below it: " + std::strerror(errno);
        return nullptr;
    }
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.is_directory(error) && entry.path().filename().string().starts_with(jobPrefix))
            endAndRemove(entry.path(), 10s);
    }
    return std::unique_ptr<CgroupDelegation>(new CgroupDelegation(folder));
}

std::unique_ptr<JobCgroup> JobCgroup::contain(const CgroupDelegation& delegation, pid_t process, uint64_t memoryBytes,
                                              uint64_t tasks) {
    std::unique_ptr<JobCgroup> cgroup(
        new JobCgroup(delegation.folder() / (std::string(jobPrefix) + std::to_string(process))));
    const std::filesystem::path& folder = cgroup->folder_;
    // One left by an earlier runner of the same pid, whose processes were slow to exit, goes first.
    if (::mkdir(folder.c_str(), 0755) != 0 &&
        (errno != EEXIST || !endAndRemove(folder, 100ms) || ::mkdir(folder.c_str(), 0755) != 0))
        return nullptr;
    // Without swap accounting (or without swap) there is no memory.swap.max: nothing to limit.
    writeText(folder / "memory.swap.max", "0");
    // The process joins last, so the limits already hold when it arrives. Children it already has
    // are not moved with it; those it starts later are born in this cgroup.
    if (!writeText(folder / "memory.max", std::to_string(memoryBytes)) ||
        !writeText(folder / "memory.oom.group", "1") || !writeText(folder / "pids.max", std::to_string(tasks)) ||
        !writeText(folder / "cgroup.procs", std::to_string(process))) {
        const int error = errno;
        ::rmdir(folder.c_str());
        errno = error;
        return nullptr;
    }
    return cgroup;
}

JobCgroup::~JobCgroup() { endAndRemove(folder_, 100ms); }

// Does one round and does not wait, so processes may still be exiting on return.
void JobCgroup::kill() const { killAll(folder_); }

// Ask before this object goes, as the counts vanish with the folder; an unreadable file counts as
// no kill.
bool JobCgroup::outOfMemory() const {
    const std::string events = readText(folder_ / "memory.events");
    return keyedValue(events, "oom_kill") > 0 || keyedValue(events, "oom_group_kill") > 0;
}

}  // namespace halvik::server
