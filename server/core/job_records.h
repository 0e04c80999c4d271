// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The job records the server queues: what a client handed over for a script job or a mail job,
// how the delivery of a mail has gone so far, and why a job failed.
#pragma once

#include "halvik/script/value.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

namespace halvik::server {

// A script job record: "path" (the script file; something existed there on acceptance),
// "param" (always present) and "function" (absent when the client named none; a non-empty text,
// or a value of another kind, which fails when the job runs).
struct ScriptJob {
    std::u16string path;
    script::Value param;
    std::optional<script::Value> function;
};

// A mail job record: "Body" (text, attributed text or, never sent, anything else), "Subject"
// and "To" (texts; other kinds fail when the job runs).
struct MailJob {
    script::Value body;
    script::Value subject;
    script::Value to;
};

// Either job, as the spool keeps it.
using JobRecord = std::variant<ScriptJob, MailJob>;

// A job's place in the spool, in the order of acceptance.
using JobId = uint64_t;

// Where the programs that run a job read its record: a file of the spool, and the byte offset in
// it where the record's frame begins (0 for a job file of its own, more for a job in a segment
// that holds several).
struct JobPlace {
    std::filesystem::path file;
    uint64_t offset = 0;
};

// Why a job failed: a name for the kind of failure and a reason for people. A job's log entry
// is "<operation>: <name>\n<reason>".
struct JobFailure {
    std::string name;
    std::string reason;
    // Whether the cause may pass, so that a later attempt can succeed (the mail server was down,
    // the system had no room for another process); else a retry meets the same refusal.
    bool passing = false;
};

// A moment of wall-clock time, to the millisecond: what mail retries are scheduled by, so that
// a schedule survives a restart and a suspended machine.
using WallTime = std::chrono::sys_time<std::chrono::milliseconds>;

// How the delivery of a mail has gone: kept in the spool beside the mail once an attempt has
// failed, so that its schedule survives a restart.
struct DeliveryState {
    uint32_t attempts = 0;   // attempts that failed so far
    WallTime accepted{};     // when the server took the mail; the give-up time counts from here
    WallTime nextTry{};      // a deferred mail: when it is tried again
    WallTime failedAt{};     // a failed mail: when it failed for good
    std::string lastReason;  // why the last attempt failed, as the log shows it

    bool operator==(const DeliveryState&) const = default;
};

// A job waiting or running: its place in the spool and a few words about it for the log.
struct QueuedJob {
    JobId id = 0;
    std::string summary;
    // Mail jobs: the subject and recipients as lists show them, and how delivery has gone.
    std::string subject, recipients;
    DeliveryState delivery;
};

}  // namespace halvik::server
