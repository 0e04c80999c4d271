// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Tests the job server makes of a call's arguments before it takes a job.
#pragma once

#include "core/job_records.h"
#include "halvik/script/value.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace halvik::server {

// What lies at a script path.
enum class PathKind { missing, regularFile, folder, other };

// A call refused at the door: `failure` goes to the log, or, when `noted`, only its reason to
// standard error (the log holds failures, not calls that lacked an argument).
struct Refusal {
    const char* operation;  // "executeScript" or "sendMail"
    JobFailure failure;
    bool noted = false;
};

// A call's job that passed the checks: the record to keep, its entry for the queue (no id yet)
// and what its arguments weigh (contentSize).
struct Candidate {
    JobRecord record;
    QueuedJob queued;
    uint64_t size = 0;
};

using CheckedCall = std::variant<Refusal, Candidate>;

// The checks of a call that need nothing of the server's state, so that they may run on any
// thread, several at once: the arguments there, the recipients, the mail's size, the handler
// name and what lies at the script path. The arguments are taken, so a big one is not copied.
class CallChecks {
public:
    CallChecks(uint64_t recipients, uint64_t mailBytes, std::function<PathKind(const std::u16string& path)> pathKind);

    // Refused, noted, when param or path is absent, the path no text or nothing is there; refused,
    // logged, when the path is neither a regular file nor a folder or the handler name (absent,
    // null or empty for none) is no Lua identifier.
    [[nodiscard]] CheckedCall script(std::optional<script::Value> path, std::optional<script::Value> function,
                                     std::optional<script::Value> param) const;
    // Refused, noted, when any of the three is absent; refused, logged, when "To" is no valid
    // address list or names too many recipients, or the mail is too large. The body's and
    // subject's kinds are looked at only when the job runs.
    [[nodiscard]] CheckedCall mail(std::optional<script::Value> body, std::optional<script::Value> subject,
                                   std::optional<script::Value> to) const;

private:
    uint64_t recipients_;
    uint64_t mailBytes_;
    std::function<PathKind(const std::u16string& path)> pathKind_;
};

// Whether `name` can be the name of a Lua function a script defines: a letter or '_', then
// letters, digits and '_' (ASCII), and none of Lua's reserved words.
[[nodiscard]] bool isLuaIdentifier(std::u16string_view name);

// What a value weighs in a mail: its texts in UTF-8, its data bytes, 8 bytes for any other
// value, everything nested counted.
[[nodiscard]] uint64_t contentSize(const script::Value& value);

}  // namespace halvik::server
