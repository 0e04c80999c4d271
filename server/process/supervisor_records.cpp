// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "process/supervisor_records.h"

#include "process/process_tree.h"
#include "process/unique_fd.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace halvik::server {
namespace {

using namespace std::chrono_literals;

std::string currentBootId() {
    std::string id;
    std::ifstream("/proc/sys/kernel/random/boot_id") >> id;
    return id;
}

// Kills everything below the supervisor round after round until nothing below it lives, then
// the supervisor itself, and waits until it has exited; each wait is bounded, so that a process
// the kernel holds (in uninterruptible sleep) cannot keep the server from starting.
void endSupervisor(const ProcessFacts& supervisor) {
    const UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, supervisor.pid, 0)));
    const auto giveUp = std::chrono::steady_clock::now() + 10s;
    while (killDescendants(supervisor.pid) > 0 && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(5ms);
    if (!signalProcess(supervisor, SIGKILL) || !pidfd) return;
    pollfd exited{pidfd.get(), POLLIN, 0};
    ::poll(&exited, 1, 10'000);
}

}  // namespace

SupervisorRecords::SupervisorRecords(std::filesystem::path folder)
    : folder_(std::move(folder)), bootId_(currentBootId()) {
    if (::mkdir(folder_.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error("Failed to create folder " + folder_.string() + ": " + std::strerror(errno));
}

size_t SupervisorRecords::endLeftovers() {
    size_t ended = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder_, error)) {
        std::string bootId;
        pid_t pid = 0;
        uint64_t startTime = 0;
        std::ifstream(entry.path()) >> bootId >> pid >> startTime;
        const std::optional<ProcessFacts> process = pid > 0 && bootId == bootId_ ? readProcess(pid) : std::nullopt;
        if (process && process->startTime == startTime) {
            endSupervisor(*process);
            ++ended;
        }
        std::filesystem::remove(entry.path(), error);
    }
    return ended;
}

SupervisorRecords::Record SupervisorRecords::add(pid_t supervisor) {
    const std::optional<ProcessFacts> process = readProcess(supervisor);
    if (!process) return {};
    // The folder goes with the spool folder when someone removes that, and the spool makes it anew.
    if (::mkdir(folder_.c_str(), 0700) != 0 && errno != EEXIST) return {};
    const std::filesystem::path file = folder_ / std::to_string(supervisor);
    std::ofstream(file) << bootId_ << " " << supervisor << " " << process->startTime << "\n";
    return Record(file);
}

SupervisorRecords::Record& SupervisorRecords::Record::operator=(Record&& other) noexcept {
    if (this != &other) {
        Record gone(std::move(*this));
        file_ = std::exchange(other.file_, {});
    }
    return *this;
}

SupervisorRecords::Record::~Record() {
    std::error_code ignored;
    if (!file_.empty()) std::filesystem::remove(file_, ignored);
}

}  // namespace halvik::server
