// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The job server: two queues of mail and script jobs, worked off from a 0.1 s dispatch timer.
//
// Plain C++: the timer, the file system, the spool, the programs that run the jobs and the log
// reach it through the functions of its Environment, so it runs the same in a test and in the
// daemon.
//
// Jobs take time, and they run outside the server, so that a call is always answered at once.
// One tick starts the oldest script job if no script job is running and the oldest mail job if
// no mail job is running: at most one job of each kind runs at a time, and each queue runs in
// order. The environment reports the end of each job it started (scriptFinished, mailFinished).
// stillBusy is true from the first accepted job until the first tick that finds both queues
// empty and nothing running; that tick stops the timer.
//
// A job is accepted only once it is in the spool: calls stage their jobs, commitAccepted makes
// a whole turn's jobs durable at once, and only then are the calls answered. A job's record
// leaves the spool when the job has run or its failure has been logged.
#pragma once

#include "core/job_records.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

namespace halvik::server {

// A job waiting or running: its place in the spool and a few words about it for the log.
struct QueuedJob {
    JobId id = 0;
    std::string summary;
};

// What lies at a script path.
enum class PathKind { missing, regularFile, folder, other };

class HalvikAgentServer {
public:
    struct Environment {
        // Starts the repeating 0.1 s timer whose ticks call actionHandler; stops it.
        std::function<void()> startTimer;
        std::function<void()> stopTimer;
        std::function<PathKind(const std::u16string& path)> pathKind;
        // Writes a job to the spool, not yet durable; its id, or std::nullopt with `error`.
        std::function<std::optional<JobId>(const JobRecord& record, std::string& error)> stage;
        // Makes every staged job durable; false with `error` when that failed.
        std::function<bool(std::string& error)> commit;
        // Removes a job from the spool, once it is done with.
        std::function<void(JobId id)> forget;
        // The free space of the spool's file system in bytes; std::nullopt when it is not known.
        std::function<std::optional<uint64_t>()> spoolFreeBytes;
        // Start running a job; the failure when it could not be started, else its end comes
        // through scriptFinished or mailFinished.
        std::function<std::optional<JobFailure>(const QueuedJob& job)> startScript;
        std::function<std::optional<JobFailure>(const QueuedJob& job)> startMail;
        // Appends one entry (UTF-8, two lines) to the log.
        std::function<void(const std::string& entry)> log;
        // One line for standard error only, about a call refused without a log entry.
        std::function<void(const std::string& line)> note;
    };

    struct Limits {
        uint64_t queuedJobs = 100'000;          // waiting and running, both kinds
        uint64_t spoolFreeBytes = 64ull << 20;  // below this, no job is taken
        uint64_t recipients = 1000;             // mailboxes in "To"
        uint64_t mailBytes = 25ull << 20;       // body, subject and recipients (contentSize)
    };

    HalvikAgentServer(Environment environment, Limits limits);
    HalvikAgentServer(const HalvikAgentServer&) = delete;
    HalvikAgentServer& operator=(const HalvikAgentServer&) = delete;
    // Stops the timer if it runs. Queued jobs stay in the spool.
    ~HalvikAgentServer();

    // Takes a script job; false when param or path is absent, the path no text or nothing is
    // there (each noted on standard error, as the log holds failures only), and false with a log
    // entry when the path is neither a regular file nor a folder, the handler name (absent, null
    // or empty for none) is no Lua identifier, the queue is full or the spool fails.
    bool executeScript(const std::optional<script::Value>& path, const std::optional<script::Value>& function,
                       const std::optional<script::Value>& param);
    // Takes a mail job; false when any of the three is absent (noted), and false with a log entry
    // when "To" is no valid address list or names too many recipients, the mail is too large,
    // the queue is full or the spool fails. The body's and subject's kinds are looked at only
    // when the job runs.
    bool sendMail(const std::optional<script::Value>& body, const std::optional<script::Value>& subject,
                  const std::optional<script::Value>& to);
    // Makes the jobs taken since the last commit durable; their calls may be answered true now.
    // False when the spool failed: those jobs are taken back out of their queues and logged,
    // and their calls must be answered false.
    bool commitAccepted();
    // A job taken back from the spool at start-up, before any call; queued as it was.
    void restore(JobId id, const JobRecord& record);

    // True from the first accepted job until the first tick that finds nothing to do.
    [[nodiscard]] bool stillBusy() const { return timerRunning_; }

    // Starts the timer unless it runs already: there is never more than one.
    void initTimer();
    // One tick: when both queues are empty and nothing runs, stops the timer; otherwise starts
    // the oldest script job unless one runs, then the oldest mail job unless one runs.
    void actionHandler();
    // Start the oldest job of their queue; a job that cannot be started is logged and dropped.
    void executeFirstScript();
    void sendFirstMail();
    // The end of the running job of that kind: its failure, if any, is logged, and it leaves
    // the spool.
    void scriptFinished(const std::optional<JobFailure>& failure);
    void mailFinished(const std::optional<JobFailure>& failure);
    // At a stop that leaves work undone: one log entry counting the jobs that stay in the spool.
    void logJobsLeft();
    // Writes the log entry "<operation>: <name>\n<reason>", caller text made safe (log_text.h),
    // and keeps it among the last failures.
    void logFailure(const char* operation, const JobFailure& failure);

    [[nodiscard]] const std::deque<QueuedJob>& scripts2Execute() const { return scripts2Execute_; }
    [[nodiscard]] const std::deque<QueuedJob>& mails2Send() const { return mails2Send_; }
    [[nodiscard]] const std::optional<QueuedJob>& runningScript() const { return runningScript_; }
    [[nodiscard]] const std::optional<QueuedJob>& runningMail() const { return runningMail_; }
    // The last failures logged (refusals too), oldest first, each as its log entry without the
    // final line feed: "<date> <operation>: <name>\n<reason>".
    [[nodiscard]] const std::deque<std::string>& lastFailures() const { return lastFailures_; }
    static constexpr size_t lastFailuresKept = 10;

private:
    // Room for one more job, or the failure that refuses it.
    [[nodiscard]] std::optional<JobFailure> roomForOneMore() const;
    bool accept(std::deque<QueuedJob>& queue, size_t& uncommitted, const char* operation, const JobRecord& record,
                std::string summary);
    void note(const char* operation, const std::string& why);
    void finish(std::optional<QueuedJob>& running, const char* operation, const std::optional<JobFailure>& failure);

    Environment environment_;
    Limits limits_;
    std::deque<QueuedJob> scripts2Execute_;
    std::deque<QueuedJob> mails2Send_;
    std::optional<QueuedJob> runningScript_;
    std::optional<QueuedJob> runningMail_;
    // The jobs at the back of each queue that were taken since the last commit.
    size_t uncommittedScripts_ = 0;
    size_t uncommittedMails_ = 0;
    bool timerRunning_ = false;
    std::deque<std::string> lastFailures_;
};

}  // namespace halvik::server
