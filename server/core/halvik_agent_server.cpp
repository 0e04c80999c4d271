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
#include <limits>
#include <memory>

namespace halvik::server {
namespace {

// Carries jobs from admission to their end. A checked job is staged in one of two lanes, committed
// with its lane's batch, and then released in id order to the script or mail queue, from which the
// timer's ticks start at most one script and one mail at a time. A mail that fails waits in
// deferred_ for another try or ends in failed_, and nextTries_ orders the deferred ones by time
// for the retry alarm. The environment does the slow work and answers through callbacks that
// change the same members. No method takes a lock, so calls and callbacks must not overlap.
std::string failedCount(size_t count) {
    return std::to_string(count) + (count == 1 ? " failed mail" : " failed mails");
}

std::string attempts(uint32_t count) { return count == 1 ? "1 attempt" : std::to_string(count) + " attempts"; }

// Rounds up, so a wait is never shown shorter than it is: 1500 ms reads "2 s".
std::string secondsText(std::chrono::milliseconds duration) {
    return std::to_string(std::chrono::ceil<std::chrono::seconds>(duration).count()) + " s";
}

// The shifts round down: 1.5 MiB reads "1 MiB", and anything under 1024 bytes "0 KiB".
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

// A mail taken back from the spool: its reason as the log would show it, whatever the file held.
QueuedJob restoredMail(JobId id, const MailJob& job, DeliveryState delivery) {
    delivery.lastReason = logText(delivery.lastReason);
    return queuedMail(id, job, delivery);
}

}  // namespace

// checks_ reads environment_.pathKind from the member, since the parameter has been moved from by
// then. Members are initialised in the order of their declaration, so environment_ has to be
// declared before checks_.
HalvikAgentServer::HalvikAgentServer(Environment environment, Limits limits, RetryPolicy retries)
    : environment_(std::move(environment)),
      limits_(limits),
      retries_(retries),
      checks_(limits.recipients, limits.mailBytes, environment_.pathKind) {}

// The callbacks handed to the environment hold `this`, so none of them may be called once the
// server is gone.
HalvikAgentServer::~HalvikAgentServer() {
    if (timerRunning_) environment_.stopTimer();
}

// Copies the arguments, because the checks take theirs by value. True means that the job was
// staged; whether the spool keeps it is known only when its commit ends.
bool HalvikAgentServer::executeScript(const std::optional<script::Value>& path,
                                      const std::optional<script::Value>& function,
                                      const std::optional<script::Value>& param) {
    return admit(checks_.script(path, function, param)).has_value();
}

bool HalvikAgentServer::sendMail(const std::optional<script::Value>& body, const std::optional<script::Value>& subject,
                                 const std::optional<script::Value>& to) {
    return admit(checks_.mail(body, subject, to)).has_value();
}

// Gives the id of the staged job, or nothing when it was refused and the refusal noted or logged.
// It starts no commit itself: the job stays in its lane's `staged` list until commitAccepted runs,
// and its final answer is the `decided` call in commitEnded.
std::optional<JobId> HalvikAgentServer::admit(CheckedCall call) {
    if (auto* refusal = std::get_if<Refusal>(&call)) {
        if (refusal->noted) note(refusal->operation, refusal->failure.reason);
        else logFailure(refusal->operation, refusal->failure);
        return std::nullopt;
    }
    auto& [record, job, size] = std::get<Candidate>(call);
    const bool script = std::holds_alternative<ScriptJob>(record);
    if (std::optional<JobFailure> full = roomForOneMore()) {
        full->reason += "; " + job.summary + " was refused.";
        logFailure(script ? "executeScript" : "sendMail", *full);
        return std::nullopt;
    }
    // The period after which a mail is given up counts from here, not from its first attempt.
    if (!script) job.delivery.accepted = environment_.now();
    // The lanes commit independently, so small jobs need not wait for the writing of a big one.
    const CommitLane lane = size >= limits_.bigJobBytes ? CommitLane::big : CommitLane::small;
    job.id = environment_.stage(std::move(record), lane);
    std::vector<StagedJob>& staged = laneOf(lane).staged;
    staged.push_back({std::move(job), script});
    return staged.back().job.id;
}

// An empty result means there is room. Besides looking, it may drop jobs, when the spool reports
// that its folder was made again.
std::optional<JobFailure> HalvikAgentServer::roomForOneMore() {
    const SpoolRoom room = environment_.spoolRoom();
    // Done before the count below, so that lost jobs take up no places.
    if (room.remade) dropLostJobs();
    if (room.unavailable) return JobFailure{"SpoolUnavailable", "The spool cannot take jobs now: " + *room.unavailable};
    // Counts jobs in every stage before their end, the running and deferred ones included. Failed
    // mails are left out.
    uint64_t queued = scripts2Execute_.size() + mails2Send_.size() + runningScript_.has_value() +
                      runningMail_.has_value() + deferred_.size() + keptEarly_.size();
    for (const Lane& lane : lanes_) queued += lane.staged.size() + lane.committing.size();
    // The new job is not in the count yet: with a limit of 1000, the count 999 admits it and 1000
    // does not.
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
    // Staged jobs are written to the folder made again; those of a running commit are refused by
    // the spool, whose folder changed under them.
    const auto scriptsKeptEarly = static_cast<size_t>(
        std::count_if(keptEarly_.begin(), keptEarly_.end(), [](const auto& kept) { return kept.second.script; }));
    const size_t scripts = scripts2Execute_.size() + runningScript_.has_value() + scriptsKeptEarly;
    // The last two terms give the mails kept early: of 5 jobs there, 2 of them scripts, 3 are
    // counted here.
    const size_t mails =
        mails2Send_.size() + runningMail_.has_value() + deferred_.size() + keptEarly_.size() - scriptsKeptEarly;
    const size_t failed = failed_.size();
    keptEarly_.clear();
    scripts2Execute_.clear();
    mails2Send_.clear();
    // A running job cannot be called back. The flags make its end skip the spool, which no longer
    // holds it; with nothing running they become false, so they cannot touch a later job.
    runningScriptLost_ = runningScript_.has_value();
    runningMailLost_ = runningMail_.has_value();
    deferred_.clear();
    nextTries_.clear();
    failed_.clear();
    // With nextTries_ empty, this takes back an alarm still set.
    updateRetryAlarm();
    std::string reason = "The spool folder had been removed or moved away and was made again";
    if (scripts + mails + failed > 0)
        reason += "; " + jobCount(scripts, "script") + ", " + jobCount(mails, "mail") + " and " + failedCount(failed) +
                  " kept in it are lost";
    logFailure("spool", {"SpoolRemade", reason + "."});
}

// Starts at most one commit for each lane. Jobs staged while it runs gather in `staged` and go out
// together in the next batch, which commitEnded starts.
void HalvikAgentServer::commitAccepted() {
    for (const CommitLane lane : {CommitLane::small, CommitLane::big}) {
        Lane& held = laneOf(lane);
        if (held.running || held.staged.empty()) continue;
        // The lane is brought up to date before the environment is called, so commitEnded finds
        // its batch even if the callback comes at once.
        held.running = true;
        held.committing = std::exchange(held.staged, {});
        environment_.commit(lane, [this, lane](const CommitOutcome& outcome) { commitEnded(lane, outcome); });
    }
}

void HalvikAgentServer::commitEnded(CommitLane lane, const CommitOutcome& outcome) {
    Lane& held = laneOf(lane);
    // Emptied before queueKeptJobs runs, which would otherwise still take these jobs for undecided
    // and hold back the ones behind them.
    std::vector<StagedJob> ended = std::exchange(held.committing, {});
    held.running = false;
    for (StagedJob& staged : ended) {
        const JobId id = staged.job.id;
        const char* operation = staged.script ? "executeScript" : "sendMail";
        std::optional<std::string> refusal;
        // A failure of the whole commit refuses every job in the batch; the loop below replaces
        // that reason by the job's own where there is one.
        if (outcome.failure) refusal = "The spool could not keep the job (" + *outcome.failure + ")";
        for (const auto& [unwritten, why] : outcome.unwritten)
            if (unwritten == id) refusal = "The job could not be written to the spool (" + why + ")";
        if (refusal) {
            logFailure(operation, {"SpoolFailed", *refusal + "; " + staged.job.summary + " was refused."});
        } else {
            keptEarly_.emplace(id, std::move(staged));
            initTimer();  // accepted: busy from its answer on, even while it waits for an earlier job
        }
        // Each job of the batch gets its answer here, kept or refused. `id` was copied above
        // because a kept job has been moved away by now.
        environment_.decided(id, !refusal);
    }
    // Needed even if the whole batch was refused: jobs of the other lane may have been waiting for
    // these ids.
    queueKeptJobs();
    commitAccepted();
}

// Keeps the order of acceptance across the lanes. If job 4 is still being committed in the big
// lane while 5 and 6 are already kept, the limit is 4 and both wait; once 4 is kept too, the three
// are released as 4, 5, 6.
void HalvikAgentServer::queueKeptJobs() {
    // Stays at the maximum when no job is undecided, which releases everything kept.
    JobId firstUnkept = std::numeric_limits<JobId>::max();
    // Looking at the front of each list is enough only as long as `stage` gives out rising ids.
    for (const Lane& lane : lanes_)
        for (const std::vector<StagedJob>* jobs : {&lane.committing, &lane.staged})
            if (!jobs->empty()) firstUnkept = std::min(firstUnkept, jobs->front().job.id);
    while (!keptEarly_.empty() && keptEarly_.begin()->first < firstUnkept) {
        StagedJob kept = std::move(keptEarly_.begin()->second);
        keptEarly_.erase(keptEarly_.begin());
        (kept.script ? scripts2Execute_ : mails2Send_).push_back(std::move(kept.job));
    }
}

// Scripts, and mails never tried, go to the end of their queue, so the order of the calls becomes
// the order of running. A mail that has failed before goes back to waiting for its next try.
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
    // A default time means that no acceptance is known. Counting from now gives the mail a full
    // period of retries.
    if (mail.delivery.accepted == WallTime{}) mail.delivery.accepted = environment_.now();
    if (mail.delivery.attempts == 0) {
        mails2Send_.push_back(std::move(mail));
        initTimer();
        return;
    }
    // Every mail in deferred_ has one entry here, which retryDue relies on. It is made first,
    // because the next line moves the mail away.
    nextTries_.emplace(mail.delivery.nextTry, id);
    deferred_.emplace(id, std::move(mail));
    updateRetryAlarm();
}

