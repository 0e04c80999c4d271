// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "process/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace halvik::server {

// Makes close-on-exec pipes and starts child programs through posix_spawn. The start collects
// descriptor actions and attributes in one setup object, spawns, then opens a pidfd for the new
// process. If the pidfd cannot be had, the child is killed and reaped, so a caller gets either a
// running child with its pidfd or an error with pid -1.
bool makePipe(Pipe& pipe, ServerEnd serverEnd) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    pipe.read.reset(fds[0]);
    pipe.write.reset(fds[1]);
    // The flag belongs to this end's open file description, so the other end still blocks.
    return ::fcntl(serverEnd == ServerEnd::read ? fds[0] : fds[1], F_SETFL, O_NONBLOCK) == 0;
}

namespace {

// posix_spawn's attributes and file actions, released however the start ends.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    void give(int fd, int target) {
        // dup2 leaves the copy without close-on-exec, so the target stays open in the program
        // though the source closes.
        if (fd >= 0) posix_spawn_file_actions_adddup2(&actions, fd, target);
        else posix_spawn_file_actions_addopen(&actions, target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY, 0);
    }
};

}  // namespace

StartedChild startChild(const ChildProgram& child) {
    SpawnSetup setup;
    setup.give(child.input, 0);
    setup.give(child.output, 1);
    setup.give(child.output, 2);
    if (child.report >= 0) setup.give(child.report, 3);

    // A blocked mask and ignored signals outlive exec: without this, a job started by the
    // supervisor would have SIGTERM and SIGCHLD blocked.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    // Group 0 means a new group whose id is the child's pid.
    posix_spawnattr_setpgroup(&setup.attributes, 0);
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    // posix_spawn does not change the argument strings; its signature predates const.
    std::vector<char*> argv;
    for (const std::string& argument : child.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    StartedChild started;
    // posix_spawn returns the error number itself, so errno is not read here.
    started.error =
        ::posix_spawn(&started.pid, child.program.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
    if (started.error != 0) {
        started.pid = -1;
        return started;
    }
    // The child cannot be reaped before this, by anyone but this thread, so the pidfd is its own.
    started.pidfd.reset(static_cast<int>(::syscall(SYS_pidfd_open, started.pid, 0)));
    if (!started.pidfd) {
        // Saved first, as kill and waitid may overwrite errno.
        started.error = errno;
        ::kill(started.pid, SIGKILL);
        siginfo_t ignored{};
        ::waitid(P_PID, static_cast<id_t>(started.pid), &ignored, WEXITED);
        started.pid = -1;
    }
    return started;
}

}  // namespace halvik::server
