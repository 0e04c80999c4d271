// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The job supervisors a server has started, each recorded as a file of a folder (the spool's
// "supervisors"), so that a server started after its predecessor was killed ends whatever that
// one's jobs left running before it runs any job again.
//
// A record is named by the supervisor's pid and holds "<boot id> <pid> <start time>\n" (the
// boot id of /proc/sys/kernel/random/boot_id, the start time in clock ticks after boot as
// /proc/<pid>/stat gives it). A record of another boot, or whose pid has been given to a process
// that started at another time, names nothing left and is only removed. Records are not synced
// to disk: after a crash of the system no process of theirs is left anyway.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <utility>

namespace halvik::server {

class SupervisorRecords {
public:
    // Creates the folder (mode 0700) when it is missing; throws std::runtime_error ("Failed to
    // create folder ...") when it cannot.
    explicit SupervisorRecords(std::filesystem::path folder);

    // Ends each recorded supervisor that still runs, with every process below it (those first,
    // while the supervisor still holds them in its tree), waits until they are gone, and removes
    // every record. How many supervisors it ended.
    size_t endLeftovers();

    // A supervisor's record, removed when this goes: keep it until the supervisor is reaped.
    class Record {
    public:
        Record() = default;
        explicit Record(std::filesystem::path file) : file_(std::move(file)) {}
        Record(Record&& other) noexcept : file_(std::exchange(other.file_, {})) {}
        Record& operator=(Record&& other) noexcept;
        ~Record();

    private:
        std::filesystem::path file_;
    };

    // Records a supervisor just started (a child of the server, not reaped yet). A record that
    // cannot be written is left out: the supervisor still ends its job when the server dies.
    [[nodiscard]] Record add(pid_t supervisor);

private:
    std::filesystem::path folder_;
    std::string bootId_;
};

}  // namespace halvik::server