void HalvikAgentServer::restoreFailed(JobId id, const MailJob& record, const DeliveryState& delivery) {
    failed_.emplace(id, restoredMail(id, record, delivery));
}

// To be called after the last restoreFailed, so that mails which expired in the meantime are
// removed together and logged in one entry.
void HalvikAgentServer::restored() { logExpiredFailed(removeExpiredFailed(environment_.now())); }

void HalvikAgentServer::initTimer() {
    if (timerRunning_) return;
    environment_.startTimer();
    timerRunning_ = true;
}

// One tick of the timer. It stops the timer itself when nothing is left to run; whatever queues a
// job later has to call initTimer again.
void HalvikAgentServer::actionHandler() {
    // Jobs kept early count as work, though they wait for an earlier id. Deferred mails do not, as
    // the retry alarm brings them back.
    const bool idle =
        scripts2Execute_.empty() && mails2Send_.empty() && !runningScript_ && !runningMail_ && keptEarly_.empty();
    if (idle) {
        if (timerRunning_) {
            environment_.stopTimer();
            timerRunning_ = false;
        }
        return;
    }
    if (!scripts2Execute_.empty() && !runningScript_) {
        // Only scripts wait here; mails go on being sent on the same ticks.
        if (scriptTicksToWait_ > 0) --scriptTicksToWait_;
        else executeFirstScript();
    }
    if (!mails2Send_.empty() && !runningMail_) sendFirstMail();
}

