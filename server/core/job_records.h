// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The job records the server queues: what a client handed over for a script job or a mail job,
// and why a job failed.
#pragma once

#include "halvik/script/value.h"

#include <cstdint>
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

// Why a job failed: a name for the kind of failure and a reason for people. A job's log entry
// is "<operation>: <name>\n<reason>".
struct JobFailure {
    std::string name;
    std::string reason;
};

}  // namespace halvik::server
