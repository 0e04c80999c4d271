// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "job_server_fixture.h"

#include <utility>

namespace halvik::server {

HalvikAgentServer::Environment Recorder::environment() {
    // What the spool writes of a mail: the state kept, or the failure set for the next write.
    auto keep = [this](std::map<JobId, DeliveryState>& kept, JobId id,
                       const DeliveryState& state) -> std::optional<std::string> {
        if (stateWriteFails) return stateWriteFails;
        kept[id] = state;
        return std::nullopt;
    };
    return {
        .startTimer = [this] { events.push_back("start timer"); },
        .stopTimer = [this] { events.push_back("stop timer"); },
        .now = [this] { return now; },
        .setRetryAlarm = [this](std::optional<WallTime> when) { alarms.push_back(when); },
        .pathKind =
            [](const std::u16string& path) {
                if (path.starts_with(u"/fifo")) return PathKind::other;
                if (path.starts_with(u"/folder")) return PathKind::folder;
                return path.starts_with(u"/exists") ? PathKind::regularFile : PathKind::missing;
            },
        .stage =
            [this](JobRecord&& record) {
                staged.push_back(std::move(record));
                return staged.size();
            },
        .commit =
            [this](std::function<void(const CommitOutcome&)> done) {
                CommitOutcome outcome;
                if (commitFails) outcome.failure = "Input/output error";
                for (; committed < staged.size(); ++committed)
                    if (spoolFails) outcome.unwritten.emplace_back(committed + 1, "No space left on device");
                heldCommit = [done = std::move(done), outcome] { done(outcome); };
                if (!holdCommits) std::exchange(heldCommit, {})();
            },
        .decided = [this](JobId id, bool accepted) { decisions.emplace_back(id, accepted); },
        .forget = [this](JobId id) { forgotten.push_back(id); },
        .spoolRoom =
            [this] {
                SpoolRoom answer = room;
                room.remade = false;  // made again once
                return answer;
            },
        .keepDeferred = [this, keep](JobId id, const DeliveryState& state) { return keep(deferredStates, id, state); },
        .keepFailed =
            [this, keep](JobId id, const DeliveryState& state) {
                std::optional<std::string> error = keep(failedStates, id, state);
                if (!error) deferredStates.erase(id);
                return error;
            },
        .takeBackFailed =
            [this, keep](JobId id, const DeliveryState& state) {
                std::optional<std::string> error = keep(deferredStates, id, state);
                if (!error) failedStates.erase(id);
                return error;
            },
        .removeFailed =
            [this](JobId id) {
                removedFailed.push_back(id);
                failedStates.erase(id);
            },
        .startScript = [this](const QueuedJob& job) -> std::optional<JobFailure> {
            events.push_back("start script " + std::to_string(job.id));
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
