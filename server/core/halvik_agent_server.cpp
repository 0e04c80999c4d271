#include "core/halvik_agent_server.h"

#include "mail/mail_job.h"

#include "halvik/system/log.h"
#include "halvik/unicode/encodings.h"

#include <exception>

namespace halvik::server {
namespace {

// The failure an escaped exception stands for: its type's name and its message.
JobFailure failureOfCurrentException() {
    try {
        throw;
    } catch (const std::exception& e) {
        return {failureName(e), e.what()};
    } catch (...) {
        return {"UnknownException", "a job raised something that is not a std::exception"};
    }
}

const std::u16string* textOf(const std::optional<script::Value>& value) {
    return value ? value->getIf<std::u16string>() : nullptr;
}

}  // namespace

HalvikAgentServer::HalvikAgentServer(Environment environment) : environment_(std::move(environment)) {}

HalvikAgentServer::~HalvikAgentServer() {
    if (timerRunning_) environment_.stopTimer();
}

bool HalvikAgentServer::executeScript(const std::optional<script::Value>& path,
                                      const std::optional<script::Value>& function,
                                      const std::optional<script::Value>& param) {
    if (!param) return false;
    const std::u16string* file = textOf(path);
    if (!file || !environment_.fileExists(*file)) return false;
    std::optional<script::Value> name;
    if (function && !function->isNull()) {
        const std::u16string* text = textOf(function);
        if (!text || !text->empty()) name = *function;
    }
    scripts2Execute_.push_back({*file, *param, std::move(name)});
    initTimer();
    return true;
}

bool HalvikAgentServer::sendMail(const std::optional<script::Value>& body, const std::optional<script::Value>& subject,
                                 const std::optional<script::Value>& to) {
    if (!body || !subject || !to) return false;
    mails2Send_.push_back({*body, *subject, *to});
    initTimer();
    return true;
}

void HalvikAgentServer::initTimer() {
    if (timerRunning_) return;
    environment_.startTimer();
    timerRunning_ = true;
}

void HalvikAgentServer::actionHandler() {
    const size_t scriptCount = scripts2Execute_.size();
    const size_t mailCount = mails2Send_.size();
    if (scriptCount != 0) executeFirstScript();
    if (mailCount != 0) sendFirstMail();
    if (scriptCount == 0 && mailCount == 0 && timerRunning_) {
        environment_.stopTimer();
        timerRunning_ = false;
    }
}

void HalvikAgentServer::executeFirstScript() {
    try {
        if (std::optional<JobFailure> failure = environment_.runScript(scripts2Execute_.front()))
            logFailure("executeFirstScript", *failure);
    } catch (...) {
        logFailure("executeFirstScript", failureOfCurrentException());
    }
    scripts2Execute_.pop_front();
}

void HalvikAgentServer::sendFirstMail() {
    try {
        if (std::optional<JobFailure> failure = sendMailJob(mails2Send_.front(), environment_.composeMail, environment_.deliverMail))
            logFailure("sendFirstMail", *failure);
    } catch (...) {
        logFailure("sendFirstMail", failureOfCurrentException());
    }
    mails2Send_.pop_front();
}

void HalvikAgentServer::workOff(const std::function<bool()>& stopNow) {
    while (!scripts2Execute_.empty() || !mails2Send_.empty()) {
        if (stopNow()) {
            for (const ScriptJob& job : scripts2Execute_) {
                std::string reason = "The server stopped before running ";
                if (const std::u16string* name = job.function ? job.function->getIf<std::u16string>() : nullptr)
                    reason.append("\"").append(encodeUtf8Replacing(*name)).append("\"");
                else
                    reason.append("the script");
                reason.append(" of ").append(encodeUtf8Replacing(job.path)).append(".");
                logFailure("executeFirstScript", {"NotRun", reason});
            }
            for (const MailJob& job : mails2Send_)
                logFailure("sendFirstMail", {"NotSent", "The server stopped before sending " + describeMail(job) + "."});
            scripts2Execute_.clear();
            mails2Send_.clear();
            break;
        }
        actionHandler();
    }
    if (timerRunning_) actionHandler();  // the tick that finds both queues empty stops the timer
}

void HalvikAgentServer::logFailure(const char* operation, const JobFailure& failure) {
    environment_.log(std::string(operation) + ": " + failure.name + "\n" + failure.reason);
}

}  // namespace halvik::server
