// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Script jobs in cgroups of their own, where the server's cgroup (v2) is delegated to it (its
// systemd user unit has Delegate=yes): memory.max and pids.max hold the whole job, children
// included, the kernel counts its out-of-memory kills, and cgroup.kill ends it, so nothing it
// starts escapes by setsid or a double fork, or outgrows it.
//
// In the server's own cgroup C:
//   C/server        the server itself: a cgroup that holds processes cannot give its children
//                   the memory and pids controllers, so the server moves out of C first
//   C/job-<pid>     one per script runner, named by the runner's pid
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace halvik::server {

class CgroupDelegation {
public:
    // The server's cgroup, when it is cgroup v2, offers the memory and pids controllers, can be
    // written by the server and holds no process but the server. Then the server moves into
    // C/server, gives memory and pids to C's children, and ends the job cgroups a server before
    // it left in C (their processes killed, the cgroups removed). Otherwise nullptr, with `why`
    // saying which of these is missing (for the start-up line); the server stays where it is
    // unless only the last step failed, and then it stays in C/server, a cgroup below its own.
    [[nodiscard]] static std::unique_ptr<CgroupDelegation> take(std::string& why);

    [[nodiscard]] const std::filesystem::path& folder() const { return folder_; }

private:
    explicit CgroupDelegation(std::filesystem::path folder) : folder_(std::move(folder)) {}
    std::filesystem::path folder_;
};

// The cgroup v2 folder of the calling process: its path in /proc/self/cgroup ("0::/path") below
// the mount point of the cgroup2 file system; empty when there is none.
std::filesystem::path ownCgroupFolder();

// One job's cgroup. Going, it kills what is left in it and removes it; one whose last
// processes do not exit within 100 ms stays, and is removed at the server's next start.
class JobCgroup {
public:
    // Makes C/job-<pid> with memory.max `memoryBytes` (swap none, one out-of-memory kill ending
    // every process of it) and pids.max `tasks`, and moves the process into it; nullptr with
    // errno set when it cannot.
    [[nodiscard]] static std::unique_ptr<JobCgroup> contain(const CgroupDelegation& delegation, pid_t process,
                                                            uint64_t memoryBytes, uint64_t tasks);
    JobCgroup(const JobCgroup&) = delete;
    JobCgroup& operator=(const JobCgroup&) = delete;
    ~JobCgroup();

    // Kills every process in it (cgroup.kill, or each in cgroup.procs on kernels before 5.14).
    void kill() const;
    // Whether the kernel killed a process of it for passing memory.max (memory.events).
    [[nodiscard]] bool outOfMemory() const;

private:
    explicit JobCgroup(std::filesystem::path folder) : folder_(std::move(folder)) {}
    std::filesystem::path folder_;
};

}  // namespace halvik::server
