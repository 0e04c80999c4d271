// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The server's side of mail jobs: has the job's MIME message built into a file by the helper
// program, then hands that file to the system's mail interface, `sendmail -t -i`, and tells how
// it went, without ever blocking the serving loop.
//
// sendmail reads a finished file, never a pipe the server feeds: a server killed in the middle
// of a delivery cannot make the transport see the end of a message that is cut short.
//
// Failures: nothing here throws; how a delivery failed comes back as a JobFailure (passing or
// not, core/job_records.h) through the job's end, and the core logs it and defers or keeps the mail.
#pragma once

#include "core/job_records.h"
#include "loop/event_loop.h"
#include "process/watched_child.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace halvik::server {

struct MailPrograms {
    std::string messageBuilder;  // agent-mail-message
    std::string sendmail = "/usr/sbin/sendmail";
    // A transport that hangs (a mail server that takes the connection and never answers) is
    // stopped after this long; so is a message builder, which needs far less.
    std::chrono::milliseconds sendmailTimeLimit = std::chrono::minutes(10);
    std::chrono::milliseconds builderTimeLimit = std::chrono::minutes(1);
};

class MailDelivery {
public:
    MailDelivery(EventLoop& loop, MailPrograms programs, std::function<void(std::optional<JobFailure>)> finished);

    // Builds the message of the job at `job` into `messageFile`, then runs `sendmail -t -i`
    // (recipients from the message's headers, so no outside text reaches its command line; a
    // line holding a single dot does not end the message) with that file as its input.
    // The failure when the builder cannot be started; else `finished` is called at the end:
    // the builder's own failure ("UnsupportedBody", "InvalidHeader", "MessageFailed"), or
    // "DeliveryFailed" when sendmail did not exit with status 0 (its status, 128 + the signal
    // that ended it, 137 when it was stopped at its time limit, -1 when it could not be
    // started, and what it printed). A failure passes (JobFailure::passing) when a later
    // attempt may succeed: sendmail's status as mail/sendmail_status.h tells, sendmail or the
    // builder ended from outside or not started, a builder that could not write to the spool.
    [[nodiscard]] std::optional<JobFailure> start(const JobPlace& job, const std::filesystem::path& messageFile,
                                                  const std::string& summary);
    [[nodiscard]] bool running() const { return child_.running(); }
    // Kills the builder or sendmail, with what it started; `finished` is not called.
    void abandon() { child_.abandon(); }

private:
    void keepOutput(std::string_view piece);
    void built(const ChildEnd& end);
    void delivered(const ChildEnd& end);
    [[nodiscard]] JobFailure deliveryFailed(int status, bool passing) const;

    MailPrograms programs_;
    std::function<void(std::optional<JobFailure>)> finished_;
    WatchedChild child_;
    std::filesystem::path messageFile_;
    std::string summary_;
    std::string output_;  // what the running program printed, up to outputLimit
};

}  // namespace halvik::server
