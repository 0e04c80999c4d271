// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "job_server_fixture.h"

#include <utility>

namespace halvik::server {

// Builds the environment from lambdas that hold a pointer to this Recorder, so the Recorder must
// stay in place and outlive the server; Fixture declares it before the server for that reason. The
// flags are read when a call comes, so a test can change them between two steps. A set failure
// text stays in force until the test clears it.
HalvikAgentServer::Environment Recorder::environment() {
    // What the spool writes of a mail: the state kept, or the failure set for the next write.
    auto keep = [this](std::map<JobId, DeliveryState>& kept, JobId id, const DeliveryState& state) {
        if (stateWriteFails) return stateWriteFails;
        kept[id] = state;
        return std::optional<std::string>();
    };
    return {
        .startTimer = [this] { events.push_back("start timer"); },
        .stopTimer = [this] { events.push_back("stop timer"); },
        .now = [this] { return now; },
        .setRetryAlarm = [this](std::optional<WallTime> when) { alarms.push_back(when); },
        .pathKind =
            [](const std::u16string& path) {
                // The prefix alone decides the kind, so no file has to exist on disk:
                // /exists/a.lua is a regular file, /folder/tool.scptd a folder and /missing.lua
                // missing.
                if (path.starts_with(u"/fifo")) return PathKind::other;
                if (path.starts_with(u"/folder")) return PathKind::folder;
                return path.starts_with(u"/exists") ? PathKind::regularFile : PathKind::missing;
            },
        .stage =
            [this](JobRecord&& record, CommitLane lane) {
                // The record goes in first, so the new size is its id: the first job gets 1 and
                // lies at staged[0].
                staged.push_back(std::move(record));
                uncommitted.emplace_back(staged.size(), lane);
                return staged.size();
            },
        .commit =
            [this](CommitLane lane, std::function<void(const CommitOutcome&)> done) {
                CommitOutcome outcome;
                if (commitFails) outcome.failure = "Input/output error";
                // The lane's jobs leave the list even when the commit fails, so a later commit
                // does not take them again.
                std::erase_if(uncommitted, [&](const std::pair<JobId, CommitLane>& job) {
                    if (job.second != lane) return false;
                    if (spoolFails) outcome.unwritten.emplace_back(job.first, "No space left on device");
                    ++committed;
                    return true;
                });
                // The outcome is copied into the held end, so flags changed while the commit is
                // held no longer alter its result.
                heldCommits[lane] = [done = std::move(done), outcome] { done(outcome); };
                // The slot is emptied before the end runs, because that end may start the lane's
                // next commit, which stores its own end in the same slot.
                if (!holdCommits) std::exchange(heldCommits[lane], {})();
            },
        .decided = [this](JobId id, bool accepted) { decisions.emplace_back(id, accepted); },
        .forget = [this](JobId id) { forgotten.push_back(id); },
        .spoolRoom =
            [this] {
                SpoolRoom answer = room;
                room.remade = false;  // made again once
                return answer;
            },
        .keepDeferred = [this, keep](JobId id, const DeliveryState& state,
                                     SpoolChangeDone done) { done(keep(deferredStates, id, state)); },
        .keepFailed =
            [this, keep](JobId id, const DeliveryState& state, SpoolChangeDone done) {
                // The failed state is written before the deferred one is dropped, so a failed
                // write leaves the mail where it was; takeBackFailed does the same the other way
                // round.
                const std::optional<std::string> failure = keep(failedStates, id, state);
                if (!failure) deferredStates.erase(id);
                done(failure);
            },
        .takeBackFailed =
            [this, keep](JobId id, const DeliveryState& state, SpoolChangeDone done) {
                const std::optional<std::string> failure = keep(deferredStates, id, state);
                if (!failure) failedStates.erase(id);
                done(failure);
            },
        .removeFailed =
            [this](JobId id) {
                removedFailed.push_back(id);
                failedStates.erase(id);
            },
        .startScript = [this](const QueuedJob& job) -> std::optional<JobFailure> {
            events.push_back("start script " + std::to_string(job.id));
            // The path in the summary lets a test make one script fail to start while others
            // start. The event above is recorded either way.
            if (job.summary.find("/exists/unstartable") != std::string::npos)
                return JobFailure{"NotStarted", "no runner", false};
            return scriptStartFails;
        },
        .startMail = [this](const QueuedJob& job) -> std::optional<JobFailure> {
            events.push_back("start mail " + std::to_string(job.id));
            return mailStartFails;
        },
        .log = [this](const std::string& entry) { log.push_back(entry); },
        .note = [this](const std::string& line) { notes.push_back(line); },
    };
}

}  // namespace halvik::server
