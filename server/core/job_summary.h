// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Short descriptions of jobs, for log entries and the status interface.
#pragma once

#include "core/job_records.h"

#include <cstdint>
#include <string>

namespace halvik::server {

// "\"greet\" of /home/ann/hello.lua", or "the script /home/ann/hello.lua" without a handler name.
[[nodiscard]] std::string summaryOf(const ScriptJob& job);
// "the mail \"Hello\" to ann@example.org"; a subject or recipient list of another kind than text
// shows as its kind: "the mail \"(a number)\" to ...".
[[nodiscard]] std::string summaryOf(const MailJob& job);

// A mail's subject and recipients as the lists of deferred and failed mail show them: each cut
// as a summary cuts it, a value of another kind than text shown as its kind ("(a number)").
struct MailHeadline {
    std::string subject;
    std::string recipients;
};
[[nodiscard]] MailHeadline headlineOf(const MailJob& job);

// A mail's entry for the queue and the lists: its summary and headline, as the log shows text.
[[nodiscard]] QueuedJob queuedMail(JobId id, const MailJob& job, const DeliveryState& delivery);

// The moment in local time, "2026-12-16 10:01:00".
[[nodiscard]] std::string wallTimeText(WallTime time);

// What kind of value it is, in words: "text", "number", "attributed text", "dictionary", ...
[[nodiscard]] std::string kindName(const script::Value& value);

// "1 mail job", "3 script jobs": `kind` is "script" or "mail".
[[nodiscard]] std::string jobCount(uint64_t number, const char* kind);

// Each piece of caller text in a summary is cut to this many bytes, so that a summary stays short.
inline constexpr size_t summaryPieceLimit = 200;

}  // namespace halvik::server
