// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "process/process_tree.h"

#include "process/small_file.h"
#include "process/unique_fd.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <charconv>
#include <csignal>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace halvik::server {
namespace {

// The numbers of a line separated by blanks, in order, up to the first that is none. Signed:
// a real-time process's priority in stat is negative.
std::vector<int64_t> numbersOf(std::string_view text) {
    std::vector<int64_t> numbers;
    const char* at = text.data();
    const char* const end = text.data() + text.size();
    while (at < end) {
        while (at < end && (*at == ' ' || *at == '\n')) ++at;
        int64_t number = 0;
        const auto [next, error] = std::from_chars(at, end, number);
        if (error != std::errc()) break;
        numbers.push_back(number);
        at = next;
    }
    return numbers;
}

// Each pid in a folder of /proc whose entries are named by pids.
std::vector<pid_t> pidsIn(const std::string& folder) {
    std::vector<pid_t> pids;
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.c_str()), ::closedir);
    if (!listing) return pids;
    for (const dirent* entry; (entry = ::readdir(listing.get())) != nullptr;) {
        const std::string_view name = entry->d_name;
        pid_t pid = 0;
        const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (error == std::errc() && end == name.data() + name.size()) pids.push_back(pid);
    }
    return pids;
}

// The kernel lists each task's children in /proc/<pid>/task/<tid>/children where it was built
// with CONFIG_PROC_CHILDREN (as distributions build it); that reads only the job's own
// processes. Without it, every process's parent is read from /proc.
bool childrenFilesExist() {
    static const bool exist =
        ::access(("/proc/self/task/" + std::to_string(::gettid()) + "/children").c_str(), R_OK) == 0;
    return exist;
}

std::vector<pid_t> childrenOf(pid_t pid) {
    std::vector<pid_t> children;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task/";
    for (const pid_t task : pidsIn(tasks)) {
        for (const int64_t child : numbersOf(readSmallFile((tasks + std::to_string(task) + "/children").c_str())))
            children.push_back(static_cast<pid_t>(child));
    }
    return children;
}

}  // namespace

std::optional<ProcessFacts> readProcess(pid_t pid) {
    const std::string folder = "/proc/" + std::to_string(pid) + "/";
    const std::string stat = readSmallFile((folder + "stat").c_str());
    // The name in parentheses may hold anything, blanks and parentheses included: the fields
    // that matter follow the last ")".
    const size_t nameEnd = stat.rfind(')');
    if (nameEnd == std::string::npos || nameEnd + 2 >= stat.size()) return std::nullopt;
    ProcessFacts facts;
    facts.pid = pid;
    facts.state = stat[nameEnd + 2];
    // After the state: ppid is field 4 of the line, num_threads field 20, starttime field 22.
    const std::vector<int64_t> fields = numbersOf(std::string_view(stat).substr(nameEnd + 3));
    if (fields.size() < 19) return std::nullopt;
    facts.parent = static_cast<pid_t>(fields[0]);
    facts.tasks = static_cast<uint64_t>(fields[16]);
    facts.startTime = static_cast<uint64_t>(fields[18]);
    // statm: size, resident, shared (file-backed and shared memory) ... in pages.
    const std::vector<int64_t> pages = numbersOf(readSmallFile((folder + "statm").c_str()));
    if (pages.size() >= 3 && pages[1] >= pages[2])
        facts.anonymousBytes =
            static_cast<uint64_t>(pages[1] - pages[2]) * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    return facts;
}

std::vector<ProcessFacts> descendantsOf(pid_t root) {
    std::vector<ProcessFacts> found;
    if (childrenFilesExist()) {
        std::vector<pid_t> pending = childrenOf(root);
        while (!pending.empty()) {
            const pid_t pid = pending.back();
            pending.pop_back();
            const std::optional<ProcessFacts> facts = readProcess(pid);
            if (!facts) continue;
            found.push_back(*facts);
            for (const pid_t child : childrenOf(pid)) pending.push_back(child);
        }
        return found;
    }
    std::unordered_multimap<pid_t, ProcessFacts> byParent;
    for (const pid_t pid : pidsIn("/proc")) {
        if (std::optional<ProcessFacts> facts = readProcess(pid)) byParent.emplace(facts->parent, *facts);
    }
    std::vector<pid_t> pending{root};
    while (!pending.empty()) {
        const pid_t parent = pending.back();
        pending.pop_back();
        const auto [first, last] = byParent.equal_range(parent);
        for (auto it = first; it != last; ++it) {
            found.push_back(it->second);
            pending.push_back(it->second.pid);
        }
    }
    return found;
}

bool signalProcess(const ProcessFacts& process, int signal) {
    const UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, process.pid, 0)));
    if (!pidfd) return false;
    // The pidfd holds whatever process has the pid now: it is the one meant when it started
    // when that one did.
    const std::optional<ProcessFacts> now = readProcess(process.pid);
    if (!now || now->startTime != process.startTime) return false;
    return ::syscall(SYS_pidfd_send_signal, pidfd.get(), signal, nullptr, 0) == 0;
}

size_t killDescendants(pid_t root) {
    size_t living = 0;
    for (const ProcessFacts& process : descendantsOf(root)) {
        if (process.state == 'Z') continue;
        ++living;
        signalProcess(process, SIGKILL);
    }
    return living;
}

}  // namespace halvik::server
