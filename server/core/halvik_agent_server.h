// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The job server: two queues of mail and script jobs, worked off from a 0.1 s dispatch timer.
//
// Plain C++: the timer, the clock, the file system, the spool, the programs that run the jobs and
// the log reach it through the functions of its Environment, so it runs the same in a test and
// in the daemon.
//
// Jobs take time, and they run outside the server, so that a call is always answered at once.
// One tick starts the oldest script job if no script job is running and the oldest mail job if
// no mail job is running: at most one job of each kind runs at a time, and each queue runs in
// order. The environment reports the end of each job it started (scriptFinished, mailFinished).
// stillBusy is true from the first accepted job until the first tick that finds both queues
// empty and nothing running; that tick stops the timer.
//
// A job is accepted only once it is in the spool. A call's arguments are checked first (checks(),
// which needs none of the server's state and may run on another thread); admit() then looks at
// the queue limit and the spool's room and stages the job; commitAccepted() has the environment
// write the staged jobs and make them durable together, away from the serving thread. Only when
// that commit has ended does a job's call get its answer (decided). One commit runs at a time in
// each lane: the jobs of the calls that come meanwhile wait for the next, which starts as soon as
// it ends, so the calls of a busy moment share one sync. A job of Limits::bigJobBytes or more goes
// to the big lane, so that the calls of small jobs do not wait for its write. Jobs join their
// queues in acceptance order (their ids): a small job kept before a big one staged earlier waits
// for it. A job's record leaves the spool when the job has run or its failure has been logged.
//
// Mail whose attempt fails for a passing cause (JobFailure::passing) is deferred: it leaves the
// queue, so it holds back none of the mails behind it, keeps its delivery state in the spool and
// joins the queue again when its next try is due, after the mail backoff, until the give-up time
// since its acceptance has passed. One alarm, set through the environment, wakes the server for
// the earliest next try; deferred mail alone neither keeps the timer running nor makes the
// server busy. Mail refused for good, or given up, is kept as failed mail (in the spool's
// failed/ folder) for the keep time, and can be put back into the queue (retryFailed). A script
// job whose runner cannot be started for a passing cause stays first in its queue and is tried
// again after the script backoff, counted in ticks.
//
// Failures: the core throws nothing of its own. A step that can fail returns its failure, or
// none: a std::optional<JobFailure> where the failure has a name for the bus (a job that could not
// start or ended badly), a std::optional<std::string> where it is text only (a spool that could
// not keep something); the core logs each, answers the call false where one waits, and serves on.
#pragma once

#include "core/backoff.h"
#include "core/door_checks.h"
#include "core/job_records.h"
#include "core/spool_commit.h"
#include "core/spool_room.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace halvik::server {

// When failed jobs are tried again, and how long failed mail is kept.
struct RetryPolicy {
    Backoff mail{std::chrono::minutes(1), std::chrono::hours(1)};
    std::chrono::milliseconds giveUp = std::chrono::days(5);  // after the mail's acceptance
    std::chrono::milliseconds failedKept = std::chrono::days(30);
    Backoff scriptStart{std::chrono::seconds(1), std::chrono::minutes(1)};  // counted in 0.1 s ticks
};