// The script leaves the queue only once its start is settled. A passing failure leaves it in
// front, to be tried again; any other counts as a run that has ended.
void HalvikAgentServer::executeFirstScript() {
    constexpr const char* operation = "executeFirstScript";
    std::optional<JobFailure> failure = environment_.startScript(scripts2Execute_.front());
    if (failure && failure->passing) {
        const std::chrono::milliseconds wait = retries_.scriptStart.after(++scriptStartFailures_);
        // Counts the ticks to skip, taking a tick as 100 ms: a wait of 1000 ms gives 9, and the
        // tenth tick tries again. The maximum keeps a wait under 100 ms, which gives -1, from
        // becoming a huge unsigned number.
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
    // Lets the next run of failures be logged again and begin with the shortest wait.
    scriptStartFailures_ = 0;
    runningScript_ = std::move(scripts2Execute_.front());
    scripts2Execute_.pop_front();
    // Comes after runningScript_ is set, since scriptFinished does nothing without a running
    // script.
    if (failure) scriptFinished(failure);
}

// The mail becomes the running one before startMail, because mailFinished works on runningMail_.
// Unlike with scripts, a failed start counts as an attempt, so the mail is deferred or kept as
// failed and does not block the queue.
void HalvikAgentServer::sendFirstMail() {
    runningMail_ = std::move(mails2Send_.front());
    mails2Send_.pop_front();
    if (std::optional<JobFailure> failure = environment_.startMail(*runningMail_)) mailFinished(failure);
}

// A script's failure is final: it is logged, and the job leaves the spool just as after a success.
void HalvikAgentServer::scriptFinished(const std::optional<JobFailure>& failure) {
    if (!runningScript_) return;
    if (failure) logFailure("executeFirstScript", *failure);
    // Reads the flag and clears it for the next script in one step.
    if (!std::exchange(runningScriptLost_, false)) environment_.forget(runningScript_->id);
    runningScript_.reset();
}

void HalvikAgentServer::mailFinished(const std::optional<JobFailure>& failure) {
    if (!runningMail_) return;
    QueuedJob mail = std::move(*runningMail_);
    runningMail_.reset();
    // A lost mail has no files left in the spool to defer or keep, so its failure is only logged.
    if (std::exchange(runningMailLost_, false)) {
        if (failure) logFailure("sendFirstMail", *failure);
        return;
    }
    mailEnded(std::move(mail), failure);
}

void HalvikAgentServer::mailEnded(QueuedJob mail, const std::optional<JobFailure>& failure) {
    if (!failure) {
        // `attempts` counts failed tries: a mail with 2 of them was delivered at attempt 3. A mail
        // delivered at its first attempt makes no entry.
        if (mail.delivery.attempts > 0)
            log("sendFirstMail",
                {"DeliveredAfterRetry", mail.summary + ", accepted at " + wallTimeText(mail.delivery.accepted) +
                                            ", was delivered at attempt " + std::to_string(mail.delivery.attempts + 1) +
                                            "."});
        environment_.forget(mail.id);
        return;
    }
    const WallTime now = environment_.now();
    // Counted before defer runs, which needs 1 for the first failure to get the shortest wait.
    ++mail.delivery.attempts;
    mail.delivery.lastReason = logText(failure->reason);
    // At the very end of the period the comparison is false. As defer never sets a try later than
    // that moment, a failure of that last try ends the mail here.
    if (failure->passing && now < mail.delivery.accepted + retries_.giveUp) defer(std::move(mail), *failure, now);
    else keepFailed(std::move(mail), *failure, now);
}

void HalvikAgentServer::defer(QueuedJob mail, const JobFailure& failure, WallTime now) {
    DeliveryState& delivery = mail.delivery;
    const WallTime giveUpAt = delivery.accepted + retries_.giveUp;
    // With a first wait of 5 minutes, a longest of 60 and giving up after an hour, a mail accepted
    // at 12:00 whose fourth failure comes at 12:40 would wait 40 minutes, until 13:20; it is tried
    // at 13:00 instead.
    delivery.nextTry = std::min(now + retries_.mail.after(delivery.attempts), giveUpAt);
    // Its schedule is in memory at once; a restart without it in the spool only tries the mail sooner.
    environment_.keepDeferred(
        mail.id, delivery,
        [this, id = mail.id, first = delivery.attempts == 1, nextTry = delivery.nextTry, giveUpAt,
         reason = reasonToGoOn(failure)](const std::optional<std::string>& error) {
            // Works from captured copies only, since the mail may have been sent or dropped by the
            // time the spool answers.
            const std::string unkept = error ? " Its schedule could not be kept in the spool (" + *error + ")." : "";
            // Only the first deferral is logged. Later ones are silent unless their schedule could
            // not be kept, which is merely noted.
            if (first)
                logFailure("sendFirstMail",
                           {"DeliveryDeferred", reason + "; the mail stays in the spool, is tried again at " +
                                                    wallTimeText(nextTry) + " and given up at " +
                                                    wallTimeText(giveUpAt) + "." + unkept});
            else if (error) environment_.note("sendFirstMail: deferred mail " + std::to_string(id) + ":" + unkept);
        });
    // `delivery` refers into `mail`, so its time is read before the next line moves the mail.
    nextTries_.emplace(delivery.nextTry, mail.id);
    deferred_.emplace(mail.id, std::move(mail));
    updateRetryAlarm();
}

void HalvikAgentServer::keepFailed(QueuedJob mail, JobFailure failure, WallTime now) {
    // The time for which a failed mail is kept counts from here.
    mail.delivery.failedAt = now;
    std::string reason = reasonToGoOn(failure) + "; the mail ";
    // A passing failure gets here only when time has run out, so it takes a name of its own; a
    // final one keeps the name it came with.
    if (failure.passing) {
        failure.name = "DeliveryFailed";
        reason += "was not delivered within " + secondsText(retries_.giveUp) + " of its acceptance";
    } else {
        reason += "was refused for good";
    }
    reason += " (" + attempts(mail.delivery.attempts) + ")";
    // The callback holds the mail until the spool answers. Meanwhile it is in none of the lists,
    // so neither retryFailed nor the expiry finds it.
    auto moving = std::make_shared<QueuedJob>(std::move(mail));
    environment_.keepFailed(
        moving->id, moving->delivery,
        [this, moving, name = std::move(failure.name), reason = std::move(reason),
         now](const std::optional<std::string>& error) {
            const std::string id = std::to_string(moving->id);
            if (error) {
                logFailure("sendFirstMail", {name, reason + "; it could not be kept as failed mail (" + *error +
                                                       ") and stays in the spool until the next start."});
                return;
            }
            logFailure("sendFirstMail", {name, reason + " and is kept as failed mail " + id + " (agent-client retry " +
                                                   id + " sends it again)."});
            // Runs before the new mail is added: if failedKept were zero, the mail would otherwise
            // be removed at once.
            const size_t removed = removeExpiredFailed(now);
            failed_.emplace(moving->id, std::move(*moving));
            logExpiredFailed(removed);
        });
}

size_t HalvikAgentServer::removeExpiredFailed(WallTime now) {
    size_t removed = 0;
    for (auto mail = failed_.begin(); mail != failed_.end();) {
        // A mail whose time is exactly up is removed.
        if (mail->second.delivery.failedAt + retries_.failedKept > now) {
            ++mail;
            continue;
        }
        environment_.removeFailed(mail->first);
        // erase gives the next position; stepping on from the erased one would be undefined.
        mail = failed_.erase(mail);
        ++removed;
    }
    return removed;
}

void HalvikAgentServer::logExpiredFailed(size_t removed) {
    if (removed == 0) return;
    // Rounds down: 36 hours reads "1 day".
    const auto days = std::chrono::floor<std::chrono::days>(retries_.failedKept).count();
    log("failed", {"FailedMailRemoved", failedCount(removed) + " kept longer than " + std::to_string(days) +
                                            (days == 1 ? " day" : " days") + (removed == 1 ? " was" : " were") +
                                            " removed from the spool."});
}

void HalvikAgentServer::retryDue() {
    // Looked at first, so that mails lost with a removed folder are dropped here and not queued.
    const SpoolRoom room = environment_.spoolRoom();
    if (room.remade) dropLostJobs();
    // Otherwise updateRetryAlarm would take an unchanged earliest time for an alarm still set and
    // would not set it anew.
    retryAlarm_.reset();  // it has gone off
    const WallTime now = environment_.now();
    bool due = false;
    while (!nextTries_.empty() && nextTries_.begin()->first <= now) {
        const JobId id = nextTries_.begin()->second;
        nextTries_.erase(nextTries_.begin());
        // Relies on the id being in deferred_: extract gives an empty node for an unknown one, and
        // mapped() on that is undefined.
        mails2Send_.push_back(std::move(deferred_.extract(id).mapped()));
        due = true;
    }
    if (due) initTimer();
    updateRetryAlarm();
}

// Queues the deferred mails without waiting for their times. Their attempts and acceptance stay,
// so another failure goes on with the longer waits and the same time of giving up.
uint32_t HalvikAgentServer::flush() {
    const auto flushed = static_cast<uint32_t>(deferred_.size());
    for (auto& [id, mail] : deferred_) mails2Send_.push_back(std::move(mail));
    deferred_.clear();
    nextTries_.clear();
    if (flushed > 0) initTimer();
    updateRetryAlarm();
    return flushed;
}

// `done` is called at once for an unknown id, else when the spool has answered. The mail is queued
// only after its files have moved.
void HalvikAgentServer::retryFailed(JobId id, RetryDone done) {
    const auto found = failed_.find(id);
    if (found == failed_.end()) {
        done(RetryResult::unknown, "There is no failed mail " + std::to_string(id) + ".");
        return;
    }
    // Out of the failed mail while its files move, so that its expiry cannot remove it meanwhile.
    auto moving = std::make_shared<QueuedJob>(std::move(found->second));
    failed_.erase(found);
    // The mail starts afresh, with a whole new period of retries from now.
    DeliveryState fresh;
    fresh.accepted = environment_.now();
    environment_.takeBackFailed(id, fresh,
                                [this, moving, fresh, done = std::move(done)](const std::optional<std::string>& error) {
                                    if (error) {
                                        // The old delivery state is still in place, so the mail
                                        // returns with its old failure time and expires as it
                                        // would have.
                                        failed_.emplace(moving->id, std::move(*moving));
                                        done(RetryResult::spoolFailed, *error);
                                        return;
                                    }
                                    moving->delivery = fresh;
                                    mails2Send_.push_back(std::move(*moving));
                                    initTimer();
                                    done(RetryResult::queued, {});
                                });
}

// Called after changes to nextTries_, to keep the environment's alarm at its earliest time; an
// empty time takes the alarm back. The environment is called only when that time has changed.
void HalvikAgentServer::updateRetryAlarm() {
    std::optional<WallTime> earliest;
    if (!nextTries_.empty()) earliest = nextTries_.begin()->first;
    if (earliest == retryAlarm_) return;
    retryAlarm_ = earliest;
    environment_.setRetryAlarm(earliest);
}

// Counts queued and running jobs; deferred mails alone make no entry.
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

// For events that are no failures: unlike logFailure, it leaves lastFailures_ alone.
void HalvikAgentServer::log(const char* operation, const JobFailure& entry) {
    environment_.log(std::string(operation) + ": " + logText(entry.name) + "\n" + logText(entry.reason));
}

void HalvikAgentServer::logFailure(const char* operation, const JobFailure& failure) {
    const std::string message = std::string(operation) + ": " + logText(failure.name) + "\n" + logText(failure.reason);
    environment_.log(message);
    std::string entry = detail::logEntry(std::time(nullptr), message);
    entry.pop_back();  // the line feed that ends an entry in the file
    // Makes room before adding, so the list never exceeds lastFailuresKept, which has to be above
    // zero for pop_front to find an entry.
    if (lastFailures_.size() == lastFailuresKept) lastFailures_.pop_front();
    lastFailures_.push_back(std::move(entry));
}

}  // namespace halvik::server
