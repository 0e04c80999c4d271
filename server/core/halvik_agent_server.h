// The job server: two queues of mail and script jobs, worked off by a 0.1 s dispatch timer.
// Plain C++: the bus, the clock, the file system, mail delivery and the script runtime reach it
// through the functions of its Environment, so it runs the same in a test and in the daemon.
#pragma once

#include "core/job_records.h"
#include "mail/mail_message.h"
#include "mail/sendmail.h"

#include <deque>
#include <functional>
#include <optional>
#include <string>

namespace halvik::server {

class HalvikAgentServer {
public:
    struct Environment {
        // Starts the repeating 0.1 s timer whose ticks call actionHandler; stops it.
        std::function<void()> startTimer;
        std::function<void()> stopTimer;
        // Whether a file or folder exists at the path.
        std::function<bool(const std::u16string& path)> fileExists;
        // Builds the MIME message of a mail (mail_message.h); throws when it cannot.
        std::function<std::string(const MailContent& content)> composeMail;
        // Hands a finished MIME message to the system's mail delivery.
        std::function<DeliveryOutcome(const std::string& message)> deliverMail;
        // Loads, compiles if needed, and runs a script job; the failure, if any. May also throw.
        std::function<std::optional<JobFailure>(const ScriptJob& job)> runScript;
        // Appends one entry (UTF-8, may span lines) to the log.
        std::function<void(const std::string& entry)> log;
    };

    explicit HalvikAgentServer(Environment environment);
    HalvikAgentServer(const HalvikAgentServer&) = delete;
    HalvikAgentServer& operator=(const HalvikAgentServer&) = delete;
    // Stops the timer if it runs; queued jobs are dropped (workOff first to run them).
    ~HalvikAgentServer();

    // Queues a script job and starts the timer; false (nothing changes) when param or path is
    // absent, or the path is no text or nothing exists there. The function is not looked at
    // here: an empty text counts as none, any other kind than text fails when the job runs.
    bool executeScript(const std::optional<script::Value>& path, const std::optional<script::Value>& function,
                       const std::optional<script::Value>& param);
    // Queues a mail job and starts the timer; false (nothing changes) when any of the three is
    // absent. Their kinds are looked at only when the job runs.
    bool sendMail(const std::optional<script::Value>& body, const std::optional<script::Value>& subject,
                  const std::optional<script::Value>& to);
    // True exactly while the timer runs: from the first accepted job until the first tick that
    // finds both queues empty.
    [[nodiscard]] bool stillBusy() const { return timerRunning_; }

    // Starts the timer unless it runs already: there is never more than one.
    void initTimer();
    // One tick: counts both queues first, then runs the oldest script job if there was one and
    // the oldest mail job if there was one; when both were empty, stops the timer.
    void actionHandler();
    // Run and remove the oldest job of their queue, whatever happens; every failure is logged
    // and none escapes. Each expects its queue not to be empty.
    void executeFirstScript();
    void sendFirstMail();

    // Runs ticks back to back, without the timer's pacing, until both queues are empty and the
    // timer is stopped. When `stopNow` answers true before a tick, every job still queued is
    // logged as not run, one entry each, and dropped.
    void workOff(const std::function<bool()>& stopNow);

    [[nodiscard]] const std::deque<ScriptJob>& scripts2Execute() const { return scripts2Execute_; }
    [[nodiscard]] const std::deque<MailJob>& mails2Send() const { return mails2Send_; }

private:
    void logFailure(const char* operation, const JobFailure& failure);

    Environment environment_;
    std::deque<ScriptJob> scripts2Execute_;
    std::deque<MailJob> mails2Send_;
    bool timerRunning_ = false;
};

}  // namespace halvik::server