class HalvikAgentServer {
public:
    struct Environment {
        // Starts the repeating 0.1 s timer whose ticks call actionHandler; stops it.
        std::function<void()> startTimer;
        std::function<void()> stopTimer;
        // The wall-clock time now.
        std::function<WallTime()> now;
        // Sets the one alarm that calls retryDue at the given moment, replacing the one set
        // before; std::nullopt: none.
        std::function<void(std::optional<WallTime> when)> setRetryAlarm;
        // What lies at a script path; called by checks(), on whatever thread runs them.
        std::function<PathKind(const std::u16string& path)> pathKind;
        // Takes a job for the next commit of `lane` and gives it its id; nothing is written yet.
        std::function<JobId(JobRecord&& record, CommitLane lane)> stage;
        // Writes the jobs staged in `lane` since its last commit and makes them durable, away
        // from the serving thread; `done` gets the outcome on the serving thread.
        std::function<void(CommitLane lane, std::function<void(const CommitOutcome& outcome)> done)> commit;
        // The call that took the job `id` may be answered now: accepted, or refused (and logged).
        std::function<void(JobId id, bool accepted)> decided;
        // Removes a job from the spool, once it is done with.
        std::function<void(JobId id)> forget;
        // What the spool can take now; it makes its folder again first when it was removed.
        std::function<SpoolRoom()> spoolRoom;
        // The durable changes of a mail's files, made away from the serving thread; `done` gets
        // the failure, or none, on the serving thread.
        // Keeps a deferred mail's delivery state in the spool.
        std::function<void(JobId id, const DeliveryState& state, SpoolChangeDone done)> keepDeferred;
        // Moves a mail into the failed mail with its final state.
        std::function<void(JobId id, const DeliveryState& state, SpoolChangeDone done)> keepFailed;
        // Moves a failed mail back into the queue's spool with the fresh `state`.
        std::function<void(JobId id, const DeliveryState& state, SpoolChangeDone done)> takeBackFailed;
        // Removes a failed mail for good.
        std::function<void(JobId id)> removeFailed;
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
        uint64_t queuedJobs = 100'000;          // waiting, running and deferred, both kinds
        uint64_t spoolFreeBytes = 64ull << 20;  // kept free, or 5 % of the file system if less
        uint64_t recipients = 1000;             // mailboxes in "To"
        uint64_t mailBytes = 25ull << 20;       // body, subject and recipients (contentSize)
        uint64_t bigJobBytes = 1ull << 20;      // from here on a job is committed in the big lane
    };

    HalvikAgentServer(Environment environment, Limits limits, RetryPolicy retries = {});
    HalvikAgentServer(const HalvikAgentServer&) = delete;
    HalvikAgentServer& operator=(const HalvikAgentServer&) = delete;
    // Stops the timer if it runs. Queued jobs stay in the spool.
    ~HalvikAgentServer();

    // The checks a call's arguments pass before its job is taken; they may run on any thread.
    [[nodiscard]] const CallChecks& checks() const { return checks_; }
    // A checked call: a refusal is logged (or noted on standard error), std::nullopt; a job is
    // refused with a log entry when the queue is full or the spool cannot take it (QueueFull,
    // SpoolUnavailable), else staged for the next commit: its id, whose call waits for decided.
    std::optional<JobId> admit(CheckedCall call);
    // The checks and admit together, on this thread: whether the job was staged.
    bool executeScript(const std::optional<script::Value>& path, const std::optional<script::Value>& function,
                       const std::optional<script::Value>& param);
    bool sendMail(const std::optional<script::Value>& body, const std::optional<script::Value>& subject,
                  const std::optional<script::Value>& to);
    // Starts the commit of the jobs staged so far in each lane, unless one runs there (they go
    // with the next) or none is staged. When it ends, each job is queued and its call decided true, or, when the
    // spool did not keep it, logged (SpoolFailed) and decided false.
    void commitAccepted();
    // A job taken back from the spool at start-up, before any call: a script job or a mail
    // without failed attempts is queued as it was, a mail with failed attempts is deferred to
    // its next try. An unknown acceptance time (zero) counts from now.
    void restore(JobId id, const JobRecord& record, const DeliveryState& delivery = {});
    // A failed mail found in the spool at start-up.
    void restoreFailed(JobId id, const MailJob& record, const DeliveryState& delivery);
    // Once everything is taken back: failed mail past its keep time is removed (one log entry).
    void restored();

    // True from the first accepted job until the first tick that finds nothing to do; deferred
    // mail does not count.
    [[nodiscard]] bool stillBusy() const { return timerRunning_; }

    // Starts the timer unless it runs already: there is never more than one.
    void initTimer();
    // One tick: when both queues are empty and nothing runs, stops the timer; otherwise starts
    // the oldest script job unless one runs (or its runner waits to be tried again), then the
    // oldest mail job unless one runs.
    void actionHandler();
    // Start the oldest job of their queue; a job that cannot be started is logged and dropped,
    // or, for a passing cause, a script job is tried again later and a mail is deferred.
    void executeFirstScript();
    void sendFirstMail();
    // The end of the running job of that kind: a script's failure is logged and the job leaves
    // the spool; a delivered mail leaves the spool, a mail that failed is deferred or kept as
    // failed mail, each with a log entry (the first deferral of a mail only).
    void scriptFinished(const std::optional<JobFailure>& failure);
    void mailFinished(const std::optional<JobFailure>& failure);

