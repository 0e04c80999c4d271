// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "mail/mail_delivery.h"

#include "core/job_report.h"
#include "core/passing_errors.h"
#include "mail/sendmail_status.h"
#include "process/child_end_text.h"

#include <fcntl.h>

#include <csignal>
#include <cstring>

namespace halvik::server {
namespace {

// Bounds what a talkative program can make the server hold and put into a failure's text.
constexpr size_t outputLimit = 64 * 1024;

}  // namespace

MailDelivery::MailDelivery(EventLoop& loop, MailPrograms programs,
                           std::function<void(std::optional<JobFailure>)> finished)
    : programs_(std::move(programs)), finished_(std::move(finished)), child_(loop) {}

// Starts the first of two programs that run one after the other in child_: the builder's end leads
// to built(), which starts sendmail, whose end leads to delivered(). The file and the summary are
// stored in members because those steps run after this call has returned.
std::optional<JobFailure> MailDelivery::start(const JobPlace& job, const std::filesystem::path& messageFile,
                                              const std::string& summary) {
    messageFile_ = messageFile;
    summary_ = summary;
    output_.clear();
    WatchedChild::Setup setup{
        .program = {.program = programs_.messageBuilder,
                    .arguments = {"agent-mail-message", "--at", std::to_string(job.offset), job.file.string(),
                                  messageFile.string()}},
        .output = [this](std::string_view piece) { keepOutput(piece); },
        .reports = true,
        .timeLimit = programs_.builderTimeLimit,
        .endLeftovers = true,
    };
    if (const int error = child_.start(std::move(setup), [this](ChildEnd end) { built(end); }))
        return JobFailure{"MessageFailed",
                          "The message builder " + programs_.messageBuilder + " could not be started for " + summary +
                              ": " + std::strerror(error) + ".",
                          startFailurePasses(error)};
    return std::nullopt;
}

// Cuts the piece to the room that is left: with 65,530 bytes held, a piece of 100 adds 6, and
// later ones add nothing. The unsigned subtraction relies on output_ being no longer than the
// limit when a piece arrives.
void MailDelivery::keepOutput(std::string_view piece) { output_.append(piece.substr(0, outputLimit - output_.size())); }

// Every path either calls finished_ once or leaves sendmail running, in which case delivered()
// makes that call.
void MailDelivery::built(const ChildEnd& end) {
    std::optional<JobReport> report;
    // Only a builder that exited by itself has its report read. Success means a decoded report
    // without a failure, so an exit without a readable report counts as failed, whatever its
    // status.
    if (end.way == ChildEnd::Way::exited) report = decodeJobReport(end.report);
    if (!report || report->failure) {
        JobFailure failure;
        if (report) {
            // The builder's own failure is handed on unchanged, including whether it is passing.
            failure = *report->failure;
        } else {
            std::string how = end.way == ChildEnd::Way::timedOut ? "took too long and was stopped"
                              : end.way == ChildEnd::Way::killedBySignal
                                  ? "ended by " + signalName(end.code)
                                  : "exited with status " + std::to_string(end.code);
            // Ended from outside (the kernel's out-of-memory killer, say) or stuck: worth another try.
            const bool passing = end.way != ChildEnd::Way::exited;
            failure = {"MessageFailed", "The message builder " + how + " building " + summary_ + ": " + output_,
                       passing};
        }
        finished_(std::move(failure));
        return;
    }

    // What the builder printed must not appear in a failure of sendmail.
    output_.clear();
    const UniqueFd message(::open(messageFile_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!message) {
        // errno is copied first, since building the strings below may change it.
        const int error = errno;
        finished_(JobFailure{"MessageFailed", "The message of " + summary_ + " cannot be read: " + std::strerror(error),
                             startFailurePasses(error)});
        return;
    }
    // `message` closes when this method returns, so its descriptor is valid for the child_.start
    // call below but must not be kept for later use.
    WatchedChild::Setup setup{
        .program = {.program = programs_.sendmail, .arguments = {"sendmail", "-t", "-i"}, .input = message.get()},
        .output = [this](std::string_view piece) { keepOutput(piece); },
        .reports = false,
        .timeLimit = programs_.sendmailTimeLimit,
        // A transport may hand the message to a delivery process of its own and exit.
        .endLeftovers = false,
    };
    // start() returned long ago, so this error can only be told through finished_. The error text
    // takes the place of the program's output.
    if (const int error = child_.start(std::move(setup), [this](ChildEnd ending) { delivered(ending); })) {
        output_ = programs_.sendmail + ": " + std::strerror(error);
        finished_(deliveryFailed(-1, true));
    }
}

void MailDelivery::delivered(const ChildEnd& end) {
    switch (end.way) {
        case ChildEnd::Way::exited:
            if (end.code == 0) return finished_(std::nullopt);
            return finished_(deliveryFailed(end.code, sendmailStatusPasses(end.code)));
        // Follows the shell's convention for signals: ended by SIGTERM, which is 15, it reports
        // 143.
        case ChildEnd::Way::killedBySignal: return finished_(deliveryFailed(128 + end.code, true));
        case ChildEnd::Way::timedOut:
            // Keeps the note below on a line of its own when the output stopped in the middle of
            // one.
            if (!output_.empty() && output_.back() != '\n') output_ += '\n';
            // Rounded up to whole seconds, so a limit of 1500 ms reads as 2 s and one below a
            // second never as 0 s.
            output_ += "stopped after " +
                       std::to_string(std::chrono::ceil<std::chrono::seconds>(programs_.sendmailTimeLimit).count()) +
                       " s without finishing";
            return finished_(deliveryFailed(128 + SIGKILL, true));
    }
}

JobFailure MailDelivery::deliveryFailed(int status, bool passing) const {
    // Trims line ends through a view, leaving output_ untouched. Output of "no route" and a
    // newline with status 75 gives "sendmail exited with status 75 delivering", the summary, then
    // ": no route".
    std::string_view output = output_;
    while (output.ends_with('\n') || output.ends_with('\r')) output.remove_suffix(1);
    std::string reason = "sendmail exited with status " + std::to_string(status) + " delivering " + summary_;
    if (!output.empty()) reason += ": " + std::string(output);
    return {"DeliveryFailed", std::move(reason), passing};
}

}  // namespace halvik::server
