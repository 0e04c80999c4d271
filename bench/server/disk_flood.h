// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Another program filling the disk: a child process that writes a file in 1 MiB blocks without
// ever syncing it, so that the file system holds a stream of dirty data that anybody's sync of
// the whole file system has to wait for.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace halvik::bench {

class DiskFlood {
public:
    // Writes `bytes` to `file` and ends; with `again`, empties the file and writes it again, until
    // the flood is stopped. Throws when the process cannot be started.
    DiskFlood(const std::filesystem::path& file, uint64_t bytes, bool again) : file_(file) {
        const std::string name = file.string();
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("cannot start the disk flood");
        if (pid_ == 0) flood(name.c_str(), bytes, again);
    }
    DiskFlood(const DiskFlood&) = delete;
    DiskFlood& operator=(const DiskFlood&) = delete;
    ~DiskFlood() {
        if (running()) ::kill(pid_, SIGKILL);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
        std::error_code ignored;
        std::filesystem::remove(file_, ignored);
    }

    // Whether it still writes; false also when it failed.
    bool running() {
        if (ended_) return false;
        int status = 0;
        ended_ = ::waitpid(pid_, &status, WNOHANG) == pid_;
        if (ended_) pid_ = -1;
        return !ended_;
    }

private:
    // The child: only calls that are safe after a fork in a program with threads.
    [[noreturn]] static void flood(const char* name, uint64_t bytes, bool again) {
        static char block[1 << 20];
        for (char& byte : block) byte = 'f';
        const int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) ::_exit(1);
        do {
            if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) ::_exit(1);
            for (uint64_t written = 0; written < bytes; written += sizeof block)
                if (::write(fd, block, sizeof block) != static_cast<ssize_t>(sizeof block)) ::_exit(1);
        } while (again);
        ::_exit(0);
    }

    std::filesystem::path file_;
    pid_t pid_ = -1;
    bool ended_ = false;
};

}  // namespace halvik::bench