    // The retry alarm: deferred mail whose next try has come joins the mail queue.
    void retryDue();
    // Every deferred mail joins the mail queue now (the network is back, or someone asked);
    // how many did.
    uint32_t flush();
    // Puts the failed mail `id` back at the end of the mail queue, with its attempts and its
    // give-up time counted afresh, once its files have moved; `done` learns, on this thread,
    // whether it was queued, and when not, why.
    enum class RetryResult { queued, unknown, spoolFailed };
    using RetryDone = std::function<void(RetryResult result, const std::string& error)>;
    void retryFailed(JobId id, RetryDone done);

    // At a stop that leaves work undone: one log entry counting the jobs that stay in the spool.
    void logJobsLeft();
    // Writes the log entry "<operation>: <name>\n<reason>", caller text made safe (log_text.h),
    // and keeps it among the last failures.
    void logFailure(const char* operation, const JobFailure& failure);

    [[nodiscard]] const std::deque<QueuedJob>& scripts2Execute() const { return scripts2Execute_; }
    [[nodiscard]] const std::deque<QueuedJob>& mails2Send() const { return mails2Send_; }
    [[nodiscard]] const std::optional<QueuedJob>& runningScript() const { return runningScript_; }
    [[nodiscard]] const std::optional<QueuedJob>& runningMail() const { return runningMail_; }
    // Deferred and failed mail, by id (acceptance order).
    [[nodiscard]] const std::map<JobId, QueuedJob>& deferredMails() const { return deferred_; }
    [[nodiscard]] const std::map<JobId, QueuedJob>& failedMails() const { return failed_; }
    // The last failures logged (refusals too), oldest first, each as its log entry without the
    // final line feed: "<date> <operation>: <name>\n<reason>".
    [[nodiscard]] const std::deque<std::string>& lastFailures() const { return lastFailures_; }
    static constexpr size_t lastFailuresKept = 10;

private:
    // A staged job, waiting for its commit to end.
    struct StagedJob {
        QueuedJob job;
        bool script;
    };
    // The jobs of one commit lane.
    struct Lane {
        std::vector<StagedJob> staged;      // since the commit that runs, or the last one
        std::vector<StagedJob> committing;  // in the commit that runs
        bool running = false;
    };

    // Room for one more job, or the failure that refuses it.
    [[nodiscard]] std::optional<JobFailure> roomForOneMore();
    // The spool's folder was made again: every job kept in it is gone.
    void dropLostJobs();
    [[nodiscard]] Lane& laneOf(CommitLane lane) { return lanes_[static_cast<size_t>(lane)]; }
    void commitEnded(CommitLane lane, const CommitOutcome& outcome);
    // The kept jobs whose ids come before every job still staged or being written join their queues.
    void queueKeptJobs();
    void note(const char* operation, const std::string& why);
    void log(const char* operation, const JobFailure& entry);
    // What becomes of a mail whose attempt has ended.
    void mailEnded(QueuedJob mail, const std::optional<JobFailure>& failure);
    void defer(QueuedJob mail, const JobFailure& failure, WallTime now);
    void keepFailed(QueuedJob mail, JobFailure failure, WallTime now);
    // Removes failed mail kept longer than the keep time; how many.
    size_t removeExpiredFailed(WallTime now);
    void logExpiredFailed(size_t removed);
    // Sets the alarm to the earliest next try, when that changed.
    void updateRetryAlarm();

    Environment environment_;
    Limits limits_;
    RetryPolicy retries_;
    CallChecks checks_;
    std::deque<QueuedJob> scripts2Execute_;
    std::deque<QueuedJob> mails2Send_;
    std::optional<QueuedJob> runningScript_;
    std::optional<QueuedJob> runningMail_;
    std::map<JobId, QueuedJob> deferred_;
    std::set<std::pair<WallTime, JobId>> nextTries_;  // of the deferred mail, earliest first
    std::optional<WallTime> retryAlarm_;              // as last set
    std::map<JobId, QueuedJob> failed_;
    std::array<Lane, 2> lanes_;  // by CommitLane
    // Jobs kept while a job staged before them is still being written, by id.
    std::map<JobId, StagedJob> keptEarly_;
    bool timerRunning_ = false;
    // The script runner could not be started this many times in a row; the first script job
    // waits this many ticks before it is tried again.
    uint32_t scriptStartFailures_ = 0;
    uint64_t scriptTicksToWait_ = 0;
    // Running jobs whose spool folder was removed under them: their end touches the spool no more.
    bool runningScriptLost_ = false;
    bool runningMailLost_ = false;
    std::deque<std::string> lastFailures_;
};

}  // namespace halvik::server
