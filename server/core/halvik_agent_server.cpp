// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "core/halvik_agent_server.h"

#include "core/address_list.h"
#include "core/door_checks.h"
#include "core/job_summary.h"
#include "core/log_text.h"

#include "halvik/system/log.h"
#include "halvik/unicode/encodings.h"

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

}  // namespace

HalvikAgentServer::HalvikAgentServer(Environment environment, Limits limits)
    : environment_(std::move(environment)), limits_(limits) {}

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
    std::string summary = summaryOf(job);
    return accept(scripts2Execute_, uncommittedScripts_, operation, JobRecord(std::move(job)), std::move(summary));
}

bool HalvikAgentServer::sendMail(const std::optional<script::Value>& body, const std::optional<script::Value>& subject,
                                 const std::optional<script::Value>& to) {
    constexpr const char* operation = "sendMail";
    if (!body || !subject || !to) {
        note(operation, std::string("no ") + (!body ? "body" : !subject ? "subject" : "recipient list") + " was given");
        return false;
    }
    MailJob job{*body, *subject, *to};
    std::string summary = summaryOf(job);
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
    return accept(mails2Send_, uncommittedMails_, operation, JobRecord(std::move(job)), std::move(summary));
}

std::optional<JobFailure> HalvikAgentServer::roomForOneMore() const {
    const uint64_t queued =
        scripts2Execute_.size() + mails2Send_.size() + runningScript_.has_value() + runningMail_.has_value();
    if (queued >= limits_.queuedJobs)
        return JobFailure{"QueueFull", "The queue holds " + std::to_string(queued) + " jobs, as many as it may"};
    const std::optional<uint64_t> free = environment_.spoolFreeBytes();
    if (free && *free < limits_.spoolFreeBytes)
        return JobFailure{"QueueFull", "The spool's file system has only " + std::to_string(*free >> 20) +
                                           " MiB free, less than the " + std::to_string(limits_.spoolFreeBytes >> 20) +
                                           " MiB it keeps"};
    return std::nullopt;
}

bool HalvikAgentServer::accept(std::deque<QueuedJob>& queue, size_t& uncommitted, const char* operation,
                               const JobRecord& record, std::string summary) {
    if (std::optional<JobFailure> full = roomForOneMore()) {
        full->reason += "; " + summary + " was refused.";
        logFailure(operation, *full);
        return false;
    }
    std::string error;
    const std::optional<JobId> id = environment_.stage(record, error);
    if (!id) {
        logFailure(operation, {"SpoolFailed", "The job could not be written to the spool (" + error + "); " + summary +
                                                  " was refused."});
        return false;
    }
    queue.push_back({*id, std::move(summary)});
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

void HalvikAgentServer::restore(JobId id, const JobRecord& record) {
    std::string summary = std::visit([](const auto& job) { return summaryOf(job); }, record);
    if (std::holds_alternative<ScriptJob>(record)) scripts2Execute_.push_back({id, std::move(summary)});
    else mails2Send_.push_back({id, std::move(summary)});
    initTimer();
}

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
    if (!scripts2Execute_.empty() && !runningScript_) executeFirstScript();
    if (!mails2Send_.empty() && !runningMail_) sendFirstMail();
}

void HalvikAgentServer::executeFirstScript() {
    runningScript_ = std::move(scripts2Execute_.front());
    scripts2Execute_.pop_front();
    if (std::optional<JobFailure> failure = environment_.startScript(*runningScript_))
        finish(runningScript_, "executeFirstScript", failure);
}

void HalvikAgentServer::sendFirstMail() {
    runningMail_ = std::move(mails2Send_.front());
    mails2Send_.pop_front();
    if (std::optional<JobFailure> failure = environment_.startMail(*runningMail_))
        finish(runningMail_, "sendFirstMail", failure);
}

void HalvikAgentServer::scriptFinished(const std::optional<JobFailure>& failure) {
    finish(runningScript_, "executeFirstScript", failure);
}

void HalvikAgentServer::mailFinished(const std::optional<JobFailure>& failure) {
    finish(runningMail_, "sendFirstMail", failure);
}

void HalvikAgentServer::finish(std::optional<QueuedJob>& running, const char* operation,
                               const std::optional<JobFailure>& failure) {
    if (!running) return;
    if (failure) logFailure(operation, *failure);
    environment_.forget(running->id);
    running.reset();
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

void HalvikAgentServer::logFailure(const char* operation, const JobFailure& failure) {
    const std::string message = std::string(operation) + ": " + logText(failure.name) + "\n" + logText(failure.reason);
    environment_.log(message);
    std::string entry = detail::logEntry(std::time(nullptr), message);
    entry.pop_back();  // the line feed that ends an entry in the file
    if (lastFailures_.size() == lastFailuresKept) lastFailures_.pop_front();
    lastFailures_.push_back(std::move(entry));
}

}  // namespace halvik::server
