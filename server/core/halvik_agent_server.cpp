// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "core/halvik_agent_server.h"

#include "core/address_list.h"
#include "core/door_checks.h"
#include "core/job_summary.h"
#include "core/log_text.h"

#include "halvik/system/log.h"
#include "halvik/unicode/encodings.h"

#include <algorithm>
#include <cstddef>
#include <ctime>

namespace halvik::server {
namespace {

const std::u16string* textOf(const std::optional<script::Value>& value) {
    return value ? value->getIf<std::u16string>() : nullptr;
}

std::string describePathKind(PathKind kind) {
    switch (kind) {
        case PathKind::missing: return "nothing";
        case PathKind::regularFile: return "a file";
        case PathKind::folder: return "a folder";
        case PathKind::other: return "neither a file nor a folder (a FIFO, socket or device)";
    }
    return "something unknown";
}

std::string failedCount(size_t count) {
    return std::to_string(count) + (count == 1 ? " failed mail" : " failed mails");
}

std::string attempts(uint32_t count) { return count == 1 ? "1 attempt" : std::to_string(count) + " attempts"; }

std::string secondsText(std::chrono::milliseconds duration) {
    return std::to_string(std::chrono::ceil<std::chrono::seconds>(duration).count()) + " s";
}

std::string sizeText(uint64_t bytes) {
    return bytes >= (1u << 20) ? std::to_string(bytes >> 20) + " MiB" : std::to_string(bytes >> 10) + " KiB";
}

// A failure's reason cut short enough that what an entry adds after it stays within the log's
// limit for caller text.
std::string reasonLeavingRoom(const JobFailure& failure) { return logText(failure.reason, logTextLimit - 512); }

// The same without a full stop at its end, to be followed by "; ...".
std::string reasonToGoOn(const JobFailure& failure) {
    std::string reason = reasonLeavingRoom(failure);
    if (reason.ends_with('.')) reason.pop_back();
    return reason;
}

QueuedJob queuedMail(JobId id, const MailJob& job, const DeliveryState& delivery) {
    const MailHeadline headline = headlineOf(job);
    return {id, summaryOf(job), logText(headline.subject), logText(headline.recipients), delivery};
}

// A mail taken back from the spool: its reason as the log would show it, whatever the file held.
QueuedJob restoredMail(JobId id, const MailJob& job, DeliveryState delivery) {
    delivery.lastReason = logText(delivery.lastReason);
    return queuedMail(id, job, delivery);
}

}  // namespace

HalvikAgentServer::HalvikAgentServer(Environment environment, Limits limits, RetryPolicy retries)
    : environment_(std::move(environment)), limits_(limits), retries_(retries) {}

HalvikAgentServer::~HalvikAgentServer() {
    if (timerRunning_) environment_.stopTimer();
}

bool HalvikAgentServer::executeScript(const std::optional<script::Value>& path,
                                      const std::optional<script::Value>& function,
                                      const std::optional<script::Value>& param) {
    constexpr const char* operation = "executeScript";
    if (!param) return note(operation, "no parameter was given"), false;
    const std::u16string* file = textOf(path);
    if (!file) return note(operation, path ? "the path is no text" : "no path was given"), false;
    const PathKind kind = environment_.pathKind(*file);
    if (kind == PathKind::missing) return note(operation, "nothing exists at " + encodeUtf8Replacing(*file)), false;
    if (kind == PathKind::other) {
        logFailure(operation, {"NotARegularFile", encodeUtf8Replacing(*file) + " is " + describePathKind(kind) +
                                                      ", not a script file; the job was refused."});
        return false;
    }

    std::optional<script::Value> name;
    if (function && !function->isNull()) {
        const std::u16string* text = textOf(function);
        if (!text) {
            logFailure(operation, {"InvalidHandlerName", "The handler name is a " + kindName(*function) +
                                                             ", not a text; the job for " + encodeUtf8Replacing(*file) +
                                                             " was refused."});
            return false;
        }
        if (!text->empty()) {
            if (!isLuaIdentifier(*text)) {
                logFailure(operation, {"InvalidHandlerName", "\"" + encodeUtf8Replacing(*text) +
                                                                 "\" cannot name a Lua function; the job for " +
                                                                 encodeUtf8Replacing(*file) + " was refused."});
                return false;
            }
            name = *function;
        }
    }
    ScriptJob job{*file, *param, std::move(name)};
    QueuedJob queued;
    queued.summary = summaryOf(job);
    return accept(scripts2Execute_, uncommittedScripts_, operation, JobRecord(std::move(job)), std::move(queued));
}

bool HalvikAgentServer::sendMail(const std::optional<script::Value>& body, const std::optional<script::Value>& subject,
                                 const std::optional<script::Value>& to) {
    constexpr const char* operation = "sendMail";
    if (!body || !subject || !to) {
        note(operation, std::string("no ") + (!body ? "body" : !subject ? "subject" : "recipient list") + " was given");
        return false;
    }
    MailJob job{*body, *subject, *to};
    QueuedJob queued = queuedMail(0, job, {});
    const std::string& summary = queued.summary;
    const std::u16string* recipients = textOf(to);
    if (!recipients) {
        logFailure(operation, {"InvalidRecipients",
                               "\"To\" is a " + kindName(*to) + ", not an address list; " + summary + " was refused."});
        return false;
    }
    const AddressListCheck addresses = checkAddressList(encodeUtf8Replacing(*recipients), limits_.recipients);
    if (!addresses.accepted()) {
        logFailure(operation, {addresses.mailboxes > limits_.recipients ? "TooManyRecipients" : "InvalidRecipients",
                               addresses.refusal + "; " + summary + " was refused."});
        return false;
    }
    const uint64_t size = contentSize(*body) + contentSize(*subject) + contentSize(*to);
    if (size > limits_.mailBytes) {
        logFailure(operation,
                   {"MailTooLarge", "The mail holds " + std::to_string(size) + " bytes, more than the " +
                                        std::to_string(limits_.mailBytes) + " allowed; " + summary + " was refused."});
        return false;
    }
    queued.delivery.accepted = environment_.now();
    return accept(mails2Send_, uncommittedMails_, operation, JobRecord(std::move(job)), std::move(queued));
}

std::optional<JobFailure> HalvikAgentServer::roomForOneMore() {
    const SpoolRoom room = environment_.spoolRoom();
    if (room.remade) dropLostJobs();
    if (room.unavailable) return JobFailure{"SpoolUnavailable", "The spool cannot take jobs now: " + *room.unavailable};
    const uint64_t queued = scripts2Execute_.size() + mails2Send_.size() + runningScript_.has_value() +
                            runningMail_.has_value() + deferred_.size();
    if (queued >= limits_.queuedJobs)
        return JobFailure{"QueueFull", "The queue holds " + std::to_string(queued) + " jobs, as many as it may"};
    // A small file system keeps a twentieth free, so that it can still take small jobs.
    const uint64_t reserve = std::min(limits_.spoolFreeBytes, room.totalBytes / 20);
    if (room.freeBytes < reserve)
        return JobFailure{"QueueFull", "The spool's file system has only " + sizeText(room.freeBytes) +
                                           " free, less than the " + sizeText(reserve) + " it keeps"};
    return std::nullopt;
}

void HalvikAgentServer::dropLostJobs() {
    // The jobs taken in this turn are refused by the commit, which cannot find their files.
    const size_t scripts = scripts2Execute_.size() - uncommittedScripts_ + runningScript_.has_value();
    const size_t mails = mails2Send_.size() - uncommittedMails_ + runningMail_.has_value() + deferred_.size();
    const size_t failed = failed_.size();
    scripts2Execute_.erase(scripts2Execute_.begin(),
                           scripts2Execute_.end() - static_cast<std::ptrdiff_t>(uncommittedScripts_));
    mails2Send_.erase(mails2Send_.begin(), mails2Send_.end() - static_cast<std::ptrdiff_t>(uncommittedMails_));
    runningScriptLost_ = runningScript_.has_value();
    runningMailLost_ = runningMail_.has_value();
    deferred_.clear();
    nextTries_.clear();
    failed_.clear();
    updateRetryAlarm();
    std::string reason = "The spool folder had been removed or moved away and was made again";
    if (scripts + mails + failed > 0)
        reason += "; " + jobCount(scripts, "script") + ", " + jobCount(mails, "mail") + " and " + failedCount(failed) +
                  " kept in it are lost";
    logFailure("spool", {"SpoolRemade", reason + "."});
}

bool HalvikAgentServer::accept(std::deque<QueuedJob>& queue, size_t& uncommitted, const char* operation,
                               const JobRecord& record, QueuedJob job) {
    if (std::optional<JobFailure> full = roomForOneMore()) {
        full->reason += "; " + job.summary + " was refused.";
        logFailure(operation, *full);
        return false;
    }
    std::string error;
    const std::optional<JobId> id = environment_.stage(record, error);
    if (!id) {
        logFailure(operation, {"SpoolFailed", "The job could not be written to the spool (" + error + "); " +
                                                  job.summary + " was refused."});
        return false;
    }
    job.id = *id;
    queue.push_back(std::move(job));
    ++uncommitted;
    initTimer();
    return true;
}

bool HalvikAgentServer::commitAccepted() {
    if (uncommittedScripts_ == 0 && uncommittedMails_ == 0) return true;
    std::string error;
    const bool committed = environment_.commit(error);
    for (auto [queue, uncommitted, operation] : {std::tuple{&scripts2Execute_, &uncommittedScripts_, "executeScript"},
                                                 std::tuple{&mails2Send_, &uncommittedMails_, "sendMail"}}) {
        if (!committed) {
            for (auto job = queue->end() - static_cast<std::ptrdiff_t>(*uncommitted); job != queue->end(); ++job)
                logFailure(operation, {"SpoolFailed", "The spool could not keep the job (" + error + "); " +
                                                          job->summary + " was refused."});
            queue->erase(queue->end() - static_cast<std::ptrdiff_t>(*uncommitted), queue->end());
        }
        *uncommitted = 0;
    }
    return committed;
}

void HalvikAgentServer::restore(JobId id, const JobRecord& record, const DeliveryState& delivery) {
    if (const auto* script = std::get_if<ScriptJob>(&record)) {
        QueuedJob queued;
        queued.id = id;
        queued.summary = summaryOf(*script);
        scripts2Execute_.push_back(std::move(queued));
        initTimer();
        return;
    }
    QueuedJob mail = restoredMail(id, std::get<MailJob>(record), delivery);
    if (mail.delivery.accepted == WallTime{}) mail.delivery.accepted = environment_.now();
    if (mail.delivery.attempts == 0) {
        mails2Send_.push_back(std::move(mail));
        initTimer();
        return;
    }
    nextTries_.emplace(mail.delivery.nextTry, id);
    deferred_.emplace(id, std::move(mail));
    updateRetryAlarm();
}

void HalvikAgentServer::restoreFailed(JobId id, const MailJob& record, const DeliveryState& delivery) {
    failed_.emplace(id, restoredMail(id, record, delivery));
}

void HalvikAgentServer::restored() { logExpiredFailed(removeExpiredFailed(environment_.now())); }

void HalvikAgentServer::initTimer() {
    if (timerRunning_) return;
    environment_.startTimer();
    timerRunning_ = true;
}

void HalvikAgentServer::actionHandler() {
    const bool idle = scripts2Execute_.empty() && mails2Send_.empty() && !runningScript_ && !runningMail_;
    if (idle) {
        if (timerRunning_) {
            environment_.stopTimer();
            timerRunning_ = false;
        }
        return;
    }
    if (!scripts2Execute_.empty() && !runningScript_) {
        if (scriptTicksToWait_ > 0) --scriptTicksToWait_;
        else executeFirstScript();
    }
    if (!mails2Send_.empty() && !runningMail_) sendFirstMail();
}

void HalvikAgentServer::executeFirstScript() {
    constexpr const char* operation = "executeFirstScript";
    std::optional<JobFailure> failure = environment_.startScript(scripts2Execute_.front());
    if (failure && failure->passing) {
        const std::chrono::milliseconds wait = retries_.scriptStart.after(++scriptStartFailures_);
        scriptTicksToWait_ = static_cast<uint64_t>(std::max<int64_t>(wait / std::chrono::milliseconds(100) - 1, 0));
        // Only the first of a run of failures: the log says the job waits, not each time it waits.
        if (scriptStartFailures_ == 1)
            logFailure(operation,
                       {failure->name, reasonLeavingRoom(*failure) +
                                           " The job stays first in its queue and is tried again after " +
                                           secondsText(wait) + ", then after twice as long each time, up to " +
                                           secondsText(retries_.scriptStart.longest) + "."});
        return;
    }
    scriptStartFailures_ = 0;
    runningScript_ = std::move(scripts2Execute_.front());
    scripts2Execute_.pop_front();
    if (failure) scriptFinished(failure);
}

void HalvikAgentServer::sendFirstMail() {
    runningMail_ = std::move(mails2Send_.front());
    mails2Send_.pop_front();
    if (std::optional<JobFailure> failure = environment_.startMail(*runningMail_)) mailFinished(failure);
}

void HalvikAgentServer::scriptFinished(const std::optional<JobFailure>& failure) {
    if (!runningScript_) return;
    if (failure) logFailure("executeFirstScript", *failure);
    if (!std::exchange(runningScriptLost_, false)) environment_.forget(runningScript_->id);
    runningScript_.reset();
}

void HalvikAgentServer::mailFinished(const std::optional<JobFailure>& failure) {
    if (!runningMail_) return;
    QueuedJob mail = std::move(*runningMail_);
    runningMail_.reset();
    if (std::exchange(runningMailLost_, false)) {
        if (failure) logFailure("sendFirstMail", *failure);
        return;
    }
    mailEnded(std::move(mail), failure);
}

void HalvikAgentServer::mailEnded(QueuedJob mail, const std::optional<JobFailure>& failure) {
    if (!failure) {
        if (mail.delivery.attempts > 0)
            log("sendFirstMail",
                {"DeliveredAfterRetry", mail.summary + ", accepted at " + wallTimeText(mail.delivery.accepted) +
                                            ", was delivered at attempt " + std::to_string(mail.delivery.attempts + 1) +
                                            "."});
        environment_.forget(mail.id);
        return;
    }
    const WallTime now = environment_.now();
    ++mail.delivery.attempts;
    mail.delivery.lastReason = logText(failure->reason);
    if (failure->passing && now < mail.delivery.accepted + retries_.giveUp) defer(std::move(mail), *failure, now);
    else keepFailed(std::move(mail), *failure, now);
}

void HalvikAgentServer::defer(QueuedJob mail, const JobFailure& failure, WallTime now) {
    DeliveryState& delivery = mail.delivery;
    const WallTime giveUpAt = delivery.accepted + retries_.giveUp;
    delivery.nextTry = std::min(now + retries_.mail.after(delivery.attempts), giveUpAt);
    std::string error;
    const bool kept = environment_.keepDeferred(mail.id, delivery, error);
    // Its schedule is in memory either way; a restart without it only tries the mail sooner.
    const std::string unkept = kept ? "" : " Its schedule could not be kept in the spool (" + error + ").";
    if (delivery.attempts == 1)
        logFailure("sendFirstMail",
                   {"DeliveryDeferred", reasonToGoOn(failure) + "; the mail stays in the spool, is tried again at " +
                                            wallTimeText(delivery.nextTry) + " and given up at " +
                                            wallTimeText(giveUpAt) + "." + unkept});
    else if (!kept) environment_.note("sendFirstMail: deferred mail " + std::to_string(mail.id) + ":" + unkept);
    nextTries_.emplace(delivery.nextTry, mail.id);
    deferred_.emplace(mail.id, std::move(mail));
    updateRetryAlarm();
}

void HalvikAgentServer::keepFailed(QueuedJob mail, JobFailure failure, WallTime now) {
    mail.delivery.failedAt = now;
    const std::string id = std::to_string(mail.id);
    std::string reason = reasonToGoOn(failure) + "; the mail ";
    if (failure.passing) {
        failure.name = "DeliveryFailed";
        reason += "was not delivered within " + secondsText(retries_.giveUp) + " of its acceptance";
    } else {
        reason += "was refused for good";
    }
    reason += " (" + attempts(mail.delivery.attempts) + ")";
    std::string error;
    if (!environment_.keepFailed(mail.id, mail.delivery, error)) {
        logFailure("sendFirstMail", {failure.name, reason + "; it could not be kept as failed mail (" + error +
                                                       ") and stays in the spool until the next start."});
        return;
    }
    logFailure("sendFirstMail", {failure.name, reason + " and is kept as failed mail " + id + " (agent-client retry " +
                                                   id + " sends it again)."});
    const size_t removed = removeExpiredFailed(now);
    failed_.emplace(mail.id, std::move(mail));
    logExpiredFailed(removed);
}

size_t HalvikAgentServer::removeExpiredFailed(WallTime now) {
    size_t removed = 0;
    for (auto mail = failed_.begin(); mail != failed_.end();) {
        if (mail->second.delivery.failedAt + retries_.failedKept > now) {
            ++mail;
            continue;
        }
        environment_.removeFailed(mail->first);
        mail = failed_.erase(mail);
        ++removed;
    }
    return removed;
}

void HalvikAgentServer::logExpiredFailed(size_t removed) {
    if (removed == 0) return;
    const auto days = std::chrono::floor<std::chrono::days>(retries_.failedKept).count();
    log("failed", {"FailedMailRemoved", failedCount(removed) + " kept longer than " + std::to_string(days) +
                                            (days == 1 ? " day" : " days") + (removed == 1 ? " was" : " were") +
                                            " removed from the spool."});
}

void HalvikAgentServer::retryDue() {
    const SpoolRoom room = environment_.spoolRoom();
    if (room.remade) dropLostJobs();
    retryAlarm_.reset();  // it has gone off
    const WallTime now = environment_.now();
    bool due = false;
    while (!nextTries_.empty() && nextTries_.begin()->first <= now) {
        const JobId id = nextTries_.begin()->second;
        nextTries_.erase(nextTries_.begin());
        mails2Send_.push_back(std::move(deferred_.extract(id).mapped()));
        due = true;
    }
    if (due) initTimer();
    updateRetryAlarm();
}

uint32_t HalvikAgentServer::flush() {
    const auto flushed = static_cast<uint32_t>(deferred_.size());
    for (auto& [id, mail] : deferred_) mails2Send_.push_back(std::move(mail));
    deferred_.clear();
    nextTries_.clear();
    if (flushed > 0) initTimer();
    updateRetryAlarm();
    return flushed;
}

HalvikAgentServer::RetryResult HalvikAgentServer::retryFailed(JobId id, std::string& error) {
    const auto found = failed_.find(id);
    if (found == failed_.end()) {
        error = "There is no failed mail " + std::to_string(id) + ".";
        return RetryResult::unknown;
    }
    DeliveryState fresh;
    fresh.accepted = environment_.now();
    if (!environment_.takeBackFailed(id, fresh, error)) return RetryResult::spoolFailed;
    found->second.delivery = fresh;
    mails2Send_.push_back(std::move(found->second));
    failed_.erase(found);
    initTimer();
    return RetryResult::queued;
}

void HalvikAgentServer::updateRetryAlarm() {
    std::optional<WallTime> earliest;
    if (!nextTries_.empty()) earliest = nextTries_.begin()->first;
    if (earliest == retryAlarm_) return;
    retryAlarm_ = earliest;
    environment_.setRetryAlarm(earliest);
}

void HalvikAgentServer::logJobsLeft() {
    const size_t scripts = scripts2Execute_.size() + runningScript_.has_value();
    const size_t mails = mails2Send_.size() + runningMail_.has_value();
    if (scripts + mails == 0) return;
    logFailure("stop", {"JobsLeft", jobCount(scripts, "script") + " and " + jobCount(mails, "mail") +
                                        " stay in the spool and run when the server starts again."});
}

void HalvikAgentServer::note(const char* operation, const std::string& why) {
    environment_.note(std::string(operation) + " refused: " + logText(why));
}

void HalvikAgentServer::log(const char* operation, const JobFailure& entry) {
    environment_.log(std::string(operation) + ": " + logText(entry.name) + "\n" + logText(entry.reason));
}

void HalvikAgentServer::logFailure(const char* operation, const JobFailure& failure) {
    const std::string message = std::string(operation) + ": " + logText(failure.name) + "\n" + logText(failure.reason);
    environment_.log(message);
    std::string entry = detail::logEntry(std::time(nullptr), message);
    entry.pop_back();  // the line feed that ends an entry in the file
    if (lastFailures_.size() == lastFailuresKept) lastFailures_.pop_front();
    lastFailures_.push_back(std::move(entry));
}

}  // namespace halvik::server
